// Video components with a scripted player (made through SetVideoPlayerFactory): the order of the
// player's events and their payloads, the current-time throttle, how each kind of source is
// prepared, track selections that wait for the tracks, the counterpart going and coming back; the
// "Video" node's view and the "VideoRef" reference bound inside a composition; and the engine's
// default player, which refuses every source.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../shadow/ComponentsTestSupport.h"
#include "drm/FairPlayDrmHandlerModule.h"
#include "player/QxAbstractVideoPlayer.h"
#include "player/QxVideoSurface.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"
#include "shadow/ShadowVideo.h"
#include "utility/ViewBuilder.h"

namespace qxtest {
namespace {

using qx::dyn::parseJson;
using qx::dyn::Value;
using qx::react::ShadowVideo;
using qx::react::ShadowVideoRef;
using qx::react::ShadowView;

// A player whose platform is the test: it records what the base class asks of the platform, and
// the test drives the stream through the state manager as a platform's pipeline would.
class ScriptedVideoPlayer : public CQXAbstractVideoPlayer {
 public:
  // The player and its extensions write to one list owned by the fixture, so calls made through
  // different interfaces keep their relative order. The list must outlive the player.
  explicit ScriptedVideoPlayer(std::vector<std::string>* calls) : m_calls(calls), m_extensions(calls) {}

  // The stream finished loading.
  void FinishLoading() { GetStateManager().TransitionToMediaReady(); }
  // The platform found its tracks.
  void PublishTracks() {
    // Refreshing makes the base class fetch the two lists below, so a test fills them before it
    // calls this.
    RefreshAudioTracks();
    RefreshClosedCaptionsTracks();
  }

  // Changing a list has no effect by itself; it counts when the base class next fetches it,
  // through PublishTracks or once the stream becomes ready.
  std::vector<AudioTrackInfo> audioTracks;
  std::vector<ClosedCaptionsTrackInfo> captionsTracks;
  // The answer to SupportsFormat_ for every format and DRM type alike. A test sets it to false to
  // have the next source refused.
  bool supportsFormats = true;
  // Whether the player offers the four extension interfaces (set before the counterpart is).
  bool hasExtensions = false;
  // A test emits on this object directly. The controller can reach it only while hasExtensions is
  // true.
  TimedMetadataInterface timedMetadata;

 protected:
  bool SupportsFormat_(StreamingFormat, DRMConfiguration::Type) override { return supportsFormats; }
  // The recorded number is the enum value of the format: in the tests below HLS gives "as 0", DASH
  // "as 2" and MP4 "as 3". The stream stays in Preparing until the test calls FinishLoading.
  void Prepare_(const CQXUrl& url, StreamingFormat format) override {
    Record("prepare " + url.ToString().GetStdString() + " as " + std::to_string(static_cast<int>(format)));
    GetStateManager().TransitionToMediaPreparing();
  }
  // The state changes inside the call, so the events of playing are already raised when Play()
  // returns. Pause_ works the same way.
  void Play_() override {
    Record("play");
    GetStateManager().TransitionToPlaybackPlaying();
  }
  void Pause_() override {
    Record("pause");
    GetStateManager().TransitionToPlaybackPaused();
  }
  // Only the end of the platform's work is reported here. The changes to paused and unloaded are
  // left to the base class, which is why onFinalized comes before them in the expected events.
  void Stop_() override {
    Record("stop");
    Finalized.Emit();
  }
  uint64_t GetDurationMs_() override { return 60000; }
  // Time does not move in this player. Tests that need a position emit CurrentTimeUpdated
  // themselves.
  uint64_t GetCurrentTimeMs_() override { return 0; }
  std::vector<SeekableRange> GetLiveSeekableRanges_() override { return {}; }
  void Seek_(uint64_t positionMs) override { Record("seek " + std::to_string(positionMs)); }
  std::vector<AudioTrackInfo> GetAudioTracks_() override { return audioTracks; }
  AudioTrackInfo GetActiveAudioTrack_() override { return {}; }
  bool ReservedAudioQuery_() override { return true; }
  // Returning true accepts any id. Choosing a fallback for an unknown track is therefore up to the
  // caller, and the recorded id shows what it chose.
  bool SelectAudioTrack_(uint32_t id) override {
    Record("audio " + std::to_string(id));
    return true;
  }
  void Mute_(bool muted) override { Record(muted ? "mute" : "unmute"); }
  void DisableClosedCaptions_() override { Record("captions off"); }
  bool SelectClosedCaptionsTrack_(uint32_t id) override {
    Record("captions " + std::to_string(id));
    return true;
  }
  std::vector<ClosedCaptionsTrackInfo> GetClosedCaptionsTracks_() override { return captionsTracks; }
  ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack_() override { return {}; }
  void SetMaxBitrate_(uint64_t maxBitrate) override { Record("max bitrate " + std::to_string(maxBitrate)); }
  // A null pointer tells the caller that the player lacks the extension. One object serves three
  // of the interfaces, and the conversion on return picks the matching base.
  BackgroundPlaybackInterface* GetBackgroundPlaybackInterface_() override {
    return hasExtensions ? &m_extensions : nullptr;
  }
  HeadsetInterface* GetHeadsetInterface_() override { return hasExtensions ? &m_extensions : nullptr; }
  BufferLengthInterface* GetBufferLengthInterface_() override { return hasExtensions ? &m_extensions : nullptr; }
  TimedMetadataInterface* GetTimedMetadataInterface_() override { return hasExtensions ? &timedMetadata : nullptr; }

 private:
  // The optional extensions, recording their calls.
  class Extensions : public BackgroundPlaybackInterface, public HeadsetInterface, public BufferLengthInterface {
   public:
    explicit Extensions(std::vector<std::string>* calls) : m_calls(calls) {}
    void SetBackgroundPlaybackEnabled(bool enabled) override {
      // std::to_string turns the bool into an int, so true is recorded as "background 1"; in the
      // same way a false headset setting becomes "headset 0".
      m_calls->push_back("background " + std::to_string(enabled));
    }
    void SetNotificationInfo(const std::string& title, const std::string& text, const CQXUrl& image) override {
      m_calls->push_back("notification " + title + "/" + text + "/" + image.ToString().GetStdString());
    }
    void SetRewindIncrementMs(int64_t increment) override { m_calls->push_back("rewind " + std::to_string(increment)); }
    void SetFastForwardIncrementMs(int64_t increment) override {
      m_calls->push_back("fast forward " + std::to_string(increment));
    }
    void SetNotificationColor(const CQXColor& color) override {
      // The colour is written with its alpha, so the prop "#ff0000" is recorded as "colour
      // #FF0000FF".
      m_calls->push_back("colour " + color.ToHexString(CQXColor::RGBA).GetStdString());
    }
    void SetPauseOnHeadsetUnplugged(bool pause) override { m_calls->push_back("headset " + std::to_string(pause)); }
    void SetBufferLength(const BufferLength& bounds) override {
      // Both bounds go into one entry: a min of 500 and a max of 30000 give "buffer 500..30000".
      m_calls->push_back("buffer " + std::to_string(bounds.min) + ".." + std::to_string(bounds.max));
    }
    BufferLength GetBufferLength() const override { return {}; }

   private:
    std::vector<std::string>* m_calls;
  };

  void Record(std::string call) { m_calls->push_back(std::move(call)); }
  std::vector<std::string>* m_calls;
  Extensions m_extensions;
};

// Every video made under this fixture gets a scripted player, and all players share the one calls
// list. The base class supplies the scene, the bridge and the event queue that ProcessEvents runs.
class VideoFixture : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    // The factory has to be in place before a test makes its first video, since the player is made
    // through it. The lambda captures the fixture, so it must not stay installed after the test.
    qx::react::SetVideoPlayerFactory([this]() -> std::unique_ptr<CQXAbstractVideoPlayer> {
      auto player = std::make_unique<ScriptedVideoPlayer>(&calls);
      // Plain pointers in order of creation; the unique_ptr returned below carries the ownership.
      // An entry is usable only as long as its player lives.
      players.push_back(player.get());
      return player;
    });
  }
  void TearDown() override {
    // The scene goes first, while the calls list its players write to still exists. After that the
    // factory is cleared, because it refers to this fixture.
    ComponentsScene::TearDown();
    qx::react::SetVideoPlayerFactory({});
  }

  ShadowVideo* MakeVideo(const char* propsJson = "{}") { return Make<ShadowVideo>("Video", parseJson(propsJson)); }
  // The cast holds only for players made by the fixture's factory. A test that clears the factory
  // must not use this.
  ScriptedVideoPlayer* PlayerOf(ShadowVideo* video) {
    return static_cast<ScriptedVideoPlayer*>(video->GetVideoPlayer());
  }
  // Hands over the list and leaves an empty one, so each check sees only the calls since the
  // previous take.
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::vector<ScriptedVideoPlayer*> players;
};

class VideoControllerTest : public VideoFixture {};

TEST_F(VideoControllerTest, AScriptedStreamRaisesTheEventsInThePlayersOrder) {
  ShadowVideo* video = MakeVideo(R"({"src": {"uri": "https://cdn.example/live.m3u8", "isNetwork": true,
                                              "type": "HLS", "startTimeMs": 5000}})");
  // Making the node with a source creates one player and prepares the stream at once. The start
  // time of 5000 causes no call yet, as seeking waits for the stream to be ready.
  ASSERT_EQ(players.size(), 1u);
  ScriptedVideoPlayer* player = players[0];
  EXPECT_EQ(video->GetVideoPlayer(), player);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"prepare https://cdn.example/live.m3u8 as 0"}));
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{R"(2 onStateChanged {"playbackState":"paused","mediaState":"preparing"})",
                                      "2 onPreparing {}"}));

  // Filled before FinishLoading because no PublishTracks follows: becoming ready is enough for the
  // base class to fetch the tracks.
  player->audioTracks = {{1, CQXString("English"), CQXString("en"), true}};
  player->FinishLoading();
  // Ready: the settings reach the platform, then the start position; prepared paused, nothing plays.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"max bitrate 18446744073709551615", "unmute", "seek 5000"}));
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{R"(2 onStateChanged {"playbackState":"paused","mediaState":"ready"})",
                                      "2 onReady {}"}));
  // Track lists arrive queued, after the emitting call; a stream without captions keeps the list
  // that holds only the "none" track, so none is raised for it.
  ProcessEvents();
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{
                R"(2 onAvailableAudioTracksChanged [{"id":1,"name":"English","language":"en","valid":true}])"}));

  // Buffering is not symmetrical: onBufferingStarted follows its state change, while
  // onBufferingEnded comes before the change back to playing. JavaScript then gets onPlaying a
  // second time.
  player->Play();
  player->GetStateManager().TransitionToPlaybackBuffering();
  player->GetStateManager().TransitionToPlaybackPlaying();
  player->DurationChanged.Emit(60000);
  // 2500.5 has an exact binary form, so the float reaches the payload unchanged, and a whole
  // number such as 2000.0f is written without a fraction.
  player->TotalBitrateChanged.Emit(2500.5f);
  player->VideoBitrateChanged.Emit(2000.0f);
  player->AudioBitrateChanged.Emit(128.0f);
  player->PlaybackComplete.Emit();
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{
                R"(2 onStateChanged {"playbackState":"playing","mediaState":"ready"})", "2 onPlaying {}",
                R"(2 onStateChanged {"playbackState":"buffering","mediaState":"ready"})", "2 onBufferingStarted {}",
                "2 onBufferingEnded {}", R"(2 onStateChanged {"playbackState":"playing","mediaState":"ready"})",
                "2 onPlaying {}", R"(2 onDurationChanged {"duration":60000})",
                R"(2 onTotalBitrateChanged {"bitrate":2500.5})", R"(2 onVideoBitrateChanged {"bitrate":2000})",
                R"(2 onAudioBitrateChanged {"bitrate":128})", "2 onPlaybackComplete {}"}));

  // Stopping: the platform finishes first, then the stream pauses (no "onPaused") and unloads.
  TakeCalls();
  player->Stop();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"captions off", "stop"}));
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{"2 onFinalized {}",
                                      R"(2 onStateChanged {"playbackState":"paused","mediaState":"ready"})",
                                      R"(2 onStateChanged {"playbackState":"paused","mediaState":"unloaded"})"}));
  // Unloading empties the audio list, and this notification is queued as well, so it is missing
  // from the events checked just before.
  ProcessEvents();
  EXPECT_EQ(bridge.TakeEvents(), (std::vector<std::string>{"2 onAvailableAudioTracksChanged []"}));

  // A transition the state rules forbid, made on a pipeline thread, is an error that reaches the
  // main thread and ends the stream there.
  std::thread pipeline([player]() { player->GetStateManager().TransitionToMediaReady(); });
  // Joining first means the transition has certainly been tried. The empty check after it then
  // proves that the error is waiting in the queue, not that the thread was slow.
  pipeline.join();
  EXPECT_TRUE(bridge.TakeEvents().empty());
  ProcessEvents();
  // Stop has already unloaded the stream, so Ready does not follow from Preparing and is refused.
  // Only the error is raised, since there is no state left to leave.
  EXPECT_EQ(
      bridge.TakeEvents(),
      (std::vector<std::string>{
          R"(2 onErrorOccurred {"errorCode":"stateTransitionError","nativePlayerErrorCode":"",)" R"("message":"Player must be in the MediaState::Preparing state before MediaState::Ready."})"}));
}

TEST_F(VideoControllerTest, CurrentTimeUpdatesAreThrottledByTheThreshold) {
  ShadowVideo* video = MakeVideo();
  ScriptedVideoPlayer* player = PlayerOf(video);
  // Emits every position in turn, then cuts each raised event down to its payload. The controller
  // remembers the last raised time between calls, so each list below continues from the one
  // before.
  const auto timesRaised = [&](const std::vector<uint64_t>& positions) {
    for (uint64_t position : positions) player->CurrentTimeUpdated.Emit(position);
    std::vector<std::string> times;
    for (const std::string& event : bridge.TakeEvents()) times.push_back(event.substr(event.find('{')));
    return times;
  };
  // From 0, 1000 ms apart by default, also backwards after a seek.
  EXPECT_EQ(timesRaised({0, 400, 999, 1000, 1500, 2000}),
            (std::vector<std::string>{R"({"time":1000})", R"({"time":2000})"}));
  // The last raised time was 2000. 5000 is 3000 away and is raised, 4500 is only 500 from 5000 and
  // is dropped, and 3000 is 2000 below 5000 and is raised, because the distance counts in both
  // directions.
  EXPECT_EQ(timesRaised({5000, 4500, 3000}), (std::vector<std::string>{R"({"time":5000})", R"({"time":3000})"}));

  LogCapture log;
  // The threshold is given as a string on purpose: "250" is converted to the number and takes
  // effect at once.
  video->UpdateProps(parseJson(R"({"onCurrentTimeUpdatedThresholdMs": "250"})"));
  EXPECT_TRUE(log.Contains("onCurrentTimeUpdatedThreshold set to 250ms"));
  // Counting from 3000, 3100 is too close. 3250 is exactly 250 away, which is enough, and 3300 is
  // then only 50 further.
  EXPECT_EQ(timesRaised({3100, 3250, 3300}), (std::vector<std::string>{R"({"time":3250})"}));
  video->UpdateProps(parseJson(R"({"onCurrentTimeUpdatedThresholdMs": 0})"));
  // With a threshold of 0 a distance of 0 is enough too, so even the repeated position 3250 is
  // raised.
  EXPECT_EQ(timesRaised({3250, 3251}), (std::vector<std::string>{R"({"time":3250})", R"({"time":3251})"}));
}

TEST_F(VideoControllerTest, EachKindOfSourceIsPreparedOrReported) {
  std::filesystem::create_directories(AssetsPath() + "video/default");
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before Rescan looks for it.
  std::ofstream(AssetsPath() + "video/default/clip.mp4") << "....ftypisom";
  Rescan();
  const std::string preparing = R"(onStateChanged {"playbackState":"paused","mediaState":"preparing"})";
  // These streams never get past preparing, so the playback state is already paused and stopping
  // raises one state change. A stream that was playing raises two, as the first test shows.
  const std::string unloaded = R"(onStateChanged {"playbackState":"paused","mediaState":"unloaded"})";
  struct Case {
    std::string src;
    std::vector<std::string> calls;
    std::vector<std::string> events;
  };
  // The cases run in order on one video, and each starts from the stream the previous one left.
  // The asset case expects "captions off" and "stop" only because the DASH stream is still
  // prepared, so moving or adding a case changes what its neighbours expect.
  const std::vector<Case> cases = {
      // A network source needs its format.
      {R"({"uri": "https://cdn.example/a.mpd", "isNetwork": true})", {}, {}},
      {R"({"uri": "https://cdn.example/a.mpd", "isNetwork": true, "type": "DASH", "startTimeMs": -20})",
       {"prepare https://cdn.example/a.mpd as 2"},
       {preparing, "onPreparing {}"}},
      // An asset source is always MP4, from the resolved location; the stream before it is stopped.
      {R"({"uri": "res://movies/a.mp4", "isAsset": true, "type": "DASH"})",
       {"captions off", "stop", "prepare file://" + AssetsPath() + "movies/a.mp4 as 3"},
       {"onFinalized {}", unloaded, preparing, "onPreparing {}"}},
      // A local file is loaded as a video asset.
      {R"({"uri": "clip.mp4"})",
       {"captions off", "stop", "prepare file://" + AssetsPath() + "video/default/clip.mp4 as 3"},
       {"onFinalized {}", unloaded, preparing, "onPreparing {}"}},
      // A missing one stops the stream that plays, then says why the new one does not start.
      {R"({"uri": "missing.mp4", "type": "MP4"})",
       {"captions off", "stop"},
       {"onFinalized {}", unloaded,
        R"(onErrorOccurred {"errorCode":"playbackError","nativePlayerErrorCode":"",)" R"("message":"Could not locate local mp4 file."})"}},
      {R"({"uri": "clip.mp4", "type": "HLS"})", {}, {}},
      // An empty uri leaves the prepared stream alone.
      {R"({"uri": "", "isNetwork": true, "type": "HLS"})", {}, {}},
      // A scheme no configuration exists for: the source is not prepared and JavaScript hears why.
      {R"({"uri": "https://cdn.example/p.m3u8", "isNetwork": true, "type": "HLS", "drmScheme": "clearkey"})",
       {},
       {R"(onErrorOccurred {"errorCode":"playbackError","nativePlayerErrorCode":"","message":"DRM scheme 'clearkey')" R"( does not match any of the expected options, and there is no custom DRM scheme function to handle)" R"( scheme creation."})"}},
  };
  ShadowVideo* video = MakeVideo();
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    video->UpdateProps(Value::makeObject({{"src", parseJson(c.src)}}));
    EXPECT_EQ(TakeCalls(), c.calls);
    std::vector<std::string> events;
    // Cuts off the number of the node and the space after it, so the cases list only event names
    // and payloads.
    for (const std::string& event : bridge.TakeEvents()) events.push_back(event.substr(event.find(' ') + 1));
    EXPECT_EQ(events, c.events);
  }
  EXPECT_TRUE(log.Contains("DRM scheme 'clearkey' does not match any of the expected options"));

  // A format the player cannot play is refused after the stream before it stopped.
  video->UpdateProps(parseJson(R"({"src": {"uri": "clip.mp4"}})"));
  // Discards what preparing the clip caused, so the checks below cover only the refused source.
  TakeCalls();
  bridge.TakeEvents();
  // Switched off only now, because the clip above had to be accepted first for there to be a
  // stream to stop.
  PlayerOf(video)->supportsFormats = false;
  video->UpdateProps(
      parseJson(R"({"src": {"uri": "https://cdn.example/b.ism", "isNetwork": true, "type": "SMOOTH"}})"));
  // There is no "prepare" entry: the refusal comes before the platform is asked to load anything.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"captions off", "stop"}));
  EXPECT_EQ(
      bridge.TakeEvents(),
      (std::vector<std::string>{
          "2 onFinalized {}", "2 " + unloaded,
          R"(2 onErrorOccurred {"errorCode":"unsupportedFormat",)" R"("nativePlayerErrorCode":"","message":"Unsupported format"})"}));
  // All the sources, refused ones included, went through the same player; a new source does not
  // make a new one.
  EXPECT_EQ(players.size(), 1u);
}

TEST_F(VideoControllerTest, AProtectedSourceThatIsNotPreparedLeavesThePlayingStreamsConfigurationInPlace) {
  qx::react::FairPlayDrmHandlerModule fairPlay;
  fairPlay.Initialize(&bridge);
  // The bridge gets a pointer to this local vector, which must stay alive for as long as the
  // bridge refers to it.
  std::vector<qx::react::NativeModuleBase*> modules = {&fairPlay};
  bridge.nativeModules = &modules;
  ShadowVideo* video = MakeVideo(
      R"({"src": {"uri": "https://cdn.example/p.m3u8", "isNetwork": true, "type": "HLS", "drmScheme": "fairplay"}})");
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"prepare https://cdn.example/p.m3u8 as 0"});
  // The configuration is registered under the tag of the node. Its address is kept so that later
  // checks can tell the same object from an equal replacement.
  const auto* playing = fairPlay.Find(video->GetTag());
  ASSERT_NE(playing, nullptr);

  // Protected sources that are not played: no format, a local file of another format.
  for (const char* src : {R"({"uri": "https://cdn.example/q.m3u8", "isNetwork": true, "drmScheme": "fairplay"})",
                          R"({"uri": "clip.mp4", "type": "HLS", "drmScheme": "fairplay"})"}) {
    SCOPED_TRACE(src);
    video->UpdateProps(Value::makeObject({{"src", parseJson(src)}}));
    // An empty list means that the playing stream was neither stopped nor prepared again.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{});
    EXPECT_EQ(fairPlay.Find(video->GetTag()), playing) << "answers for the playing stream still arrive";
  }
  // A missing local file stops the playing stream, and its configuration goes with it; none is
  // made for the file.
  video->UpdateProps(parseJson(R"({"src": {"uri": "missing.mp4", "drmScheme": "fairplay"}})"));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"captions off", "stop"}));
  EXPECT_EQ(fairPlay.Find(video->GetTag()), nullptr);
  // Destroyed while the module still exists, so that the count can show whether anything stayed
  // registered for the node.
  Destroy(video);
  EXPECT_EQ(fairPlay.GetRegisteredCount(), 0u);
  // The module and the vector are locals and end with this test, while the bridge belongs to the
  // fixture and lives longer.
  bridge.nativeModules = nullptr;
}

TEST_F(VideoControllerTest, TrackSelectionsWaitForTheirTracks) {
  // Both choices are made before any track is known. Number 2 has to wait, while null means that
  // there is no captions choice to wait with.
  ShadowVideo* video = MakeVideo(R"({"selectedAudioTrack": 2, "selectedClosedCaptionsTrack": null})");
  ScriptedVideoPlayer* player = PlayerOf(video);
  player->audioTracks = {{1, CQXString("a"), CQXString(), true},
                         {2, CQXString("b"), CQXString(), true},
                         {3, CQXString("c"), CQXString(), true}};
  player->captionsTracks = {{7, CQXString("CC1"), CQXString("en")}};
  player->PublishTracks();
  // Publishing only queues the news of the tracks, so no selection may reach the player before
  // ProcessEvents.
  EXPECT_TRUE(TakeCalls().empty());
  ProcessEvents();
  // The list is raised first, then the waiting choice applies; the cleared captions choice does not.
  const std::vector<std::string> events = bridge.TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  // The search for a space starts at index 2, behind the leading "2 ", so the cut falls right
  // after the event name and leaves the long payload out.
  EXPECT_EQ(events[0].substr(0, events[0].find(' ', 2)), "2 onAvailableAudioTracksChanged");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"audio 2"}));

  struct Case {
    const char* props;
    std::vector<std::string> calls;
  };
  // The tracks are known by now, so each choice reaches the player within UpdateProps, without
  // ProcessEvents. Null makes a call this time, whereas it made none while the tracks were
  // awaited.
  const std::vector<Case> cases = {
      // An unknown audio track falls back to the first; an unknown captions track turns captions off.
      {R"({"selectedAudioTrack": 9})", {"audio 1"}},
      {R"({"selectedAudioTrack": -1})", {"audio 1"}},
      {R"({"selectedAudioTrack": 3})", {"audio 3"}},
      {R"({"selectedClosedCaptionsTrack": 7})", {"captions 7"}},
      {R"({"selectedClosedCaptionsTrack": 8})", {"captions off"}},
      {R"({"selectedClosedCaptionsTrack": null})", {"captions off"}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    video->UpdateProps(parseJson(c.props));
    EXPECT_EQ(TakeCalls(), c.calls) << c.props;
  }
  EXPECT_TRUE(log.Contains("No audio track matching id 9 exists."));
}

TEST_F(VideoControllerTest, WithoutACounterpartThePlayerGoesOnUnseenAndUnheard) {
  ShadowVideo* video = MakeVideo();
  auto* view = video->GetCounterpart();
  ASSERT_NE(view, nullptr);
  ScriptedVideoPlayer* player = PlayerOf(video);
  ASSERT_NE(view->GetVideoNode(), nullptr);
  // View and surface refer to each other, so both directions are checked; losing either one would
  // leave a stale link when one side goes.
  EXPECT_EQ(view->GetVideoSurface(), player->GetVideoSurface());
  EXPECT_EQ(player->GetVideoSurface()->GetAttachedView(), view);
  // The platform surface shows through a transparent hole.
  ASSERT_NE(view->GetVideoNode()->GetMaterial(0), nullptr);
  EXPECT_EQ(view->GetVideoNode()->GetMaterial(0)->GetBlendMode(), 0);

  qx::react::VideoController& controller = video->GetVideoController();
  // Unbinding takes the surface off the view, and the material of the video node goes with it. The
  // player itself stays and keeps accepting props.
  controller.SetCounterpart(nullptr);
  EXPECT_EQ(view->GetVideoSurface(), nullptr);
  EXPECT_EQ(view->GetVideoNode()->GetMaterial(0), nullptr);
  video->UpdateProps(parseJson(R"({"src": {"uri": "https://cdn.example/v.mp4", "isNetwork": true, "type": "MP4"},
                                   "muted": true})"));
  player->FinishLoading();
  player->Play();
  // "mute" appears twice: once when the prop arrives and again when the stream becomes ready,
  // together with the bitrate. The large number is the highest value of uint64_t, sent when no
  // maximum is set.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"prepare https://cdn.example/v.mp4 as 3", "mute",
                                                   "max bitrate " "18446744073709551615", "mute", "play"}));
  EXPECT_TRUE(bridge.TakeEvents().empty());

  // Back: the picture and the events return, connected once.
  controller.SetCounterpart(view);
  // Called a second time by hand. If binding added its connections again, the pause below would
  // raise each of its events twice.
  controller.OnCounterpartSet(*view);
  EXPECT_EQ(view->GetVideoSurface(), player->GetVideoSurface());
  player->Pause();
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{R"(2 onStateChanged {"playbackState":"paused","mediaState":"ready"})",
                                      "2 onPaused {}"}));
  EXPECT_EQ(players.size(), 1u);
}

TEST_F(VideoControllerTest, SettingsReachThePlayerAndExtensionsOnlyWhenItHasThem) {
  struct Case {
    const char* props;
    std::vector<std::string> calls;
  };
  // The same props go to a player without the extensions and later to one with them, so the
  // difference in calls comes from the player alone.
  const char* extensionProps =
      R"({"backgroundPlaybackEnabled": true, "pauseOnHeadsetUnplugged": false,
          "bufferLength": {"min": 500, "max": 30000},
          "backgroundNotificationInfo": {"title": "Show", "text": "Ep. 1", "imageUri": "https://img/p.png",
                                         "rewindIncrementMs": 10000, "fastForwardIncrementMs": 30000,
                                         "notificationColor": "#ff0000"}})";
  const std::vector<Case> cases = {
      // Muting reaches the player at once; both are remembered and applied again when the stream
      // becomes Ready.
      {R"({"muted": true, "maxBitrate": 0, "unknownProp": 1})", {"mute"}},
      {R"({"muted": "loud"})", {}},
      {extensionProps, {}},
  };
  ShadowVideo* plain = MakeVideo();
  LogCapture log;
  for (const Case& c : cases) {
    plain->UpdateProps(parseJson(c.props));
    EXPECT_EQ(TakeCalls(), c.calls) << c.props;
  }
  // The scripted player overrides nothing for these two props, so the base class answers with a
  // log message and no call is recorded.
  plain->UpdateProps(parseJson(R"({"userAgent": "Box/1.0", "metadata": {"title": "Show"}})"));
  EXPECT_TRUE(log.Contains("SetUserAgent is not implemented for this player. User Agent was not set."));
  EXPECT_TRUE(log.Contains("SetVideoMetadata is not implemented for this player. Video metadata was not set."));
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'muted'"));
  plain->UpdateProps(parseJson(R"({"src": {"uri": "https://cdn.example/v.mp4", "isNetwork": true, "type": "MP4"}})"));
  TakeCalls();
  PlayerOf(plain)->FinishLoading();
  // The player is still muted, so the unreadable "loud" did not replace the earlier true. The
  // maxBitrate of 0 is not passed on as 0 but arrives as the highest uint64_t value.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"max bitrate 18446744073709551615", "mute"}));

  // A player with the extensions: the notification's four calls come in their fixed order.
  ShadowVideo* rich = MakeVideo();
  ScriptedVideoPlayer* player = PlayerOf(rich);
  // Set before the props, since the background, headset and buffer extensions are asked for when
  // their props are applied.
  player->hasExtensions = true;
  rich->UpdateProps(parseJson(extensionProps));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"background 1", "headset 0", "buffer 500..30000", "rewind 10000",
                                                   "fast forward 30000", "colour #FF0000FF",
                                                   "notification Show/Ep. 1/https://img/p.png"}));

  // Timed metadata is followed once the counterpart is set again, and arrives queued.
  qx::react::VideoController& controller = rich->GetVideoController();
  CQXVideoSurfaceView* view = rich->GetCounterpart();
  // At the first binding this player still had no extensions, so its metadata signal was not
  // connected. Binding again makes the controller ask for the interface once more.
  controller.SetCounterpart(nullptr);
  controller.SetCounterpart(view);
  bridge.TakeEvents();
  player->timedMetadata.TimedMetadataReceived.Emit({CQXString("TXXX"), CQXString("ad-break"), 120, 30});
  EXPECT_TRUE(bridge.TakeEvents().empty());
  ProcessEvents();
  // The number in front is 3 because this is the second video of the test; the first one has 2.
  EXPECT_EQ(bridge.TakeEvents(),
            (std::vector<std::string>{
                R"(3 onTimedMetadata {"identifier":"TXXX","value":"ad-break","timestamp":120,"duration":30})"}));
}

class VideoSurfaceViewTest : public VideoFixture {};

TEST_F(VideoSurfaceViewTest, ASurfaceIsShownByOneViewAndLeavesItWhenItGoes) {
  // The video is made only to get at a scene manager; the views below belong to the test and not
  // to a component.
  CQXSceneManager* manager = MakeVideo()->GetCounterpart()->GetSceneManager();
  std::unique_ptr<CQXVideoSurfaceView> first = qx::react::ViewBuilder::CreateVideoSurfaceView(manager);
  std::unique_ptr<CQXVideoSurfaceView> second =
      qx::react::ViewBuilder::CreateVideoSurfaceView(manager, glm::vec3(320.0f, 180.0f, 1.0f));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->GetVideoNode(), nullptr);
  EXPECT_EQ(second->GetVideoNode()->GetName().GetStdString(), "_VideoNode");
  EXPECT_EQ(second->GetVideoNode()->GetSize(), glm::vec3(320.0f, 180.0f, 1.0f));

  // The player comes from the fixture's factory but is owned by the test, which can therefore
  // destroy it while a view still shows its surface.
  std::unique_ptr<CQXAbstractVideoPlayer> player = qx::react::CreateVideoPlayer();
  player->Init();
  CQXVideoSurface* surface = player->GetVideoSurface();
  first->SetVideoSurface(surface);
  LogCapture log;
  // Attaching the surface to the second view removes it from the first without a call on the first
  // view, and its material is cleared as well.
  second->SetVideoSurface(surface);
  EXPECT_EQ(first->GetVideoSurface(), nullptr);
  EXPECT_EQ(first->GetVideoNode()->GetMaterial(0), nullptr);
  EXPECT_EQ(second->GetVideoSurface(), surface);
  EXPECT_EQ(surface->GetAttachedView(), second.get());
  EXPECT_TRUE(log.Contains("Setting video surface on view [] to null"));

  // An opaque backdrop is drawn black with its own blend mode.
  CQXVideoSurface backdrop(CQXVideoSurface::OpaqueBackdrop);
  first->SetVideoSurface(&backdrop);
  ASSERT_NE(first->GetVideoNode()->GetMaterial(0), nullptr);
  EXPECT_EQ(first->GetVideoNode()->GetMaterial(0)->GetBlendMode(), 2);
  EXPECT_EQ(second->GetVideoNode()->GetMaterial(0)->GetBlendMode(), 0);
  // The two kinds of surface differ in texture as well as blend mode, so showing one must not
  // change what the other view draws.
  EXPECT_NE(first->GetVideoNode()->GetMaterial(0)->GetTexture(0),
            second->GetVideoNode()->GetMaterial(0)->GetTexture(0));

  // The player goes, and its surface with it: the view is left showing nothing.
  player.reset();
  // The view holds the surface by a plain pointer, so the surface has to clear it when it is
  // destroyed.
  EXPECT_EQ(second->GetVideoSurface(), nullptr);
  EXPECT_EQ(second->GetVideoNode()->GetMaterial(0), nullptr);
  // A view that goes first detaches itself.
  first.reset();
  EXPECT_EQ(backdrop.GetAttachedView(), nullptr);
}

class VideoNodeTest : public VideoFixture {};

TEST_F(VideoNodeTest, TheVideoNodeFollowsTheLaidOutViewAndTheNodeDescribesItself) {
  ShadowView* root = MakeView(parseJson(R"({"width": 800, "height": 600})"));
  ShadowVideo* video = MakeVideo(R"({"width": 640, "height": 360, "opacity": 0.5})");
  root->AddChild(video);
  // The sizes checked below exist only after layout, which in turn needs the video to be a child
  // of the root.
  Layout(root, 800.0f, 600.0f);
  CQXVideoSurfaceView* view = video->GetCounterpart();
  ASSERT_NE(view, nullptr);
  CQXSceneNode* videoNode = view->FindNode(CQXString("_VideoNode"));
  ASSERT_NE(videoNode, nullptr);
  // The inner video node takes its size from the view, so the picture follows the layout without a
  // size of its own being set.
  EXPECT_EQ(videoNode->GetSize(), view->GetSize());
  EXPECT_FLOAT_EQ(view->GetSize().x, 640.0f);
  // The common view props reach the view as well.
  EXPECT_FLOAT_EQ(view->GetOpacity(), 0.5f);

  EXPECT_EQ(video->GetManagerName(), "VideoModule");
  EXPECT_EQ(qx::dyn::toJson(video->GetConstants()),
            R"({"ScaleToFill":1,"ScaleAspectFit":2,"ScaleAspectFill":3,"ScaleNone":0})");
  // The JSON is compared as text, so the order of the props matters here as well as their types. A
  // new prop has to be added to this string at its place.
  EXPECT_EQ(
      qx::dyn::toJson(video->GetNativeProps()),
      R"({"src":"object","muted":"bool","selectedAudioTrack":"number","selectedClosedCaptionsTrack":"number",)" R"("userAgent":"string","maxBitrate":"number","bufferLength":"object","metadata":"object",)" R"("testID":"string","backgroundPlaybackEnabled":"bool","backgroundNotificationInfo":"object",)" R"("pauseOnHeadsetUnplugged":"bool","onCurrentTimeUpdatedThresholdMs":"number"})");
  const std::vector<std::string>& events = video->GetDirectEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "onAvailableClosedCaptionsTracksChanged"), events.end());
}

TEST_F(VideoNodeTest, AReferenceBindsToTheCompositionsVideoViewByName) {
  InstallComposition("react_video");
  qx::react::ShadowComposition* composition = MakeComposition("react_video");
  auto* ref = Make<ShadowVideoRef>("VideoRef", parseJson(R"({"name": "Screen", "testID": "main",
      "src": {"uri": "https://cdn.example/r.m3u8", "isNetwork": true, "type": "HLS"}})"));
  // Adding the reference to the composition is what starts the search for a node called "Screen".
  // Until then the reference has no view.
  composition->AddChild(ref);
  CQXVideoSurfaceView* view = ref->GetCounterpart();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(ref->GetVideoPlayer(), players[0]);
  // The picture goes to the view that the composition already contains; the reference makes none
  // of its own.
  EXPECT_EQ(view->GetVideoSurface(), players[0]->GetVideoSurface());
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"prepare https://cdn.example/r.m3u8 as 0"}));
  CQXString testId;
  // The testID prop ends up as a property on the bound view, which shows that common props pass
  // through the reference too.
  ASSERT_TRUE(view->GetProperty(CQXString("react-native-test-id"), &testId));
  EXPECT_EQ(testId.GetStdString(), "main");
  EXPECT_EQ(qx::dyn::toJson(ref->GetConstants()), "{}");

  // Removal unbinds the reference and takes the surface off the view. The view belongs to the
  // composition, so it can still be examined afterwards.
  composition->RemoveChild(0);
  EXPECT_EQ(view->GetVideoSurface(), nullptr);

  auto* panel = Make<ShadowVideoRef>("VideoRef", parseJson(R"({"name": "Panel"})"));
  LogCapture log;
  // "Panel" exists but is no video view. The failed cast is logged first, and the search then ends
  // as if the name were missing, which is why both messages are expected and no node is bound.
  composition->AddChild(panel);
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
  EXPECT_TRUE(
      log.Contains("Node found by the name \"Panel\" but failed to be dynamically cast to \"CQXVideoSurfaceView\"."));
  EXPECT_TRUE(log.Contains("FindNode couldn't find node with name 'Panel'"));
}

TEST_F(VideoNodeTest, TheEnginesDefaultPlayerRefusesEverySource) {
  // Replaces the fixture's factory before the video is made, so the engine's own player is used
  // and the players list stays empty.
  qx::react::SetVideoPlayerFactory({});
  ShadowVideo* video = MakeVideo(R"({"src": {"uri": "https://cdn.example/v.m3u8", "isNetwork": true, "type": "HLS"}})");
  ASSERT_NE(video->GetVideoPlayer(), nullptr);
  EXPECT_NE(video->GetVideoPlayer()->GetVideoSurface(), nullptr);
  // The error is the only event: the source is refused before any change to preparing, although
  // the player and its surface exist.
  EXPECT_EQ(
      bridge.TakeEvents(),
      (std::vector<std::string>{
          R"(2 onErrorOccurred {"errorCode":"unsupportedFormat",)" R"("nativePlayerErrorCode":"","message":"Unsupported format"})"}));
}

}  // namespace
}  // namespace qxtest
