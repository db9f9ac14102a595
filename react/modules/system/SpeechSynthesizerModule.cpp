#include "modules/system/SpeechSynthesizerModule.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/QxFramework.h"
#include "app/QxSpeechSynthesizer.h"

namespace qx::react {

namespace {

constexpr const char* kSpeechNotSupported = "Speech synthesis is not supported on this platform.";
constexpr const char* kSpeechNeedsText = "Speech synthesis requires a nonempty utterance.";

CQXSpeechSynthesizer* FrameworkSpeechSynthesizer() {
  CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  return framework != nullptr ? framework->GetSpeechSynthesizer() : nullptr;
}

// What the two listeners of one call share: the promise is settled once, and settling it ends both
// connections, so that later utterances no longer run them.
struct PendingUtterance {
  std::shared_ptr<CQXSpeechSynthesizer::Utterance> utterance;
  AdvancedSythesizer* synthesizer = nullptr;
  CQXSignalConnectionId finished = 0;
  CQXSignalConnectionId failed = 0;
  bool settled = false;

  // False when the report is not about this call's utterance or the promise is already settled.
  bool Settle(const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& reported) {
    if (settled || reported != utterance) return false;
    settled = true;
    synthesizer->UtteranceFinished.DisconnectConnection(finished);
    synthesizer->UtteranceFailed.DisconnectConnection(failed);
    return true;
  }
};

}  // namespace

SpeechSynthesizerModule::SpeechSynthesizerModule(SynthesizerSource source)
    : m_source(source ? std::move(source) : SynthesizerSource(&FrameworkSpeechSynthesizer)) {}

SpeechSynthesizerModule::~SpeechSynthesizerModule() {
  // No JavaScript call or synthesizer report may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& SpeechSynthesizerModule::GetStaticName() {
  static const std::string NAME = "SpeechSynthesizer";
  return NAME;
}

void SpeechSynthesizerModule::speak(Callback resolve, Callback reject, std::string text) {
  CQXSpeechSynthesizer* synthesizer = m_source();
  if (synthesizer == nullptr) {
    reject({kSpeechNotSupported});
    return;
  }
  if (text.empty()) {
    reject({kSpeechNeedsText});
    return;
  }
  auto utterance = std::make_shared<CQXSpeechSynthesizer::Utterance>(CQXString(text));
  AdvancedSythesizer* advanced = synthesizer->GetAdvancedSynthesizer();
  if (advanced != nullptr) {
    auto pending = std::make_shared<PendingUtterance>();
    pending->utterance = utterance;
    pending->synthesizer = advanced;
    CQXSignalHandler& receiver = *this;
    pending->finished = advanced->UtteranceFinished.Connect(
        receiver, [pending, resolve](const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& reported, bool) {
          if (pending->Settle(reported)) resolve({});
        });
    pending->failed = advanced->UtteranceFailed.Connect(
        receiver, [pending, reject](const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& reported,
                                    const CQXSpeechSynthesizer::ErrorInfo& error) {
          if (pending->Settle(reported)) reject({error.message.GetStdString()});
        });
  }
  synthesizer->Speak(utterance);
  if (advanced == nullptr) resolve({});
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(SpeechSynthesizerModule, speak);

}  // namespace qx::react
