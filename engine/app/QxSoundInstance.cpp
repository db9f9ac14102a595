/*
 * Plays a decoded sound by adding its samples to the engine's output buffer. Play, Pause, Stop and
 * SetSound change the playing flag and position under the lock, then register or withdraw the
 * instance as a stream. Mix reads the same state, lets QxMixSoundFrames do the arithmetic and
 * stores the position it returns. A sound that reaches its end resets itself inside Mix and
 * reports that through the return value and the Finished signal.
 */
#include "app/QxSoundInstance.h"

#include <cmath>

#include "app/QxFramework.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

CQXAudioEngine* FrameworkAudioEngine() {
  CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  return framework != nullptr ? framework->GetAudioEngine() : nullptr;
}

void LogNoEngine(const char* message) { QX_LOG("CQXSoundInstance", CQXLogSeverity::Error, "%s", message); }

// One source frame into one output frame, by the channel layouts of both.
inline void MixFrame(float* out, uint32_t dst, const float* in, uint32_t src, float volume) {
  // Every branch adds to what the output already holds, so several streams can share one buffer.
  // Nothing is clamped here, and the sum may go beyond 1.0.
  if (dst == 1) {
    if (src == 1) {
      out[0] = std::fma(in[0], volume, out[0]);
    } else if (src == 2) {
      // The average keeps the level of one channel: 0.8 and 0.4 at volume 0.5 add 0.3.
      out[0] = std::fma((in[0] + in[1]) * 0.5f, volume, out[0]);
    } else {
      float sum = 0.0f;
      for (uint32_t c = 0; c < src; ++c) sum += in[c];
      out[0] = std::fma(sum / static_cast<float>(src), volume, out[0]);
    }
  } else if (src == 1) {
    for (uint32_t c = 0; c < dst; ++c) out[c] = std::fma(in[0], volume, out[c]);
  } else if (src == 2 || dst == 2) {
    // Both sides have at least two channels here. Only the first two are used: a six-channel
    // source loses the other four in stereo, and a stereo source leaves outputs from the third on
    // unchanged.
    out[0] = std::fma(in[0], volume, out[0]);
    out[1] = std::fma(in[1], volume, out[1]);
  } else {
    const uint32_t channels = dst < src ? dst : src;
    for (uint32_t c = 0; c < channels; ++c) out[c] = std::fma(in[c], volume, out[c]);
  }
}

}  // namespace

// With 4 frames, position 3 and 3 output frames, looping mixes frames 3, 0 and 1 and returns 2;
// without looping it mixes frame 3 and returns 4, leaving the other output frames as they were.
uint32_t QxMixSoundFrames(float* output, uint32_t frames, uint32_t dstChannels, const float* samples, float volume,
                          uint32_t frameCount, uint32_t position, uint32_t srcChannels, bool looping) {
  // Zero source channels would divide by zero in MixFrame, and a looping sound of no frames would
  // read a sample that does not exist.
  if (dstChannels == 0 || srcChannels == 0 || frameCount == 0) {
    return position;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    if (position >= frameCount) {
      if (!looping) {
        break;
      }
      position = 0;
    }
    MixFrame(output + static_cast<size_t>(f) * dstChannels, dstChannels,
             samples + static_cast<size_t>(position) * srcChannels, srcChannels, volume);
    ++position;
  }
  // A looping sound that ends exactly with the buffer returns 0, so the caller never stores a
  // position past the end.
  if (looping && position >= frameCount) {
    position = 0;
  }
  return position;
}

void CQXSoundInstance::SetSound(const std::shared_ptr<IQXSound>& sound) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (sound == m_sound) {
      return;
    }
    m_sound = sound;
    // This applies only while playing. A paused instance keeps its position even past the new
    // sound's end; the next Mix after Play then finishes it at once, or wraps it if it loops.
    if (m_playing && (!sound || m_position >= sound->GetFrameCount())) {
      m_playing = false;
      m_position = 0;
      removed = true;
    }
  }
  CQXAudioEngine* engine = FrameworkAudioEngine();
  if (removed && engine != nullptr) {
    engine->RemoveStream(weak_from_this());
  }
}

void CQXSoundInstance::Play() {
  CQXAudioEngine* engine = FrameworkAudioEngine();
  if (engine == nullptr) {
    LogNoEngine("Failed to play sound. Audio Engine not initialized.");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // An instance that is already playing is not added to the engine a second time.
    if (m_playing || !m_sound) {
      return;
    }
    m_playing = true;
  }
  // The engine gets a weak pointer, which is empty unless a shared_ptr owns this instance.
  engine->AddStream(weak_from_this());
}

void CQXSoundInstance::Pause() {
  CQXAudioEngine* engine = FrameworkAudioEngine();
  if (engine == nullptr) {
    LogNoEngine("Failed to pause sound. Audio Engine not initialized.");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_playing) {
      return;
    }
    m_playing = false;
  }
  engine->RemoveStream(weak_from_this());
}

void CQXSoundInstance::Stop() {
  CQXAudioEngine* engine = FrameworkAudioEngine();
  if (engine == nullptr) {
    LogNoEngine("Failed to stop sound. Audio Engine not initialized.");
    return;
  }
  bool wasPlaying = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    wasPlaying = m_playing;
    m_playing = false;
    // Rewinds a paused instance too, although that one has no stream to remove.
    m_position = 0;
  }
  if (wasPlaying) {
    engine->RemoveStream(weak_from_this());
  }
}

bool CQXSoundInstance::IsPlaying() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_playing;
}

void CQXSoundInstance::SetLooping(bool looping) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_looping = looping;
}

bool CQXSoundInstance::IsLooping() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_looping;
}

void CQXSoundInstance::SetVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_volume = volume;
}

float CQXSoundInstance::GetVolume() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_volume;
}

uint32_t CQXSoundInstance::GetPosition() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_position;
}

bool CQXSoundInstance::Mix(CQXAudioEngine& engine, float* output, uint32_t frames) {
  bool finished = false;
  {
    // Held through the whole mix, so SetSound cannot release the samples while they are being
    // read.
    std::lock_guard<std::mutex> lock(m_lock);
    // Paused or stopped while the main thread had not yet taken it out of the engine's list. A
    // playing instance always has a sound: taking it away stops the instance.
    if (!m_playing) {
      return false;
    }
    const uint32_t frameCount = m_sound->GetFrameCount();
    m_position = QxMixSoundFrames(output, frames, engine.GetChannelCount(), m_sound->GetSamples(), m_volume, frameCount,
                                  m_position, m_sound->GetChannelCount(), m_looping);
    // At position 90 of 100, a request for 10 or more frames ends the sound in this same call.
    if (m_position >= frameCount && !m_looping) {
      m_position = 0;
      m_playing = false;
      finished = true;
    }
  }
  // Emitted after the lock is released, because the mutex is not recursive and a directly
  // connected slot may call IsPlaying or SetVolume.
  if (finished) {
    Finished.Emit();
  }
  return !finished;
}
