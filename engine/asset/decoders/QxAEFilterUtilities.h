#pragma once
// What the asset decoders need of the composition stream format without knowing its schema: the
// magics that open composition layout and timeline streams, by which the decoders recognise
// their data, and an input stream over a block already in memory, through which a stream is read
// in place. The composition layer adds the schema-bound readers to this scope.
//
// Threads: the magics are made once, on first use, and never change; a stream is used by one
// thread at a time.

#include <cstddef>
#include <istream>
#include <streambuf>

#include "foundation/string/QxString.h"

namespace CQXAEFilterUtilities {

// 'Q' 'x' 0x01 'L': the first four bytes of a composition layout stream.
const CQXString& GetLayoutMagic();
// 'Q' 'x' 0x01 'T': the first four bytes of a timeline stream.
const CQXString& GetTimelineMagic();

// A stream buffer that reads a caller's block in place: nothing is copied or owned, and the block
// must outlive the buffer. Positions are offsets from the block's first byte, 0 to its length; a
// seek outside that range is refused (the standard failure position, the read position stays), so
// no read leaves the block.
class MemoryStream : public std::streambuf {
 public:
  MemoryStream(const char* data, size_t size);
  MemoryStream(const char* begin, const char* end);
  ~MemoryStream() override;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
};

// A seekable input stream over a caller's block, read in place (see MemoryStream).
class MemoryIStream : private MemoryStream, public std::istream {
 public:
  MemoryIStream(const char* data, size_t size);
  MemoryIStream(const char* begin, const char* end);
  ~MemoryIStream() override;

  // Both bases have these; a caller means the stream's.
  using std::istream::getloc;
  using std::istream::imbue;
  using std::istream::sync;
};

}  // namespace CQXAEFilterUtilities
