// The video component's records: player data out as JavaScript objects, and the source, the
// background notification, the buffer bounds and the Widevine licence information in.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dynamic/QxDynJson.h"
#include "player/QxAbstractVideoPlayer.h"
#include "props/VideoConverters.h"

namespace {

using qx::dyn::parseJson;
using qx::dyn::toJson;
using Player = CQXAbstractVideoPlayer;

// The records are compared as JSON text, so a member that moves or changes its name fails just as
// a wrong value does.
TEST(VideoConvertersTest, PlayerDataGoesOutWithItsKeysInOrder) {
  struct Case {
    qx::dyn::Value value;
    const char* json;
  };
  Player::AudioTrackInfo audio;
  // The largest unsigned 32-bit id must come out as 4294967295; passing through a signed 32-bit
  // integer would make it -1.
  audio.id = 0xFFFFFFFFu;
  // The length of 8 includes the NUL, so the stored name is longer than the text that comes out,
  // which ends at Eng.
  audio.name = CQXString("Eng\0lish", 8);
  audio.language = CQXString("en");
  audio.valid = true;
  Player::ClosedCaptionsTrackInfo captions;
  captions.id = 3;
  captions.name = CQXString("CC1");
  captions.language = CQXString("fr");
  Player::TimedMetadata metadata{CQXString("TXXX"), CQXString("ad"), -5, 9000000000LL};
  // Only three fields are set; the others must come out as the -1 that a new record holds. 1500.5
  // is exact in a float but 29.97 is not, which is why the expected text has the longer number.
  Player::Statistics statistics;
  statistics.isLive = true;
  statistics.videoBitrateKbps = 1500.5f;
  statistics.framesPerSecond = 29.97f;
  Player::Error error{Player::ErrorCode::UnsupportedFormat, CQXString("Unsupported format"), CQXString("0x80")};

  const std::vector<Case> cases = {
      {qx::react::TrackInfoToDynamic(audio), R"({"id":4294967295,"name":"Eng","language":"en","valid":true})"},
      {qx::react::CaptionsTrackInfoToDynamic(captions), R"({"id":3,"name":"CC1","language":"fr"})"},
      {qx::react::TimedMetadataToDynamic(metadata),
       R"({"identifier":"TXXX","value":"ad","timestamp":-5,"duration":9000000000})"},
      {qx::react::VideoErrorToDynamic(error),
       R"({"errorCode":"unsupportedFormat","nativePlayerErrorCode":"0x80","message":"Unsupported format"})"},
      {qx::react::BufferLengthToDynamic({250, 30000}), R"({"min":250,"max":30000})"},
      {qx::react::SeekableRangesToDynamic({1000, 61000}), R"({"startTimeMs":1000,"endTimeMs":61000})"},
      // Floats widen exactly; unknown values stay -1.
      {qx::react::VideoStatisticsToDynamic(statistics),
       R"({"isLive":true,"totalBitrateKbps":-1,"videoBitrateKbps":1500.5,"audioBitrateKbps":-1,)" R"("defaultTotalBitrateKbps":-1,"defaultVideoBitrateKbps":-1,"defaultAudioBitrateKbps":-1,)" R"("bufferLengthMs":-1,"minimumBufferLengthMs":-1,"framesPerSecond":29.969999313354492})"},
  };
  for (const Case& c : cases) EXPECT_EQ(toJson(c.value), c.json);
}

TEST(VideoConvertersTest, StatesAndErrorCodesOutsideTheKnownValuesTakeTheFirstName) {
  struct Case {
    uint32_t media;
    uint32_t playback;
    const char* json;
  };
  // The state holds media first, the JSON playback first. In the last row neither 7 nor 3 is a
  // known value, so both fall back to the names of value 0, unloaded and playing.
  const std::vector<Case> cases = {
      {2, 2, R"({"playbackState":"buffering","mediaState":"ready"})"},
      {1, 1, R"({"playbackState":"paused","mediaState":"preparing"})"},
      {0, 0, R"({"playbackState":"playing","mediaState":"unloaded"})"},
      {7, 3, R"({"playbackState":"playing","mediaState":"unloaded"})"},
  };
  for (const Case& c : cases) {
    const Player::PlayerState state{static_cast<Player::MediaState>(c.media),
                                    static_cast<Player::PlaybackState>(c.playback)};
    EXPECT_EQ(toJson(qx::react::VideoStateToDynamic(state)), c.json);
  }
  const std::vector<std::pair<uint32_t, const char*>> codes = {
      {0, "playbackError"}, {1, "unsupportedFormat"}, {2, "stateTransitionError"}, {9, "playbackError"}};
  for (const auto& [code, name] : codes) {
    EXPECT_EQ(qx::react::ErrorCodeToEnum(static_cast<Player::ErrorCode>(code)).ToString(), CQXString(name)) << code;
  }
}

// A source record in one line, for comparing whole records.
std::string DescribeSource(const qx::react::VideoProps::SrcType& src) {
  // Flags print as 0 or 1 and the format as its number, with a dash when the record holds none, so
  // that no format and format 0 (HLS) stay distinct.
  return "uri=" + src.uri + " start=" + std::to_string(src.startTimeMs) + " net=" + std::to_string(src.isNetwork) +
         " asset=" + std::to_string(src.isAsset) +
         " type=" + (src.type ? std::to_string(static_cast<uint32_t>(*src.type)) : std::string("-")) +
         " ver=" + std::to_string(src.mainVer) + "." + std::to_string(src.patchVer) + " drm=" + src.drmScheme +
         " info=" + toJson(src.drmInfo);
}

TEST(VideoConvertersTest, SourceMembersTakeTheirDefaultsOrKeepTheFieldWhenTheyDoNotConvert) {
  struct Case {
    const char* json;
    const char* record;
  };
  // Format names match in exact case: HLS is 0, SMOOTH 1 and MP4 3, while hls and an array leave
  // no format. Some conversions do succeed across types, as the number 42 becomes the text 42 and
  // the text 5000 a number. 3000000000 is above the signed 32-bit maximum of 2147483647, so
  // mainVer keeps 0, and "maybe" is no flag, so isNetwork keeps the true of a new record.
  const std::vector<Case> cases = {
      // Missing flags read false, although a new record holds isNetwork true.
      {R"({"uri": "https://cdn/v.m3u8", "type": "HLS"})",
       "uri=https://cdn/v.m3u8 start=0 net=0 asset=0 type=0 ver=0.0 drm=none info=null"},
      {R"({"uri": "a", "type": "hls"})", "uri=a start=0 net=0 asset=0 type=- ver=0.0 drm=none info=null"},
      {R"({"uri": "a", "type": ["DASH"]})", "uri=a start=0 net=0 asset=0 type=- ver=0.0 drm=none info=null"},
      {R"({"uri": "a", "type": "SMOOTH", "isAsset": true, "mainVer": 2, "patchVer": 7})",
       "uri=a start=0 net=0 asset=1 type=1 ver=2.7 drm=none info=null"},
      // Members of the wrong type keep what the record held.
      {R"({"uri": "a", "isNetwork": "maybe", "mainVer": 3000000000, "startTimeMs": "soon"})",
       "uri=a start=0 net=1 asset=0 type=- ver=0.0 drm=none info=null"},
      {R"({"uri": 42, "startTimeMs": "5000", "type": "MP4"})",
       "uri=42 start=5000 net=0 asset=0 type=3 ver=0.0 drm=none info=null"},
      {R"({"uri": "a", "drmScheme": "widevine_modular", "drmInfo": {"licenseAcquisitionUrl": "https://lic"}})",
       R"(uri=a start=0 net=0 asset=0 type=- ver=0.0 drm=widevine_modular info={"licenseAcquisitionUrl":"https://lic"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<qx::react::VideoProps::SrcType> src =
        qx::react::TryInitFromValue<qx::react::VideoProps::SrcType>(parseJson(c.json));
    ASSERT_TRUE(src.has_value());
    EXPECT_EQ(DescribeSource(*src), c.record);
  }
  // A member that does not convert still leaves a usable record, but a value that is not an object
  // gives no record at all.
  EXPECT_FALSE(qx::react::TryInitFromValue<qx::react::VideoProps::SrcType>(parseJson(R"("https://cdn/v.mp4")")));

  // A known format is cleared by a present name that is not one.
  qx::react::VideoProps::SrcType src;
  // Set by hand so that the read starts from a record that already holds a format; a new record
  // has none and could not show the clearing.
  src.type = Player::StreamingFormat::DASH;
  ASSERT_TRUE(qx::react::VideoProps::InitFromValue(src, parseJson(R"({"uri": "b", "type": null})")));
  EXPECT_FALSE(src.type.has_value());
}

TEST(VideoConvertersTest, BufferBoundsNotificationAndWidevineInformation) {
  const auto bounds = [](const char* json) {
    return qx::react::TryInitFromValue<Player::BufferLength>(parseJson(json));
  };
  // A negative bound is raised to 0 instead of wrapping to a huge unsigned number: min -5 gives 0,
  // while max 2000 passes unchanged.
  ASSERT_TRUE(bounds(R"({"min": -5, "max": 2000})"));
  EXPECT_EQ(toJson(qx::react::BufferLengthToDynamic(*bounds(R"({"min": -5, "max": 2000})"))),
            R"({"min":0,"max":2000})");
  EXPECT_EQ(toJson(qx::react::BufferLengthToDynamic(*bounds(R"({"max": 4294967295})"))),
            R"({"min":0,"max":4294967295})");
  EXPECT_EQ(toJson(qx::react::BufferLengthToDynamic(*bounds("{}"))), R"({"min":0,"max":0})");
  EXPECT_FALSE(bounds("[1, 2]"));

  const auto info = qx::react::TryInitFromValue<qx::react::VideoProps::BackgroundPlaybackInfo>(
      parseJson(R"({"title": "Show", "imageUri": "https://img/p.png", "rewindIncrementMs": 10000,
                    "fastForwardIncrementMs": 15.5, "notificationColor": "#ff0000"})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Show");
  EXPECT_EQ(info->imageUri.ToString().GetStdString(), "https://img/p.png");
  EXPECT_EQ(info->rewindIncrementMs, 10000);
  EXPECT_EQ(info->fastForwardIncrementMs, 0);  // not an integer: kept
  // The six-digit colour names no alpha, and the record gets full opacity.
  EXPECT_EQ(info->notificationColor, CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  const auto plain =
      qx::react::TryInitFromValue<qx::react::VideoProps::BackgroundPlaybackInfo>(parseJson(R"({"text": "x"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->notificationColor, CQXColor(0.0f, 0.0f, 0.0f, 0.0f));

  // One record is read into several times, so what an earlier read left behind would show in the
  // later checks.
  qx::react::WidevineDrmInfo widevine;
  // The number 5 is not turned into an address here, unlike the number given as a source uri; the
  // address stays empty and the read still succeeds. The second header has no value and is kept
  // with empty text.
  EXPECT_TRUE(widevine.InitFromValue(parseJson(R"({"licenseAcquisitionUrl": 5,
      "headers": [{"key": "X-Token", "value": "t1"}, {"key": "X-Id"}]})")));
  EXPECT_TRUE(widevine.licenseAcquisitionUrl.ToString().IsEmpty());
  EXPECT_EQ(widevine.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Token", "t1"}, {"X-Id", ""}}));
  EXPECT_FALSE(widevine.InitFromValue(parseJson(R"("https://lic")")));
  EXPECT_TRUE(widevine.InitFromValue(parseJson(R"({"licenseAcquisitionUrl": "https://lic/wv"})")));
  EXPECT_EQ(widevine.licenseAcquisitionUrl.ToString().GetStdString(), "https://lic/wv");
  // After a read without headers, neither of the first read's two remains.
  EXPECT_TRUE(widevine.headers.empty());
}

}  // namespace
