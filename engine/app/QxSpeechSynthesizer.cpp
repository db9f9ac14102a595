/*
 * Passes utterances to a speech back end, directly or through a queue when the back end reports
 * progress. In the queued case one utterance is current at a time, and the back end's finished or
 * failed report releases it and starts the next.
 */
#include "app/QxSpeechSynthesizer.h"

#include <atomic>

namespace {

// Only uniqueness matters, so relaxed ordering is enough.
std::atomic<int32_t> g_nextUtteranceId{1};

}  // namespace

CQXSpeechSynthesizer::Utterance::Utterance(const CQXString& text)
    : m_id(g_nextUtteranceId.fetch_add(1, std::memory_order_relaxed)), m_text(text) {}

std::unique_ptr<CQXSpeechSynthesizer> CQXSpeechSynthesizer::Create(std::unique_ptr<Platform> platform) {
  if (!platform) {
    return nullptr;
  }
  return std::unique_ptr<CQXSpeechSynthesizer>(new CQXSpeechSynthesizer(std::move(platform)));
}

CQXSpeechSynthesizer::CQXSpeechSynthesizer(std::unique_ptr<Platform> platform) : m_platform(std::move(platform)) {
  if (IAdvancedPlatform* advanced = m_platform->GetAdvancedInterface()) {
    m_advanced = std::make_unique<AdvancedSythesizer>(m_platform.get(), advanced);
  }
}

CQXSpeechSynthesizer::~CQXSpeechSynthesizer() {
  // The queue holds raw pointers into the platform and disconnects from its signals, so it must go
  // first.
  m_advanced.reset();
  m_platform.reset();
}

void CQXSpeechSynthesizer::Speak(const std::shared_ptr<Utterance>& utterance) {
  if (m_advanced) {
    m_advanced->Speak(utterance, true);
  } else {
    m_platform->Speak(utterance);
  }
}

AdvancedSythesizer::AdvancedSythesizer(CQXSpeechSynthesizer::Platform* platform,
                                       CQXSpeechSynthesizer::IAdvancedPlatform* advanced)
    : m_platform(platform), m_advanced(advanced) {
  advanced->UtteranceStarted.Connect(
      *this, [this](const std::shared_ptr<Utterance>& utterance) { UtteranceStarted.Emit(utterance); });
  advanced->UtteranceFinished.Connect(*this, [this](const std::shared_ptr<Utterance>& utterance, bool interrupted) {
    // The next utterance starts before listeners hear of the end, so IsSpeaking may already be
    // true for them.
    SpeakNext(true);
    UtteranceFinished.Emit(utterance, interrupted);
  });
  advanced->UtteranceFailed.Connect(
      *this, [this](const std::shared_ptr<Utterance>& utterance, const CQXSpeechSynthesizer::ErrorInfo& error) {
        SpeakNext(true);
        UtteranceFailed.Emit(utterance, error);
      });
}

AdvancedSythesizer::~AdvancedSythesizer() { DisconnectAll(); }

// Stopping does not clear the current utterance. Until the back end reports its end, the new one
// waits in the queue and SpeakNext(true) starts it; if the report came during StopSpeaking, it
// starts here. The nested calls need the recursive lock.
void AdvancedSythesizer::Speak(const std::shared_ptr<Utterance>& utterance, bool interrupt) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (interrupt) {
    StopSpeaking();
  }
  m_queue.push_back(utterance);
  if (!IsSpeaking()) {
    SpeakNext(false);
  }
}

void AdvancedSythesizer::StopSpeaking() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_queue.clear();
  m_advanced->StopSpeaking();
}

bool AdvancedSythesizer::IsSpeaking() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_current != nullptr;
}

void AdvancedSythesizer::SpeakNext(bool clearCurrent) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (clearCurrent) {
    m_current.reset();
  }
  if (m_current == nullptr && !m_queue.empty()) {
    m_current = m_queue.front();
    m_queue.pop_front();
    m_platform->Speak(m_current);
  }
}
