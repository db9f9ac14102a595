#include "app/QxSpeechSynthesizer.h"

#include <atomic>

namespace {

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

CQXSpeechSynthesizer::CQXSpeechSynthesizer(std::unique_ptr<Platform> platform) : m_platform(std::move(platform)) {}

CQXSpeechSynthesizer::~CQXSpeechSynthesizer() = default;

void CQXSpeechSynthesizer::Speak(const std::shared_ptr<Utterance>& utterance) { m_platform->Speak(utterance); }
