// The player abstraction on a scripted platform player: what reaches the platform and which
// signals follow on Prepare, Ready, Stop and the settings; the clamps of Seek and of the position;
// format checks with DRM configurations and assets; track lists, track selection and bitrate
// polling on the engine clock's timers; the position published per frame while playing; what the
// platform reports from its own threads; the player list; the defaults a platform inherits.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxScriptedVideoPlayer.h"
#include "asset/core/QxAssetVideo.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "player/QxDRMConfiguration.h"
#include "player/QxPlayerList.h"

namespace qxtest {
namespace {

using Strings = std::vector<std::string>;

// Each test scripts the platform through the player's public members, drives the player, then
// compares two logs: TakeCalls for what reached the platform and TakeEvents for the signals.
// Taking a log empties it, so a bare TakeCalls() or TakeEvents() discards what the setup produced.
// Most comparisons are of the whole list, so an extra, missing or reordered entry fails. The order
// between a call and a signal is not visible, because they are in separate logs.
class VideoPlayerAbstractionTest : public ScriptedPlayerFixture {};

TEST_F(VideoPlayerAbstractionTest, AStreamReachesReadyWithItsSettingsThenStartTimeThenPlay) {
  auto player = MakePlayer();
  player->durationMs = 20000;
  player->audioTracks = {{7, CQXString("English"), CQXString("en"), true}};
  // Only the total is set. Video and audio keep their defaults, which count as unreported, so
  // Ready publishes a Total and no Video or Audio event.
  player->statistics.totalBitrateKbps = 2500.0f;
  // Settings made while unloaded wait for the stream: 0 is "no limit".
  player->SetMaxBitrate(0);
  // Unlike the bitrate limit, mute goes to the platform at once and is sent again when the stream
  // is ready.
  player->Mute(true);
  EXPECT_EQ(TakeCalls(), Strings({"mute 1"}));

  // The requested Playing is only remembered here: the state stays Paused until Ready, as the
  // events below show.
  Prepare(*player, PlaybackState::Playing, 30000);
  EXPECT_EQ(TakeCalls(), Strings({"supports 3/0", "prepare http://127.0.0.1/a.mp4"}));
  EXPECT_EQ(TakeEvents(), Strings({"State Preparing/Paused", "Preparing"}));

  // The limit of 0 arrives as 18446744073709551615, the largest uint64_t, so the platform needs no
  // special case for "no limit". The start time of 30000 is cut to the duration of 20000.
  player->FinishLoading();
  // The start time lies past the duration: it is sought at the duration, after Ready and before
  // the one automatic play.
  EXPECT_EQ(TakeCalls(), Strings({"max bitrate 18446744073709551615", "mute 1", "apply start 30000", "duration",
                                  "seek 20000", "duration", "play"}));
  // Ready is announced while still Paused, after the track list and bitrates, so a listener to
  // Ready already has both. Playing follows as a separate change.
  EXPECT_EQ(TakeEvents(), Strings({"State Ready/Paused", "AudioTracks 7", "Total 2500.000000", "Ready",
                                   "State Ready/Playing", "Playing"}));
  EXPECT_EQ(player->GetPlayerState(), (Player::PlayerState{MediaState::Ready, PlaybackState::Playing}));

  // A platform that applies the start time itself is not asked to seek.
  player->Stop();
  TakeCalls();
  // With this set, the "apply start" call settles the matter: neither "duration" nor "seek"
  // follows it. Play is missing too, since this stream was prepared as Paused.
  player->appliesStartTime = true;
  Prepare(*player, PlaybackState::Paused, 5000);
  player->FinishLoading();
  EXPECT_EQ(TakeCalls(), Strings({"supports 3/0", "prepare http://127.0.0.1/a.mp4", "max bitrate 18446744073709551615",
                                  "mute 1", "apply start 5000"}));
}

TEST_F(VideoPlayerAbstractionTest, SeekAndPositionAreClampedToAKnownDuration) {
  auto player = MakePlayer();
  struct Case {
    uint64_t duration;
    uint64_t target;
    uint64_t sought;
  };
  Prepare(*player);
  // While preparing the duration is 0 without asking the platform, so nothing is clamped.
  TakeCalls();
  player->Seek(10000);
  EXPECT_EQ(TakeCalls(), Strings({"seek 10000"}));
  EXPECT_EQ(player->GetCurrentTimeMs(), 0u);
  player->FinishLoading();
  // A duration of 0 means unknown, so 10000 passes unchanged. With 8000 known, 10000 becomes 8000,
  // while 8000 and 5 stay as they are.
  for (const Case& c : {Case{8000, 10000, 8000}, Case{0, 10000, 10000}, Case{8000, 8000, 8000}, Case{8000, 5, 5}}) {
    SCOPED_TRACE(c.duration);
    player->durationMs = c.duration;
    TakeCalls();
    player->Seek(c.target);
    // Entry 0 is the "duration" query that the clamp makes, and entry 1 is the seek itself.
    EXPECT_EQ(TakeCalls().at(1), "seek " + std::to_string(c.sought));
  }
  struct Position {
    uint64_t reported;
    uint64_t duration;
    uint64_t answered;
  };
  // Reading the position follows the same rule as seeking: 9000 of 8000 answers 8000, but 9000 of
  // an unknown duration stays 9000.
  for (const Position& p :
       {Position{9000, 8000, 8000}, Position{8000, 8000, 8000}, Position{7999, 8000, 7999}, Position{9000, 0, 9000}}) {
    player->currentTimeMs = p.reported;
    player->durationMs = p.duration;
    EXPECT_EQ(player->GetCurrentTimeMs(), p.answered) << p.reported << " of " << p.duration;
  }
  // The script still reports a position of 9000 from the last case, so the 0 below comes from the
  // player being unloaded, not from the platform.
  player->Stop();
  EXPECT_EQ(player->GetDurationMs(), 0u);
  EXPECT_EQ(player->GetCurrentTimeMs(), 0u);
}

TEST_F(VideoPlayerAbstractionTest, TheFormatCheckSeesTheConfigurationsTypeAndARefusalLeavesItWithTheCaller) {
  auto player = MakePlayer();
  // Accepts a single pair, DASH with PlayReady, so the calls below can be refused by DRM type or
  // by format.
  player->supports = [](StreamingFormat format, Player::DRMConfiguration::Type drm) {
    return format == StreamingFormat::DASH && drm == Player::DRMConfiguration::Type::PlayReady;
  };
  const CQXUrl url(CQXString("http://127.0.0.1/a.mpd"));
  std::unique_ptr<Player::DRMConfiguration> drm = std::make_unique<CQXWidevineModularDRMConfiguration>();
  // The configuration is passed as an lvalue, not moved in: the player takes it out of the
  // caller's pointer only when it accepts the stream.
  player->Prepare(url, StreamingFormat::DASH, PlaybackState::Playing, drm, 0);
  // The numbers are the format and the DRM type: DASH is 2 and Widevine 3. No "prepare" follows a
  // refusal.
  EXPECT_EQ(TakeCalls(), Strings({"supports 2/3"}));
  EXPECT_EQ(TakeEvents(), Strings({"ErrorOccurred 1 Unsupported format []"}));
  ASSERT_NE(drm, nullptr);
  EXPECT_EQ(player->GetDRMConfiguration(), nullptr);
  EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
  // The requested playback state is stored even though the stream was refused.
  EXPECT_EQ(player->GetInitialPlaybackState(), PlaybackState::Playing);

  // Accepted, the player adopts the configuration until the stream stops.
  drm = std::make_unique<CQXPlayReadyDRMConfiguration>(CQXUrl(), CQXString("data"));
  // The raw address is kept because drm is null after adoption; it lets the test check that the
  // player holds this same object and not a copy.
  Player::DRMConfiguration* adopted = drm.get();
  player->Prepare(url, StreamingFormat::DASH, PlaybackState::Paused, drm, 0);
  EXPECT_EQ(TakeCalls(), Strings({"supports 2/2", "prepare http://127.0.0.1/a.mpd"}));
  EXPECT_EQ(drm, nullptr);
  EXPECT_EQ(player->GetDRMConfiguration(), adopted);
  // A refused Prepare while preparing stops the stream first, which drops the configuration.
  std::unique_ptr<Player::DRMConfiguration> none;
  // MP4 is refused by the script, but only after "captions off" and "stop": a caller that tries an
  // unsupported format loses the stream it had.
  player->Prepare(url, StreamingFormat::MP4, PlaybackState::Paused, none, 0);
  EXPECT_EQ(player->GetDRMConfiguration(), nullptr);
  EXPECT_EQ(TakeCalls(), Strings({"captions off", "stop", "supports 3/0"}));
  TakeEvents();

  // A video asset is prepared at its path; a null asset is reported and changes nothing.
  player->supports = [](StreamingFormat, Player::DRMConfiguration::Type) { return true; };
  // The null check comes before the format check, so not even "supports" reaches the platform.
  player->Prepare(std::shared_ptr<CQXAssetVideo>(), StreamingFormat::MP4, PlaybackState::Paused, none, 0);
  EXPECT_EQ(TakeEvents(), Strings({"ErrorOccurred 1 Null video asset provided to Prepare() []"}));
  EXPECT_TRUE(TakeCalls().empty());
  auto asset = std::make_shared<CQXAssetVideo>();
  asset->SetVideoPath(CQXString("/media/clip.mp4"));
  player->Prepare(asset, StreamingFormat::MP4, PlaybackState::Paused, none, 0);
  EXPECT_EQ(TakeCalls(), Strings({"supports 3/0", "prepare " + asset->GetVideoPath().ToString().GetStdString()}));
}

TEST_F(VideoPlayerAbstractionTest, PrepareWhileReadyStopsTheStreamFirst) {
  auto player = MakePlayer();
  Prepare(*player, PlaybackState::Playing);
  player->FinishLoading();
  TakeCalls();
  TakeEvents();
  // The old stream is torn down completely before the new format is checked. Finalized comes
  // first, then playback falls to Paused while the media is still Ready, and only then does the
  // media become Unloaded.
  Prepare(*player, PlaybackState::Paused, 0, "http://127.0.0.1/b.mp4");
  EXPECT_EQ(TakeCalls(), Strings({"captions off", "stop", "supports 3/0", "prepare http://127.0.0.1/b.mp4"}));
  EXPECT_EQ(TakeEvents(), Strings({"Finalized", "State Ready/Paused", "State Unloaded/Paused", "State Preparing/Paused",
                                   "Preparing"}));
}

TEST_F(VideoPlayerAbstractionTest, PauseWhilePreparingCancelsTheAutomaticPlay) {
  auto player = MakePlayer();
  Prepare(*player, PlaybackState::Playing);
  // There is nothing to pause on the platform yet; what matters is that the stored wish to play is
  // dropped before Ready would act on it.
  player->Pause();
  player->FinishLoading();
  EXPECT_EQ(player->GetPlayerState(), (Player::PlayerState{MediaState::Ready, PlaybackState::Paused}));
  const Strings platform = TakeCalls();
  EXPECT_EQ(std::count(platform.begin(), platform.end(), "play"), 0);
  // The next stream plays by itself again.
  Prepare(*player, PlaybackState::Playing);
  player->FinishLoading();
  EXPECT_EQ(player->GetPlayerState().playbackState, PlaybackState::Playing);
}

TEST_F(VideoPlayerAbstractionTest, TrackSelectionsNeedKnownTracks) {
  auto player = MakePlayer();
  // The renderer writes into the same log as the platform, which makes the order of "clear
  // captions" and "captions ..." checkable.
  RecordingCaptionsRenderer renderer(&calls);
  player->GetClosedCaptionsDispatcher()->RegisterRenderer(&renderer);
  LogCapture log;
  // Captions off needs no tracks: it clears what is shown and tells the platform.
  EXPECT_TRUE(player->SelectClosedCaptionsTrack(Player::INVALID_TRACK_ID));
  EXPECT_EQ(TakeCalls(), Strings({"clear captions", "captions off"}));
  EXPECT_FALSE(player->SelectAudioTrack(1));
  EXPECT_FALSE(player->SelectClosedCaptionsTrack(1));
  EXPECT_TRUE(log.Contains("No audio tracks available. Wait for AvailableAudioTracksChanged"));
  EXPECT_TRUE(log.Contains("No closed captions tracks available. Wait for AvailableClosedCaptionsTracksChanged"));
  EXPECT_EQ(player->GetActiveAudioTrack().id, Player::INVALID_TRACK_ID);
  EXPECT_FALSE(player->GetActiveAudioTrack().valid);
  EXPECT_EQ(player->GetActiveClosedCaptionsTrack().id, Player::INVALID_TRACK_ID);

  // Tracks set on the script become known to the player only once a stream is loaded, hence the
  // Prepare and FinishLoading before the cases.
  player->audioTracks = {{1, CQXString("en"), CQXString(), true}, {2, CQXString("fr"), CQXString(), true}};
  player->captionsTracks = {{5, CQXString("CC1"), CQXString("en")}};
  Prepare(*player);
  player->FinishLoading();
  TakeCalls();
  log.Clear();
  // platformSelects is the answer the scripted platform gives, and result is what the player must
  // return. A null logged means that no line may be logged at all.
  struct Case {
    bool captions;
    uint32_t id;
    bool platformSelects;
    bool result;
    Strings calls;
    const char* logged;
  };
  // An unknown id is stopped before the platform, for audio 3 and captions 6 alike. Captions on
  // screen are cleared before the id is looked up, so even the failing 6 clears them. A platform
  // refusal is logged for captions but not for audio.
  const std::vector<Case> cases = {
      {false, 2, true, true, {"audio 2"}, nullptr},
      {false, 2, false, false, {"audio 2"}, nullptr},
      {false, 3, true, false, {}, "No audio track matching id 3 exists."},
      {true, 5, true, true, {"clear captions", "captions 5"}, nullptr},
      {true, 5, false, false, {"clear captions", "captions 5"}, "Unable to set closed captions track 5"},
      {true, 6, true, false, {"clear captions"}, "No closed captions track matching id 6 exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.captions) + " " + std::to_string(c.id));
    player->selects = c.platformSelects;
    EXPECT_EQ(c.captions ? player->SelectClosedCaptionsTrack(c.id) : player->SelectAudioTrack(c.id), c.result);
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(log.Lines().size(), c.logged != nullptr ? 1u : 0u);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    log.Clear();
  }
  // Audio 2 was selected successfully above, yet 1 is still the active track: a successful
  // selection does not by itself change the answer.
  EXPECT_EQ(player->GetActiveAudioTrack().id, 1u);
  EXPECT_EQ(player->GetActiveClosedCaptionsTrack().id, 5u);
  // The renderer is declared after the player and so is destroyed first. It must be unregistered
  // while both exist, or the dispatcher would be left with its address.
  player->GetClosedCaptionsDispatcher()->UnregisterRenderer(&renderer);
}

TEST_F(VideoPlayerAbstractionTest, TrackListsArePublishedWhenTheyChangeAndEmptiedOnUnload) {
  auto player = MakePlayer();
  player->audioTracks = {{1, CQXString("en"), CQXString("en"), true}};
  Prepare(*player);
  player->FinishLoading();
  // The same list every second is published once; a stream without captions keeps the list that
  // holds only the "none" track.
  Frames(350);
  // State and bitrate signals are beside the point here, so only events that start with one of the
  // two list names are kept.
  Strings tracks;
  for (const std::string& event : TakeEvents()) {
    if (event.rfind("AudioTracks", 0) == 0 || event.rfind("CaptionsTracks", 0) == 0) tracks.push_back(event);
  }
  EXPECT_EQ(tracks, Strings({"AudioTracks 1"}));
  EXPECT_TRUE(player->AreAudioTracksAvailable());
  EXPECT_FALSE(player->AreClosedCaptionsTracksAvailable());

  // A language change alone is no change; a new track is, and captions end with "none".
  player->audioTracks[0].language = CQXString("de");
  player->captionsTracks = {{5, CQXString("CC1"), CQXString()}};
  Frames(100);
  // 4294967295, the largest uint32_t, is the id of the "none" track that closes the captions list.
  // No AudioTracks event appears, although the language has changed.
  EXPECT_EQ(TakeEvents(), Strings({"CaptionsTracks 5 4294967295"}));
  // Added right before Stop, with no frame between, so no timer can pick it up.
  player->audioTracks.push_back({2, CQXString("fr"), CQXString("fr"), true});
  // Stop still publishes the pending audio list, 1 2, before emptying it. The captions list falls
  // back to its "none" track, while the audio list becomes truly empty.
  player->Stop();
  EXPECT_EQ(TakeEvents(), Strings({"Finalized", "State Unloaded/Paused", "AudioTracks 1 2", "CaptionsTracks 4294967295",
                                   "AudioTracks"}));
  EXPECT_FALSE(player->AreAudioTracksAvailable());
  // Unloaded, the timers are stopped.
  Frames(200);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(VideoPlayerAbstractionTest, BitratesArePolledAndPublishedOnlyWhenTheyChange) {
  auto player = MakePlayer();
  player->statistics.totalBitrateKbps = 3000.0f;
  player->statistics.videoBitrateKbps = 2800.0f;
  // An explicit 0 is a reported figure and is published as "Audio 0.000000", unlike a value left
  // at its default.
  player->statistics.audioBitrateKbps = 0.0f;
  Prepare(*player);
  TakeEvents();
  player->FinishLoading();
  EXPECT_EQ(TakeEvents(),
            Strings({"State Ready/Paused", "Total 3000.000000", "Video 2800.000000", "Audio 0.000000", "Ready"}));
  // Less than 2^-23 apart is the same figure.
  player->statistics.audioBitrateKbps = 1e-7f;
  // Twenty frames are enough for a bitrate poll, as the 96 below shows, so the silence here means
  // the change was ignored. 2^-23 is about 1.19e-7, just above 1e-7.
  Frames(20);
  EXPECT_TRUE(TakeEvents().empty());
  player->statistics.audioBitrateKbps = 96.0f;
  Frames(20);
  EXPECT_EQ(TakeEvents(), Strings({"Audio 96.000000"}));

  // A platform that reports its bitrates itself is not polled.
  auto reporting = MakePlayer();
  // Both players share the event log. The first is still loaded, but its figures no longer change,
  // so it adds nothing to the list below.
  reporting->reportsBitrates = true;
  reporting->statistics.totalBitrateKbps = 1.0f;
  Prepare(*reporting);
  reporting->FinishLoading();
  Frames(20);
  EXPECT_EQ(TakeEvents(), Strings({"State Preparing/Paused", "Preparing", "State Ready/Paused", "Ready"}));

  // Equality uses the same tolerance: 1e-7 counts as equal to 0 and 3e-7 does not. Each b = a
  // undoes the last change, so one field differs at a time.
  Player::Statistics a;
  a.framesPerSecond = 0.0f;
  Player::Statistics b = a;
  b.framesPerSecond = 1e-7f;
  EXPECT_EQ(a, b);
  b.framesPerSecond = 3e-7f;
  EXPECT_NE(a, b);
  b = a;
  // Going from unreported to 0 is a difference, so a figure that first appears as 0 is not lost.
  b.unreportedValue = 0.0f;
  EXPECT_NE(a, b);
  b = a;
  b.isLive = true;
  EXPECT_NE(a, b);
}

TEST_F(VideoPlayerAbstractionTest, ThePositionIsPublishedEachFrameOnlyWhilePlaying) {
  auto player = MakePlayer();
  // Counted with the player made but not yet prepared; the count must return to this once the
  // player is gone.
  const uint64_t idle = clock.GetUpdateListenerCount();
  RecordingCaptionsRenderer renderer(&calls);
  player->GetClosedCaptionsDispatcher()->RegisterRenderer(&renderer);
  player->durationMs = 60000;
  Prepare(*player, PlaybackState::Playing);
  player->FinishLoading();
  TakeEvents();
  TakeCalls();
  // Includes the listener that the player holds on the clock while playing, which is the one that
  // comes and goes below.
  const uint64_t listeners = clock.GetUpdateListenerCount();
  player->currentTimeMs = 1000;
  Frame();
  Frame();  // unchanged: nothing
  player->currentTimeMs = 1040;
  Frame();
  EXPECT_EQ(TakeEvents(), Strings({"Time 1000", "Time 1040"}));
  // Each of the three frames asks for the duration, to clamp the position. The second stops there
  // because the position is still 1000, so neither captions nor listeners hear of it.
  EXPECT_EQ(TakeCalls(), Strings({"duration", "captions time 1000", "duration", "duration", "captions time 1040"}));

  for (const char* leave : {"pause", "buffer"}) {
    SCOPED_TRACE(leave);
    if (std::string(leave) == "pause") {
      player->Pause();
    } else {
      // Buffering is entered through the state manager, since no call on the player itself asks
      // for it here.
      player->GetStateManager().TransitionToPlaybackBuffering();
    }
    EXPECT_EQ(clock.GetUpdateListenerCount(), listeners - 1);
    // The position moves on, so a player that still published would be caught by the check below.
    player->currentTimeMs += 500;
    Frames(3);
    for (const std::string& event : TakeEvents()) EXPECT_EQ(event.rfind("Time", 0), std::string::npos);
    // Play must take the listener back from Paused and from Buffering alike, and add just one.
    player->Play();
    EXPECT_EQ(clock.GetUpdateListenerCount(), listeners);
    TakeEvents();
  }
  // Destroyed while playing, the player leaves the clock.
  player->GetClosedCaptionsDispatcher()->UnregisterRenderer(&renderer);
  player.reset();
  EXPECT_EQ(clock.GetUpdateListenerCount(), idle);
  // One more frame after the destruction: a listener left on the clock would be called on a dead
  // player here.
  Frame();
}

TEST_F(VideoPlayerAbstractionTest, PlatformReportsFromAnotherThreadArePublishedOnThePlayersThread) {
  auto player = MakePlayer();
  player->durationMs = 5000;
  Prepare(*player, PlaybackState::Playing);
  player->FinishLoading();
  TakeEvents();
  TakeCalls();
  // Set before the thread starts, so the script's fields are not written while another thread
  // runs.
  player->currentTimeMs = 5000;
  std::thread pipeline([&player]() {
    player->PlatformDurationChanged.Emit(5000);
    player->PlatformPlaybackComplete.Emit();
    player->PlatformErrorOccurred.Emit({Player::ErrorCode::PlaybackError, CQXString("decoder"), CQXString("2:7")});
  });
  pipeline.join();
  // The thread has finished, yet nothing is published: the reports wait until the player's own
  // thread processes its events.
  EXPECT_TRUE(TakeEvents().empty());
  ProcessEvents();
  // The final position is published ahead of PlaybackComplete although no frame has run, so a
  // progress display reaches the end. The error is announced first and then ends the stream as
  // Stop does.
  EXPECT_EQ(TakeEvents(), Strings({"Duration 5000", "Time 5000", "PlaybackComplete", "ErrorOccurred 0 decoder [2:7]",
                                   "Finalized", "State Ready/Paused", "State Unloaded/Paused"}));
  EXPECT_EQ(TakeCalls(), Strings({"duration", "captions off", "stop"}));
}

TEST(PlayerListTest, APlayerIsListedOnceFromInitUntilItIsDestroyed) {
  std::vector<std::string> calls;
  // Counts entries instead of testing for presence, so a player listed twice is noticed.
  const auto listed = [](const CQXAbstractVideoPlayer* player) {
    const std::vector<CQXAbstractVideoPlayer*> players = CQXPlayerList::GetPlayers();
    return std::count(players.begin(), players.end(), player);
  };
  auto first = std::make_unique<ScriptedPlatformPlayer>(&calls);
  auto second = std::make_unique<ScriptedPlatformPlayer>(&calls);
  EXPECT_EQ(listed(first.get()), 0);
  first->Init();
  // A repeated Init must not add a second entry.
  first->Init();
  second->Init();
  EXPECT_EQ(listed(first.get()), 1);
  const std::vector<CQXAbstractVideoPlayer*> players = CQXPlayerList::GetPlayers();
  // The list keeps the order in which the players were initialised.
  EXPECT_LT(std::find(players.begin(), players.end(), first.get()),
            std::find(players.begin(), players.end(), second.get()));
  // Kept only as a value to search for; it is not dereferenced after the reset.
  CQXAbstractVideoPlayer* gone = first.get();
  first.reset();
  EXPECT_EQ(listed(gone), 0);
  EXPECT_EQ(listed(second.get()), 1);
}

TEST_F(VideoPlayerAbstractionTest, APlatformInheritsTheDefaults) {
  auto player = MakePlayer();
  EXPECT_EQ(player->GetName().GetStdString(), "Qorvex Labs Player");
  EXPECT_EQ(player->GetVersion().GetStdString(), "1.0.0");
  EXPECT_EQ(player->GetStatistics(), Player::Statistics());
  EXPECT_EQ(player->GetBackgroundPlaybackInterface(), nullptr);
  EXPECT_EQ(player->GetTimedMetadataInterface(), nullptr);
  LogCapture log;
  player->SetUserAgent(CQXString("agent"));
  player->SetVideoMetadata({});
  EXPECT_TRUE(log.Contains("SetUserAgent is not implemented for this player. User Agent was not set."));
  EXPECT_TRUE(log.Contains("SetVideoMetadata is not implemented for this player. Video metadata was not set."));
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CQXAbstractVideoPlayer");
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->IsInstantiable());
  // The scripted class has no type info of its own, so its objects answer with that of the
  // abstract class.
  EXPECT_EQ(player->GetRuntimeTypeInfo(), type);

  struct Text {
    Player::PlayerState state;
    const char* text;
  };
  // The playback state is part of the text only when the media is Ready: Unloaded with Playing
  // gives just "MediaState::Unloaded". A value outside either enumeration makes the whole text
  // empty.
  for (const Text& t :
       {Text{{MediaState::Unloaded, PlaybackState::Playing}, "MediaState::Unloaded"},
        Text{{MediaState::Preparing, PlaybackState::Paused}, "MediaState::Preparing"},
        Text{{MediaState::Ready, PlaybackState::Playing}, "MediaState::Ready - PlaybackState::Playing"},
        Text{{MediaState::Ready, PlaybackState::Buffering}, "MediaState::Ready - PlaybackState::Buffering"},
        Text{{MediaState::Ready, static_cast<PlaybackState>(7)}, ""},
        Text{{static_cast<MediaState>(3), PlaybackState::Paused}, ""}}) {
    EXPECT_EQ(t.state.ToString().GetStdString(), t.text);
  }
  // Without a registered factory the program's player is the port's, which plays MP4 files.
  ASSERT_EQ(Player::GetPlayerFactory(), nullptr);
  // The caller owns the created player, which is destroyed at the end of the test.
  std::unique_ptr<Player> fallback = Player::CreatePlayer();
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->SupportsFormat(StreamingFormat::MP4, Player::DRMConfiguration::Type::None));
}

}  // namespace
}  // namespace qxtest
