/*
 * Tests the services that sit beside the application: the back button walk, version texts and
 * build facts, the framework with what it creates, audio mixing and speech. Back button listeners,
 * the current configuration and the framework are process-wide, so tests put back or remove what
 * they set before the next one starts. Framework tests make a configuration current first, then
 * ask for the instance, because the services are built from the configuration found at that
 * moment. Small fakes stand in for listeners, audio streams, an audio engine and a speech
 * platform, and record the calls they receive. Refusals are checked through captured log lines.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "app/QxAudioEngine.h"
#include "app/QxFramework.h"
#include "app/QxFrameworkConfiguration.h"
#include "app/QxSpeechSynthesizer.h"
#include "app/QxVersion.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxCompositionReader.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxScreen.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "signal/task/QxThreadPools.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "text/QxTextRendererFT.h"

namespace {

// ---- back button

class BackListener : public CQXBackButtonHandler::Listener {
 public:
  BackListener(std::vector<char>* asked, char name, bool handles) : asked(asked), name(name), handles(handles) {}
  // The name goes into the list before the hook runs, so the record is complete even when the hook
  // destroys another listener. The return value decides the walk: true ends it, false passes the
  // key to the next listener.
  bool OnBackButtonPressed() override {
    asked->push_back(name);
    if (onPressed) onPressed();
    return handles;
  }
  // Borrowed from the test and shared by its listeners, so the letters show the order in which
  // they were asked.
  std::vector<char>* asked;
  char name;
  bool handles;
  // Optional and empty by default, which is why it is tested before the call; calling an empty
  // std::function throws.
  std::function<void()> onPressed;
};

TEST(AppBackButton, TheLastRegisteredIsAskedFirstAndAHandledKeyStopsTheWalk) {
  qxtest::LogCapture capture;
  std::vector<char> asked;
  BackListener a(&asked, 'A', true);
  BackListener b(&asked, 'B', false);
  CQXBackButtonHandler::AddListener(&a);
  // B is registered last, so it is asked first. The second registration is accepted but draws the
  // warning checked below.
  CQXBackButtonHandler::AddListener(&b);
  EXPECT_TRUE(capture.Contains("More than one listener is registered - this may not be desirable."));
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // B declines, so the walk goes on to A, which handles the key and makes the result true.
  EXPECT_EQ(asked, (std::vector<char>{'B', 'A'}));

  b.handles = true;
  asked.clear();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // Now that B handles the key, A must not appear in the list.
  EXPECT_EQ(asked, (std::vector<char>{'B'}));
  // The registry is reached through static calls and outlives this test, so it is emptied here.
  // With nobody left to ask, the key counts as not handled.
  CQXBackButtonHandler::RemoveAllListeners();
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
}

TEST(AppBackButton, MisuseIsLoggedAndIgnored) {
  qxtest::LogCapture capture;
  std::vector<char> asked;
  BackListener a(&asked, 'A', false);
  CQXBackButtonHandler::AddListener(&a);
  CQXBackButtonHandler::AddListener(&a);
  CQXBackButtonHandler::AddListener(nullptr);
  CQXBackButtonHandler::RemoveListener(nullptr);
  EXPECT_EQ(capture.Count("Cannot add the same listener twice."), 1u);
  // Null is refused by both AddListener and RemoveListener with the same message, hence two lines.
  EXPECT_EQ(capture.Count("No listener specified."), 2u);
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // One entry proves that the refused second registration did not put A in the walk twice.
  EXPECT_EQ(asked.size(), 1u);
  CQXBackButtonHandler::RemoveListener(&a);
}

TEST(AppBackButton, AListenerThatGoesWhileTheKeyIsWalkedIsNotAskedAfterwards) {
  std::vector<char> asked;
  auto a = std::make_unique<BackListener>(&asked, 'A', false);
  BackListener b(&asked, 'B', false);
  {
    // Destroyed at the end of this block while still registered. If its destructor left the
    // registration behind, the walk below would call into a dead object.
    BackListener gone(&asked, 'X', false);
    CQXBackButtonHandler::AddListener(&gone);
  }
  CQXBackButtonHandler::AddListener(a.get());
  CQXBackButtonHandler::AddListener(&b);
  // B is asked before A, so its hook destroys A in the middle of the walk, after the walk has
  // begun but before A's turn. The list must then hold B alone.
  b.onPressed = [&] { a.reset(); };
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(asked, (std::vector<char>{'B'}));
  CQXBackButtonHandler::RemoveListener(&b);
}

// ---- version and build information

struct VersionCase {
  // Doubles as the failure message, so a broken row in the table can be told from the others.
  const char* text;
  int major, minor, patch;
  const char* tag;
  const char* printed;  // "" when the text is refused
  // Part of the expected log message, or null when parsing must log nothing at all.
  const char* error;
};

TEST(AppVersion, ParsesAndPrintsVersionTexts) {
  const VersionCase cases[] = {
      {"2.5.1", 2, 5, 1, "", "2.5.1", nullptr},
      {"2.5.1-hotfix3", 2, 5, 1, "hotfix3", "2.5.1-hotfix3", nullptr},
      {"2.5.1+build7", 2, 5, 1, "+build7", "2.5.1+build7", nullptr},
      {"2.5.1.4", 2, 5, 1, "4", "2.5.1-4", nullptr},
      {"2.5.1-0", 2, 5, 1, "0", "2.5.1", nullptr},
      {"2.5", 0, 0, 0, "", "0.0.0", "is not in correct format"},
      {"2.x.1", 0, 0, 0, "", "0.0.0", "Failure parsing the minor version from the version string [2.x.1]."},
      {"y.5.1", 0, 0, 0, "", "0.0.0", "Failure parsing the major version"},
      {"2.5.beta", 0, 0, 0, "", "0.0.0", "Failure parsing the patch version from the version string [2.5.beta]."},
  };
  for (const VersionCase& c : cases) {
    // Made anew for each row, so the count of 1 and the check for no lines apply to that row
    // alone.
    qxtest::LogCapture capture;
    const CQXVersion version = CQXVersion::FromString(CQXString(c.text));
    EXPECT_EQ(version.GetMajor(), c.major) << c.text;
    EXPECT_EQ(version.GetMinor(), c.minor) << c.text;
    EXPECT_EQ(version.GetPatch(), c.patch) << c.text;
    EXPECT_STREQ(version.GetTag().GetCString(), c.tag) << c.text;
    EXPECT_STREQ(version.ToString().GetCString(), c.printed) << c.text;
    if (c.error != nullptr) {
      EXPECT_EQ(capture.Count(c.error), 1u) << c.text;
    } else {
      EXPECT_TRUE(capture.Lines().empty()) << c.text;
    }
  }
}

TEST(AppBuildInfo, TheEngineRecordCarriesTheBuildFacts) {
  const CQXVersion& engine = CQXBuildInformation::GetInstance();
  EXPECT_STREQ(engine.ToString().GetCString(), "1.0.0");
  EXPECT_FALSE(engine.HasTag());
  const std::string dateTime = CQXBuildInformation::GetBuildDateTime().GetCString();
  // Eleven characters of date, a space and eight of time make 20. That puts the space at index 11
  // and the colons at 14 and 17.
  EXPECT_EQ(dateTime.size(), 20u) << dateTime;
  EXPECT_EQ(dateTime[11], ' ');
  EXPECT_EQ(dateTime[14], ':');
  EXPECT_EQ(dateTime[17], ':');
  EXPECT_EQ(engine.GetBuildDate(), CQXBuildInformation::GetBuildDateTime());
  const std::string revision = engine.GetSourceRevision().GetCString();
  // A fatal check, so the loop below runs over a full hash: 40 lower-case hex digits, the length
  // of a SHA-1.
  ASSERT_EQ(revision.size(), 40u);
  for (char c : revision) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << revision;
}

// ---- framework services

TEST(AppFrameworkServices, AtlasSizesPerTextType) {
  CQXFrameworkConfiguration configuration;
  EXPECT_EQ(configuration.GetTextAtlasSize(0), 1024);
  EXPECT_EQ(configuration.GetTextAtlasSize(2), 1024);
  // Index 2 stands for types 0 and 1 together here: writing it changes both.
  configuration.SetTextAtlasSize(2048, 2);
  EXPECT_EQ(configuration.GetTextAtlasSize(0), 2048);
  EXPECT_EQ(configuration.GetTextAtlasSize(1), 2048);
  EXPECT_EQ(configuration.GetTextAtlasSize(2), 2048);
  // From here the two types differ, 2048 against 512, and index 2 reads 0 because there is no
  // common size to report.
  configuration.SetTextAtlasSize(512, 1);
  // Indexes outside 0 to 2 are ignored on writing, so the 256 must not show up anywhere below.
  configuration.SetTextAtlasSize(256, -1);
  configuration.SetTextAtlasSize(256, 3);
  EXPECT_EQ(configuration.GetTextAtlasSize(0), 2048);
  EXPECT_EQ(configuration.GetTextAtlasSize(1), 512);
  EXPECT_EQ(configuration.GetTextAtlasSize(2), 0);
  EXPECT_EQ(configuration.GetTextAtlasSize(3), 0);
}

TEST(AppFrameworkServices, TheServicesComeFromTheCurrentConfigurationAndGoWithTheFramework) {
  qxtest::LogCapture capture;
  // A copy by value, kept so that the last line can restore the configuration for the tests that
  // follow.
  const CQXFrameworkConfiguration defaults = CQXFrameworkConfiguration::GetCurrent();
  for (bool audio : {true, false}) {
    CQXFrameworkConfiguration configuration;
    configuration.SetAudioEnabled(audio);
    configuration.MakeCurrent();
    // Taken before the framework exists, so this is the fallback clock. Its address is compared
    // again after the framework is gone, to show that the accessor does not keep pointing at a
    // destroyed clock.
    CQXTime* standIn = &QxGetFrameworkTime();
    CQXFramework* framework = CQXFramework::GetInstance();
    EXPECT_EQ(CQXThreadPools::GetInstance(), framework->GetSystemThreadPool());
    EXPECT_EQ(&QxGetFrameworkTime(), framework->GetTime());
    EXPECT_NE(framework->GetTranslation(), nullptr);
    ASSERT_NE(framework->GetSpeechSynthesizer(), nullptr);
    ASSERT_NE(framework->GetAssetLoader(), nullptr);
    EXPECT_EQ(IQXAssetServices::GetInstance()->GetAssetLoader(), framework->GetAssetLoader());
    EXPECT_NE(IQXCompositionReader::GetInstance(), nullptr);
    if (audio) {
      ASSERT_NE(framework->GetAudioEngine(), nullptr);
      EXPECT_EQ(framework->GetAudioEngine()->GetSampleRate(), 44100u);
      EXPECT_EQ(framework->GetAudioEngine()->GetChannelCount(), 2u);
    } else {
      EXPECT_EQ(framework->GetAudioEngine(), nullptr);
    }
    // The instance has to go before the next pass; otherwise GetInstance would return the one
    // built with audio enabled and the second configuration would have no effect.
    CQXFramework::DestroyInstance();
    EXPECT_EQ(CQXFramework::GetInstanceIfExists(), nullptr);
    EXPECT_EQ(CQXThreadPools::GetInstance(), nullptr);
    EXPECT_EQ(IQXCompositionReader::GetInstance(), nullptr);
    EXPECT_EQ(&QxGetFrameworkTime(), standIn);
  }
  // The framework is built twice, and each build creates a speech synthesizer that logs this once.
  EXPECT_EQ(capture.Count("Failed to initialize. Speech is not supported for this platform."), 2u);
  defaults.MakeCurrent();
}

TEST(AppFrameworkServices, TheTextEngineIsMadeFromTheConfigurationAndReachableBelowWhileTheFrameworkLives) {
  const CQXFrameworkConfiguration defaults = CQXFrameworkConfiguration::GetCurrent();
  CQXFrameworkConfiguration configuration;
  configuration.SetMaxCachedFaces(7);
  configuration.SetTextAtlasSize(512, 0);
  configuration.SetTextAtlasSize(2048, 1);
  configuration.MakeCurrent();
  // Checked before the instance is made, so the non-null result further down can be credited to
  // the framework.
  EXPECT_EQ(QxGetFrameworkTextEngine(), nullptr);
  CQXFramework* framework = CQXFramework::GetInstance();
  CQXTextEngine* engine = framework->GetTextEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(QxGetFrameworkTextEngine(), engine);
  EXPECT_TRUE(engine->IsInitialised());
  EXPECT_EQ(engine->GetTextRenderer()->GetMaxCachedFaces(), 7);
  // The two types were given different sizes, so a mix-up of the indexes on the way from the
  // configuration to the engine would show.
  EXPECT_EQ(engine->GetTextAtlasSize(0), 512);
  EXPECT_EQ(engine->GetTextAtlasSize(1), 2048);
  // The configuration names no fonts of its own.
  EXPECT_EQ(engine->GetFontCount(), 0);
  CQXFramework::DestroyInstance();
  EXPECT_EQ(QxGetFrameworkTextEngine(), nullptr);
  defaults.MakeCurrent();
}

TEST(AppFrameworkServices, TheAssetManagerHoldsTheSystemAssetsAndServesRenamesWhileTheFrameworkLives) {
  CQXFramework* framework = CQXFramework::GetInstance();
  CQXAssetManager* manager = framework->GetAssetManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(manager->GetAsset(QxSystemAssetName::NORMALIZED_QUAD_VBO), nullptr);
  EXPECT_EQ(manager->GetAsset(QxSystemAssetName::NORMALIZED_QUAD_VBO)->GetID(), 0);

  // The test holds its own reference, so the asset outlives the manager and can still be asked for
  // a rename at the end.
  auto asset = std::make_shared<CQXAssetShaderObject>();
  asset->SetName(CQXString("framework asset"));
  ASSERT_TRUE(manager->AddAsset(asset));
  {
    qxtest::LogCapture capture;
    // A name that belongs to the system assets is refused. The rename just after must still work,
    // so the refusal leaves the asset usable.
    EXPECT_FALSE(asset->SetName(QxSystemAssetName::PROGRAM_3D_RGB));
  }
  ASSERT_TRUE(asset->SetName(CQXString("renamed")));
  EXPECT_EQ(manager->GetAsset(CQXString("renamed")), asset);

  CQXFramework::DestroyInstance();
  // With the manager gone, a managed asset can no longer be renamed.
  qxtest::LogCapture capture;
  EXPECT_FALSE(asset->SetName(CQXString("after the framework")));
}

// ---- audio engine

class SilentEngine : public CQXAudioEngine {
 public:
  uint32_t GetSampleRate() const override { return 44100; }
  // Two channels turn the 4 frames of the mixing test into 8 samples.
  uint32_t GetChannelCount() const override { return 2; }
  // Counting instead of opening a device lets the tests tell a real start or stop from a call that
  // changed nothing.
  void StartOutput() override { ++starts; }
  void StopOutput() override { ++stops; }
  int starts = 0;
  int stops = 0;
};

// Adds its level to every sample for a number of calls, then finishes.
class LevelStream : public CQXAudioStream {
 public:
  LevelStream(float level, int calls) : level(level), calls(calls) {}
  // Adds to the buffer and does not overwrite it, so several streams can share one output. The
  // result says whether the stream wants another call: with calls at 1 the counter drops to 0 and
  // the first call already returns false.
  bool Mix(CQXAudioEngine& engine, float* output, uint32_t frames) override {
    for (uint32_t i = 0; i < frames * engine.GetChannelCount(); ++i) output[i] += level;
    return --calls > 0;
  }
  float level;
  int calls;
};

TEST(AppAudio, MixAddsEveryActiveStreamOverSilenceAndDropsFinishedAndDeadOnes) {
  SilentEngine engine;
  auto lasting = std::make_shared<LevelStream>(0.25f, 100);
  auto once = std::make_shared<LevelStream>(0.5f, 1);
  auto dead = std::make_shared<LevelStream>(1.0f, 100);
  engine.AddStream(lasting);
  engine.AddStream(once);
  engine.AddStream(dead);
  engine.AddStream(lasting);  // already active
  EXPECT_EQ(engine.GetActiveStreamCount(), 3u);
  // Drops the last owning reference while the stream is registered. The engine must not keep it
  // alive, or its level of 1.0 would be heard in the mix.
  dead.reset();

  // Filled with 9 so that anything left uncleared by Mix would spoil the sums. The expected 0.75
  // is 0.25 from the lasting stream plus 0.5 from the one that plays once.
  std::vector<float> output(8, 9.0f);
  engine.Mix(output.data(), 4);
  EXPECT_EQ(output, std::vector<float>(8, 0.75f));
  EXPECT_FALSE(once->IsActive());
  EXPECT_TRUE(lasting->IsActive());
  // One stream finished and one was destroyed, so a single mix brings the count from 3 down to 1.
  EXPECT_EQ(engine.GetActiveStreamCount(), 1u);

  engine.Mix(output.data(), 4);
  EXPECT_EQ(output, std::vector<float>(8, 0.25f));

  engine.RemoveStream(lasting);
  EXPECT_FALSE(lasting->IsActive());
  // With no streams left, Mix still has to write silence; the buffer holds 0.25 from the call
  // before.
  engine.Mix(output.data(), 4);
  EXPECT_EQ(output, std::vector<float>(8, 0.0f));
}

TEST(AppAudio, ASuspendedEngineRefusesStreamsUntilResumedAndADisabledOneStaysSuspended) {
  SilentEngine engine;
  auto stream = std::make_shared<LevelStream>(0.25f, 100);
  engine.AddStream(stream);
  // Suspending stops the output and deactivates the streams that were playing, not just later
  // ones.
  engine.Suspend();
  EXPECT_FALSE(engine.IsRunning());
  EXPECT_FALSE(stream->IsActive());
  EXPECT_EQ(engine.stops, 1);
  engine.AddStream(stream);
  EXPECT_EQ(engine.GetActiveStreamCount(), 0u);

  engine.Resume();
  EXPECT_TRUE(engine.IsRunning());
  EXPECT_EQ(engine.starts, 1);
  engine.AddStream(stream);
  EXPECT_TRUE(stream->IsActive());

  // Disabling outranks Resume: the engine stays stopped and the start count stays at 1. Enable
  // alone then brings it back, without another Resume.
  engine.Disable();
  engine.Resume();
  EXPECT_FALSE(engine.IsRunning());
  EXPECT_EQ(engine.starts, 1);
  engine.Enable();
  EXPECT_TRUE(engine.IsRunning());
}

// ---- speech

TEST(AppSpeech, UtteranceIdsGrowAndTheSetTopBoxOnlyLogsThatItCannotSpeak) {
  qxtest::LogCapture capture;
  auto first = std::make_shared<CQXSpeechSynthesizer::Utterance>(CQXString("hello"));
  auto second = std::make_shared<CQXSpeechSynthesizer::Utterance>(CQXString("again"));
  EXPECT_EQ(second->GetId(), first->GetId() + 1);

  std::unique_ptr<CQXSpeechSynthesizer> synthesizer =
      CQXSpeechSynthesizer::Create(CQXSpeechSynthesizer::CreatePlatform());
  ASSERT_NE(synthesizer, nullptr);
  EXPECT_EQ(capture.Count("Failed to initialize. Speech is not supported for this platform."), 1u);
  synthesizer->Speak(first);
  // A null utterance is accepted and logged with an empty text, which gives the second message
  // below.
  synthesizer->Speak(nullptr);
  EXPECT_EQ(capture.Count("Speak failed with: hello. Speech is not supported for this platform."), 1u);
  EXPECT_EQ(capture.Count("Speak failed with: . Speech is not supported for this platform."), 1u);
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    EXPECT_EQ(line.tag, "CQXSpeechSynthesizerPriv_Default");
    EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
  }
  // Without a platform there is nothing to wrap, so the result is null and not a synthesizer that
  // fails later.
  EXPECT_EQ(CQXSpeechSynthesizer::Create(nullptr), nullptr);
}

}  // namespace

namespace {

// A back end that reports progress when told to.
class AdvancedTestPlatform : public CQXSpeechSynthesizer::Platform, public CQXSpeechSynthesizer::IAdvancedPlatform {
 public:
  void Speak(const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& utterance) override {
    // Nothing is reported back from here. The utterance counts as current until the test emits a
    // finished or failed signal itself.
    spoken.push_back(utterance);
  }
  // Returning itself is what makes the synthesizer offer its advanced side; the test asserts that
  // it is not null.
  CQXSpeechSynthesizer::IAdvancedPlatform* GetAdvancedInterface() override { return this; }
  void StopSpeaking() override { ++stops; }
  std::vector<std::shared_ptr<CQXSpeechSynthesizer::Utterance>> spoken;
  int stops = 0;
};

TEST(AppSpeech, AnAdvancedBackEndSpeaksTheNextUtteranceOnlyWhenTheCurrentOneEnds) {
  auto owned = std::make_unique<AdvancedTestPlatform>();
  // Taken before the move, because the synthesizer owns the platform afterwards. The pointer is
  // good for as long as the synthesizer lives.
  AdvancedTestPlatform* platform = owned.get();
  std::unique_ptr<CQXSpeechSynthesizer> synthesizer = CQXSpeechSynthesizer::Create(std::move(owned));
  AdvancedSythesizer* advanced = synthesizer->GetAdvancedSynthesizer();
  ASSERT_NE(advanced, nullptr);
  std::vector<std::string> reports;
  advanced->UtteranceStarted.Connect([&](const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& u) {
    reports.push_back("started " + std::string(u->GetText().GetCString()));
  });
  advanced->UtteranceFinished.Connect([&](const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& u, bool interrupted) {
    reports.push_back("finished " + std::string(u->GetText().GetCString()) + (interrupted ? " interrupted" : ""));
  });
  advanced->UtteranceFailed.Connect(
      [&](const std::shared_ptr<CQXSpeechSynthesizer::Utterance>& u, const CQXSpeechSynthesizer::ErrorInfo& error) {
        reports.push_back("failed " + std::string(u->GetText().GetCString()) + ": " + error.message.GetCString());
      });

  auto one = std::make_shared<CQXSpeechSynthesizer::Utterance>(CQXString("one"));
  auto two = std::make_shared<CQXSpeechSynthesizer::Utterance>(CQXString("two"));
  synthesizer->Speak(one);
  ASSERT_EQ(platform->spoken.size(), 1u);
  EXPECT_TRUE(advanced->IsSpeaking());
  platform->UtteranceStarted.Emit(one);

  synthesizer->Speak(two);  // interrupts: the platform is stopped, two waits for one to end
  // The count runs from the start of the test, so it is not the number of stops caused by this
  // call alone.
  EXPECT_EQ(platform->stops, 2);
  EXPECT_EQ(platform->spoken.size(), 1u);
  // The end of one, even an interrupted end, releases two to the platform. Until this signal the
  // platform had seen a single utterance.
  platform->UtteranceFinished.Emit(one, true);
  ASSERT_EQ(platform->spoken.size(), 2u);
  EXPECT_EQ(platform->spoken[1], two);

  // A failure ends the current utterance just as a finish does, so the synthesizer is idle again.
  platform->UtteranceFailed.Emit(two, CQXSpeechSynthesizer::ErrorInfo{CQXString("no voice")});
  EXPECT_FALSE(advanced->IsSpeaking());
  EXPECT_EQ(reports, (std::vector<std::string>{"started one", "finished one interrupted", "failed two: no voice"}));
}

}  // namespace
