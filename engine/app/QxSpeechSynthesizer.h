#pragma once
// The text-to-speech front: hands utterances to the platform's speech back end, which the port
// supplies through CreatePlatform (on the set-top box one that only logs that speech is not
// supported). A back end that can report progress offers an advanced interface; the front then
// queues utterances itself and reports their start, end and failure through AdvancedSythesizer.
//
// Threads: the main thread. An advanced back end may report on its own thread; the reports are
// passed on there and reach listeners by their connection types.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class AdvancedSythesizer;

class CQXSpeechSynthesizer {
 public:
  // One text to speak; ids are unique across the process and start at 1.
  class Utterance {
   public:
    explicit Utterance(const CQXString& text);
    virtual ~Utterance() = default;
    int32_t GetId() const { return m_id; }
    const CQXString& GetText() const { return m_text; }

   private:
    int32_t m_id;
    CQXString m_text;
  };

  struct ErrorInfo {
    CQXString message;
  };

  // What a back end that reports progress offers.
  class IAdvancedPlatform {
   public:
    virtual ~IAdvancedPlatform() = default;
    CQXSignal<std::shared_ptr<Utterance>> UtteranceStarted;
    // The flag says whether the utterance was interrupted.
    CQXSignal<std::shared_ptr<Utterance>, bool> UtteranceFinished;
    CQXSignal<std::shared_ptr<Utterance>, ErrorInfo> UtteranceFailed;
    // Stops the utterance being spoken; it still reports it finished or failed.
    virtual void StopSpeaking() = 0;
  };

  // The platform's back end.
  class Platform {
   public:
    virtual ~Platform() = default;
    virtual void Speak(const std::shared_ptr<Utterance>& utterance) = 0;
    // Null for a back end that cannot report progress.
    virtual IAdvancedPlatform* GetAdvancedInterface() { return nullptr; }
  };

  // The front's queue over an advanced back end.
  class IAdvancedSynthesizer {
   public:
    virtual ~IAdvancedSynthesizer() = default;
    // Queues the utterance; interrupt first empties the queue and stops the back end.
    virtual void Speak(const std::shared_ptr<Utterance>& utterance, bool interrupt) = 0;
    virtual void StopSpeaking() = 0;
    virtual bool IsSpeaking() const = 0;
  };

  // The port's back end.
  static std::unique_ptr<Platform> CreatePlatform();
  // Null only for a null platform.
  static std::unique_ptr<CQXSpeechSynthesizer> Create(std::unique_ptr<Platform> platform);

  ~CQXSpeechSynthesizer();
  CQXSpeechSynthesizer(const CQXSpeechSynthesizer&) = delete;
  CQXSpeechSynthesizer& operator=(const CQXSpeechSynthesizer&) = delete;

  // Interrupts whatever an advanced back end is saying; a plain back end just gets the utterance.
  void Speak(const std::shared_ptr<Utterance>& utterance);
  // Null when the back end cannot report progress.
  AdvancedSythesizer* GetAdvancedSynthesizer() const { return m_advanced.get(); }

 private:
  explicit CQXSpeechSynthesizer(std::unique_ptr<Platform> platform);
  std::unique_ptr<Platform> m_platform;
  std::unique_ptr<AdvancedSythesizer> m_advanced;
};

class AdvancedSythesizer : public CQXSpeechSynthesizer::IAdvancedSynthesizer, public CQXSignalHandler {
 public:
  using Utterance = CQXSpeechSynthesizer::Utterance;

  AdvancedSythesizer(CQXSpeechSynthesizer::Platform* platform, CQXSpeechSynthesizer::IAdvancedPlatform* advanced);
  ~AdvancedSythesizer() override;

  CQXSignal<std::shared_ptr<Utterance>> UtteranceStarted;
  CQXSignal<std::shared_ptr<Utterance>, bool> UtteranceFinished;
  CQXSignal<std::shared_ptr<Utterance>, CQXSpeechSynthesizer::ErrorInfo> UtteranceFailed;

  void Speak(const std::shared_ptr<Utterance>& utterance, bool interrupt) override;
  void StopSpeaking() override;
  bool IsSpeaking() const override;

 private:
  // Hands the next queued utterance to the back end when nothing is being spoken; clearCurrent
  // first forgets the one that was.
  void SpeakNext(bool clearCurrent);

  std::shared_ptr<Utterance> m_current;
  std::deque<std::shared_ptr<Utterance>> m_queue;
  mutable std::recursive_mutex m_lock;
  CQXSpeechSynthesizer::Platform* m_platform;
  CQXSpeechSynthesizer::IAdvancedPlatform* m_advanced;
};
