#pragma once
// A player whose platform is the test: it records what the base class asks of the platform and
// answers what the test set; the test drives the stream through the state manager as a
// platform's pipeline would. A fixture records the player's public signals as text, installs a
// stepped engine clock for the timers and the time updater, and a dispatcher for the test's
// thread, which receives what other threads emit.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/QxAbstractVideoPlayer.h"
#include "player/QxClosedCaptions.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"
#include "signal/time/QxTime.h"

namespace qxtest {

class ScriptedPlatformPlayer : public CQXAbstractVideoPlayer {
 public:
  using Player = CQXAbstractVideoPlayer;

  explicit ScriptedPlatformPlayer(std::vector<std::string>* calls) : m_calls(calls) {
    SetClosedCaptionsDispatcher(std::make_unique<CQXClosedCaptionsDispatcher>());
  }

  // The stream finished loading.
  void FinishLoading() { GetStateManager().TransitionToMediaReady(); }

  std::function<bool(StreamingFormat, DRMConfiguration::Type)> supports = [](StreamingFormat, DRMConfiguration::Type) {
    return true;
  };
  uint64_t durationMs = 0;
  uint64_t currentTimeMs = 0;
  std::vector<AudioTrackInfo> audioTracks;
  std::vector<ClosedCaptionsTrackInfo> captionsTracks;
  Statistics statistics;
  bool appliesStartTime = false;
  bool reportsBitrates = false;
  bool selects = true;

 protected:
  bool SupportsFormat_(StreamingFormat format, DRMConfiguration::Type drm) override {
    Record("supports " + std::to_string(static_cast<int>(format)) + "/" + std::to_string(static_cast<int>(drm)));
    return supports(format, drm);
  }
  bool ApplyStartTime_(uint64_t startTimeMs) override {
    Record("apply start " + std::to_string(startTimeMs));
    return appliesStartTime;
  }
  bool ReportsBitrateChanges_() override { return reportsBitrates; }
  Statistics GetStatistics_() override { return statistics; }
  void Prepare_(const CQXUrl& url, StreamingFormat) override {
    Record("prepare " + url.ToString().GetStdString());
    GetStateManager().TransitionToMediaPreparing();
  }
  // A pipeline takes play and pause requests while it loads; it reports them once Ready.
  void Play_() override {
    Record("play");
    if (GetPlayerState().mediaState == MediaState::Ready) GetStateManager().TransitionToPlaybackPlaying();
  }
  void Pause_() override {
    Record("pause");
    if (GetPlayerState().mediaState == MediaState::Ready) GetStateManager().TransitionToPlaybackPaused();
  }
  void Stop_() override {
    Record("stop");
    Finalized.Emit();
  }
  uint64_t GetDurationMs_() override {
    Record("duration");
    return durationMs;
  }
  uint64_t GetCurrentTimeMs_() override { return currentTimeMs; }
  std::vector<SeekableRange> GetLiveSeekableRanges_() override { return {}; }
  void Seek_(uint64_t positionMs) override { Record("seek " + std::to_string(positionMs)); }
  bool SelectAudioTrack_(uint32_t id) override {
    Record("audio " + std::to_string(id));
    return selects;
  }
  std::vector<AudioTrackInfo> GetAudioTracks_() override { return audioTracks; }
  AudioTrackInfo GetActiveAudioTrack_() override { return audioTracks.at(0); }
  bool ReservedAudioQuery_() override { return true; }
  void Mute_(bool muted) override { Record("mute " + std::to_string(muted)); }
  void DisableClosedCaptions_() override { Record("captions off"); }
  bool SelectClosedCaptionsTrack_(uint32_t id) override {
    Record("captions " + std::to_string(id));
    return selects;
  }
  std::vector<ClosedCaptionsTrackInfo> GetClosedCaptionsTracks_() override { return captionsTracks; }
  ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack_() override { return captionsTracks.at(0); }
  void SetMaxBitrate_(uint64_t maxBitrate) override { Record("max bitrate " + std::to_string(maxBitrate)); }

 private:
  void Record(std::string call) { m_calls->push_back(std::move(call)); }
  std::vector<std::string>* m_calls;
};

// A renderer that records the dispatcher's calls.
class RecordingCaptionsRenderer : public IQXClosedCaptionsRenderer {
 public:
  explicit RecordingCaptionsRenderer(std::vector<std::string>* calls) : m_calls(calls) {}
  void ClearCaptions() override { m_calls->push_back("clear captions"); }
  void RemoveUnretainedCaptions() override { m_calls->push_back("remove unretained"); }
  void ReservedRendererOperation() override {}
  void AddCaption(const ClosedCaption&) override { m_calls->push_back("add caption"); }
  void RemoveCaption(const CQXString& text) override { m_calls->push_back("remove " + text.GetStdString()); }
  void UpdateTime(uint64_t timeMs) override { m_calls->push_back("captions time " + std::to_string(timeMs)); }

 private:
  std::vector<std::string>* m_calls;
};

std::string PlayerStateText(const CQXAbstractVideoPlayer::PlayerState& state);

class ScriptedPlayerFixture : public ::testing::Test {
 protected:
  using Player = CQXAbstractVideoPlayer;
  using MediaState = Player::MediaState;
  using PlaybackState = Player::PlaybackState;
  using StreamingFormat = Player::StreamingFormat;

  void SetUp() override;
  void TearDown() override;

  // A new player, initialised, whose public signals are recorded into events and whose platform
  // calls go to calls.
  std::unique_ptr<ScriptedPlatformPlayer> MakePlayer();
  // Prepares url without DRM.
  void Prepare(Player& player, PlaybackState initial = PlaybackState::Paused, uint64_t startTimeMs = 0,
               const char* url = "http://127.0.0.1/a.mp4");
  // One frame of the engine clock, 10 ms on.
  void Frame() {
    m_now += 10000;
    clock.Update();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }
  void ProcessEvents() { m_dispatcher->ProcessEvents(); }
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
  std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }

  std::vector<std::string> calls;
  std::vector<std::string> events;

 private:
  uint64_t m_now = 1000000;

 protected:
  // The engine clock the player's timers and time updater run on, 10 ms per frame.
  CQXTime clock{[this] { return m_now; }};

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

}  // namespace qxtest
