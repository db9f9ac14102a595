#pragma once
// Playing sounds: a sound instance plays one decoded sound (interleaved 32-bit float samples) at
// a volume, once or looping, by mixing itself into the audio engine's output; the engine hands
// out pooled instances for fire-and-forget effects.
//
// Threads: the instance operations run on the main thread, Mix on the platform's audio thread;
// the instance's lock guards its state. An operation decides under that lock and tells the engine
// (AddStream, RemoveStream) after releasing it, since the mixer takes the engine's lock first.
// Finished is emitted on the thread that mixes, with the engine's lock held: a slot connected
// directly must not call back into the engine.

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/QxAudioEngine.h"
#include "asset/core/QxSound.h"
#include "signal/signal/QxSignal.h"

class CQXSoundInstance : public CQXAudioStream {
 public:
  CQXSoundInstance() = default;

  // Emitted when a sound that does not loop reaches its end.
  CQXSignal<> Finished;

  // The same sound changes nothing; a playing instance whose new sound is missing or shorter than
  // the position stops and rewinds.
  void SetSound(const std::shared_ptr<IQXSound>& sound);
  // Each logs and does nothing while the framework has no audio engine.
  void Play();
  // Keeps the position.
  void Pause();
  // Rewinds.
  void Stop();
  bool IsPlaying() const;
  void SetLooping(bool looping);
  bool IsLooping() const;
  void SetVolume(float volume);
  float GetVolume() const;
  uint32_t GetPosition() const;

  bool Mix(CQXAudioEngine& engine, float* output, uint32_t frames) override;

 private:
  std::shared_ptr<IQXSound> m_sound;
  mutable std::mutex m_lock;
  bool m_playing = false;
  bool m_looping = false;
  uint32_t m_position = 0;
  float m_volume = 1.0f;
};

// Adds source frames from position into output (frames × dst channels) at volume and returns the
// position reached. Without looping it stops at the sound's end; with looping it fills every
// output frame and wraps to the first frame (a sound of no frames does not wrap).
uint32_t QxMixSoundFrames(float* output, uint32_t frames, uint32_t dstChannels, const float* samples, float volume,
                          uint32_t frameCount, uint32_t position, uint32_t srcChannels, bool looping);
