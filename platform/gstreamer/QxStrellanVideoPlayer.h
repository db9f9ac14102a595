#pragma once
// The set-top box's video player: a GStreamer "playbin" whose video goes to the box's sink. The
// player's own thread "Video" runs a private GLib context with the pipeline's bus watch and a
// 200 ms position timer; what the bus reports is handed to the player's thread, where the state
// manager's transitions run. Progress and errors of the pipeline are printed on standard output.
//
// Seeking works; tracks, captions tracks, mute, bitrate and user agent are accepted and ignored.
// While the pipeline buffers (a level below 100 %) it waits paused, unless it is live; a stream
// that stops making progress for the stall time-out, or that ends before its duration, is an
// error.
//
// Threads: created, used and destroyed on one thread (the engine's main thread), which needs an
// event dispatcher to receive the pipeline's reports. The "Video" thread starts with the first
// Prepare and ends with the player.

#include <memory>
#include <string>

#include "player/QxAbstractVideoPlayer.h"
#include "player/QxVideoSurface.h"

class CQXGstVideoPlane;
class CQXStrellanVideoPlayerPriv;

class CQXStrellanVideoPlayer : public CQXAbstractVideoPlayer {
 public:
  CQXStrellanVideoPlayer();
  // Tears the pipeline down and ends the "Video" thread.
  ~CQXStrellanVideoPlayer() override;

  // The element factory of the video sink of the pipelines made from now on (--video-sink); by
  // default the box's "westerossink". A missing factory falls back to the program's window (its
  // video plane, CQXGstVideoPlane) when there is one, else to "fakesink"; every sink is
  // synchronised to the clock (QxGstSinks.h).
  static void SetVideoSinkName(const std::string& factoryName);
  static std::string GetVideoSinkName();

  // How long a stream that should move (preparing, buffering or playing) may go without progress
  // (no new position, no new buffering level) before it is reported as an error and stopped: as
  // long as the HTTP service waits for a silent server.
  static constexpr uint32_t kDefaultStallTimeoutMs = 30000;
  void SetStallTimeoutMs(uint32_t milliseconds);
  uint32_t GetStallTimeoutMs() const;

 protected:
  CQXString GetName_() override;
  // The OS version of the device-information bridge.
  CQXString GetVersion_() override;
  Statistics GetStatistics_() override { return Statistics(); }
  std::unique_ptr<CQXVideoSurface> CreateSurface_() override;
  bool SupportsFormat_(StreamingFormat format, DRMConfiguration::Type drmType) override;
  void Prepare_(const CQXUrl& url, StreamingFormat format) override;
  void Play_() override;
  void Pause_() override;
  void Stop_() override;
  uint64_t GetDurationMs_() override;
  uint64_t GetCurrentTimeMs_() override;
  std::vector<SeekableRange> GetLiveSeekableRanges_() override { return {}; }
  // Seeks the pipeline.
  void Seek_(uint64_t positionMs) override;
  std::vector<AudioTrackInfo> GetAudioTracks_() override { return {}; }
  AudioTrackInfo GetActiveAudioTrack_() override;
  bool ReservedAudioQuery_() override { return true; }
  bool SelectAudioTrack_(uint32_t) override { return true; }
  void Mute_(bool) override {}
  void DisableClosedCaptions_() override {}
  bool SelectClosedCaptionsTrack_(uint32_t) override { return true; }
  std::vector<ClosedCaptionsTrackInfo> GetClosedCaptionsTracks_() override { return {}; }
  ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack_() override;
  void SetMaxBitrate_(uint64_t) override {}
  void SetUserAgent_(const CQXString&) override {}

 private:
  friend class CQXStrellanVideoPlayerPriv;
  std::unique_ptr<CQXStrellanVideoPlayerPriv> m_priv;
};

// The surface of the set-top player: a platform surface (a hole in the scene) that never renders
// to a texture, as the sink shows the video on its own plane. It follows the rectangle of the view
// that shows it and moves the player's video plane there; without a view the plane is hidden.
class CQXStrellanVideoSurface : public CQXVideoSurfacePlatform {
 public:
  explicit CQXStrellanVideoSurface(std::shared_ptr<CQXGstVideoPlane> plane);

  void SetVideoRectangle(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DetachView(CQXVideoSurfaceView* view) override;

 private:
  std::shared_ptr<CQXGstVideoPlane> m_plane;
};
