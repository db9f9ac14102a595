#pragma once
// The set-top box's speech back end: the box cannot speak, so every request is logged as not
// supported and nothing else is reported.
//
// Threads: as CQXSpeechSynthesizer.

#include <memory>

#include "app/QxSpeechSynthesizer.h"

class CQXSpeechSynthesizerPriv_Default : public CQXSpeechSynthesizer::Platform {
 public:
  static std::unique_ptr<CQXSpeechSynthesizer::Platform> Create();

  CQXSpeechSynthesizerPriv_Default();
  void Speak(const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& utterance) override;
};
