// "VideoModule" on the real bridge with the set-top player on GStreamer and a clip that
// gst-launch-1.0 makes at test time (videotestsrc 320x240, 30/s, 5 s, jpegenc, qtmux): a
// hand-written bundle shows one "Video" (tag 2), calls the module as JavaScript does (numbers as
// doubles, promises through callback ids) and writes what it hears to the log under "JavaScript":
// "event <name>" for the video's events, "<method> resolved|rejected <arguments>" for answers.
// The box's sink is missing here, so the video goes to "fakesink", which keeps clock time.
// Protected sources on the same player: a scheme it refuses, and one it takes for DASH.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../bridge/ReactHostTestSupport.h"
#include "bridge/ReactBridge.h"
#include "drm/FairPlayDrmHandlerModule.h"
#include "dynamic/QxDynJson.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowVideo.h"
#include "support/QxLogCapture.h"
#include "support/QxTestFixtures.h"

namespace {

// ask() takes two callback ids per call, 1 to resolve and 2 to reject for the first one, and
// stores a label under each. The bridge later invokes one of them, and the label with the JSON of
// its arguments becomes the logged answer. Returning takeQueue() hands over calls queued
// meanwhile. An event name such as "topReady" is logged as "onReady". Errors alone carry their
// payload, so the other events can be matched as whole lines.
const char* const kVideoModuleBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name, payload) {
      var event = name.indexOf('top') === 0 ? 'on' + name.slice(3) : name;
      if (event === 'onErrorOccurred') say('event ' + tag + ' ' + event + ' ' + JSON.stringify(payload));
      else say('event ' + tag + ' ' + event);
    },
    receiveTouches: function () {},
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.VideoTest = {
    show: function (src) {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(2, 'Video', 1, {src: src, style: {width: 640, height: 360}});
      ui.setChildren(1, [2]);
    },
    source: function (src) { global.nativeModuleProxy.UIManager.updateView(2, 'Video', {src: src}); },
    call: function (method, args) { global.nativeModuleProxy.VideoModule[method].apply(null, args); },
    ask: function (method, args) {
      var resolveId = nextCallbackId++;
      var rejectId = nextCallbackId++;
      pending[resolveId] = method + ' resolved';
      pending[rejectId] = method + ' rejected';
      global.nativeModuleProxy.VideoModule[method].apply(null, args.concat([resolveId, rejectId]));
    },
    notifyFailure: function (tag) { global.nativeModuleProxy.FairPlayDrmHandlerModule.notifyFailure(tag); },
  };
)JS";

// The clip is made once and shared by the tests, while the screen is staged anew for each.
// Starting the controller is left to the test, so that it can add a module first.
class VideoModuleOnTheBridge : public qxtest::ReactScreenHostTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    s_clip = new std::filesystem::path(*s_dir / "clip.mp4");
    // 150 buffers at 30 per second give the five seconds. The path is quoted because the command
    // goes through a shell, and faststart makes qtmux put the index ahead of the media data.
    ASSERT_EQ(
        qxtest::Run(
            "gst-launch-1.0 -q videotestsrc num-buffers=150 ! " "video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! qtmux faststart=true ! " "filesink location=" +
            qxtest::ShellQuote(s_clip->string()))
            .status,
        0);
  }
  static void TearDownTestSuite() {
    delete s_clip;
    delete s_dir;
  }
  // Stages the bundle without running it: until the test calls controller->Start(), nothing is
  // shown.
  void SetUp() override {
    qxtest::ReactScreenHostTest::SetUp();
    StageScreen(kVideoModuleBundleBody);
  }

  // The lines the bundle wrote so far.
  std::vector<std::string> Said() const {
    // Rebuilt from the whole log at each call. Lines are added at the end, so an index into one
    // result still fits a later, longer one, which Ask() relies on.
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag != "JavaScript") continue;
      // Cuts the message after its first ": ", leaving the text given to say(). Later colons, as
      // in JSON payloads, are kept.
      lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }
  // Compares whole lines, so an error event has to be given with its payload; CountHeard() takes a
  // prefix instead.
  bool Heard(const std::string& line) const {
    const std::vector<std::string> lines = Said();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  size_t CountHeard(const std::string& prefix) const {
    size_t count = 0;
    // rfind with position 0 can match at the start of the line alone, which makes it a prefix
    // test.
    for (const std::string& line : Said()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  // Queues the call and returns before JavaScript has run it, so the effects have to be waited for
  // with PumpUntil. The arguments are an array with one element per parameter of the JavaScript
  // function.
  void Js(const std::string& function, qx::dyn::Value arguments) {
    controller->GetBridge()->CallJSFunction("VideoTest", function, std::move(arguments));
  }
  // The module method's arguments are nested as a list of their own: Call("seek", [2, 2000]) sends
  // ["seek", [2, 2000]], and the bundle's call() spreads the inner list again.
  void Call(const std::string& method, qx::dyn::Value arguments) {
    Js("call", qx::dyn::Value::makeArray(method, std::move(arguments)));
  }
  // The answer to a promise method, waited for.
  std::string Ask(const std::string& method, qx::dyn::Value arguments) {
    // The answer is taken to be the first line written after this count. A video event logged in
    // between would be returned in its place, so ask while the player is quiet, as after a pause.
    const size_t before = Said().size();
    Js("ask", qx::dyn::Value::makeArray(method, std::move(arguments)));
    // When no line comes in time the result is an empty string, which then fails the caller's
    // comparison.
    if (!PumpUntil([&] { return Said().size() > before; })) return "";
    return Said()[before];
  }
  static std::string ClipUri() { return "file://" + s_clip->string(); }
  // Looks the node up at each call. The result is null while tag 2 does not exist or is not a
  // video.
  CQXAbstractVideoPlayer* Player() {
    auto* video = dynamic_cast<qx::react::ShadowVideo*>(Node(2));
    return video != nullptr ? video->GetVideoPlayer() : nullptr;
  }

  static qxtest::TempDir* s_dir;
  static std::filesystem::path* s_clip;
};

// Set in SetUpTestSuite() and deleted in TearDownTestSuite(), so both hold for the tests in
// between.
qxtest::TempDir* VideoModuleOnTheBridge::s_dir = nullptr;
std::filesystem::path* VideoModuleOnTheBridge::s_clip = nullptr;

TEST_F(VideoModuleOnTheBridge, PlayWaitsForTheReadyClipAndTheOtherCommandsReachTheSetTopPlayer) {
  controller->Start();
  // The outer array is the argument list of show(), and its one element is the source object.
  Js("show", qx::dyn::parseJson(R"([{"uri": ")" + ClipUri() + R"(", "isNetwork": true, "type": "MP4"}])"));
  // In the same batch, while the clip prepares, "play" does nothing: it is prepared paused and stays
  // so once ready.
  Call("play", qx::dyn::Value::makeArray(2));
  ASSERT_TRUE(PumpUntil([&] { return Heard("event 2 onPreparing"); }));
  ASSERT_TRUE(PumpUntil([&] { return Heard("event 2 onReady"); }));
  // Extra update passes give a late start the chance to show before its absence is checked.
  for (int pass = 0; pass < 50; ++pass) app->Update(true, true);
  EXPECT_FALSE(Heard("event 2 onPlaying"));
  EXPECT_EQ(Player()->GetPlayerState().playbackState, CQXAbstractVideoPlayer::PlaybackState::Paused);

  // The same command as before, now given to a player that is ready, has to start it.
  Call("play", qx::dyn::Value::makeArray(2));
  ASSERT_TRUE(PumpUntil([&] { return Heard("event 2 onPlaying"); }));
  Call("pause", qx::dyn::Value::makeArray(2));
  ASSERT_TRUE(PumpUntil([&] { return Heard("event 2 onPaused"); }));
  // Counted while paused, so that the next time update can be put down to the seek and not to
  // running playback.
  const size_t timeUpdates = CountHeard("event 2 onCurrentTimeUpdated");
  Call("seek", qx::dyn::Value::makeArray(2, 2000));
  ASSERT_TRUE(PumpUntil([&] { return CountHeard("event 2 onCurrentTimeUpdated") > timeUpdates; }));

  const std::string information = Ask("getPlayerInformation", qx::dyn::Value::makeArray(2));
  ASSERT_EQ(information.rfind("getPlayerInformation resolved ", 0), 0u) << information;
  // "getPlayerInformation resolved " is 30 characters long. What follows is the JSON array of the
  // callback's arguments, here one object with a name and a version.
  const qx::dyn::Value answer = qx::dyn::parseJson(information.substr(30));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].size(), 2u);
  EXPECT_TRUE(answer[0]["name"].isString());
  EXPECT_TRUE(answer[0]["version"].isString());
  EXPECT_EQ(Ask("getBufferLength", qx::dyn::Value::makeArray(2)),
            R"(getBufferLength rejected [{"message":"getBufferLength is not implemented for this player."}])");
  EXPECT_EQ(Ask("getBackgroundPlaybackAvailable", qx::dyn::Value::makeArray(2)),
            "getBackgroundPlaybackAvailable resolved [false]");
  // The outer brackets are the callback's argument list and the inner ones its single argument, an
  // empty list of ranges.
  EXPECT_EQ(Ask("getLiveSeekableRanges", qx::dyn::Value::makeArray(2)), "getLiveSeekableRanges resolved [[]]");
  // The bitrate depends on the run, so the comparison ends just before its value.
  const std::string statistics = Ask("getStatistics", qx::dyn::Value::makeArray(2));
  EXPECT_EQ(statistics.rfind(R"(getStatistics resolved [{"isLive":false,"totalBitrateKbps":)", 0), 0u) << statistics;

  Call("stop", qx::dyn::Value::makeArray(2));
  ASSERT_TRUE(PumpUntil([&] { return Heard("event 2 onFinalized"); }));
}

TEST_F(VideoModuleOnTheBridge, TagsAndArgumentsThatReachNoPlayer) {
  controller->Start();
  // No video is shown in this test, but the tags are looked up in the shadow tree, so it has to
  // exist before the first call.
  ASSERT_TRUE(PumpUntil([&] { return Tree() != nullptr; }));
  // Tag 1 is the root, a node that is no video, and 77 names no node; both must be answered alike.
  const struct {
    const char* method;
    const char* args;
    std::string answer;  // for a promise method: its answer; else "" and the warning is looked for
  } cases[] = {
      {"getStatistics", "[1]", R"(getStatistics rejected [{"message":"No video component has the tag 1."}])"},
      {"getBufferLength", "[77]", R"(getBufferLength rejected [{"message":"No video component has the tag 77."}])"},
      {"play", "[77]", ""},
      {"seek", "[1, 10]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    // A promise method reports the bad tag by rejecting. The others have no way to answer, so the
    // module's warning in the log is looked for instead.
    if (!c.answer.empty()) {
      EXPECT_EQ(Ask(c.method, qx::dyn::parseJson(c.args)), c.answer);
    } else {
      Call(c.method, qx::dyn::parseJson(c.args));
      // The tag is read back from the case's first argument: "[1, 10]" for seek gives "seek: no
      // video component has the tag 1."
      const std::string warning = std::string(c.method) + ": no video component has the tag " +
                                  std::to_string(qx::dyn::parseJson(c.args)[0].asInt()) + ".";
      EXPECT_TRUE(PumpUntil([&] { return log.Contains(warning); }));
    }
  }
  // Arguments the framework cannot convert: reported, and the member never runs.
  const size_t warnings = log.Count("no video component");
  Call("seek", qx::dyn::Value::makeArray(77, "soon"));
  Call("play", qx::dyn::Value::makeArray());
  ASSERT_TRUE(PumpUntil(
      [&] { return log.Count("VideoModuleE method seek()!") + log.Count("VideoModuleE method play()!") == 2; }));
  EXPECT_EQ(log.Count("no video component"), warnings);
}

// Protected sources on the set-top player, which takes PlayReady for Smooth and DASH only.
TEST_F(VideoModuleOnTheBridge, AProtectedSourceThePlayerRefusesIsOneErrorAndItsTagAnswersNothing) {
  // Added before Start(), so that the module is there when the bundle runs and can be reached as
  // FairPlayDrmHandlerModule.
  controller->GetBridge()->AddModule<qx::react::FairPlayDrmHandlerModule>();
  controller->Start();
  // The clip is the one that plays in the first test; the DRM scheme is what makes the player
  // refuse it.
  Js("show", qx::dyn::parseJson(R"([{"uri": ")" + ClipUri() + R"(", "isNetwork": true, "type": "MP4",
                                    "drmScheme": "fairplay"}])"));
  ASSERT_TRUE(PumpUntil([&] { return CountHeard("event 2 onErrorOccurred") == 1; }));
  EXPECT_TRUE(Heard(
      R"(event 2 onErrorOccurred {"errorCode":"unsupportedFormat","nativePlayerErrorCode":"",)" R"("message":"Unsupported format"})"));
  qx::react::FairPlayDrmHandlerModule* module = nullptr;
  for (qx::react::NativeModuleBase* created : *controller->GetBridge()->GetNativeModules()) {
    // The cast gives null for modules of other classes and for empty slots, so both are passed
    // over. The pointer found is borrowed from the bridge.
    if (auto* found = dynamic_cast<qx::react::FairPlayDrmHandlerModule*>(created)) module = found;
  }
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Find(2), nullptr) << "the refused configuration is gone, and its entry with it";
  // With no entry left for tag 2, this failure must not turn into a second error event. The passes
  // below give one time to arrive.
  Js("notifyFailure", qx::dyn::Value::makeArray(2));
  for (int pass = 0; pass < 20; ++pass) app->Update(true, true);
  EXPECT_EQ(CountHeard("event 2 onErrorOccurred"), 1u);

  // PlayReady for DASH passes the format check and reaches the pipeline, which fails on the source.
  Js("source", qx::dyn::parseJson(R"([{"uri": "file://)" + s_dir->Path().string() + R"(/missing.mpd",
                                    "isNetwork": true, "type": "DASH", "drmScheme": "playready",
                                    "drmInfo": "https://licence.example/pr"}])"));
  // The log is not cleared in between: one error from the refused source and one from this make 2.
  ASSERT_TRUE(PumpUntil([&] { return CountHeard("event 2 onErrorOccurred") == 2; }));
  const std::vector<std::string> lines = Said();
  std::string second;
  for (const std::string& line : lines) {
    // Each match overwrites the last, so the loop ends with the newest error, the second of the
    // two.
    if (line.rfind("event 2 onErrorOccurred", 0) == 0) second = line;
  }
  // This code, where the refused source gave "unsupportedFormat", shows that the failure came
  // after the format check.
  EXPECT_NE(second.find(R"("errorCode":"playbackError")"), std::string::npos) << second;
  EXPECT_TRUE(Heard("event 2 onPreparing"));
}

}  // namespace
