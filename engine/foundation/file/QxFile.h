#pragma once
// Portable file utilities over the platform's file primitives: whole-file reads, copy and
// comparison, reading an open file into a NUL-terminated buffer, a read-only stream buffer over
// a stdio stream, and the input stream that asset files are read through.
//
// Threads: the functions keep no state and may be called from any thread; a stream or stream
// buffer is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

#include "foundation/string/QxString.h"

class CQXFile {
 public:
  // The file's bytes. A failure answers an empty result, sets *error and, when logErrors is set,
  // logs one ERROR line (tag "CQXFile"); success clears *error.
  static CQXString ReadAll(const CQXString& path, bool* error = nullptr, bool logErrors = true);
  static std::vector<uint8_t> ReadAllBytes(const CQXString& path, bool* error = nullptr, bool logErrors = true);
  // Copies source over destination. Any failed read, write or close answers false and removes
  // the partial destination. A destination that is the source file itself, by any path, is
  // refused (false, one ERROR line) and left whole.
  static bool Copy(const CQXString& source, const CQXString& destination);
  // Same size and same bytes.
  static bool Compare(const CQXString& first, const CQXString& second);
  // The rest of an open file from its start, in a malloc'd buffer the caller frees: the data,
  // then extra uninitialised bytes, then a 0 byte. count gets the bytes read. Null on failure.
  static char* ReadWholeFile(FILE* file, size_t& count, size_t extra);
};

// A read-only stream buffer over a stdio stream it does not own.
class CQXReadOnlyFILEBuffer : public std::streambuf {
 public:
  // A buffer size of 0 reads nothing.
  CQXReadOnlyFILEBuffer(FILE* file, size_t bufferSize);
  ~CQXReadOnlyFILEBuffer() override;
  CQXReadOnlyFILEBuffer(const CQXReadOnlyFILEBuffer&) = delete;
  CQXReadOnlyFILEBuffer& operator=(const CQXReadOnlyFILEBuffer&) = delete;

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  FILE* m_file;
  std::unique_ptr<char[]> m_buffer;
  size_t m_size;
};

// An input stream over an asset file opened for binary reading; a file that cannot be opened
// gives a stream in the failed state. The platform port opens the file.
class CQXAssetIStream : public std::istream {
 public:
  explicit CQXAssetIStream(const CQXString& path);
  ~CQXAssetIStream() override;
  CQXAssetIStream(const CQXAssetIStream&) = delete;
  CQXAssetIStream& operator=(const CQXAssetIStream&) = delete;

 private:
  std::unique_ptr<std::streambuf> m_buffer;
};

bool IsLittleEndian();
bool IsBigEndian();
