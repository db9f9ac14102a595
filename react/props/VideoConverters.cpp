/*
 * Translates between JavaScript values and the video player's types, in both directions. Incoming
 * records are filled member by member, so once the value is known to be an object the conversion
 * succeeds whatever its members hold. Outgoing conversions each build a new object, turning player
 * enumerations into names and copying strings through VideoText. The one piece of shared state is
 * the format name table, which StreamingFormatFromName searches.
 */
#include "props/VideoConverters.h"

#include <map>

#include "foundation/string/QxString.h"
#include "props/UriSourcePropType.h"

namespace qx::react {

namespace {

using Player = CQXAbstractVideoPlayer;

// The table is built on the first call, which the language makes safe across threads, and callers
// share it by reference.
const std::map<std::string, Player::StreamingFormat>& StreamingFormatNames() {
  static const std::map<std::string, Player::StreamingFormat> kNames = {
      {"HLS", Player::StreamingFormat::HLS},
      {"SMOOTH", Player::StreamingFormat::Smooth},
      {"DASH", Player::StreamingFormat::DASH},
      {"MP4", Player::StreamingFormat::MP4},
  };
  return kNames;
}

// The text up to its first NUL byte.
qx::dyn::Value VideoText(const CQXString& text) { return qx::dyn::Value(std::string(text.GetCString())); }

// A keyed 64-bit read: integers, integral doubles, booleans and numeric text.
void ReadVideoInt64(int64_t& out, const qx::dyn::Value& record, const char* key, int64_t fallback) {
  // Starting from the current value lets a failed conversion write the same number back: with 5000
  // held, "abc" keeps 5000, while a missing member gives the fallback. The long long copy is
  // needed because the converter is specialised for that type, and int64_t is a different type on
  // some platforms.
  long long value = out;
  InitFromValue(value, record, key, static_cast<long long>(fallback));
  out = static_cast<int64_t>(value);
}

// A missing bound is 0; one that is no unsigned 32-bit number is 0 too.
int64_t ReadVideoBound(const qx::dyn::Value& record, const char* key) {
  const qx::dyn::Value* member = record.find(key);
  if (member == nullptr) return 0;
  // Reading as unsigned rejects negative bounds, and widening afterwards keeps 4294967295
  // positive. Unlike a keyed read, a bound that does not convert replaces the old value with 0.
  const std::optional<unsigned> bound = TryInitFromValue<unsigned>(*member);
  return bound ? static_cast<int64_t>(*bound) : 0;
}

}  // namespace

namespace VideoProps {

bool InitFromValue(SrcType& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  // The qualification is required: the overloads in VideoProps hide the keyed template of the
  // enclosing namespace, and argument-dependent lookup would not find it for these argument types.
  qx::react::InitFromValue(out.uri, value, "uri", {});
  ReadVideoInt64(out.startTimeMs, value, "startTimeMs", 0);
  qx::react::InitFromValue(out.isNetwork, value, "isNetwork", false);
  qx::react::InitFromValue(out.isAsset, value, "isAsset", false);
  // Handled without the keyed form, which would keep an earlier format when the new one fails.
  // Here "mp4" clears the field, because the lookup is case-sensitive and only "MP4" is known.
  if (const qx::dyn::Value* type = value.find("type")) {
    const std::optional<std::string> name = detail::ToOptionalString(*type);
    out.type = name ? StreamingFormatFromName(*name) : std::nullopt;
  } else {
    out.type.reset();
  }
  qx::react::InitFromValue(out.mainVer, value, "mainVer", 0);
  qx::react::InitFromValue(out.patchVer, value, "patchVer", 0);
  // A new record can end up with either "none" (member missing) or an empty text (member present
  // but not convertible).
  qx::react::InitFromValue(out.drmScheme, value, "drmScheme", std::string("none"));
  const qx::dyn::Value* drmInfo = value.find("drmInfo");
  // Copied without any check of its type or content, so its reader has to validate it.
  out.drmInfo = drmInfo != nullptr ? *drmInfo : qx::dyn::Value();
  return true;
}

// The fallbacks equal the record's own defaults, so in a new record a missing member and an
// unconvertible one look alike. In a reused record they differ: the first resets the field, the
// second keeps it.
bool InitFromValue(BackgroundPlaybackInfo& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  qx::react::InitFromValue(out.title, value, "title", {});
  qx::react::InitFromValue(out.text, value, "text", {});
  qx::react::InitFromValue(out.imageUri, value, "imageUri", CQXUrl());
  qx::react::InitFromValue(out.rewindIncrementMs, value, "rewindIncrementMs", 0);
  qx::react::InitFromValue(out.fastForwardIncrementMs, value, "fastForwardIncrementMs", 0);
  qx::react::InitFromValue(out.notificationColor, value, "notificationColor", CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  return true;
}

}  // namespace VideoProps

bool WidevineDrmInfo::InitFromValue(const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  // Qualified because the member function of the same name hides the free ones inside this class.
  qx::react::InitFromValue(licenseAcquisitionUrl, value, "licenseAcquisitionUrl", CQXUrl());
  qx::react::InitFromValue(headers, value, "headers", {});
  return true;
}

// Both bounds are overwritten on every successful call and are not compared with each other:
// {"min": 5000} gives min 5000 and max 0.
bool InitFromValue(CQXAbstractVideoPlayer::BufferLength& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  out.min = ReadVideoBound(value, "min");
  out.max = ReadVideoBound(value, "max");
  return true;
}

std::optional<CQXAbstractVideoPlayer::StreamingFormat> StreamingFormatFromName(const std::string& name) {
  const auto& names = StreamingFormatNames();
  const auto found = names.find(name);
  // Searching with find leaves the shared table unchanged for an unknown name.
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// A state added to the player reaches JavaScript as "unloaded" until it gets its own case here.
VideoProps::MediaState MediaStateToEnum(CQXAbstractVideoPlayer::MediaState state) {
  switch (state) {
    case Player::MediaState::Preparing:
      return VideoProps::MediaState::FromString("preparing");
    case Player::MediaState::Ready:
      return VideoProps::MediaState::FromString("ready");
    default:
      return VideoProps::MediaState::FromString("unloaded");
  }
}

// Everything except Paused and Buffering is reported as "playing", so a new player state needs a
// case if that name would mislead.
VideoProps::PlaybackState PlaybackStateToEnum(CQXAbstractVideoPlayer::PlaybackState state) {
  switch (state) {
    case Player::PlaybackState::Paused:
      return VideoProps::PlaybackState::FromString("paused");
    case Player::PlaybackState::Buffering:
      return VideoProps::PlaybackState::FromString("buffering");
    default:
      return VideoProps::PlaybackState::FromString("playing");
  }
}

// The two specific codes keep their names; the rest share "playbackError", and the native code and
// message in VideoErrorToDynamic carry the detail.
VideoProps::ErrorCode ErrorCodeToEnum(CQXAbstractVideoPlayer::ErrorCode code) {
  switch (code) {
    case Player::ErrorCode::UnsupportedFormat:
      return VideoProps::ErrorCode::FromString("unsupportedFormat");
    case Player::ErrorCode::StateTransitionError:
      return VideoProps::ErrorCode::FromString("stateTransitionError");
    default:
      return VideoProps::ErrorCode::FromString("playbackError");
  }
}

qx::dyn::Value VideoStateToDynamic(const CQXAbstractVideoPlayer::PlayerState& state) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("playbackState", PlaybackStateToEnum(state.playbackState).ToValue());
  result.insert("mediaState", MediaStateToEnum(state.mediaState).ToValue());
  return result;
}

qx::dyn::Value VideoErrorToDynamic(const CQXAbstractVideoPlayer::Error& error) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("errorCode", ErrorCodeToEnum(error.errorCode).ToValue());
  // The native code goes out as text, not as a number, so scripts must compare it as a string.
  result.insert("nativePlayerErrorCode", VideoText(error.nativePlayerErrorCode));
  result.insert("message", VideoText(error.message));
  return result;
}

qx::dyn::Value CaptionsTrackInfoToDynamic(const CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo& track) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  // The cast fixes the inserted type as a 64-bit integer, whatever integer type the track uses for
  // its id.
  result.insert("id", static_cast<int64_t>(track.id));
  result.insert("name", VideoText(track.name));
  result.insert("language", VideoText(track.language));
  return result;
}

// Has the caption track's members plus "valid"; a track that is not valid is still converted, and
// the flag leaves the choice to the script.
qx::dyn::Value TrackInfoToDynamic(const CQXAbstractVideoPlayer::AudioTrackInfo& track) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("id", static_cast<int64_t>(track.id));
  result.insert("name", VideoText(track.name));
  result.insert("language", VideoText(track.language));
  result.insert("valid", track.valid);
  return result;
}

qx::dyn::Value TimedMetadataToDynamic(const CQXAbstractVideoPlayer::TimedMetadata& metadata) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("identifier", VideoText(metadata.identifier));
  result.insert("value", VideoText(metadata.value));
  // Both times are passed on in the player's own units, without scaling.
  result.insert("timestamp", metadata.timestamp);
  result.insert("duration", metadata.duration);
  return result;
}

qx::dyn::Value VideoStatisticsToDynamic(const CQXAbstractVideoPlayer::Statistics& statistics) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("isLive", statistics.isLive);
  // Pairing each key with its field keeps the names in one place; a new float statistic needs just
  // one more row.
  const std::pair<const char*, float> rates[] = {
      {"totalBitrateKbps", statistics.totalBitrateKbps},
      {"videoBitrateKbps", statistics.videoBitrateKbps},
      {"audioBitrateKbps", statistics.audioBitrateKbps},
      {"defaultTotalBitrateKbps", statistics.defaultTotalBitrateKbps},
      {"defaultVideoBitrateKbps", statistics.defaultVideoBitrateKbps},
      {"defaultAudioBitrateKbps", statistics.defaultAudioBitrateKbps},
      {"bufferLengthMs", statistics.bufferLengthMs},
      {"minimumBufferLengthMs", statistics.minimumBufferLengthMs},
      {"framesPerSecond", statistics.framesPerSecond},
  };
  // Widening keeps the float's rounding visible: 0.1f arrives as about 0.100000001, so scripts
  // should not test for exact decimals.
  for (const auto& [key, rate] : rates) result.insert(key, static_cast<double>(rate));
  return result;
}

// Uses the member names that the incoming conversion reads, so bounds within 0..4294967295 survive
// a round trip; one outside that range goes out unchanged but reads back as 0.
qx::dyn::Value BufferLengthToDynamic(const CQXAbstractVideoPlayer::BufferLength& bounds) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("min", bounds.min);
  result.insert("max", bounds.max);
  return result;
}

// Start and end are copied as they are, neither ordered nor clamped.
qx::dyn::Value SeekableRangesToDynamic(const CQXAbstractVideoPlayer::SeekableRange& range) {
  qx::dyn::Value result = qx::dyn::Value::makeObject();
  result.insert("startTimeMs", range.startTimeMs);
  result.insert("endTimeMs", range.endTimeMs);
  return result;
}

}  // namespace qx::react
