#pragma once
// Reading composition (".layout") and timeline (".timeline") streams: a short header, then one
// protobuf message (aefilter::AELayout or aefilter::AETimeline, composition/AEFilter.pb.h) that
// runs to the end of the stream.
//
// Current form: the four magic bytes, MAJOR and MINOR (signed 32-bit little-endian words) and,
// above version 2.11, a 32-character lowercase hexadecimal MD5 checksum; the message follows at
// offset 12 or 44. Old form (the first four bytes are not the magic): MAJOR, MINOR, the checksum
// under the same rule, then a length word whose value is ignored; the message follows at offset 12
// or 44 too. The newest version read is 2.20, MAJOR and MINOR each checked on its own.
//
// A timeline reader is lenient where a composition reader is strict: a timeline header whose
// version words are missing or out of range is taken as versionless and the message is read from
// offset 4. Failures are logged with the tag "QxAEFilterUtilities" and answered with false.
//
// A message over 64 MiB, or nested more than 64 levels deep, does not parse.
//
// Threads: no shared mutable state; any thread may read its own stream.

#include <cstdint>
#include <istream>

#include "asset/decoders/QxAEFilterUtilities.h"
#include "foundation/string/QxString.h"

// The newest composition-file version the reader accepts.
constexpr int32_t QxMaxAELayoutMajorVersion = 2;
constexpr int32_t QxMaxAELayoutMinorVersion = 20;

namespace aefilter {
class AELayout;
class AETimeline;
}  // namespace aefilter

namespace CQXAEFilterUtilities {

// Reads and checks the header from the start of a seekable stream against the expected magic
// (GetLayoutMagic or GetTimelineMagic, which also selects the timeline rules); on success the
// stream stands at the message's first byte.
bool ReadStreamHeader(std::istream& stream, const CQXString& magic);

// The checksum a header carries: the lowercase hexadecimal MD5 of the lead bytes, the decimal
// texts of MAJOR, MAJOR again and MINOR, then the body.
CQXString ComputeStreamChecksum(const CQXString& lead, int32_t major, int32_t minor, const CQXString& body);

// The header, then the message. False, with nothing logged, for a stream already in a failed
// state. The message's content after a failure is unspecified.
bool ParseLayoutStream(aefilter::AELayout& layout, std::istream& stream);
bool ParseTimelineStream(aefilter::AETimeline& timeline, std::istream& stream);

}  // namespace CQXAEFilterUtilities
