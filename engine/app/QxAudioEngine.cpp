/*
 * Sounds reach the output in two steps: the main thread puts weak references to streams in the
 * active list, and Mix later sums those streams into the buffer. A reference does not keep its
 * stream alive, so an owner elsewhere must; for PlaySound that is the instance pool. The enabled
 * flag gates Resume, while the running flag gates new streams and mixing.
 */
#include "app/QxAudioEngine.h"

#include <algorithm>

#include "app/QxSoundInstance.h"

CQXAudioEngine::CQXAudioEngine() = default;
CQXAudioEngine::~CQXAudioEngine() = default;

void CQXAudioEngine::AddStream(const std::weak_ptr<CQXAudioStream>& stream) {
  std::shared_ptr<CQXAudioStream> alive = stream.lock();
  if (!alive) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (IsRunning() && !alive->IsActive()) {
    m_active.push_back(stream);
    // Set under the lock, so a second call for the same stream finds it active and adds no
    // duplicate.
    alive->m_active.store(true, std::memory_order_release);
  }
}

void CQXAudioEngine::RemoveStream(const std::weak_ptr<CQXAudioStream>& stream) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Neither ordered before the other means the same owner, which also matches a stream that has
  // already expired.
  std::erase_if(m_active, [&](const std::weak_ptr<CQXAudioStream>& entry) {
    return !entry.owner_before(stream) && !stream.owner_before(entry);
  });
  if (std::shared_ptr<CQXAudioStream> alive = stream.lock()) {
    alive->m_active.store(false, std::memory_order_release);
  }
}

void CQXAudioEngine::Mix(float* output, uint32_t frames) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Streams add to what is there, so the buffer starts silent: 512 frames of 2 channels clear 1024
  // floats.
  std::fill_n(output, static_cast<size_t>(frames) * GetChannelCount(), 0.0f);
  for (auto it = m_active.begin(); it != m_active.end();) {
    std::shared_ptr<CQXAudioStream> stream = it->lock();
    if (stream && IsRunning() && stream->Mix(*this, output, frames)) {
      ++it;
      continue;
    }
    if (stream) {
      // Lets a finished stream be added again.
      stream->m_active.store(false, std::memory_order_release);
    }
    it = m_active.erase(it);
  }
}

void CQXAudioEngine::Enable() {
  m_enabled = true;
  Resume();
}

void CQXAudioEngine::Disable() {
  m_enabled = false;
  Suspend();
}

void CQXAudioEngine::Resume() {
  if (!m_enabled) {
    return;
  }
  StartOutput();
  m_running.store(true, std::memory_order_release);
}

void CQXAudioEngine::Suspend() {
  // Cleared before the list is emptied, so an AddStream waiting for the lock is then refused.
  m_running.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::weak_ptr<CQXAudioStream>& entry : m_active) {
      if (std::shared_ptr<CQXAudioStream> stream = entry.lock()) {
        stream->m_active.store(false, std::memory_order_release);
      }
    }
    m_active.clear();
  }
  StopOutput();
}

size_t CQXAudioEngine::GetActiveStreamCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_active.size();
}

void CQXAudioEngine::PlaySound(const std::shared_ptr<IQXSound>& sound, float volume) {
  if (!IsRunning()) {
    return;
  }
  std::shared_ptr<CQXSoundInstance> instance;
  for (const std::shared_ptr<CQXSoundInstance>& pooled : m_pool) {
    if (!pooled->IsPlaying()) {
      instance = pooled;
      break;
    }
  }
  // The pool grows to the largest number of sounds playing at once.
  if (!instance) {
    instance = std::make_shared<CQXSoundInstance>();
    m_pool.push_back(instance);
  }
  instance->SetSound(sound);
  instance->SetVolume(volume);
  instance->Play();
}

std::shared_ptr<CQXSoundInstance> CQXAudioEngine::CreateSoundInstance(const std::shared_ptr<IQXSound>& sound) {
  auto instance = std::make_shared<CQXSoundInstance>();
  instance->SetSound(sound);
  return instance;
}

void CQXAudioEngine::ClearCaches() { m_pool.clear(); }
