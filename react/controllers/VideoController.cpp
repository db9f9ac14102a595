/*
 * Drives one video player from React props and raises the player's signals as the node's direct
 * events. GetVideoPlayer makes the player when a prop or a surface view first needs it, and the
 * player outlives the binding: unbinding takes away the surface and the signal connections, not
 * the player. A source passes through URL resolution, then DRM configuration, then Prepare, and a
 * failure in either of the first two ends the path. Track choices that come before the player has
 * tracks wait in pending members until the matching track list arrives.
 */
#include "controllers/VideoController.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/QxFramework.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetVideo.h"
#include "drm/DrmConfigurationFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "player/QxVideoSurfaceView.h"
#include "props/FollyDynamicUtilities.h"
#include "props/UriSourcePropType.h"
#include "utility/ViewBuilder.h"

namespace qx::react {

namespace {

constexpr const char* kVideoControllerTag = "VideoController";
const CQXString kVideoTestIdProperty("react-native-test-id");

using Player = CQXAbstractVideoPlayer;
using VideoEvent = ReactComponent::EventBase<0u>;

// The event raised with an empty object; one connection per event.
template <class Signal>
void ConnectVideoEvent(Signal& signal, VideoEvent* event) {
  // A null event is one the node did not register. The IsConnected test keeps a repeated binding
  // from raising the event twice for one signal.
  if (event == nullptr || signal.IsConnected(event)) return;
  // The event is its own receiver and the lambda holds nothing of the controller, so
  // DisconnectVideoEvent needs just the same event pointer to remove the connection.
  signal.Connect(*event, [event]() { (*event)(); });
}

template <class Signal>
void DisconnectVideoEvent(Signal& signal, VideoEvent* event) {
  if (event != nullptr) signal.DisconnectReceiver(event);
}

// The total, video and audio handlers share this form, for example {"bitrate": 2500000.0}; the
// event raised tells them apart.
qx::dyn::Value VideoBitratePayload(float bitrate) {
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("bitrate", static_cast<double>(bitrate));
  return payload;
}

}  // namespace

VideoController::VideoController() = default;

// Drops this controller's share of the player while the other members still exist, since members
// are destroyed after this body has run.
VideoController::~VideoController() { m_player.reset(); }

void VideoController::SetupDecoratorMap(DecoratorMap<VideoController>& map) {
  map.SetDecorator("src", &VideoController::SetSrc);
  map.SetDecorator("muted", &VideoController::SetMuted);
  map.SetDecorator("userAgent", &VideoController::SetUserAgent);
  map.SetDecorator("maxBitrate", &VideoController::SetMaxBitrate);
  map.SetDecorator("selectedAudioTrack", &VideoController::SetSelectedAudioTrack);
  map.SetDecorator("selectedClosedCaptionsTrack", &VideoController::SetSelectedClosedCaptionsTrack);
  map.SetDecorator("metadata", &VideoController::SetMetadata);
  map.SetDecorator("backgroundPlaybackEnabled", &VideoController::SetBackgroundPlaybackEnabled);
  map.SetDecorator("backgroundNotificationInfo", &VideoController::SetBackgroundNotificationInfo);
  map.SetDecorator("pauseOnHeadsetUnplugged", &VideoController::SetPauseOnHeadsetUnplugged);
  map.SetDecorator("bufferLength", &VideoController::SetBufferLength);
  // Despite its "on" prefix this is a plain setting, the smallest distance between two reported
  // positions, and not an event.
  map.SetDecorator("onCurrentTimeUpdatedThresholdMs", &VideoController::SetTimeThreshold);
  map.SetDecorator("testID", &VideoController::SetTestId);
}

// Needs no bound view: the setters that work on the player get it from GetVideoPlayer, which makes
// it on demand, so a source can be prepared before there is a surface to show it.
void VideoController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<VideoController>::Get().Decorate(*this, props);
}

// Init runs once, straight after creation and before any caller sees the player. When
// CreateVideoPlayer gives none the result is null and the next call tries again, so callers test
// the pointer each time.
CQXAbstractVideoPlayer* VideoController::GetVideoPlayer() {
  if (m_player == nullptr) {
    m_player = std::shared_ptr<Player>(CreateVideoPlayer());
    if (m_player != nullptr) m_player->Init();
  }
  return m_player.get();
}

bool VideoController::EmitVideoEvent(size_t index, const qx::dyn::Value& payload) {
  // The check comes before the array access. An index out of range throws, while an event the node
  // did not register is an ordinary case and just returns false.
  if (index >= kVideoEventCount) throw std::out_of_range("video event index");
  VideoEvent* event = GetDirectEvents()[index];
  if (event == nullptr) return false;
  (*event)(payload);
  return true;
}

// ---- Counterpart ----

void VideoController::OnCounterpartSet(CQXVideoSurfaceView& counterpart) {
  // Signals without a payload go straight to their event. Those whose arguments must become a
  // payload go through a method of this controller, which also lets the position be filtered and
  // pending tracks be applied. A connection added here needs its counterpart in
  // OnCounterpartCleared.
  Player* player = GetVideoPlayer();
  if (player == nullptr) return;
  counterpart.SetVideoSurface(player->GetVideoSurface());
  const VideoDirectEvents& events = GetDirectEvents();
  ConnectVideoEvent(player->BufferingStarted, events[kVideoBufferingStarted]);
  ConnectVideoEvent(player->BufferingEnded, events[kVideoBufferingEnded]);
  player->ErrorOccurred.Connect(*this, &VideoController::OnErrorOccurred);
  ConnectVideoEvent(player->Preparing, events[kVideoPreparing]);
  ConnectVideoEvent(player->Ready, events[kVideoReady]);
  ConnectVideoEvent(player->Playing, events[kVideoPlaying]);
  ConnectVideoEvent(player->Paused, events[kVideoPaused]);
  ConnectVideoEvent(player->Finalized, events[kVideoFinalized]);
  ConnectVideoEvent(player->PlaybackComplete, events[kVideoPlaybackComplete]);
  player->CurrentTimeUpdated.Connect(*this, &VideoController::OnCurrentTimeUpdated);
  player->DurationChanged.Connect(*this, &VideoController::OnDurationChanged);
  player->StateChanged.Connect(*this, &VideoController::OnStateChanged);
  // The track lists and the timed metadata use queued connections. Both track handlers may call
  // back into the player to select a track, so another connection mode would change when that
  // selection happens relative to the player's signal.
  player->AvailableAudioTracksChanged.Connect(*this, &VideoController::OnAudioTracksChanged, CQXSignalBase::Queued);
  player->AvailableClosedCaptionsTracksChanged.Connect(*this, &VideoController::OnClosedCaptionsTracksChanged,
                                                       CQXSignalBase::Queued);
  // This interface is optional; a player without it returns null and raises no timed metadata.
  if (Player::TimedMetadataInterface* metadata = player->GetTimedMetadataInterface()) {
    metadata->TimedMetadataReceived.Connect(*this, &VideoController::OnTimedMetadata, CQXSignalBase::Queued);
  }
  player->AudioBitrateChanged.Connect(*this, &VideoController::OnAudioBitrateChanged);
  player->TotalBitrateChanged.Connect(*this, &VideoController::OnTotalBitrateChanged);
  player->VideoBitrateChanged.Connect(*this, &VideoController::OnVideoBitrateChanged);
}

// Mirrors OnCounterpartSet signal by signal. The player is kept with its source and settings, so a
// view bound later gets the same player's surface. While unbound, player signals reach no event,
// but errors found by SetSrc are still raised, as they do not pass through the player.
void VideoController::OnCounterpartCleared(CQXVideoSurfaceView& counterpart) {
  Player* player = GetVideoPlayer();
  if (player == nullptr) return;
  counterpart.SetVideoSurface(nullptr);
  const VideoDirectEvents& events = GetDirectEvents();
  DisconnectVideoEvent(player->BufferingStarted, events[kVideoBufferingStarted]);
  DisconnectVideoEvent(player->BufferingEnded, events[kVideoBufferingEnded]);
  player->ErrorOccurred.Disconnect(*this, &VideoController::OnErrorOccurred);
  DisconnectVideoEvent(player->Preparing, events[kVideoPreparing]);
  DisconnectVideoEvent(player->Ready, events[kVideoReady]);
  DisconnectVideoEvent(player->Playing, events[kVideoPlaying]);
  DisconnectVideoEvent(player->Paused, events[kVideoPaused]);
  DisconnectVideoEvent(player->Finalized, events[kVideoFinalized]);
  DisconnectVideoEvent(player->PlaybackComplete, events[kVideoPlaybackComplete]);
  player->CurrentTimeUpdated.Disconnect(*this, &VideoController::OnCurrentTimeUpdated);
  player->DurationChanged.Disconnect(*this, &VideoController::OnDurationChanged);
  player->StateChanged.Disconnect(*this, &VideoController::OnStateChanged);
  player->AvailableAudioTracksChanged.Disconnect(*this, &VideoController::OnAudioTracksChanged);
  player->AvailableClosedCaptionsTracksChanged.Disconnect(*this, &VideoController::OnClosedCaptionsTracksChanged);
  if (Player::TimedMetadataInterface* metadata = player->GetTimedMetadataInterface()) {
    metadata->TimedMetadataReceived.Disconnect(*this, &VideoController::OnTimedMetadata);
  }
  player->AudioBitrateChanged.Disconnect(*this, &VideoController::OnAudioBitrateChanged);
  player->TotalBitrateChanged.Disconnect(*this, &VideoController::OnTotalBitrateChanged);
  player->VideoBitrateChanged.Disconnect(*this, &VideoController::OnVideoBitrateChanged);
}

// ---- Props ----

void VideoController::SetSrc(VideoProps::SrcType src) {
  // An empty URI is ignored: the current stream goes on and no event is raised.
  if (src.uri.empty()) return;
  // Where the source plays from is settled before its DRM configuration is made: a configuration
  // registers for this component, so one made for a source that is never prepared would take the
  // component's entry from the configuration of the stream still playing, and answers for it
  // would be lost.
  CQXUrl url;
  if (!ResolveSourceUrl(src, url)) return;
  std::string drmFailure;
  std::unique_ptr<Player::DRMConfiguration> drm =
      DrmConfigurationFactory::Create(GetOwner(), src.drmScheme, src.drmInfo, &drmFailure);
  // A scheme the factory could not configure: without its licence the stream cannot play, so the
  // source is not prepared and JavaScript hears why.
  if (!drmFailure.empty()) {
    EmitPlaybackError(drmFailure);
    return;
  }
  // The dereference relies on ResolveSourceUrl, which has already refused a network source without
  // a type. Assets and local files are prepared as MP4, whatever type an asset source names.
  const Player::StreamingFormat format = src.isNetwork ? *src.type : Player::StreamingFormat::MP4;
  Prepare(url, format, drm, src.startTimeMs);
}

// Tries three kinds of source in order: network, asset, then local file, so the network flag wins
// if both flags are set. The url is written only when the result is true.
bool VideoController::ResolveSourceUrl(const VideoProps::SrcType& src, CQXUrl& url) {
  if (src.isNetwork) {
    // A network source needs its format.
    if (!src.type) return false;
    url = CQXUrl(CQXString(src.uri.c_str()));
    return true;
  }
  if (src.isAsset) {
    // ResolveUri rewrites its argument in place, so it works on a copy and the source stays
    // untouched.
    std::string uri = src.uri;
    ResolveUri(uri, &CQXAssetVideo::GetClassTypeInfo());
    url = CQXUrl(CQXString(uri.c_str()));
    return true;
  }
  // For a local file a missing type counts as MP4. Another format is refused here without an event
  // and without stopping the player, unlike a file that is not found.
  if (src.type && *src.type != Player::StreamingFormat::MP4) return false;

  // With no framework or no loader the asset stays null and ends in the same branch as a missing
  // file.
  std::shared_ptr<CQXAsset> asset;
  if (CQXFramework* framework = CQXFramework::GetInstanceIfExists()) {
    if (CQXAssetLoader* loader = framework->GetAssetLoader()) {
      asset = loader->Load(CQXAssetVideo::GetClassTypeInfo(), CQXString(src.uri.c_str()), nullptr);
    }
  }
  // An asset of another class gives null here and is treated as not found.
  auto* video = asset != nullptr ? QxRuntimeCast<CQXAssetVideo>(asset.get()) : nullptr;
  if (video == nullptr) {
    // The new source replaces the stream that plays even though it cannot play itself: the old
    // stream stops first, then JavaScript hears why the new one does not start.
    if (m_player != nullptr) m_player->Stop();
    EmitPlaybackError("Could not locate local mp4 file.");
    return false;
  }
  url = video->GetVideoPath();
  return true;
}

// Uses the same conversion as OnErrorOccurred, so JavaScript gets one payload form whether the
// failure came from the player or from checking the source. It needs neither a player nor a bound
// view.
void VideoController::EmitPlaybackError(const std::string& message) {
  Player::Error error;
  error.errorCode = Player::ErrorCode::PlaybackError;
  error.message = CQXString(message.c_str());
  EmitVideoEvent(kVideoErrorOccurred, VideoErrorToDynamic(error));
}

void VideoController::Prepare(const CQXUrl& url, CQXAbstractVideoPlayer::StreamingFormat format,
                              std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration>& drm, int64_t startTimeMs) {
  Player* player = GetVideoPlayer();
  if (player == nullptr) return;
  // A start before the beginning is the beginning (as unsigned it would seek to the end).
  const uint64_t start = startTimeMs > 0 ? static_cast<uint64_t>(startTimeMs) : 0;
  // The source is prepared in the paused state, and no setter here starts it. A start time of -5
  // is passed as 0, one of 1500 as 1500.
  player->Prepare(url, format, Player::PlaybackState::Paused, drm, start);
}

// Like the user agent and the bitrate limit below, this goes straight to the player and no copy is
// kept here. Setting it may be what creates the player.
void VideoController::SetMuted(bool muted) {
  if (Player* player = GetVideoPlayer()) player->Mute(muted);
}

void VideoController::SetUserAgent(std::string userAgent) {
  if (Player* player = GetVideoPlayer()) player->SetUserAgent(CQXString(userAgent.c_str()));
}

void VideoController::SetMaxBitrate(unsigned long long maxBitrate) {
  if (Player* player = GetVideoPlayer()) player->SetMaxBitrate(maxBitrate);
}

// Without tracks the choice is stored, and an empty one is stored too, which cancels an earlier
// wait: 3 followed by none leaves nothing pending. With tracks available an empty choice goes on
// to ApplyAudioTrack and selects the first track.
void VideoController::SetSelectedAudioTrack(std::optional<unsigned> track) {
  Player* player = GetVideoPlayer();
  if (player == nullptr) return;
  if (player->AreAudioTracksAvailable()) {
    ApplyAudioTrack(*player, track);
  } else {
    m_pendingAudioTrack = track;
  }
}

// Waits in the same way as the audio choice, but once tracks are available an empty choice means
// no captions rather than the first track.
void VideoController::SetSelectedClosedCaptionsTrack(std::optional<unsigned> track) {
  Player* player = GetVideoPlayer();
  if (player == nullptr) return;
  if (player->AreClosedCaptionsTracksAvailable()) {
    ApplyClosedCaptionsTrack(*player, track);
  } else {
    m_pendingClosedCaptionsTrack = track;
  }
}

// Falls back to the first track when there is no choice or the player refuses it. With tracks 4
// and 7, a choice of 7 is kept, while 9, if refused, or none gives 4. An empty list selects
// nothing.
void VideoController::ApplyAudioTrack(CQXAbstractVideoPlayer& player, std::optional<unsigned> track) {
  if (track && player.SelectAudioTrack(*track)) return;
  const std::vector<Player::AudioTrackInfo> tracks = player.GetAudioTracks();
  if (!tracks.empty()) player.SelectAudioTrack(tracks.front().id);
}

// No captions is a valid outcome, so a missing or refused choice passes INVALID_TRACK_ID instead
// of taking the first track.
void VideoController::ApplyClosedCaptionsTrack(CQXAbstractVideoPlayer& player, std::optional<unsigned> track) {
  if (track && player.SelectClosedCaptionsTrack(*track)) return;
  player.SelectClosedCaptionsTrack(Player::INVALID_TRACK_ID);
}

void VideoController::SetMetadata(std::map<CQXString, CQXString> metadata) {
  if (Player* player = GetVideoPlayer()) player->SetVideoMetadata(metadata);
}

// Background playback, headset and buffer length are optional interfaces of the player. Where one
// is null the prop has no effect, and nothing is logged or raised.
void VideoController::SetBackgroundPlaybackEnabled(bool enabled) {
  Player* player = GetVideoPlayer();
  Player::BackgroundPlaybackInterface* background =
      player != nullptr ? player->GetBackgroundPlaybackInterface() : nullptr;
  if (background != nullptr) background->SetBackgroundPlaybackEnabled(enabled);
}

void VideoController::SetBackgroundNotificationInfo(VideoProps::BackgroundPlaybackInfo info) {
  Player* player = GetVideoPlayer();
  Player::BackgroundPlaybackInterface* background =
      player != nullptr ? player->GetBackgroundPlaybackInterface() : nullptr;
  if (background == nullptr) return;
  background->SetRewindIncrementMs(info.rewindIncrementMs);
  background->SetFastForwardIncrementMs(info.fastForwardIncrementMs);
  background->SetNotificationColor(info.notificationColor);
  background->SetNotificationInfo(info.title, info.text, info.imageUri);
}

void VideoController::SetPauseOnHeadsetUnplugged(bool pause) {
  Player* player = GetVideoPlayer();
  Player::HeadsetInterface* headset = player != nullptr ? player->GetHeadsetInterface() : nullptr;
  if (headset != nullptr) headset->SetPauseOnHeadsetUnplugged(pause);
}

void VideoController::SetBufferLength(CQXAbstractVideoPlayer::BufferLength bounds) {
  Player* player = GetVideoPlayer();
  Player::BufferLengthInterface* buffer = player != nullptr ? player->GetBufferLengthInterface() : nullptr;
  if (buffer != nullptr) buffer->SetBufferLength(bounds);
}

// Applies from the next position signal on; the last reported position is left as it is. A
// threshold of 0 lets every position signal through, even one that repeats the last value.
void VideoController::SetTimeThreshold(std::chrono::milliseconds threshold) {
  QX_LOG(kVideoControllerTag, CQXLogSeverity::Debug, "onCurrentTimeUpdatedThreshold set to %lldms",
         static_cast<long long>(threshold.count()));
  m_timeThreshold = threshold;
}

// Goes to the bound view rather than to the player, so it does not create one.
void VideoController::SetTestId(CQXString testId) {
  if (CQXVideoSurfaceView* view = GetCounterpart()) view->SetProperty(kVideoTestIdProperty, testId);
}

// ---- Player signals ----

void VideoController::OnErrorOccurred(const CQXAbstractVideoPlayer::Error& error) {
  EmitVideoEvent(kVideoErrorOccurred, VideoErrorToDynamic(error));
}

void VideoController::OnCurrentTimeUpdated(uint64_t positionMs) {
  // The unsigned difference wraps when the position moves back, and the cast to signed restores
  // it: 1000 after 5000 gives -4000, then a distance of 4000. A seek backwards is thus reported
  // like one forwards.
  int64_t distance = static_cast<int64_t>(positionMs - m_lastReportedTimeMs);
  if (distance < 0) distance = -distance;
  if (distance < m_timeThreshold.count()) return;
  // The reference moves only when the threshold is reached, so small steps add up. With a
  // threshold of 250 and a last report at 1000, positions 1100 and 1200 are dropped and 1300 is
  // raised.
  m_lastReportedTimeMs = positionMs;
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("time", static_cast<int64_t>(positionMs));
  EmitVideoEvent(kVideoCurrentTimeUpdated, payload);
}

// Has no threshold, unlike the position: each change signal is raised, for example as {"duration":
// 60000}.
void VideoController::OnDurationChanged(uint64_t durationMs) {
  qx::dyn::Value payload = qx::dyn::Value::makeObject();
  payload.insert("duration", static_cast<int64_t>(durationMs));
  EmitVideoEvent(kVideoDurationChanged, payload);
}

void VideoController::OnStateChanged(const CQXAbstractVideoPlayer::PlayerState& state) {
  EmitVideoEvent(kVideoStateChanged, VideoStateToDynamic(state));
}

// The payload is the array itself, not an object around it, and an empty list is raised as an
// empty array. JavaScript is told of the list before a pending choice is applied.
void VideoController::OnAudioTracksChanged(const std::vector<CQXAbstractVideoPlayer::AudioTrackInfo>& tracks) {
  qx::dyn::Value payload = qx::dyn::Value::makeArray();
  for (const Player::AudioTrackInfo& track : tracks) payload.append(TrackInfoToDynamic(track));
  EmitVideoEvent(kVideoAvailableAudioTracksChanged, payload);
  if (!m_pendingAudioTrack) return;
  // The pending choice is cleared before it is applied, so it is used once: a later list does not
  // bring it back over a newer selection, nor does a signal raised by the selection itself.
  const std::optional<unsigned> pending = std::exchange(m_pendingAudioTrack, std::nullopt);
  // The list has just arrived: the choice applies whatever the availability flag says yet.
  if (Player* player = GetVideoPlayer(); player != nullptr) ApplyAudioTrack(*player, pending);
}

void VideoController::OnClosedCaptionsTracksChanged(
    const std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo>& tracks) {
  qx::dyn::Value payload = qx::dyn::Value::makeArray();
  for (const Player::ClosedCaptionsTrackInfo& track : tracks) payload.append(CaptionsTrackInfoToDynamic(track));
  EmitVideoEvent(kVideoAvailableClosedCaptionsTracksChanged, payload);
  // With nothing pending the player's own caption selection stays. ApplyClosedCaptionsTrack is not
  // called then, as an empty choice would switch to INVALID_TRACK_ID.
  if (!m_pendingClosedCaptionsTrack) return;
  const std::optional<unsigned> pending = std::exchange(m_pendingClosedCaptionsTrack, std::nullopt);
  if (Player* player = GetVideoPlayer(); player != nullptr) ApplyClosedCaptionsTrack(*player, pending);
}

void VideoController::OnTimedMetadata(const CQXAbstractVideoPlayer::TimedMetadata& metadata) {
  EmitVideoEvent(kVideoTimedMetadata, TimedMetadataToDynamic(metadata));
}

// Like the video and audio handlers below, it passes on every signal without comparing it with the
// last rate.
void VideoController::OnTotalBitrateChanged(float bitrate) {
  EmitVideoEvent(kVideoTotalBitrateChanged, VideoBitratePayload(bitrate));
}

void VideoController::OnVideoBitrateChanged(float bitrate) {
  EmitVideoEvent(kVideoVideoBitrateChanged, VideoBitratePayload(bitrate));
}

void VideoController::OnAudioBitrateChanged(float bitrate) {
  EmitVideoEvent(kVideoAudioBitrateChanged, VideoBitratePayload(bitrate));
}

}  // namespace qx::react
