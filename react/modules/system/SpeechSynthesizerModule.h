#pragma once
// The "SpeechSynthesizer" module: JavaScript speaks a text through the engine's speech synthesizer
// and learns from a promise when it has been spoken. A back end that reports progress settles the
// promise when it reports the utterance finished (resolved, no value) or failed (rejected with its
// message); any other back end resolves it as soon as the utterance is handed over. Without a
// synthesizer, or for an empty text, the promise is rejected at once.
//
// Each call listens to the synthesizer's reports for its own utterance only, and stops listening
// once its promise is settled.
//
// Threads: main thread. A back end reporting from a thread of its own reaches the module through
// its event loop.

#include <functional>
#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXSpeechSynthesizer;

namespace qx::react {

class SpeechSynthesizerModule : public NativeModule<SpeechSynthesizerModule>, public CQXSignalHandler {
 public:
  // Asked at every call; null means there is none.
  using SynthesizerSource = std::function<CQXSpeechSynthesizer*()>;

  // Without a source the framework's synthesizer speaks.
  explicit SpeechSynthesizerModule(SynthesizerSource source = {});
  ~SpeechSynthesizerModule() override;

  static const std::string& GetStaticName();  // "SpeechSynthesizer"

  virtual void speak(Callback resolve, Callback reject, std::string text);

 private:
  SynthesizerSource m_source;
};

}  // namespace qx::react
