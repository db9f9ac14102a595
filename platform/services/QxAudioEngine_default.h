#pragma once
// The set-top box's audio engine: the box has no output the engine can feed, so it reports the
// usual 44.1 kHz stereo and its output hooks do nothing. Sounds are accepted and never heard.
//
// Threads: as CQXAudioEngine.

#include <memory>

#include "app/QxAudioEngine.h"

class CQXAudioEngine_default : public CQXAudioEngine {
 public:
  static std::unique_ptr<CQXAudioEngine> Create();

  uint32_t GetSampleRate() const override { return 44100; }
  uint32_t GetChannelCount() const override { return 2; }
  void StartOutput() override {}
  void StopOutput() override {}
};
