#include "player/QxAbstractVideoPlayer.h"

#include <algorithm>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "player/QxVideoSurface.h"
#include "profiler/QxProfiler.h"

namespace {

constexpr const char* kVideoPlayerTag = "CQXAbstractVideoPlayer";

using MediaState = CQXAbstractVideoPlayer::MediaState;
using PlaybackState = CQXAbstractVideoPlayer::PlaybackState;

CQXAbstractVideoPlayer::PlayerFactoryFunction& PlayerFactory() {
  static CQXAbstractVideoPlayer::PlayerFactoryFunction factory = nullptr;
  return factory;
}

CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo NoCaptionsTrack() {
  CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo none;
  none.id = CQXAbstractVideoPlayer::INVALID_TRACK_ID;
  return none;
}

}  // namespace

// ---- State manager ----

CQXVideoPlayerStateManager::CQXVideoPlayerStateManager(CQXAbstractVideoPlayer* player) : m_player(player) {}

void CQXVideoPlayerStateManager::SetMediaState(MediaState mediaState) {
  CQXAbstractVideoPlayer::PlayerState state;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.mediaState = mediaState;
    state = m_state;
  }
  m_player->StateChanged.Emit(state);
}

void CQXVideoPlayerStateManager::SetPlaybackState(PlaybackState playbackState) {
  bool endsBuffering = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    endsBuffering = m_state.mediaState == MediaState::Ready && m_state.playbackState == PlaybackState::Buffering;
  }
  if (endsBuffering) m_player->BufferingEnded.Emit();
  CQXAbstractVideoPlayer::PlayerState state;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.playbackState = playbackState;
    state = m_state;
  }
  m_player->StateChanged.Emit(state);
}

void CQXVideoPlayerStateManager::ReportTransitionError(const char* message) {
  CQXAbstractVideoPlayer::Error error;
  error.errorCode = CQXAbstractVideoPlayer::ErrorCode::StateTransitionError;
  error.message = CQXString(message);
  m_player->PlatformErrorOccurred.Emit(error);
}

CQXAbstractVideoPlayer::PlayerState CQXVideoPlayerStateManager::GetPlayerState() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

void CQXVideoPlayerStateManager::TransitionToMediaPreparing() {
  if (GetPlayerState().mediaState != MediaState::Unloaded) {
    ReportTransitionError("Player must be in the MediaState::Unloaded state before MediaState::Preparing.");
    return;
  }
  SetMediaState(MediaState::Preparing);
  m_player->Preparing.Emit();
}

void CQXVideoPlayerStateManager::TransitionToMediaReady() {
  if (GetPlayerState().mediaState != MediaState::Preparing) {
    ReportTransitionError("Player must be in the MediaState::Preparing state before MediaState::Ready.");
    return;
  }
  SetMediaState(MediaState::Ready);
  m_player->OnMediaReady();
  m_player->ApplyStartTimeAndPendingState();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackPlaying() {
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Playing.");
    return;
  }
  SetPlaybackState(PlaybackState::Playing);
  m_player->Playing.Emit();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackPaused() {
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Paused.");
    return;
  }
  SetPlaybackState(PlaybackState::Paused);
  m_player->Paused.Emit();
}

void CQXVideoPlayerStateManager::TransitionToPlaybackBuffering() {
  if (GetPlayerState().mediaState != MediaState::Ready) {
    ReportTransitionError("Player must be in the MediaState::Ready state to be PlaybackState::Buffering.");
    return;
  }
  SetPlaybackState(PlaybackState::Buffering);
  m_player->BufferingStarted.Emit();
}

void CQXVideoPlayerStateManager::TransitionToMediaUnloaded() {
  const CQXAbstractVideoPlayer::PlayerState state = GetPlayerState();
  if (state.mediaState == MediaState::Ready && state.playbackState != PlaybackState::Paused)
    SetPlaybackState(PlaybackState::Paused);
  SetMediaState(MediaState::Unloaded);
  m_player->OnMediaUnloaded();
}

// ---- Player ----

CQXAbstractVideoPlayer::CQXAbstractVideoPlayer()
    : m_stateManager(std::make_unique<CQXVideoPlayerStateManager>(this)), m_captionsTracks{NoCaptionsTrack()} {
  PlatformErrorOccurred.Connect(*this, &CQXAbstractVideoPlayer::ReportError);
  PlatformPlaybackComplete.Connect(PlaybackComplete);
  PlatformDurationChanged.Connect(DurationChanged);
}

CQXAbstractVideoPlayer::~CQXAbstractVideoPlayer() = default;

std::unique_ptr<CQXAbstractVideoPlayer> CQXAbstractVideoPlayer::CreatePlayer() {
  if (PlayerFactoryFunction factory = PlayerFactory()) return factory();
  return QxCreatePlatformVideoPlayer();
}

void CQXAbstractVideoPlayer::SetPlayerFactory(PlayerFactoryFunction factory) { PlayerFactory() = factory; }

CQXAbstractVideoPlayer::PlayerFactoryFunction CQXAbstractVideoPlayer::GetPlayerFactory() { return PlayerFactory(); }

std::unique_ptr<CQXVideoSurface> CQXAbstractVideoPlayer::CreateSurface_() {
  return std::make_unique<CQXVideoSurface>();
}

void CQXAbstractVideoPlayer::Init() {
  QX_PROFILER_BLOCK("Player Initializing");
  m_surface = CreateSurface_();
  if (m_surface != nullptr) m_surface->OnPlayerInit();
  Init_();
}

void CQXAbstractVideoPlayer::Prepare(const CQXUrl& url, StreamingFormat format, PlaybackState initialPlaybackState,
                                     std::unique_ptr<DRMConfiguration>& drm, uint64_t startTimeMs) {
  if (m_stateManager->GetPlayerState().mediaState != MediaState::Unloaded) Stop();
  const DRMConfiguration::Type drmType = drm != nullptr ? drm->GetType() : DRMConfiguration::Type::None;
  if (!SupportsFormat_(format, drmType)) {
    Error error;
    error.errorCode = ErrorCode::UnsupportedFormat;
    error.message = CQXString("Unsupported format");
    ErrorOccurred.Emit(error);
    return;
  }
  m_drm = std::move(drm);
  m_startTimeMs = startTimeMs;
  m_pendingPlaybackState = initialPlaybackState;
  Prepare_(url, format);
}

void CQXAbstractVideoPlayer::Play() {
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Ready) {
    Play_();
  } else {
    m_pendingPlaybackState = PlaybackState::Playing;
  }
}

void CQXAbstractVideoPlayer::Pause() {
  m_pendingPlaybackState = PlaybackState::Paused;
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Ready) Pause_();
}

void CQXAbstractVideoPlayer::Stop() {
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Unloaded) return;
  DisableClosedCaptions_();
  Stop_();
  m_stateManager->TransitionToMediaUnloaded();
  m_drm.reset();
}

void CQXAbstractVideoPlayer::Seek(uint64_t positionMs) {
  if (m_stateManager->GetPlayerState().mediaState != MediaState::Ready) return;
  const uint64_t duration = GetDurationMs_();
  Seek_(duration > 0 ? std::min(positionMs, duration) : positionMs);
}

CQXAbstractVideoPlayer::PlayerState CQXAbstractVideoPlayer::GetPlayerState() const {
  return m_stateManager->GetPlayerState();
}

bool CQXAbstractVideoPlayer::SelectAudioTrack(uint32_t id) {
  if (!m_audioTracksKnown) {
    QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Error,
          "No audio tracks available. Wait for AvailableAudioTracksChanged or check AreAudioTracksAvailable before "
          "selecting an audio track.");
    return false;
  }
  const bool known = std::any_of(m_audioTracks.begin(), m_audioTracks.end(),
                                 [id](const AudioTrackInfo& track) { return track.id == id; });
  if (!known) {
    QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Error,
          "No audio track matching id %u exists. Call GetAudioTracks to get a listing of available audio tracks.", id);
    return false;
  }
  return SelectAudioTrack_(id);
}

bool CQXAbstractVideoPlayer::SelectClosedCaptionsTrack(uint32_t id) {
  if (id == INVALID_TRACK_ID) {
    DisableClosedCaptions_();
    return true;
  }
  if (!m_captionsTracksKnown) {
    QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Error,
          "No closed captions tracks available. Wait for AvailableClosedCaptionsTracksChanged or check "
          "AreClosedCaptionsTracksAvailable before selecting a closed captions track.");
    return false;
  }
  const bool known = std::any_of(m_captionsTracks.begin(), m_captionsTracks.end(),
                                 [id](const ClosedCaptionsTrackInfo& track) { return track.id == id; });
  if (!known) {
    QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Error,
          "No closed captions track matching id %u exists. Call GetClosedCaptionsTracks to get a listing of available "
          "closed captions tracks.",
          id);
    return false;
  }
  if (!SelectClosedCaptionsTrack_(id)) {
    QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Warning, "Unable to set closed captions track %u", id);
    return false;
  }
  return true;
}

void CQXAbstractVideoPlayer::Mute(bool muted) {
  m_muted = muted;
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Ready) Mute_(muted);
}

void CQXAbstractVideoPlayer::SetMaxBitrate(uint64_t maxBitrate) {
  m_maxBitrate = maxBitrate == 0 ? UINT64_MAX : maxBitrate;
  if (m_stateManager->GetPlayerState().mediaState == MediaState::Ready) SetMaxBitrate_(m_maxBitrate);
}

void CQXAbstractVideoPlayer::SetMaxBitrate_(uint64_t /*maxBitrate*/) {
  QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Warning,
        "SetMaxBitrate is not implemented for this player. Max bitrate was not set.");
}

void CQXAbstractVideoPlayer::SetUserAgent_(const CQXString& /*userAgent*/) {
  QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Warning,
        "SetUserAgent is not implemented for this player. User Agent was not set.");
}

void CQXAbstractVideoPlayer::SetVideoMetadata_(const std::map<CQXString, CQXString>& /*metadata*/) {
  QxLog("", "", 0, kVideoPlayerTag, CQXLogSeverity::Warning,
        "SetVideoMetadata is not implemented for this player. Video metadata was not set.");
}

void CQXAbstractVideoPlayer::RefreshAudioTracks() {
  std::vector<AudioTrackInfo> tracks = GetAudioTracks_();
  if (tracks == m_audioTracks) return;
  m_audioTracksKnown = true;
  m_audioTracks = tracks;
  AvailableAudioTracksChanged.Emit(tracks);
}

void CQXAbstractVideoPlayer::RefreshClosedCaptionsTracks() {
  std::vector<ClosedCaptionsTrackInfo> tracks = GetClosedCaptionsTracks_();
  tracks.push_back(NoCaptionsTrack());
  if (tracks == m_captionsTracks) return;
  m_captionsTracksKnown = true;
  m_captionsTracks = tracks;
  AvailableClosedCaptionsTracksChanged.Emit(tracks);
}

void CQXAbstractVideoPlayer::ReportError(const Error& error) {
  ErrorOccurred.Emit(error);
  Stop();
}

void CQXAbstractVideoPlayer::OnMediaReady() {
  SetMaxBitrate_(m_maxBitrate);
  Mute_(m_muted);
  RefreshAudioTracks();
  RefreshClosedCaptionsTracks();
  Ready.Emit();
}

void CQXAbstractVideoPlayer::ApplyStartTimeAndPendingState() {
  if (m_startTimeMs != 0 && !ApplyStartTime_(m_startTimeMs)) Seek(m_startTimeMs);
  m_startTimeMs = 0;
  if (m_pendingPlaybackState == PlaybackState::Playing) {
    Play_();
    m_pendingPlaybackState = PlaybackState::Paused;
  }
}

void CQXAbstractVideoPlayer::OnMediaUnloaded() { ResetTracks(); }

void CQXAbstractVideoPlayer::ResetTracks() {
  if (m_captionsTracks.size() > 1) AvailableClosedCaptionsTracksChanged.Emit({NoCaptionsTrack()});
  if (!m_audioTracks.empty()) AvailableAudioTracksChanged.Emit({});
  m_audioTracksKnown = false;
  m_captionsTracksKnown = false;
  m_audioTracks.clear();
  m_captionsTracks = {NoCaptionsTrack()};
}
