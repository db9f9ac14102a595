// The speech module with a scripted back end: the rejections without a synthesizer and for an
// empty text, the immediate answer of a back end that cannot report, and promises settled by the
// back end's reports, each by its own utterance's, with the call's listening ended once settled.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "app/QxSpeechSynthesizer.h"
#include "dynamic/QxDynValue.h"
#include "modules/system/SpeechSynthesizerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::SpeechSynthesizerModule;
using Utterance = CQXSpeechSynthesizer::Utterance;
using SpeechAnswers = std::vector<std::pair<uint64_t, std::string>>;

const char* const kSpeechUnsupported = R"(["Speech synthesis is not supported on this platform."])";
const char* const kSpeechEmpty = R"(["Speech synthesis requires a nonempty utterance."])";

// Keeps what it is asked to say; reports only when the test makes it (and, as a plain back end,
// never).
class ScriptedSpeechBackEnd : public CQXSpeechSynthesizer::Platform, public CQXSpeechSynthesizer::IAdvancedPlatform {
 public:
  explicit ScriptedSpeechBackEnd(bool reports) : m_reports(reports) {}
  void Speak(const std::shared_ptr<Utterance>& utterance) override { spoken.push_back(utterance); }
  IAdvancedPlatform* GetAdvancedInterface() override { return m_reports ? this : nullptr; }
  void StopSpeaking() override {}

  std::vector<std::shared_ptr<Utterance>> spoken;

 private:
  bool m_reports;
};

class SpeechSynthesizer : public ::testing::Test {
 protected:
  // A synthesizer over a scripted back end, and a module speaking through it.
  void MakeSynthesizer(bool reports) {
    auto backEnd = std::make_unique<ScriptedSpeechBackEnd>(reports);
    m_backEnd = backEnd.get();
    m_synthesizer = CQXSpeechSynthesizer::Create(std::move(backEnd));
    MakeModule([this] { return m_synthesizer.get(); });
  }
  void MakeModule(SpeechSynthesizerModule::SynthesizerSource source) {
    m_module = std::make_unique<SpeechSynthesizerModule>(std::move(source));
    m_module->Initialize(&m_bridge);
  }
  // speak(text) with resolve id resolveId and reject id resolveId + 1.
  void Speak(const std::string& text, uint64_t resolveId) {
    m_module->CallMethod("speak", Value::makeArray(text, resolveId, resolveId + 1));
  }
  SpeechAnswers TakeAnswers() { return std::exchange(m_bridge.callbacks, {}); }
  AdvancedSythesizer& Reporting() { return *m_synthesizer->GetAdvancedSynthesizer(); }

  MainLoop m_loop;
  RecordingBridge m_bridge;
  ScriptedSpeechBackEnd* m_backEnd = nullptr;
  std::unique_ptr<CQXSpeechSynthesizer> m_synthesizer;
  std::unique_ptr<SpeechSynthesizerModule> m_module;
};

TEST_F(SpeechSynthesizer, WithoutASynthesizerOrTextThePromiseIsRejectedAtOnce) {
  MakeModule([] { return nullptr; });
  ASSERT_EQ(m_module->exportedMethods().size(), 1u);
  EXPECT_EQ(m_module->exportedMethods()[0].name, "speak");
  EXPECT_EQ(m_module->moduleName(), "SpeechSynthesizer");
  // The missing synthesizer is told before the empty text.
  Speak("hello", 1);
  Speak("", 3);
  EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{2, kSpeechUnsupported}, {4, kSpeechUnsupported}}));

  for (bool reports : {false, true}) {
    MakeSynthesizer(reports);
    Speak("", 5);
    EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{6, kSpeechEmpty}})) << reports;
    EXPECT_TRUE(m_backEnd->spoken.empty());
  }
}

TEST_F(SpeechSynthesizer, ABackEndThatCannotReportResolvesRightAfterTheRequest) {
  MakeSynthesizer(false);
  Speak("hello", 1);
  ASSERT_EQ(m_backEnd->spoken.size(), 1u);
  EXPECT_EQ(m_backEnd->spoken[0]->GetText().GetStdString(), "hello");
  EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{1, "[]"}}));
}

TEST_F(SpeechSynthesizer, EachPromiseSettlesOnItsOwnUtterancesReportInReportOrderAndThenStopsListening) {
  MakeSynthesizer(true);
  Speak("one", 1);
  Speak("two", 3);
  // The second interrupts the first, which the back end still reports.
  ASSERT_EQ(m_backEnd->spoken.size(), 1u);
  EXPECT_TRUE(TakeAnswers().empty());
  const std::shared_ptr<Utterance> one = m_backEnd->spoken[0];

  // Interrupted or not, finished resolves.
  m_backEnd->UtteranceFinished.Emit(one, true);
  ASSERT_EQ(m_backEnd->spoken.size(), 2u);
  const std::shared_ptr<Utterance> two = m_backEnd->spoken[1];
  EXPECT_EQ(two->GetText().GetStdString(), "two");
  EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{1, "[]"}}));
  // A second report of the first utterance settles nothing.
  m_backEnd->UtteranceFailed.Emit(one, CQXSpeechSynthesizer::ErrorInfo{CQXString("late")});
  EXPECT_TRUE(TakeAnswers().empty());
  m_backEnd->UtteranceFailed.Emit(two, CQXSpeechSynthesizer::ErrorInfo{CQXString("audio device lost")});
  EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{4, R"(["audio device lost"])"}}));
  // Settled calls listen no more.
  EXPECT_FALSE(Reporting().UtteranceFinished.IsConnected());
  EXPECT_FALSE(Reporting().UtteranceFailed.IsConnected());

  // A module that goes before its utterance is reported answers nothing.
  Speak("three", 5);
  EXPECT_TRUE(Reporting().UtteranceFinished.IsConnected());
  m_module.reset();
  EXPECT_FALSE(Reporting().UtteranceFinished.IsConnected());
  EXPECT_FALSE(Reporting().UtteranceFailed.IsConnected());
  m_backEnd->UtteranceFinished.Emit(m_backEnd->spoken.back(), false);
  EXPECT_TRUE(TakeAnswers().empty());
}

TEST_F(SpeechSynthesizer, AReportFromTheBackEndsOwnThreadSettlesThePromiseOnTheMainThread) {
  MakeSynthesizer(true);
  Speak("hello", 1);
  ASSERT_EQ(m_backEnd->spoken.size(), 1u);
  std::thread([this] { m_backEnd->UtteranceFinished.Emit(m_backEnd->spoken[0], false); }).join();
  EXPECT_TRUE(TakeAnswers().empty());
  m_loop.ProcessEvents();
  EXPECT_EQ(TakeAnswers(), (SpeechAnswers{{1, "[]"}}));
  EXPECT_FALSE(Reporting().UtteranceFinished.IsConnected());
}

}  // namespace
}  // namespace qxtest
