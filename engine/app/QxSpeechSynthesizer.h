#pragma once
// The text-to-speech front: hands utterances to the platform's speech back end, which the port
// supplies through CreatePlatform (on the set-top box one that only logs that speech is not
// supported).
//
// Threads: the main thread.

#include <cstdint>
#include <memory>

#include "foundation/QxString.h"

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

  // The platform's back end.
  class Platform {
   public:
    virtual ~Platform() = default;
    virtual void Speak(const std::shared_ptr<Utterance>& utterance) = 0;
  };

  // The port's back end.
  static std::unique_ptr<Platform> CreatePlatform();
  // Null only for a null platform.
  static std::unique_ptr<CQXSpeechSynthesizer> Create(std::unique_ptr<Platform> platform);

  ~CQXSpeechSynthesizer();
  CQXSpeechSynthesizer(const CQXSpeechSynthesizer&) = delete;
  CQXSpeechSynthesizer& operator=(const CQXSpeechSynthesizer&) = delete;

  void Speak(const std::shared_ptr<Utterance>& utterance);

 private:
  explicit CQXSpeechSynthesizer(std::unique_ptr<Platform> platform);
  std::unique_ptr<Platform> m_platform;
};
