#pragma once
// The controller of the video components ("Video" and "VideoRef"): owns the component's player,
// made on first use through CreateVideoPlayer (the one place a test puts its scripted player),
// applies the 13 video props to it, shows the player's surface in the counterpart
// CQXVideoSurfaceView while there is one, and turns the player's signals into the 18 direct
// events. It never starts playback: sources are prepared paused, and the video module plays them.
//
// While there is no counterpart the player's signals are not followed: a source prepared before
// the view exists raises no "onPreparing". Clearing the counterpart neither stops nor releases the
// player; the player lives as long as the controller.
//
// Threads: main thread. The player may emit from its own threads; those signals reach the
// controller on the main thread (track lists and timed metadata always after the emitting call has
// returned).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "player/QxAbstractVideoPlayer.h"
#include "props/DecoratorMap.h"
#include "props/VideoConverters.h"

class CQXVideoSurfaceView;

namespace qx::react {

// The events by index, in the order the nodes register them.
enum VideoEventIndex : size_t {
  kVideoBufferingStarted = 0,
  kVideoBufferingEnded,
  kVideoErrorOccurred,
  kVideoPreparing,
  kVideoReady,
  kVideoPlaying,
  kVideoPaused,
  kVideoPlaybackComplete,
  kVideoFinalized,
  kVideoCurrentTimeUpdated,
  kVideoDurationChanged,
  kVideoStateChanged,
  kVideoAvailableAudioTracksChanged,
  kVideoAvailableClosedCaptionsTracksChanged,
  kVideoTimedMetadata,
  kVideoTotalBitrateChanged,
  kVideoVideoBitrateChanged,
  kVideoAudioBitrateChanged,
  kVideoEventCount,
};

// The node's event objects by VideoEventIndex; null where the node registers none.
using VideoDirectEvents = std::array<ReactComponent::EventBase<0u>*, kVideoEventCount>;

class VideoController : public ShadowController<CQXVideoSurfaceView, VideoDirectEvents> {
 public:
  VideoController();
  ~VideoController() override;

  // The 13 props; others are ignored without a log (no fallback).
  static void SetupDecoratorMap(DecoratorMap<VideoController>& map);
  void ApplyProps(const qx::dyn::Value& props);

  // The player, made and initialised on the first call; null only when the factory made none.
  CQXAbstractVideoPlayer* GetVideoPlayer();

  void OnCounterpartSet(CQXVideoSurfaceView& counterpart) override;
  void OnCounterpartCleared(CQXVideoSurfaceView& counterpart) override;

  // Raises the event at index with a copy of payload; false when the node registered none there.
  // Raises std::out_of_range for an index past the last event.
  bool EmitVideoEvent(size_t index, const qx::dyn::Value& payload);

  std::chrono::milliseconds GetTimeThreshold() const { return m_timeThreshold; }

 private:
  void SetSrc(VideoProps::SrcType src);
  void SetMuted(bool muted);
  void SetUserAgent(std::string userAgent);
  void SetMaxBitrate(unsigned long long maxBitrate);
  void SetSelectedAudioTrack(std::optional<unsigned> track);
  void SetSelectedClosedCaptionsTrack(std::optional<unsigned> track);
  void SetMetadata(std::map<CQXString, CQXString> metadata);
  void SetBackgroundPlaybackEnabled(bool enabled);
  void SetBackgroundNotificationInfo(VideoProps::BackgroundPlaybackInfo info);
  void SetPauseOnHeadsetUnplugged(bool pause);
  void SetBufferLength(CQXAbstractVideoPlayer::BufferLength bounds);
  void SetTimeThreshold(std::chrono::milliseconds threshold);
  void SetTestId(CQXString testId);

  // Where src plays from, into url; false when it is not played. A local file that is missing
  // stops the stream that plays and is reported.
  bool ResolveSourceUrl(const VideoProps::SrcType& src, CQXUrl& url);
  void EmitPlaybackError(const std::string& message);
  void Prepare(const CQXUrl& url, CQXAbstractVideoPlayer::StreamingFormat format,
               std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration>& drm, int64_t startTimeMs);
  void ApplyAudioTrack(CQXAbstractVideoPlayer& player, std::optional<unsigned> track);
  void ApplyClosedCaptionsTrack(CQXAbstractVideoPlayer& player, std::optional<unsigned> track);

  void OnErrorOccurred(const CQXAbstractVideoPlayer::Error& error);
  void OnCurrentTimeUpdated(uint64_t positionMs);
  void OnDurationChanged(uint64_t durationMs);
  void OnStateChanged(const CQXAbstractVideoPlayer::PlayerState& state);
  void OnAudioTracksChanged(const std::vector<CQXAbstractVideoPlayer::AudioTrackInfo>& tracks);
  void OnClosedCaptionsTracksChanged(const std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo>& tracks);
  void OnTimedMetadata(const CQXAbstractVideoPlayer::TimedMetadata& metadata);
  void OnTotalBitrateChanged(float bitrate);
  void OnVideoBitrateChanged(float bitrate);
  void OnAudioBitrateChanged(float bitrate);

  std::shared_ptr<CQXAbstractVideoPlayer> m_player;
  std::optional<unsigned> m_pendingAudioTrack;
  std::optional<unsigned> m_pendingClosedCaptionsTrack;
  uint64_t m_lastReportedTimeMs = 0;
  std::chrono::milliseconds m_timeThreshold{1000};
};

}  // namespace qx::react
