#pragma once
// The audio engine: mixes every active stream into one interleaved float buffer when the
// platform's audio output asks for data. A platform subclass supplies the output (sample rate,
// channel count, starting and stopping it, pulling mixed buffers); the framework makes it through
// CreatePlatformEngine, which the port defines.
//
// Threads: Mix runs on the platform's audio thread, everything else on the main thread. The
// engine's lock guards the active list and is always taken before a stream's own lock: a stream
// must not call AddStream or RemoveStream while holding its lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "signal/signal/QxSignalHandler.h"

class CQXAudioEngine;
class CQXSoundInstance;
class IQXSound;

// Anything the engine can mix.
class CQXAudioStream : public std::enable_shared_from_this<CQXAudioStream> {
 public:
  CQXAudioStream() = default;
  virtual ~CQXAudioStream() = default;
  CQXAudioStream(const CQXAudioStream&) = delete;
  CQXAudioStream& operator=(const CQXAudioStream&) = delete;

  // Adds frames × the engine's channel count samples into output; false ends the stream's turn in
  // the active list.
  virtual bool Mix(CQXAudioEngine& engine, float* output, uint32_t frames) = 0;

  // Whether the stream is in an engine's active list (kept by the engine under its lock).
  bool IsActive() const { return m_active.load(std::memory_order_acquire); }

 private:
  friend class CQXAudioEngine;
  std::atomic<bool> m_active{false};
};

class CQXAudioEngine : public CQXSignalHandler {
 public:
  // The port's engine (on the set-top box a silent one).
  static std::unique_ptr<CQXAudioEngine> CreatePlatformEngine();

  CQXAudioEngine();
  ~CQXAudioEngine() override;
  CQXAudioEngine(const CQXAudioEngine&) = delete;
  CQXAudioEngine& operator=(const CQXAudioEngine&) = delete;

  virtual uint32_t GetSampleRate() const = 0;
  virtual uint32_t GetChannelCount() const = 0;
  // Appends a live stream that is not active yet, while the engine runs.
  virtual void AddStream(const std::weak_ptr<CQXAudioStream>& stream);
  virtual void RemoveStream(const std::weak_ptr<CQXAudioStream>& stream);
  // Zeroes frames × GetChannelCount samples, then lets each active stream add itself; streams that
  // are gone or finished leave the list.
  virtual void Mix(float* output, uint32_t frames);
  // Plays the sound once on the first pooled instance that is idle (a new one when all play), while
  // the engine runs.
  virtual void PlaySound(const std::shared_ptr<IQXSound>& sound, float volume);
  // A new instance of its own for the sound, not pooled and not started.
  virtual std::shared_ptr<CQXSoundInstance> CreateSoundInstance(const std::shared_ptr<IQXSound>& sound);
  // Forgets the pooled instances; those held elsewhere live on.
  virtual void ClearCaches();
  virtual void StartOutput() = 0;
  virtual void StopOutput() = 0;

  // Enable lets the output run again (and resumes it); Disable suspends it.
  void Enable();
  void Disable();
  // Starts the output when enabled; the engine then accepts streams.
  void Resume();
  // Empties the active list and stops the output; streams are refused until Resume.
  void Suspend();
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  bool IsEnabled() const { return m_enabled; }
  size_t GetActiveStreamCount() const;
  size_t GetPooledInstanceCount() const { return m_pool.size(); }

 private:
  bool m_enabled = true;
  std::atomic<bool> m_running{true};
  mutable std::mutex m_lock;
  std::vector<std::weak_ptr<CQXAudioStream>> m_active;
  std::vector<std::shared_ptr<CQXSoundInstance>> m_pool;
};
