// The video module on "Video" and "VideoRef" nodes of a shadow tree whose player is scripted: the
// commands follow the media state, the queries answer with one value each (or the buffer-length
// rejection), and tags of no video and bad arguments are answered as a table. Calls go through the
// module framework's conversion (CallMethod), as JavaScript's would.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../shadow/ComponentsTestSupport.h"
#include "player/QxAbstractVideoPlayer.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowVideo.h"
#include "utility/ViewBuilder.h"
#include "viewmodules/VideoModule.h"

namespace qxtest {
namespace {

using qx::dyn::parseJson;
using qx::dyn::Value;

// A player whose platform is the test: it records the platform calls the module's commands reach
// and offers the optional interfaces when asked to.
class VideoModuleScriptedPlayer : public CQXAbstractVideoPlayer, public CQXAbstractVideoPlayer::BufferLengthInterface {
 public:
  // Keeps a pointer to the fixture's list, not a copy, so the record can still be read after the
  // player is gone. The list must outlive the player.
  explicit VideoModuleScriptedPlayer(std::vector<std::string>* calls) : m_calls(calls) {}

  // Ends the loading that Prepare_ began. Until a test calls this, the player stays in the
  // preparing state.
  void FinishLoading() { GetStateManager().TransitionToMediaReady(); }
  void SetBufferLength(const BufferLength&) override {}
  BufferLength GetBufferLength() const override { return {1500, 30000}; }

  bool hasBufferLength = false;
  std::vector<SeekableRange> ranges;

 protected:
  bool SupportsFormat_(StreamingFormat, DRMConfiguration::Type) override { return true; }
  // Goes no further than preparing, so a test can send commands while the media is still loading.
  void Prepare_(const CQXUrl&, StreamingFormat) override { GetStateManager().TransitionToMediaPreparing(); }
  void Play_() override {
    m_calls->push_back("play");
    // The state changes within the call, with no playback behind it, so a pause sent right after a
    // play already finds the player playing.
    GetStateManager().TransitionToPlaybackPlaying();
  }
  void Pause_() override {
    m_calls->push_back("pause");
    GetStateManager().TransitionToPlaybackPaused();
  }
  void Stop_() override {
    m_calls->push_back("stop");
    // The stop test expects this signal to leave through the bridge as an onFinalized event.
    Finalized.Emit();
  }
  uint64_t GetDurationMs_() override { return 60000; }
  uint64_t GetCurrentTimeMs_() override { return 0; }
  std::vector<SeekableRange> GetLiveSeekableRanges_() override { return ranges; }
  // The position becomes part of the record: a seek to 2500 is noted as "seek 2500". The player's
  // state stays as it is.
  void Seek_(uint64_t positionMs) override { m_calls->push_back("seek " + std::to_string(positionMs)); }
  bool SelectAudioTrack_(uint32_t) override { return true; }
  std::vector<AudioTrackInfo> GetAudioTracks_() override { return {}; }
  AudioTrackInfo GetActiveAudioTrack_() override { return {}; }
  bool ReservedAudioQuery_() override { return true; }
  void Mute_(bool) override {}
  void DisableClosedCaptions_() override {}
  bool SelectClosedCaptionsTrack_(uint32_t) override { return true; }
  std::vector<ClosedCaptionsTrackInfo> GetClosedCaptionsTracks_() override { return {}; }
  ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack_() override { return {}; }
  // Decided anew at each call, so a test can set hasBufferLength on a player already in use. Null
  // means that the player does not offer the interface.
  CQXAbstractVideoPlayer::BufferLengthInterface* GetBufferLengthInterface_() override {
    return hasBufferLength ? this : nullptr;
  }

 private:
  std::vector<std::string>* m_calls;
};

// Joins a shadow tree, the scene's bridge and the module. Tests send input through Call and Ask,
// then look at the players' call list, the bridge's callbacks and its events. GoogleTest builds a
// new fixture for each test, so tags and records start afresh.
class VideoModuleTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    // Installed before any node exists, because registering a video node with a source already
    // creates its player. The lambda captures this fixture, so it must not stay installed after
    // the test.
    qx::react::SetVideoPlayerFactory([this]() -> std::unique_ptr<CQXAbstractVideoPlayer> {
      auto player = std::make_unique<VideoModuleScriptedPlayer>(&calls);
      // Ownership leaves with the returned pointer. The raw one kept here is good only while the
      // new owner keeps the player.
      players.push_back(player.get());
      return player;
    });
    tree = std::make_unique<qx::react::ShadowTree>(&bridge, nullptr);
    // Tree and bridge refer to each other, so the link back is set once the tree exists, and
    // before the module is given the bridge.
    bridge.tree = tree.get();
    module.Initialize(&bridge);
  }
  void TearDown() override {
    // The bridge lets go of the tree first, so it never points at a destroyed one. The tree then
    // goes before the base class takes down its scene.
    bridge.tree = nullptr;
    tree.reset();
    ComponentsScene::TearDown();
    // An empty function replaces the lambda, whose captured fixture is about to be destroyed.
    qx::react::SetVideoPlayerFactory({});
  }

  // A node of class T in the tree's registry, with the next free tag.
  template <class T>
  T* Register(const char* reactClassName, const char* propsJson = "{}") {
    auto node = std::make_unique<T>();
    // Taken before the move into the registry, which leaves node empty. The pointer is valid as
    // long as the registry keeps the node.
    T* raw = node.get();
    // EXPECT, because ASSERT returns without a value and so does not compile in a function with a
    // result. Tags count up from 100: a test's first node gets 100, its second 101.
    EXPECT_TRUE(raw->Init(&bridge, m_nextTag++, CQXString(reactClassName)));
    tree->GetShadowRegistry().Add(std::move(node));
    raw->UpdateProps(parseJson(propsJson));
    return raw;
  }
  qx::react::ShadowVideo* RegisterVideo() {
    return Register<qx::react::ShadowVideo>(
        "Video", R"({"src": {"uri": "https://cdn.example/v.m3u8", "isNetwork": true, "type": "HLS"}})");
  }
  // Calls method with the arguments, through the framework's conversion.
  void Call(const std::string& method, Value args) { module.CallMethod(method, std::move(args)); }
  // A promise method's call with the callback ids 1 (resolve) and 2 (reject): the one answer, as
  // "resolve <value>" or "reject <value>", or "" when neither was called.
  std::string Ask(const std::string& method, Value tag) {
    // Drops the answers to earlier calls, so the front entry below can only belong to this one.
    bridge.callbacks.clear();
    module.CallMethod(method, Value::makeArray(std::move(tag), 1, 2));
    if (bridge.callbacks.empty()) return "";
    EXPECT_EQ(bridge.callbacks.size(), 1u) << method;
    const auto& [id, arguments] = bridge.callbacks.front();
    // The arguments come as the JSON text of an array. Id 1 with [false] gives "resolve false".
    const Value values = parseJson(arguments);
    EXPECT_EQ(values.size(), 1u) << method << " answers with exactly one value";
    return std::string(id == 1 ? "resolve " : "reject ") + qx::dyn::toJson(values[0]);
  }
  // Empties the list as it returns it, so each check sees only the calls made since the last one.
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
  std::vector<std::string> TakeEventNames() {
    std::vector<std::string> names;
    for (const std::string& event : bridge.TakeEvents()) {
      const size_t first = event.find(' ');
      // Takes the text between the first two spaces: in "100 onFinalized {}" they are at 3 and 15,
      // so 11 characters from position 4 are kept. Without a second space, substr stops at the end
      // of the text.
      names.push_back(event.substr(first + 1, event.find(' ', first + 1) - first - 1));
    }
    return names;
  }

  // Declared before tree and so destroyed after it, since the players write to this list.
  std::vector<std::string> calls;
  std::vector<VideoModuleScriptedPlayer*> players;
  std::unique_ptr<qx::react::ShadowTree> tree;
  qx::react::VideoModule module;

 private:
  uint64_t m_nextTag = 100;
};

TEST_F(VideoModuleTest, PlayAndPauseWaitForTheMediaWhileStopAndSeekPassAlways) {
  qx::react::ShadowVideo* video = RegisterVideo();
  const Value tag = static_cast<double>(video->GetTag());  // JavaScript's numbers are doubles
  ASSERT_EQ(players.size(), 1u);
  // Drops the events that registering the node may have sent.
  bridge.TakeEvents();

  Call("play", Value::makeArray(tag));
  Call("pause", Value::makeArray(tag));
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{}) << "preparing: nothing to play or pause";
  Call("seek", Value::makeArray(tag, 2500));
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"seek 2500"});

  players[0]->FinishLoading();
  Call("play", Value::makeArray(tag));
  Call("pause", Value::makeArray(tag));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"play", "pause"}));
  // Clears what play and pause sent, so an onFinalized found below comes from stop.
  bridge.TakeEvents();

  Call("stop", Value::makeArray(tag));
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"stop"});
  const std::vector<std::string> events = TakeEventNames();
  EXPECT_NE(std::find(events.begin(), events.end(), "onFinalized"), events.end());
}

// Asks one player twice: first with no buffer-length interface and no ranges, then with both
// switched on.
TEST_F(VideoModuleTest, QueriesResolveWithOneValueAndBufferLengthRejectsWithoutItsInterface) {
  qx::react::ShadowVideo* video = RegisterVideo();
  const Value tag = static_cast<double>(video->GetTag());
  VideoModuleScriptedPlayer* player = players.at(0);

  EXPECT_EQ(
      Ask("getStatistics", tag),
      R"(resolve {"isLive":false,"totalBitrateKbps":-1,"videoBitrateKbps":-1,"audioBitrateKbps":-1,)" R"("defaultTotalBitrateKbps":-1,"defaultVideoBitrateKbps":-1,"defaultAudioBitrateKbps":-1,)" R"("bufferLengthMs":-1,"minimumBufferLengthMs":-1,"framesPerSecond":-1})");
  // Cuts off "resolve ", which is 8 characters long, to leave the JSON. The values are checked
  // only for their type, not for their text.
  const Value information = parseJson(Ask("getPlayerInformation", tag).substr(8));
  ASSERT_TRUE(information.isObject());
  EXPECT_EQ(information.size(), 2u);
  EXPECT_TRUE(information["name"].isString());
  EXPECT_TRUE(information["version"].isString());
  EXPECT_EQ(Ask("getBufferLength", tag), R"(reject {"message":"getBufferLength is not implemented for this player."})");
  EXPECT_EQ(Ask("getBackgroundPlaybackAvailable", tag), "resolve false");
  EXPECT_EQ(Ask("getLiveSeekableRanges", tag), "resolve []");

  // The same player now offers its interface, so the query that was rejected above resolves with
  // the pair from GetBufferLength.
  player->hasBufferLength = true;
  player->ranges = {{0, 60000}, {120000, 180000}};
  EXPECT_EQ(Ask("getBufferLength", tag), R"(resolve {"min":1500,"max":30000})");
  EXPECT_EQ(Ask("getLiveSeekableRanges", tag),
            R"(resolve [{"startTimeMs":0,"endTimeMs":60000},{"startTimeMs":120000,"endTimeMs":180000}])");
  // "12x" stands where the tag belongs. The failed conversion still answers through the reject
  // callback, so the caller's promise is settled.
  EXPECT_EQ(
      Ask("getStatistics", Value("12x")),
      R"(reject {"message":"Bad arguments passed to method 'getStatistics': argument 0 (string) does not )" R"(convert"})")
      << "bad arguments: rejected with the reason";
}

// Tags go in as integers here and as doubles in the tests above; the module has to accept both.
TEST_F(VideoModuleTest, AVideoRefIsControlledLikeAVideo) {
  InstallComposition("react_video");
  auto* composition = Register<qx::react::ShadowComposition>("Composition", R"({"source": "react_video"})");
  auto* ref = Register<qx::react::ShadowVideoRef>(
      "VideoRef", R"({"name": "Screen", "src": {"uri": "https://cdn.example/r.m3u8", "isNetwork": true,
                     "type": "HLS"}})");
  // The players are counted only after the ref has joined its composition.
  composition->AddChild(ref);
  ASSERT_EQ(players.size(), 1u);
  players[0]->FinishLoading();
  Call("play", Value::makeArray(static_cast<int64_t>(ref->GetTag())));
  Call("seek", Value::makeArray(static_cast<int64_t>(ref->GetTag()), 10));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"play", "seek 10"}));
  EXPECT_EQ(Ask("getBackgroundPlaybackAvailable", static_cast<int64_t>(ref->GetTag())), "resolve false");
}

// Covers two kinds of wrong tag: 101 belongs to a node that is a plain view, and 9999 to no node
// at all.
TEST_F(VideoModuleTest, TagsOfNoVideoAreWarnedAboutOrRejectedAndBadArgumentsReachNothing) {
  RegisterVideo();
  const uint64_t viewTag = Register<qx::react::ShadowView>("RCTView")->GetTag();
  TakeCalls();
  LogCapture log;
  for (const uint64_t tag : {viewTag, uint64_t{9999}}) {
    SCOPED_TRACE(tag);
    // Cleared for each tag, so the count of exactly one warning per command holds within a single
    // round.
    log.Clear();
    for (const char* command : {"play", "pause", "stop"}) Call(command, Value::makeArray(static_cast<int64_t>(tag)));
    Call("seek", Value::makeArray(static_cast<int64_t>(tag), 5));
    for (const char* command : {"play", "pause", "stop", "seek"}) {
      EXPECT_EQ(log.Count(std::string(command) + ": no video component has the tag " + std::to_string(tag) + "."), 1u)
          << command;
    }
    for (const char* query : {"getStatistics", "getPlayerInformation", "getBufferLength",
                              "getBackgroundPlaybackAvailable", "getLiveSeekableRanges"}) {
      // A query has callbacks to answer, so the reason goes to reject; the commands have none and
      // leave theirs in the log.
      EXPECT_EQ(Ask(query, static_cast<int64_t>(tag)),
                R"(reject {"message":"No video component has the tag )" + std::to_string(tag) + R"(."})")
          << query;
    }
  }
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{});

  // Arguments the framework cannot convert: the member never runs.
  const struct {
    // Tag 100 is the registered video's, so a call that got through would reach a real player. The
    // rows cover a missing argument, a string in place of a number, and a fraction where a whole
    // number is needed.
    const char* method;
    const char* args;
  } badCalls[] = {{"play", "[]"},    {"play", R"(["first"])"}, {"seek", "[100]"}, {"seek", R"([100, "later"])"},
                  {"stop", "[1.5]"}, {"seek", "[100, -1.5]"}};
  log.Clear();
  for (const auto& bad : badCalls) Call(bad.method, parseJson(bad.args));
  // No warning shows that the module did not even look up a tag; the empty call list shows that no
  // player was reached.
  EXPECT_EQ(log.Count("no video component"), 0u);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{});
}

// The names are compared in order as well, because the JavaScript side queues a method by its
// position in this list.
TEST_F(VideoModuleTest, TheModuleSendsNoConstants) {
  EXPECT_TRUE(module.exportedConstants().empty());
  std::vector<std::string> names;
  for (const auto& method : module.exportedMethods()) names.push_back(method.name);
  EXPECT_EQ(names, (std::vector<std::string>{"play", "pause", "stop", "getStatistics", "getPlayerInformation",
                                             "getBufferLength", "getBackgroundPlaybackAvailable",
                                             "getLiveSeekableRanges", "seek"}));
}

}  // namespace
}  // namespace qxtest
