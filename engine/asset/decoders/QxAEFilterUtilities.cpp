#include "asset/decoders/QxAEFilterUtilities.h"

namespace CQXAEFilterUtilities {

// Made on first use, so that other static initialisers may ask for them.
const CQXString& GetLayoutMagic() {
  static const CQXString magic("Qx\x01L", 4);
  return magic;
}

const CQXString& GetTimelineMagic() {
  static const CQXString magic("Qx\x01T", 4);
  return magic;
}

MemoryStream::MemoryStream(const char* data, size_t size) : MemoryStream(data, data + size) {}

MemoryStream::MemoryStream(const char* begin, const char* end) {
  // The get area is never written through: without a put area and with the base's pbackfail, a
  // put-back of a different character fails instead of storing it.
  char* first = const_cast<char*>(begin);
  setg(first, first, const_cast<char*>(end));
}

MemoryStream::~MemoryStream() = default;

MemoryStream::pos_type MemoryStream::seekoff(off_type offset, std::ios_base::seekdir direction,
                                             std::ios_base::openmode) {
  const off_type current = gptr() - eback();
  const off_type length = egptr() - eback();
  off_type target = current;
  if (direction == std::ios_base::beg) {
    target = offset;
  } else if (direction == std::ios_base::cur) {
    target = current + offset;
  } else if (direction == std::ios_base::end) {
    target = length + offset;
  }
  if (target < 0 || target > length) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

MemoryStream::pos_type MemoryStream::seekpos(pos_type position, std::ios_base::openmode mode) {
  return seekoff(off_type(position), std::ios_base::beg, mode);
}

MemoryIStream::MemoryIStream(const char* data, size_t size)
    : MemoryStream(data, size), std::istream(static_cast<MemoryStream*>(this)) {}

MemoryIStream::MemoryIStream(const char* begin, const char* end)
    : MemoryStream(begin, end), std::istream(static_cast<MemoryStream*>(this)) {}

MemoryIStream::~MemoryIStream() = default;

}  // namespace CQXAEFilterUtilities
