#pragma once
// The video component's records and their conversions. In: the source ("src"), the background
// playback notification ("backgroundNotificationInfo"), the buffer bounds ("bufferLength") and the
// Widevine licence information of a source's "drmInfo". Out: the player's states, errors, tracks,
// timed metadata, statistics, buffer bounds and seekable ranges as JavaScript objects, for the
// video events and the video module's results.
//
// The incoming conversions fail only for a value that is not an object; a member of the wrong type
// keeps the field as it was (its default, for a new record), except "type", which is cleared, and
// "min"/"max", which become 0. Texts go out cut at their first NUL byte.
//
// Threads: any; the streaming-format table is built once and only read.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "player/QxAbstractVideoPlayer.h"
#include "props/PropEnums.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

namespace VideoProps {

// A video source as JavaScript describes it.
struct SrcType {
  std::string uri;
  int64_t startTimeMs = 0;
  bool isNetwork = true;
  bool isAsset = false;
  std::optional<CQXAbstractVideoPlayer::StreamingFormat> type;
  int32_t mainVer = 0;
  int32_t patchVer = 0;
  std::string drmScheme;
  // As JavaScript gave it: the DRM configuration factory reads it by scheme.
  qx::dyn::Value drmInfo;
};

// The notification shown while the video plays in the background.
struct BackgroundPlaybackInfo {
  std::string title;
  std::string text;
  CQXUrl imageUri;
  int32_t rewindIncrementMs = 0;
  int32_t fastForwardIncrementMs = 0;
  CQXColor notificationColor{0.0f, 0.0f, 0.0f, 0.0f};
};

// Missing members take false (not the record's true) for "isNetwork" and "none" for "drmScheme".
bool InitFromValue(SrcType& out, const qx::dyn::Value& value);
bool InitFromValue(BackgroundPlaybackInfo& out, const qx::dyn::Value& value);

}  // namespace VideoProps

// The licence information of the Widevine schemes: {"licenseAcquisitionUrl", "headers"}.
struct WidevineDrmInfo {
  CQXUrl licenseAcquisitionUrl;
  std::vector<std::pair<std::string, std::string>> headers;

  // "headers" is a list of {"key", "value"} objects (or an empty object); a missing one empties it.
  bool InitFromValue(const qx::dyn::Value& value);
};

// {"min", "max"}, each 0..4294967295 (anything else, or missing, gives 0).
bool InitFromValue(CQXAbstractVideoPlayer::BufferLength& out, const qx::dyn::Value& value);

template <>
struct PropConverter<CQXAbstractVideoPlayer::BufferLength> {
  static bool Convert(CQXAbstractVideoPlayer::BufferLength& out, const qx::dyn::Value& value) {
    return InitFromValue(out, value);
  }
};

// The format named exactly "HLS", "SMOOTH", "DASH" or "MP4"; none for any other text.
std::optional<CQXAbstractVideoPlayer::StreamingFormat> StreamingFormatFromName(const std::string& name);

// Player values to their JavaScript names; a value outside the known ones gives the first name
// ("unloaded", "playing", "playbackError").
VideoProps::MediaState MediaStateToEnum(CQXAbstractVideoPlayer::MediaState state);
VideoProps::PlaybackState PlaybackStateToEnum(CQXAbstractVideoPlayer::PlaybackState state);
VideoProps::ErrorCode ErrorCodeToEnum(CQXAbstractVideoPlayer::ErrorCode code);

// {"playbackState", "mediaState"}
qx::dyn::Value VideoStateToDynamic(const CQXAbstractVideoPlayer::PlayerState& state);
// {"errorCode", "nativePlayerErrorCode", "message"}
qx::dyn::Value VideoErrorToDynamic(const CQXAbstractVideoPlayer::Error& error);
// {"id", "name", "language", "valid"}
qx::dyn::Value TrackInfoToDynamic(const CQXAbstractVideoPlayer::AudioTrackInfo& track);
// {"id", "name", "language"}
qx::dyn::Value CaptionsTrackInfoToDynamic(const CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo& track);
// {"identifier", "value", "timestamp", "duration"}
qx::dyn::Value TimedMetadataToDynamic(const CQXAbstractVideoPlayer::TimedMetadata& metadata);
// {"isLive", then the nine rates, lengths and frame rate as doubles}
qx::dyn::Value VideoStatisticsToDynamic(const CQXAbstractVideoPlayer::Statistics& statistics);
// {"min", "max"}
qx::dyn::Value BufferLengthToDynamic(const CQXAbstractVideoPlayer::BufferLength& bounds);
// {"startTimeMs", "endTimeMs"}
qx::dyn::Value SeekableRangesToDynamic(const CQXAbstractVideoPlayer::SeekableRange& range);

}  // namespace qx::react
