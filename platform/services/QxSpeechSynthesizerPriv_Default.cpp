/*
 * Answers speech requests with a debug log line and drops them, so no utterance is kept after
 * Speak returns. CQXSpeechSynthesizer gets this back end through CreatePlatform, and its
 * construction already logs that speech is unavailable.
 */
#include "QxSpeechSynthesizerPriv_Default.h"

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kSpeechSynthesizerPrivDefaultTag = "CQXSpeechSynthesizerPriv_Default";

}  // namespace

std::unique_ptr<CQXSpeechSynthesizer::Platform> CQXSpeechSynthesizerPriv_Default::Create() {
  return std::make_unique<CQXSpeechSynthesizerPriv_Default>();
}

CQXSpeechSynthesizerPriv_Default::CQXSpeechSynthesizerPriv_Default() {
  QX_LOG(kSpeechSynthesizerPrivDefaultTag, CQXLogSeverity::Debug,
         "Failed to initialize. Speech is not supported for this platform.");
}

void CQXSpeechSynthesizerPriv_Default::Speak(const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& utterance) {
  // A null utterance is accepted: its text is read only when there is one.
  QX_LOG(kSpeechSynthesizerPrivDefaultTag, CQXLogSeverity::Debug,
         "Speak failed with: %s. Speech is not supported for this platform.",
         utterance ? utterance->GetText().GetCString() : "");
}

std::unique_ptr<CQXSpeechSynthesizer::Platform> CQXSpeechSynthesizer::CreatePlatform() {
  return CQXSpeechSynthesizerPriv_Default::Create();
}
