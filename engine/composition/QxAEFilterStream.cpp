#include "composition/QxAEFilterStream.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "composition/AEFilter.pb.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxHash.h"

namespace CQXAEFilterUtilities {

namespace {

constexpr const char* kAEFilterStreamTag = "QxAEFilterUtilities";

constexpr int32_t kMaxMajorVersion = QxMaxAELayoutMajorVersion;
constexpr int32_t kMaxMinorVersion = QxMaxAELayoutMinorVersion;
// Streams above version 2.11 carry a checksum.
constexpr int32_t kUncheckedMajorVersion = 2;
constexpr int32_t kUncheckedMinorVersion = 11;
constexpr std::streamoff kWordLength = 4;
constexpr std::streamoff kChecksumLength = 32;

// The limits the format's readers have always had. Protobuf 3.21 defaults to 2 GiB and 100 levels,
// so both are set on every parse; the checksum path reads the body into memory and is bounded too.
constexpr std::streamoff kMessageByteLimit = std::streamoff{64} << 20;
constexpr int kMessageNestingLimit = 64;

bool IsTimeline(const CQXString& magic) { return magic == GetTimelineMagic(); }

// A little-endian signed word, whatever the host's byte order.
int32_t WordFromBytes(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

bool ReadWord(std::istream& stream, char* bytes) {
  stream.read(bytes, kWordLength);
  return static_cast<bool>(stream);
}

// A timeline header that cannot be read is taken as a versionless timeline whose message starts
// after the magic. The stream keeps its state: after a read that ran off the end the seek does
// nothing and the message reads as empty.
bool TimelineFallback(std::istream& stream) {
  stream.seekg(kWordLength);
  return true;
}

// Length of the stream from position to its end; 0 when the stream cannot tell.
std::streamoff RemainingLength(std::istream& stream, std::streamoff position) {
  if (position < 0) return 0;
  stream.seekg(0, std::ios_base::end);
  const std::streamoff end = stream.tellg();
  stream.seekg(position);
  return end > position ? end - position : 0;
}

const char* ParseFailureText(bool timeline) {
  return timeline ? "Failed to parse timeline stream" : "Failed to parse layout stream";
}

template <typename Message>
bool ParseStream(Message& message, std::istream& stream, const CQXString& magic) {
  if (stream.fail()) return false;
  if (!ReadStreamHeader(stream, magic)) return false;
  const bool timeline = IsTimeline(magic);
  // Protobuf 3.21 treats the end of its byte limit like the end of the input, so a message cut off
  // there at a field boundary would parse; a body over the limit is refused before parsing.
  if (RemainingLength(stream, stream.tellg()) > kMessageByteLimit) {
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "%s", ParseFailureText(timeline));
    return false;
  }
  google::protobuf::io::IstreamInputStream input(&stream);
  google::protobuf::io::CodedInputStream coded(&input);
  coded.SetTotalBytesLimit(static_cast<int>(kMessageByteLimit));
  coded.SetRecursionLimit(kMessageNestingLimit);
  // A message that stops at a zero tag has not reached the end of the stream.
  if (!message.ParseFromCodedStream(&coded) || !coded.ConsumedEntireMessage()) {
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "%s", ParseFailureText(timeline));
    return false;
  }
  return true;
}

}  // namespace

bool ReadStreamHeader(std::istream& stream, const CQXString& magic) {
  const bool timeline = IsTimeline(magic);
  stream.seekg(0, std::ios_base::end);
  const std::streamoff total = stream.tellg();
  stream.seekg(0, std::ios_base::beg);

  char lead[kWordLength];
  if (!ReadWord(stream, lead)) {
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "Failed to read magic number bytes.");
    return false;
  }
  const bool currentForm =
      magic.GetByteLength() == kWordLength && std::memcmp(lead, magic.GetCString(), kWordLength) == 0;

  int32_t major = 0;
  if (currentForm) {
    char word[kWordLength];
    if (!ReadWord(stream, word)) {
      if (timeline) return TimelineFallback(stream);
      QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "Failed to read MAJOR version bytes.");
      return false;
    }
    major = WordFromBytes(word);
  } else {
    major = WordFromBytes(lead);
  }
  if (major > kMaxMajorVersion) {
    if (timeline) {
      char ignored[kWordLength];
      ReadWord(stream, ignored);
      return TimelineFallback(stream);
    }
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "File import filter MAJOR version [%d] must be <= %d.", major,
           kMaxMajorVersion);
    return false;
  }

  char minorBytes[kWordLength];
  if (!ReadWord(stream, minorBytes)) {
    if (timeline) return TimelineFallback(stream);
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "Failed to read MINOR version bytes.");
    return false;
  }
  const int32_t minor = WordFromBytes(minorBytes);
  if (minor > kMaxMinorVersion) {
    if (timeline) return TimelineFallback(stream);
    QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "File import filter MINOR version [%d] must be <= %d.", minor,
           kMaxMinorVersion);
    return false;
  }

  if (major > kUncheckedMajorVersion || (major == kUncheckedMajorVersion && minor > kUncheckedMinorVersion)) {
    const std::streamoff checksumAt = stream.tellg();
    char stored[kChecksumLength] = {};
    stream.read(stored, kChecksumLength);
    const std::streamoff bodyLength = total - checksumAt - kChecksumLength;
    // The body is read into memory to be hashed; one that cannot hold a parseable message (the old
    // form's length word comes first) is refused before it is read.
    const std::streamoff bodyLimit = kMessageByteLimit + (currentForm ? 0 : kWordLength);
    if (bodyLength > bodyLimit) {
      QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "%s", ParseFailureText(timeline));
      return false;
    }
    std::string body;
    if (bodyLength > 0) {
      body.resize(static_cast<size_t>(bodyLength));
      stream.read(body.data(), bodyLength);
    }
    const CQXString computed =
        ComputeStreamChecksum(CQXString(lead, kWordLength), major, minor, CQXString(std::move(body)));
    stream.seekg(checksumAt + kChecksumLength);
    if (computed.GetByteLength() != kChecksumLength ||
        std::memcmp(computed.GetCString(), stored, kChecksumLength) != 0) {
      QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "Checksum validation failed.");
      return false;
    }
  }

  if (!currentForm) {
    char length[kWordLength];
    if (!ReadWord(stream, length)) {
      QX_LOG(kAEFilterStreamTag, CQXLogSeverity::Error, "Failed to read the length of the stream.");
      return false;
    }
  }
  return true;
}

CQXString ComputeStreamChecksum(const CQXString& lead, int32_t major, int32_t minor, const CQXString& body) {
  char versions[3 * 12];
  const int versionsLength = std::snprintf(versions, sizeof(versions), "%d%d%d", major, major, minor);
  std::string text;
  text.reserve(lead.GetByteLength() + static_cast<size_t>(versionsLength) + body.GetByteLength());
  text.append(lead.GetStdString());
  text.append(versions, static_cast<size_t>(versionsLength));
  text.append(body.GetStdString());
  return CQXHash::MD5(CQXString(std::move(text)));
}

bool ParseLayoutStream(aefilter::AELayout& layout, std::istream& stream) {
  return ParseStream(layout, stream, GetLayoutMagic());
}

bool ParseTimelineStream(aefilter::AETimeline& timeline, std::istream& stream) {
  return ParseStream(timeline, stream, GetTimelineMagic());
}

}  // namespace CQXAEFilterUtilities
