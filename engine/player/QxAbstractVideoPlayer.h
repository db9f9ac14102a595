#pragma once
// The engine's one interface to a video player. Callers (the React video controller, later the
// video module) use only this class; a platform player derives from it and implements the protected
// operations whose names end in '_'. The public operations keep the media and playback state rules
// (through the player's CQXVideoPlayerStateManager), cache the track lists and settings, and
// publish the signals.
//
//   std::unique_ptr<CQXAbstractVideoPlayer> player = CQXAbstractVideoPlayer::CreatePlayer();
//   player->Init();                                  // creates the video surface
//   player->Prepare(url, StreamingFormat::HLS, PlaybackState::Paused, drm, 0);
//
// Without a registered factory CreatePlayer gives the port's player (QxCreatePlatformVideoPlayer).
//
// A platform player creates a CQXClosedCaptionsDispatcher in its constructor and installs it with
// SetClosedCaptionsDispatcher, calls the state manager's transitions as its pipeline progresses
// (TransitionToMediaPreparing from Prepare_, TransitionToMediaReady once prepared, the playback
// transitions from Play_, Pause_ and its buffering reports), emits PlatformErrorOccurred,
// PlatformPlaybackComplete and PlatformDurationChanged from any thread, and emits Finalized when
// its Stop_ has finished.
//
// Threads: the player lives on the thread that made it (the main thread) and its public operations
// are called there; so are its timers and its clock listener. A platform player may call the state
// manager's transitions and emit the three Platform… signals from its own threads: both reach the
// player's thread through the signal system, and the public signals are emitted there.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTime.h"

class CQXAbstractVideoPlayer;
class CQXAssetVideo;
class CQXClosedCaptionsDispatcher;
class CQXTimer;
class CQXMaterial;
class CQXVideoSurface;

class CQXVideoPlayerStateManager;

class CQXAbstractVideoPlayer : public CQXSignalHandler, public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAbstractVideoPlayer, QX_RTTI_NON_INSTANTIABLE)

 public:
  enum class MediaState : uint32_t { Unloaded = 0, Preparing = 1, Ready = 2 };
  enum class PlaybackState : uint32_t { Playing = 0, Paused = 1, Buffering = 2 };
  enum class ErrorCode : uint32_t { PlaybackError = 0, UnsupportedFormat = 1, StateTransitionError = 2 };
  enum class StreamingFormat : uint32_t { HLS = 0, Smooth = 1, DASH = 2, MP4 = 3 };

  struct PlayerState {
    MediaState mediaState = MediaState::Unloaded;
    PlaybackState playbackState = PlaybackState::Paused;
    bool operator==(const PlayerState& other) const = default;
    // As the logs show it: "MediaState::Ready - PlaybackState::Paused"; "" for values out of range.
    CQXString ToString() const;
  };
  struct Error {
    ErrorCode errorCode = ErrorCode::PlaybackError;
    CQXString message;
    // The platform's own code as text; empty when the error comes from this class.
    CQXString nativePlayerErrorCode;
  };
  // Every float is -1 while unknown.
  struct Statistics {
    bool isLive = false;
    float totalBitrateKbps = -1.0f;
    float videoBitrateKbps = -1.0f;
    float audioBitrateKbps = -1.0f;
    float defaultTotalBitrateKbps = -1.0f;
    float defaultVideoBitrateKbps = -1.0f;
    float defaultAudioBitrateKbps = -1.0f;
    float bufferLengthMs = -1.0f;
    float minimumBufferLengthMs = -1.0f;
    float framesPerSecond = -1.0f;
    // A platform figure the React layer does not report.
    float unreportedValue = -1.0f;
    // Same isLive, and every figure within 2^-23 of the other's.
    bool operator==(const Statistics& other) const;
  };
  struct AudioTrackInfo {
    uint32_t id = 0;
    CQXString name;
    CQXString language;
    bool valid = false;
    // The language is not compared.
    bool operator==(const AudioTrackInfo& other) const {
      return id == other.id && name == other.name && valid == other.valid;
    }
  };
  struct ClosedCaptionsTrackInfo {
    uint32_t id = 0;
    CQXString name;
    CQXString language;
    bool operator==(const ClosedCaptionsTrackInfo& other) const { return id == other.id && name == other.name; }
  };
  struct TimedMetadata {
    CQXString identifier;
    CQXString value;
    int64_t timestamp = 0;
    int64_t duration = 0;
    bool operator==(const TimedMetadata& other) const = default;
  };
  struct SeekableRange {
    int64_t startTimeMs = 0;
    int64_t endTimeMs = 0;
  };
  struct BufferLength {
    int64_t min = 0;
    int64_t max = 0;
  };

  // The track id that selects no track; selecting it as the captions track turns captions off.
  static constexpr uint32_t INVALID_TRACK_ID = 0xFFFFFFFFu;

  // What a protected stream needs to obtain its licence; the player owns it from a successful
  // Prepare until the stream stops.
  class DRMConfiguration {
   public:
    enum class Type : uint32_t {
      None = 0,
      FairPlay = 1,
      PlayReady = 2,
      WidevineModular = 3,
      WidevineModularCustomRequest = 4
    };
    virtual ~DRMConfiguration() = default;
    virtual Type GetType() const = 0;
  };

  // Optional extensions; a player that has one answers it from the matching Get…Interface.
  class BackgroundPlaybackInterface {
   public:
    virtual ~BackgroundPlaybackInterface() = default;
    virtual void SetBackgroundPlaybackEnabled(bool enabled) = 0;
    virtual void SetNotificationInfo(const std::string& title, const std::string& text, const CQXUrl& image) = 0;
    virtual void SetRewindIncrementMs(int64_t increment) = 0;
    virtual void SetFastForwardIncrementMs(int64_t increment) = 0;
    virtual void SetNotificationColor(const CQXColor& color) = 0;
  };
  class HeadsetInterface {
   public:
    virtual ~HeadsetInterface() = default;
    virtual void SetPauseOnHeadsetUnplugged(bool pause) = 0;
  };
  class BufferLengthInterface {
   public:
    virtual ~BufferLengthInterface() = default;
    virtual void SetBufferLength(const BufferLength& bounds) = 0;
    virtual BufferLength GetBufferLength() const = 0;
  };
  class TimedMetadataInterface {
   public:
    virtual ~TimedMetadataInterface() = default;
    CQXSignal<TimedMetadata> TimedMetadataReceived;
  };

  using PlayerFactoryFunction = std::unique_ptr<CQXAbstractVideoPlayer> (*)();

  // Publishes the player's position once per frame while the stream is Ready and Playing.
  class TimeUpdater : public CQXTime::UpdateListener {
   public:
    explicit TimeUpdater(CQXAbstractVideoPlayer* player) : m_player(player) {}
    // UpdateCurrentTime on the player; false (leave the clock) without a player.
    bool OnUpdate(uint64_t elapsedMicroseconds) override;

   private:
    CQXAbstractVideoPlayer* m_player;
  };

  CQXAbstractVideoPlayer();
  ~CQXAbstractVideoPlayer() override;
  CQXAbstractVideoPlayer(const CQXAbstractVideoPlayer&) = delete;
  CQXAbstractVideoPlayer& operator=(const CQXAbstractVideoPlayer&) = delete;

  // The registered factory's player when one is set, else the port's player. Not initialised:
  // the creator calls Init.
  static std::unique_ptr<CQXAbstractVideoPlayer> CreatePlayer();
  // Null restores the default. One process-wide value, not locked: set it before players are made.
  static void SetPlayerFactory(PlayerFactoryFunction factory);
  static PlayerFactoryFunction GetPlayerFactory();

  // Signals, in the order the React video controller's events follow them.
  CQXSignal<> BufferingStarted;
  CQXSignal<> BufferingEnded;
  CQXSignal<Error> ErrorOccurred;
  CQXSignal<> Preparing;
  CQXSignal<> Ready;
  CQXSignal<> Playing;
  CQXSignal<> Paused;
  CQXSignal<> PlaybackComplete;
  // The platform player finished stopping (its Stop_ emits it; this class never does).
  CQXSignal<> Finalized;
  CQXSignal<uint64_t> CurrentTimeUpdated;
  CQXSignal<uint64_t> DurationChanged;
  CQXSignal<PlayerState> StateChanged;
  CQXSignal<std::vector<AudioTrackInfo>> AvailableAudioTracksChanged;
  CQXSignal<std::vector<ClosedCaptionsTrackInfo>> AvailableClosedCaptionsTracksChanged;
  CQXSignal<float> TotalBitrateChanged;
  CQXSignal<float> VideoBitrateChanged;
  CQXSignal<float> AudioBitrateChanged;
  // What the platform reports from any thread; the player handles each on its own thread: an error
  // is published on ErrorOccurred and stops the stream, the end of the stream publishes the final
  // position and PlaybackComplete, a duration is published on DurationChanged.
  CQXSignal<Error> PlatformErrorOccurred;
  CQXSignal<> PlatformPlaybackComplete;
  CQXSignal<uint64_t> PlatformDurationChanged;

  // Adds the player to the player list, creates the video surface (destroying a previous one) and
  // lets the platform initialise.
  void Init();

  // Stops a stream that is not unloaded, then checks the format with the configuration's type:
  // refused, it emits ErrorOccurred {UnsupportedFormat, "Unsupported format", ""} and leaves drm
  // with the caller; otherwise it adopts drm and starts loading. initialPlaybackState Playing makes
  // the stream play once Ready; startTimeMs (0: the beginning) is sought on Ready.
  void Prepare(const CQXUrl& url, StreamingFormat format, PlaybackState initialPlaybackState,
               std::unique_ptr<DRMConfiguration>& drm, uint64_t startTimeMs);
  // The same with the asset's video path; a null asset is reported on ErrorOccurred
  // {UnsupportedFormat, "Null video asset provided to Prepare()", ""} and changes nothing.
  void Prepare(const std::shared_ptr<CQXAssetVideo>& asset, StreamingFormat format, PlaybackState initialPlaybackState,
               std::unique_ptr<DRMConfiguration>& drm, uint64_t startTimeMs);
  // Asks the platform; a stream that is not Ready reports the platform's wrong transition as an
  // error, which stops it.
  void Play();
  // The stream will not start playing by itself when it becomes Ready; then the platform's pause.
  void Pause();
  // Ends the stream (captions off, the platform's stop, the DRM configuration dropped, state
  // Unloaded, reported once whether or not the platform's stop unloaded it); nothing when unloaded.
  void Stop();
  // Clamped to a known duration, then the new position is published.
  void Seek(uint64_t positionMs);

  PlayerState GetPlayerState() const;
  CQXVideoPlayerStateManager& GetStateManager() { return *m_stateManager; }
  // 0 unless Ready.
  uint64_t GetDurationMs();
  // 0 unless Ready; never past a known duration.
  uint64_t GetCurrentTimeMs();
  std::vector<SeekableRange> GetLiveSeekableRanges() { return GetLiveSeekableRanges_(); }
  Statistics GetStatistics() { return GetStatistics_(); }
  CQXString GetName() { return GetName_(); }
  CQXString GetVersion() { return GetVersion_(); }
  bool SupportsFormat(StreamingFormat format, DRMConfiguration::Type drmType) {
    return SupportsFormat_(format, drmType);
  }

  bool AreAudioTracksAvailable() const { return m_audioTracksKnown; }
  std::vector<AudioTrackInfo> GetAudioTracks() { return GetAudioTracks_(); }
  // The platform's while the tracks are known, else {INVALID_TRACK_ID, "", "", not valid}.
  AudioTrackInfo GetActiveAudioTrack();
  // True when the id is among the known tracks and the platform selected it; logged otherwise.
  bool SelectAudioTrack(uint32_t id);
  bool ReservedAudioQuery() { return ReservedAudioQuery_(); }
  bool AreClosedCaptionsTracksAvailable() const { return m_captionsTracksKnown; }
  // The platform's while the tracks are known, else the "none" track.
  ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack();
  // Clears the captions shown, then: INVALID_TRACK_ID turns captions off (true); otherwise as
  // SelectAudioTrack, and a refusal of the platform is logged as a warning.
  bool SelectClosedCaptionsTrack(uint32_t id);
  // Every renderer of the dispatcher clears its captions.
  void ClearClosedCaptions();
  // The platform player's dispatcher; null until the platform installs one.
  CQXClosedCaptionsDispatcher* GetClosedCaptionsDispatcher() const { return m_captionsDispatcher.get(); }

  // Applied now and again on every Ready.
  void Mute(bool muted);
  // 0 means no limit. Applied now when Ready, and on every Ready.
  void SetMaxBitrate(uint64_t maxBitrate);
  void SetUserAgent(const CQXString& userAgent) { SetUserAgent_(userAgent); }
  void SetVideoMetadata(const std::map<CQXString, CQXString>& metadata) { SetVideoMetadata_(metadata); }

  BackgroundPlaybackInterface* GetBackgroundPlaybackInterface() { return GetBackgroundPlaybackInterface_(); }
  HeadsetInterface* GetHeadsetInterface() { return GetHeadsetInterface_(); }
  BufferLengthInterface* GetBufferLengthInterface() { return GetBufferLengthInterface_(); }
  TimedMetadataInterface* GetTimedMetadataInterface() { return GetTimedMetadataInterface_(); }

  // Owned by the player; null before Init.
  CQXVideoSurface* GetVideoSurface() const { return m_surface.get(); }
  // The adopted configuration, from a Prepare that passed the format check until Stop.
  DRMConfiguration* GetDRMConfiguration() { return m_drm.get(); }
  const DRMConfiguration* GetDRMConfiguration() const { return m_drm.get(); }

  // The state the stream enters once Ready when it is Playing (Prepare sets it; Pause and reaching
  // Ready set it back to Paused).
  void SetPendingPlaybackState(PlaybackState state) { m_pendingPlaybackState = state; }
  // The initial playback state given to the last Prepare.
  PlaybackState GetInitialPlaybackState() const { return m_initialPlaybackState; }
  // Forwards to the surface's SetVideoSize (nothing before Init).
  void SetVideoSurfaceSize(int32_t width, int32_t height);
  // The texture surface's material; for any other surface an empty pointer (logged).
  const std::shared_ptr<CQXMaterial>& GetVideoMaterial() const;

 protected:
  virtual CQXString GetName_();
  // The engine's version text.
  virtual CQXString GetVersion_();
  // Every figure unknown.
  virtual Statistics GetStatistics_() { return Statistics(); }
  virtual void Init_() {}
  // A platform surface without capabilities unless the platform makes its own.
  virtual std::unique_ptr<CQXVideoSurface> CreateSurface_();
  virtual bool SupportsFormat_(StreamingFormat format, DRMConfiguration::Type drmType) = 0;
  // True when the platform applied the start position itself.
  virtual bool ApplyStartTime_(uint64_t /*startTimeMs*/) { return false; }
  // True when the platform emits the three bitrate signals itself; otherwise the player polls
  // GetStatistics_ every 100 ms while Ready.
  virtual bool ReportsBitrateChanges_() { return false; }
  virtual void Prepare_(const CQXUrl& url, StreamingFormat format) = 0;
  virtual void Play_() = 0;
  virtual void Pause_() = 0;
  virtual void Stop_() = 0;
  virtual uint64_t GetDurationMs_() = 0;
  virtual uint64_t GetCurrentTimeMs_() = 0;
  virtual std::vector<SeekableRange> GetLiveSeekableRanges_() = 0;
  virtual void Seek_(uint64_t positionMs) = 0;
  virtual bool SelectAudioTrack_(uint32_t id) = 0;
  virtual std::vector<AudioTrackInfo> GetAudioTracks_() = 0;
  virtual AudioTrackInfo GetActiveAudioTrack_() = 0;
  // A platform query nothing in the engine asks for.
  virtual bool ReservedAudioQuery_() = 0;
  virtual void Mute_(bool muted) = 0;
  virtual void DisableClosedCaptions_() = 0;
  virtual bool SelectClosedCaptionsTrack_(uint32_t id) = 0;
  virtual std::vector<ClosedCaptionsTrackInfo> GetClosedCaptionsTracks_() = 0;
  virtual ClosedCaptionsTrackInfo GetActiveClosedCaptionsTrack_() = 0;
  // A platform hook nothing in the engine calls.
  virtual void ReservedHook_() {}
  // The three settings log a warning unless the platform implements them.
  virtual void SetMaxBitrate_(uint64_t maxBitrate);
  virtual void SetUserAgent_(const CQXString& userAgent);
  virtual void SetVideoMetadata_(const std::map<CQXString, CQXString>& metadata);
  virtual BackgroundPlaybackInterface* GetBackgroundPlaybackInterface_() { return nullptr; }
  virtual HeadsetInterface* GetHeadsetInterface_() { return nullptr; }
  virtual BufferLengthInterface* GetBufferLengthInterface_() { return nullptr; }
  virtual TimedMetadataInterface* GetTimedMetadataInterface_() { return nullptr; }

  // The platform player's constructor installs its dispatcher (a previous one is destroyed).
  void SetClosedCaptionsDispatcher(std::unique_ptr<CQXClosedCaptionsDispatcher> dispatcher);

  // The platform may report its track lists at once through these (the player also asks every
  // second while Ready): a list that differs from the cached one marks the tracks known, replaces
  // the cache and is published. The captions list published always ends with the "none" track.
  void RefreshAudioTracks();
  void RefreshClosedCaptionsTracks();
  // ErrorOccurred with the error, then Stop; on the player's thread only (other threads emit
  // PlatformErrorOccurred).
  void ReportError(const Error& error);

 private:
  friend class CQXVideoPlayerStateManager;
  void OnMediaReady();
  void OnMediaUnloaded();
  void ApplyStartTimeAndPendingState();
  void UpdateCurrentTime();
  void RefreshTracks();
  void PollBitrates();
  void ResetTracks();
  void OnPlatformPlaybackComplete();
  void OnPlatformDurationChanged(uint64_t durationMs);

  std::unique_ptr<CQXVideoPlayerStateManager> m_stateManager;
  std::unique_ptr<CQXClosedCaptionsDispatcher> m_captionsDispatcher;
  std::unique_ptr<DRMConfiguration> m_drm;
  uint64_t m_maxBitrate = UINT64_MAX;
  uint64_t m_startTimeMs = 0;
  bool m_audioTracksKnown = false;
  std::vector<AudioTrackInfo> m_audioTracks;
  float m_totalBitrate = -1.0f;
  float m_videoBitrate = -1.0f;
  float m_audioBitrate = -1.0f;
  std::unique_ptr<CQXVideoSurface> m_surface;
  uint64_t m_currentTimeMs = 0;
  TimeUpdater m_timeUpdater;
  PlaybackState m_pendingPlaybackState = PlaybackState::Paused;
  PlaybackState m_initialPlaybackState = PlaybackState::Paused;
  std::unique_ptr<CQXTimer> m_trackTimer;
  std::unique_ptr<CQXTimer> m_bitrateTimer;
  bool m_muted = false;
  bool m_captionsTracksKnown = false;
  std::vector<ClosedCaptionsTrackInfo> m_captionsTracks;
  bool m_registered = false;
};

// Holds a player's media and playback state and allows only the legal transitions; each transition
// emits the player's signals outside the lock. A forbidden transition is reported as a
// StateTransitionError on the player's PlatformErrorOccurred, which stops the stream.
//
// Threads: lives on the player's thread. The transitions may be called from any thread: one called
// elsewhere is carried out on the player's thread (queued there in call order), since its work
// touches the player's timers and the engine clock.
class CQXVideoPlayerStateManager : public CQXSignalHandler {
 public:
  explicit CQXVideoPlayerStateManager(CQXAbstractVideoPlayer* player);
  ~CQXVideoPlayerStateManager() override;

  // A copy taken under the lock.
  CQXAbstractVideoPlayer::PlayerState GetPlayerState() const;

  // Unloaded → Preparing; emits StateChanged, then Preparing.
  void TransitionToMediaPreparing();
  // Preparing → Ready; emits StateChanged, runs the player's ready work (Ready signal), applies the
  // start time and the pending playback state.
  void TransitionToMediaReady();
  // Ready only; each emits StateChanged, then Playing, Paused or BufferingStarted. Leaving
  // Buffering emits BufferingEnded first.
  void TransitionToPlaybackPlaying();
  void TransitionToPlaybackPaused();
  void TransitionToPlaybackBuffering();
  // From any state: a playing or buffering stream is paused (no Paused signal), then Unloaded.
  void TransitionToMediaUnloaded();

 private:
  friend class CQXAbstractVideoPlayer;
  using MediaState = CQXAbstractVideoPlayer::MediaState;
  using PlaybackState = CQXAbstractVideoPlayer::PlaybackState;
  enum class Transition : uint32_t { Preparing, Ready, Playing, Paused, Buffering, Unloaded };
  // True when the caller is on another thread: the transition was queued to the player's thread.
  bool Forward(Transition transition);
  void Run(Transition transition);
  void SetMediaState(MediaState mediaState);
  void SetPlaybackState(PlaybackState playbackState);
  void ReportTransitionError(const char* message);

  CQXAbstractVideoPlayer* m_player;
  CQXAbstractVideoPlayer::PlayerState m_state;
  mutable std::mutex m_mutex;
  CQXSignal<Transition> m_forwarded;
};

// The engine's version text; the application layer defines it.
CQXString QxGetEngineVersionText();

// The port's player (the set-top port defines it): what CreatePlayer makes when no factory is set.
std::unique_ptr<CQXAbstractVideoPlayer> QxCreatePlatformVideoPlayer();
