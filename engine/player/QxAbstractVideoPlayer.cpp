/*
 * Implements the platform-independent half of video playback: a state machine, track and bitrate
 * bookkeeping, and the signals listeners see. Public calls such as Prepare, Seek and Stop check or
 * adjust their arguments and hand the work to platform hooks whose names end in an underscore. The
 * platform answers through the state manager's transitions and the Platform signals; the manager
 * moves transitions to its own thread, updates the state and calls back into the player. The order
 * is Init, Prepare, then Ready, where stored bitrate, mute, start time and pending play are
 * applied; unloading stops the timers and empties the track lists.
 */
#include "player/QxAbstractVideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "asset/core/QxAssetVideo.h"
#include "foundation/diagnostics/QxLog.h"
#include "player/QxClosedCaptions.h"
#include "player/QxPlayerList.h"
#include "player/QxVideoSurface.h"
#include "profiler/QxProfiler.h"
#include "signal/time/QxTimer.h"

QX_RTTI_REGISTER(CQXAbstractVideoPlayer);

namespace {

constexpr const char* kVideoPlayerTag = "CQXAbstractVideoPlayer";
constexpr uint64_t kTrackRefreshIntervalMs = 1000;
constexpr uint64_t kBitratePollIntervalMs = 100;
// Bitrates and statistics closer than this are the same figure.
constexpr float kFigureTolerance = 1.1920929e-7f;

using MediaState = CQXAbstractVideoPlayer::MediaState;
using PlaybackState = CQXAbstractVideoPlayer::PlaybackState;

// Returns a reference so that SetPlayerFactory can assign through it. The static inside the
// function is set up on first use, so it works even when called during static initialization.
CQXAbstractVideoPlayer::PlayerFactoryFunction& PlayerFactory() {
  static CQXAbstractVideoPlayer::PlayerFactoryFunction factory = nullptr;
  return factory;
}

// The entry that stands for captions switched off. The cached captions list keeps one at its end,
// so a list of size 1 means the stream has no captions tracks.
CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo NoCaptionsTrack() {
  CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo none;
  none.id = CQXAbstractVideoPlayer::INVALID_TRACK_ID;
  return none;
}

// The tolerance is absolute. Neighbouring floats from 2 upwards are further apart than it, so
// there the test amounts to exact equality. A NaN matches nothing, not even another NaN.
bool SameFigure(float a, float b) { return std::fabs(a - b) <= kFigureTolerance; }

}  // namespace

// ---- Records ----

CQXString CQXAbstractVideoPlayer::PlayerState::ToString() const {
  // The playback state is printed only for Ready, the one media state in which it has meaning. A
  // value outside either enum drops out of the switches to the empty string.
  switch (mediaState) {
    case MediaState::Unloaded:
      return CQXString("MediaState::Unloaded");
    case MediaState::Preparing:
      return CQXString("MediaState::Preparing");
    case MediaState::Ready:
      switch (playbackState) {
        case PlaybackState::Playing:
          return CQXString("MediaState::Ready - PlaybackState::Playing");
        case PlaybackState::Paused:
          return CQXString("MediaState::Ready - PlaybackState::Paused");
        case PlaybackState::Buffering:
          return CQXString("MediaState::Ready - PlaybackState::Buffering");
      }
  }
  return CQXString("");
}

bool CQXAbstractVideoPlayer::Statistics::operator==(const Statistics& other) const {
  return isLive == other.isLive && SameFigure(totalBitrateKbps, other.totalBitrateKbps) &&
         SameFigure(videoBitrateKbps, other.videoBitrateKbps) && SameFigure(audioBitrateKbps, other.audioBitrateKbps) &&
         SameFigure(defaultTotalBitrateKbps, other.defaultTotalBitrateKbps) &&
         SameFigure(defaultVideoBitrateKbps, other.defaultVideoBitrateKbps) &&
         SameFigure(defaultAudioBitrateKbps, other.defaultAudioBitrateKbps) &&
         SameFigure(bufferLengthMs, other.bufferLengthMs) &&
         SameFigure(minimumBufferLengthMs, other.minimumBufferLengthMs) &&
         SameFigure(framesPerSecond, other.framesPerSecond) && SameFigure(unreportedValue, other.unreportedValue);
}

// ---- State manager ----

CQXVideoPlayerStateManager::CQXVideoPlayerStateManager(CQXAbstractVideoPlayer* player) : m_player(player) {
  // Run is the receiving end of Forward: it maps the transition back to the function that was
  // called on the other thread.
  m_forwarded.Connect(*this, &CQXVideoPlayerStateManager::Run);
}

CQXVideoPlayerStateManager::~CQXVideoPlayerStateManager() { DisconnectAll(); }

bool CQXVideoPlayerStateManager::Forward(Transition transition) {
  // Returning true tells the caller to stop, because the transition will run through the signal
  // instead. This relies on the signal delivering on the manager's thread: on the calling thread,
  // Run would come back here and forward again without end. A forwarded call returns before the
  // state has changed, and its precondition is checked only when it runs.
  if (CQXThread::ThreadId() == GetThreadId()) return false;
  m_forwarded.Emit(transition);
  return true;
}

void CQXVideoPlayerStateManager::Run(Transition transition) {
  switch (transition) {
    case Transition::Preparing:
      TransitionToMediaPreparing();
      break;
    case Transition::Ready:
      TransitionToMediaReady();
      break;
    case Transition::Playing:
      TransitionToPlaybackPlaying();
      break;
    case Transition::Paused:
      TransitionToPlaybackPaused();
      break;
    case Transition::Buffering:
      TransitionToPlaybackBuffering();
      break;
    case Transition::Unloaded:
      TransitionToMediaUnloaded();
      break;
  }
}

void CQXVideoPlayerStateManager::SetMediaState(MediaState mediaState) {
  CQXAbstractVideoPlayer::PlayerState state;
  {
    // The state is copied under the lock and sent after its release, because a listener that calls
    // GetPlayerState would otherwise lock the same mutex again and hang.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.mediaState = mediaState;
    state = m_state;
  }
  m_player->StateChanged.Emit(state);
}

void CQXVideoPlayerStateManager::SetPlaybackState(PlaybackState playbackState) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // BufferingEnded goes out while the stored state still says Buffering, and with the mutex
  // released for the sake of listeners that query the state. Setting Buffering on top of Buffering
  // sends it as well.
  if (m_state.mediaState == MediaState::Ready && m_state.playbackState == PlaybackState::Buffering) {
    lock.unlock();
    m_player->BufferingEnded.Emit();
    lock.lock();
  }
  m_state.playbackState = playbackState;
  CQXTime& clock = QxGetFrameworkTime();
  // The time updater is on the clock only while Ready and Playing; Paused and Buffering both take
  // it off. Position changes then go unreported until something calls UpdateCurrentTime, as Seek
  // does.
  if (m_state.mediaState == MediaState::Ready && m_state.playbackState == PlaybackState::Playing) {
    clock.AddUpdateListener(&m_player->m_timeUpdater);
  } else {
    clock.RemoveUpdateListener(&m_player->m_timeUpdater);
  }
  const CQXAbstractVideoPlayer::PlayerState state = m_state;
  lock.unlock();
  m_player->StateChanged.Emit(state);
}

// The error takes the same route as a platform error: the player's ReportError passes it on and
// calls Stop. A transition out of order therefore ends the current stream, or only reports when
// nothing is loaded.
void CQXVideoPlayerStateManager::ReportTransitionError(const char* message) {
  CQXAbstractVideoPlayer::Error error;
  error.errorCode = CQXAbstractVideoPlayer::ErrorCode::StateTransitionError;
  error.message = CQXString(message);
  m_player->PlatformErrorOccurred.Emit(error);
}

CQXAbstractVideoPlayer::PlayerState CQXVideoPlayerStateManager::GetPlayerState() const {
  // The lock serves readers on other threads. Writes happen on the manager's thread, since the
  // transition functions forward foreign calls before they touch the state.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

void CQXVideoPlayerStateManager::TransitionToMediaPreparing() {
  if (Forward(Transition::Preparing)) return;
  if (GetPlayerState().mediaState != MediaState::Unloaded) {
    ReportTransitionError("Player must be in the MediaState::Unloaded state before MediaState::Preparing.");
    return;
  }
  SetMediaState(MediaState::Preparing);
  m_player->Preparing.Emit();
}

void CQXVideoPlayerStateManager::TransitionToMediaReady() {
  if (Forward(Transition::Ready)) return;
  if (GetPlayerState().mediaState != MediaState::Preparing) {
    ReportTransitionError("Player must be in the MediaState::Preparing state before MediaState::Ready.");
    return;
  }
  // The state must be Ready before the two calls below, because GetDurationMs returns 0 in other
  // states and the start-time seek would lose its upper limit. Ready listeners run inside
  // OnMediaReady, so they are called before the start time and the pending play are applied.
  SetMediaState(MediaState::Ready);
  m_player->OnMediaReady();
  m_player->ApplyStartTimeAndPendingState();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackPlaying() {
  if (Forward(Transition::Playing)) return;
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Playing.");
    return;
  }
  SetPlaybackState(PlaybackState::Playing);
  m_player->Playing.Emit();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackPaused() {
  if (Forward(Transition::Paused)) return;
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Paused.");
    return;
  }
  SetPlaybackState(PlaybackState::Paused);
  m_player->Paused.Emit();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackBuffering() {
  if (Forward(Transition::Buffering)) return;
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Buffering.");
    return;
  }
  SetPlaybackState(PlaybackState::Buffering);
  m_player->BufferingStarted.Emit();
}

void CQXVideoPlayerStateManager::TransitionToMediaUnloaded() {
  if (Forward(Transition::Unloaded)) return;
  const CQXAbstractVideoPlayer::PlayerState state = GetPlayerState();
  // Playback drops to Paused while the media state is still Ready: this takes the time updater off
  // the clock, which SetMediaState does not do, and lets a buffering stream send BufferingEnded.
  // Listeners get StateChanged but no Paused signal. The next stream then becomes Ready in the
  // paused state.
  if (state.mediaState == MediaState::Ready && state.playbackState != PlaybackState::Paused) {
    SetPlaybackState(PlaybackState::Paused);
  }
  // No precondition is checked for unloading, so Stop can call it from Preparing as well as Ready,
  // and an error that leads to Stop cannot raise another transition error here.
  SetMediaState(MediaState::Unloaded);
  m_player->OnMediaUnloaded();
}

// ---- Player ----

bool CQXAbstractVideoPlayer::TimeUpdater::OnUpdate(uint64_t /*elapsedMicroseconds*/) {
  if (m_player == nullptr) return false;
  m_player->UpdateCurrentTime();
  return true;
}

CQXAbstractVideoPlayer::CQXAbstractVideoPlayer()
    : m_stateManager(std::make_unique<CQXVideoPlayerStateManager>(this)),
      m_timeUpdater(this),
      m_trackTimer(std::make_unique<CQXTimer>()),
      m_bitrateTimer(std::make_unique<CQXTimer>()),
      m_captionsTracks{NoCaptionsTrack()} {
  // Both timers repeat but stay idle until OnMediaReady starts them: tracks are looked at once a
  // second, bitrates ten times a second.
  m_trackTimer->SetInterval(kTrackRefreshIntervalMs);
  m_trackTimer->SetSingleShot(false);
  m_trackTimer->TimedOut.Connect(*this, [this](int) { RefreshTracks(); });
  m_bitrateTimer->SetInterval(kBitratePollIntervalMs);
  m_bitrateTimer->SetSingleShot(false);
  m_bitrateTimer->TimedOut.Connect(*this, [this](int) { PollBitrates(); });
  // The Platform signals are the input side. The player handles each one first and then emits the
  // matching signal for its own listeners.
  PlatformErrorOccurred.Connect(*this, &CQXAbstractVideoPlayer::ReportError);
  PlatformPlaybackComplete.Connect(*this, &CQXAbstractVideoPlayer::OnPlatformPlaybackComplete);
  PlatformDurationChanged.Connect(*this, &CQXAbstractVideoPlayer::OnPlatformDurationChanged);
}

CQXAbstractVideoPlayer::~CQXAbstractVideoPlayer() {
  // Platform threads may still emit into the player: cut them off before any member goes.
  DisconnectAll();
  m_surface.reset();
  // From here on the state must not be queried: GetPlayerState and the calls built on it use
  // m_stateManager without a null check.
  m_stateManager.reset();
  CQXPlayerList::UnregisterPlayer(this);
}

std::unique_ptr<CQXAbstractVideoPlayer> CQXAbstractVideoPlayer::CreatePlayer() {
  // A factory replaces the platform's player entirely; setting it back to null restores the
  // default. CreatePlayer does not call Init itself.
  if (PlayerFactoryFunction factory = PlayerFactory()) return factory();
  return QxCreatePlatformVideoPlayer();
}

void CQXAbstractVideoPlayer::SetPlayerFactory(PlayerFactoryFunction factory) { PlayerFactory() = factory; }

CQXAbstractVideoPlayer::PlayerFactoryFunction CQXAbstractVideoPlayer::GetPlayerFactory() { return PlayerFactory(); }

CQXString CQXAbstractVideoPlayer::GetName_() { return CQXString("Qorvex Labs Player"); }

CQXString CQXAbstractVideoPlayer::GetVersion_() { return QxGetEngineVersionText(); }

std::unique_ptr<CQXVideoSurface> CQXAbstractVideoPlayer::CreateSurface_() {
  return std::make_unique<CQXVideoSurface>();
}

void CQXAbstractVideoPlayer::SetVideoSurfaceSize(int32_t width, int32_t height) {
  // Before Init there is no surface, and the size is dropped rather than kept for later.
  if (m_surface != nullptr) m_surface->SetVideoSize(glm::ivec2(width, height));
}

const std::shared_ptr<CQXMaterial>& CQXAbstractVideoPlayer::GetVideoMaterial() const {
  // The cast also yields null when there is no surface at all, so that case takes the error path
  // too.
  if (auto* texture = dynamic_cast<CQXVideoSurfaceTexture*>(m_surface.get())) return texture->GetMaterial();
  QX_LOG(kVideoPlayerTag, CQXLogSeverity::Error,
         "Error getting video material, the surface is not of type CQXVideoSurfaceTexture!");
  // The method returns a reference, so the empty result needs an object that outlives the call.
  static const std::shared_ptr<CQXMaterial> kNoMaterial;
  return kNoMaterial;
}

void CQXAbstractVideoPlayer::Init() {
  QX_PROFILER_BLOCK("Player Initializing");
  CQXPlayerList::RegisterPlayer(this);
  // The surface exists before Init_ runs, so the platform's setup can use it. A null surface is
  // accepted and merely skipped.
  m_surface = CreateSurface_();
  if (m_surface != nullptr) m_surface->OnPlayerInit();
  Init_();
}

void CQXAbstractVideoPlayer::SetClosedCaptionsDispatcher(std::unique_ptr<CQXClosedCaptionsDispatcher> dispatcher) {
  m_captionsDispatcher = std::move(dispatcher);
}

void CQXAbstractVideoPlayer::Prepare(const CQXUrl& url, StreamingFormat format, PlaybackState initialPlaybackState,
                                     std::unique_ptr<DRMConfiguration>& drm, uint64_t startTimeMs) {
  // A stream that is still loaded, or still preparing, is stopped first, because Preparing may
  // only follow Unloaded.
  if (m_stateManager->GetPlayerState().mediaState != MediaState::Unloaded) Stop();
  // The type is read before drm is moved. Ownership passes to the player only when the format is
  // supported; otherwise the caller's pointer stays filled.
  const DRMConfiguration::Type drmType = drm != nullptr ? drm->GetType() : DRMConfiguration::Type::None;
  if (SupportsFormat_(format, drmType)) {
    m_drm = std::move(drm);
    // Stored before Prepare_, so that they are in place even if the platform reaches Ready during
    // that call.
    m_pendingPlaybackState = initialPlaybackState;
    m_startTimeMs = startTimeMs;
    Prepare_(url, format);
  } else {
    // Emitted directly rather than through PlatformErrorOccurred: the player is already unloaded,
    // so there is nothing for ReportError to stop.
    ErrorOccurred.Emit(Error{ErrorCode::UnsupportedFormat, CQXString("Unsupported format"), CQXString()});
  }
  // Kept apart from the pending state, which Pause and the start of playback overwrite.
  m_initialPlaybackState = initialPlaybackState;
}

void CQXAbstractVideoPlayer::Prepare(const std::shared_ptr<CQXAssetVideo>& asset, StreamingFormat format,
                                     PlaybackState initialPlaybackState, std::unique_ptr<DRMConfiguration>& drm,
                                     uint64_t startTimeMs) {
  // A null asset is rejected before the other overload is reached, so a stream that is already
  // playing goes on.
  if (asset == nullptr) {
    ErrorOccurred.Emit(
        Error{ErrorCode::UnsupportedFormat, CQXString("Null video asset provided to Prepare()"), CQXString()});
    return;
  }
  Prepare(asset->GetVideoPath(), format, initialPlaybackState, drm, startTimeMs);
}

// Unlike Pause, this leaves m_pendingPlaybackState alone, so the effect of a call before Ready is
// up to the platform's Play_.
void CQXAbstractVideoPlayer::Play() { Play_(); }

void CQXAbstractVideoPlayer::Pause() {
  // Cancels a pending autoplay: a stream prepared with Playing but paused before Ready will not
  // start by itself.
  m_pendingPlaybackState = PlaybackState::Paused;
  Pause_();
}

void CQXAbstractVideoPlayer::Stop() {
  // Makes repeated stops harmless, including the one ReportError makes for an error that arrives
  // with nothing loaded.
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Unloaded) return;
  // Captions are switched off while the stream still exists, and the DRM configuration is released
  // only after Stop_ has finished with the stream.
  DisableClosedCaptions_();
  Stop_();
  m_drm.reset();
  // A platform whose stop unloads the stream itself (the set-top player) has reported the unload
  // already: a second transition would report Unloaded, and do the unload's work, twice.
  if (m_stateManager->GetPlayerState().mediaState != MediaState::Unloaded) m_stateManager->TransitionToMediaUnloaded();
}

void CQXAbstractVideoPlayer::Seek(uint64_t positionMs) {
  const uint64_t duration = GetDurationMs();
  // A duration of 0 means it is unknown, so the position passes unchanged. With a duration of
  // 60000, a seek to 75000 goes to 60000.
  Seek_(duration != 0 && duration < positionMs ? duration : positionMs);
  // Reports the new position at once; in the paused state no clock update would do so.
  UpdateCurrentTime();
}

CQXAbstractVideoPlayer::PlayerState CQXAbstractVideoPlayer::GetPlayerState() const {
  return m_stateManager->GetPlayerState();
}

uint64_t CQXAbstractVideoPlayer::GetDurationMs() {
  return m_stateManager->GetPlayerState().mediaState == MediaState::Ready ? GetDurationMs_() : 0;
}

uint64_t CQXAbstractVideoPlayer::GetCurrentTimeMs() {
  // Outside Ready the time is 0 without asking the platform. In Ready it is capped at a known
  // duration, so a platform clock that runs slightly past the end is not passed on.
  if (m_stateManager->GetPlayerState().mediaState != MediaState::Ready) return 0;
  const uint64_t current = GetCurrentTimeMs_();
  const uint64_t duration = GetDurationMs();
  return duration != 0 && current >= duration ? duration : current;
}

CQXAbstractVideoPlayer::AudioTrackInfo CQXAbstractVideoPlayer::GetActiveAudioTrack() {
  if (m_audioTracksKnown) return GetActiveAudioTrack_();
  return AudioTrackInfo{INVALID_TRACK_ID, CQXString(), CQXString(), false};
}

bool CQXAbstractVideoPlayer::SelectAudioTrack(uint32_t id) {
  // The flag turns true once a refresh finds a list that differs from the cached one, so a stream
  // with no audio tracks stays in this branch.
  if (!m_audioTracksKnown) {
    QX_LOG(
        kVideoPlayerTag, CQXLogSeverity::Error,
        "No audio tracks available. Wait for AvailableAudioTracksChanged or check AreAudioTracksAvailable before " "selecting an audio track.");
    return false;
  }
  // The id is checked against the cached list, which the timer renews once a second, not against
  // the platform's present one.
  const bool known = std::any_of(m_audioTracks.begin(), m_audioTracks.end(),
                                 [id](const AudioTrackInfo& track) { return track.id == id; });
  if (!known) {
    QX_LOG(kVideoPlayerTag, CQXLogSeverity::Error,
           "No audio track matching id %u exists. Call GetAudioTracks to get a listing of available audio tracks.", id);
    return false;
  }
  return SelectAudioTrack_(id);
}

CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo CQXAbstractVideoPlayer::GetActiveClosedCaptionsTrack() {
  if (m_captionsTracksKnown) return GetActiveClosedCaptionsTrack_();
  return NoCaptionsTrack();
}

bool CQXAbstractVideoPlayer::SelectClosedCaptionsTrack(uint32_t id) {
  // Comes before the checks, so the captions on screen disappear even if the selection then fails.
  ClearClosedCaptions();
  // Switching captions off must work before any track is known, hence its place ahead of that
  // check.
  if (id == INVALID_TRACK_ID) {
    DisableClosedCaptions_();
    return true;
  }
  if (!m_captionsTracksKnown) {
    QX_LOG(
        kVideoPlayerTag, CQXLogSeverity::Error,
        "No closed captions tracks available. Wait for AvailableClosedCaptionsTracksChanged or check " "AreClosedCaptionsTracksAvailable before selecting a closed captions track.");
    return false;
  }
  const bool known = std::any_of(m_captionsTracks.begin(), m_captionsTracks.end(),
                                 [id](const ClosedCaptionsTrackInfo& track) { return track.id == id; });
  if (!known) {
    QX_LOG(
        kVideoPlayerTag, CQXLogSeverity::Error,
        "No closed captions track matching id %u exists. Call GetClosedCaptionsTracks to get a listing of available " "closed captions tracks.",
        id);
    return false;
  }
  const bool selected = SelectClosedCaptionsTrack_(id);
  if (!selected) {
    QX_LOG(kVideoPlayerTag, CQXLogSeverity::Warning, "Unable to set closed captions track %u", id);
  }
  return selected;
}

void CQXAbstractVideoPlayer::ClearClosedCaptions() {
  if (m_captionsDispatcher != nullptr) m_captionsDispatcher->ClearCaptions();
}

void CQXAbstractVideoPlayer::Mute(bool muted) {
  // The flag is kept after the call because OnMediaReady applies it again to each new stream.
  Mute_(muted);
  m_muted = muted;
}

void CQXAbstractVideoPlayer::SetMaxBitrate(uint64_t maxBitrate) {
  // 0 means no limit and is stored as the largest value, so the platform hook needs no special
  // case for it.
  const uint64_t stored = maxBitrate == 0 ? UINT64_MAX : maxBitrate;
  // Before Ready the limit is only stored; OnMediaReady passes it on.
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Ready) SetMaxBitrate_(stored);
  m_maxBitrate = stored;
}

// OnMediaReady calls this for each stream, so a player that does not replace it logs the warning
// each time one becomes ready, even if no limit was set.
void CQXAbstractVideoPlayer::SetMaxBitrate_(uint64_t /*maxBitrate*/) {
  QX_LOG(kVideoPlayerTag, CQXLogSeverity::Warning,
         "SetMaxBitrate is not implemented for this player. Max bitrate was not set.");
}

void CQXAbstractVideoPlayer::SetUserAgent_(const CQXString& /*userAgent*/) {
  QX_LOG(kVideoPlayerTag, CQXLogSeverity::Warning,
         "SetUserAgent is not implemented for this player. User Agent was not set.");
}

void CQXAbstractVideoPlayer::SetVideoMetadata_(const std::map<CQXString, CQXString>& /*metadata*/) {
  QX_LOG(kVideoPlayerTag, CQXLogSeverity::Warning,
         "SetVideoMetadata is not implemented for this player. Video metadata was not set.");
}

void CQXAbstractVideoPlayer::UpdateCurrentTime() {
  const uint64_t time = GetCurrentTimeMs();
  // An unchanged time is not sent again. The new one is stored before the signal, so a listener
  // that triggers another update does not cause a repeat.
  if (time == m_currentTimeMs) return;
  m_currentTimeMs = time;
  CurrentTimeUpdated.Emit(time);
  if (m_captionsDispatcher != nullptr) m_captionsDispatcher->UpdateTime(time);
}

void CQXAbstractVideoPlayer::RefreshAudioTracks() {
  std::vector<AudioTrackInfo> tracks = GetAudioTracks_();
  // The cache starts empty, so an empty platform list counts as no change and the tracks remain
  // unknown. The signal carries the local copy, which a nested refresh cannot alter.
  if (tracks == m_audioTracks) return;
  m_audioTracksKnown = true;
  m_audioTracks = tracks;
  AvailableAudioTracksChanged.Emit(tracks);
}

void CQXAbstractVideoPlayer::RefreshClosedCaptionsTracks() {
  std::vector<ClosedCaptionsTrackInfo> tracks = GetClosedCaptionsTracks_();
  // Added before the comparison because the cached list has the same last entry. Two platform
  // tracks thus become three entries, and none become one, which equals the initial list and sends
  // nothing.
  tracks.push_back(NoCaptionsTrack());
  if (tracks == m_captionsTracks) return;
  m_captionsTracksKnown = true;
  m_captionsTracks = tracks;
  AvailableClosedCaptionsTracksChanged.Emit(tracks);
}

void CQXAbstractVideoPlayer::RefreshTracks() {
  RefreshAudioTracks();
  RefreshClosedCaptionsTracks();
}

void CQXAbstractVideoPlayer::PollBitrates() {
  // One reading serves all three comparisons. Each is made against the last value sent, so slow
  // drift adds up until it passes the tolerance and is reported.
  const Statistics statistics = GetStatistics_();
  if (!SameFigure(statistics.totalBitrateKbps, m_totalBitrate)) {
    m_totalBitrate = statistics.totalBitrateKbps;
    TotalBitrateChanged.Emit(m_totalBitrate);
  }
  if (!SameFigure(statistics.videoBitrateKbps, m_videoBitrate)) {
    m_videoBitrate = statistics.videoBitrateKbps;
    VideoBitrateChanged.Emit(m_videoBitrate);
  }
  if (!SameFigure(statistics.audioBitrateKbps, m_audioBitrate)) {
    m_audioBitrate = statistics.audioBitrateKbps;
    AudioBitrateChanged.Emit(m_audioBitrate);
  }
}

void CQXAbstractVideoPlayer::ReportError(const Error& error) {
  // Listeners hear of the error before Stop, while the state at the time of failure can still be
  // read.
  ErrorOccurred.Emit(error);
  Stop();
}

void CQXAbstractVideoPlayer::OnPlatformPlaybackComplete() {
  // Brings the time up to date first, so that listeners have the final position before they hear
  // of the end.
  UpdateCurrentTime();
  PlaybackComplete.Emit();
}

void CQXAbstractVideoPlayer::OnPlatformDurationChanged(uint64_t durationMs) { DurationChanged.Emit(durationMs); }

void CQXAbstractVideoPlayer::OnMediaReady() {
  // Bitrate limit and mute belong to the player and outlive a stream, so each new stream is given
  // them again.
  SetMaxBitrate_(m_maxBitrate);
  Mute(m_muted);
  m_trackTimer->Start();
  // Run at once, since the timer's first tick comes only after a full second.
  RefreshTracks();
  // A platform that reports bitrate changes itself is not polled, which would send the same
  // changes twice.
  if (!ReportsBitrateChanges_()) {
    m_bitrateTimer->Start();
    PollBitrates();
  }
  // Last, so that listeners can already use the track lists and bitrates.
  Ready.Emit();
}

void CQXAbstractVideoPlayer::ApplyStartTimeAndPendingState() {
  // A start time of 0 means the beginning and needs no call. The platform may take the time
  // itself; if it returns false, an ordinary seek does the work. The value is then cleared so that
  // it is used once.
  if (m_startTimeMs != 0 && !ApplyStartTime_(m_startTimeMs)) Seek(m_startTimeMs);
  m_startTimeMs = 0;
  // Only Playing needs an action. It is reset to Paused after use, so one Prepare starts playback
  // at most once.
  if (m_pendingPlaybackState == PlaybackState::Playing) {
    Play_();
    m_pendingPlaybackState = PlaybackState::Paused;
  }
}

void CQXAbstractVideoPlayer::OnMediaUnloaded() {
  ClearClosedCaptions();
  // A last look before the timer stops. If the platform now lists nothing, the empty lists are
  // announced here and ResetTracks finds nothing left to announce.
  RefreshTracks();
  m_trackTimer->Stop();
  if (!ReportsBitrateChanges_()) {
    // A last reading reports any change in the bitrates since the previous tick, such as a fall to
    // 0.
    PollBitrates();
    m_bitrateTimer->Stop();
  }
  // The last picture of a stream must not stay on screen once the stream is gone.
  if (m_surface != nullptr && m_surface->HasCapability(CQXVideoSurface::RenderToTexture)) {
    if (auto* texture = dynamic_cast<CQXVideoSurfaceTexture*>(m_surface.get())) texture->ClearFrame();
  }
  ResetTracks();
}

void CQXAbstractVideoPlayer::ResetTracks() {
  // More than one entry means real tracks besides the one for no captions. Listeners should use
  // the list in the signal, because the cached lists and flags are cleared only afterwards.
  if (m_captionsTracks.size() > 1) AvailableClosedCaptionsTracksChanged.Emit({NoCaptionsTrack()});
  if (!m_audioTracks.empty()) AvailableAudioTracksChanged.Emit({});
  m_audioTracksKnown = false;
  m_captionsTracksKnown = false;
  m_audioTracks.clear();
  // Back to the constructor's starting list, which the next stream's first refresh is compared
  // with.
  m_captionsTracks = {NoCaptionsTrack()};
}
