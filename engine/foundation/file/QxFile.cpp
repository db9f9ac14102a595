/*
 * Reads whole files into memory, copies and compares files chunk by chunk, and feeds a standard
 * input stream from a stdio stream. The two public whole-file readers share one template, which
 * measures the file by seeking to its end, sizes the container, rewinds and reads. Streams that
 * are only read are closed by a scoped handle, while the output of a copy is closed by hand
 * because that close can still fail. The stream buffer keeps its get area in step with the
 * position of the stdio stream, which runs ahead of the reader by the bytes not yet consumed.
 */
#include "foundation/file/QxFile.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"

namespace {

constexpr const char* kFileTag = "CQXFile";
// Copy and Compare hold chunks of this size on the heap, so their memory use does not grow with
// the file.
constexpr size_t kChunkSize = 1048576;

void SetFlag(bool* flag, bool value) {
  if (flag != nullptr) *flag = value;
}

// Closes the file on every path out of a read.
struct FileCloser {
  // The result of the close is dropped, which loses no data for a stream that was only read.
  void operator()(FILE* file) const { QxCloseFile(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The whole file into a container of bytes; the shared steps of ReadAll and ReadAllBytes.
template <typename Container>
Container ReadInto(const CQXString& path, bool* error, bool logErrors, const char* resizeMessage) {
  // Taken here because __func__ inside the lambda would name the lambda's own operator().
  const char* const function = __func__;
  // Sets the flag even when logging is off, and answers an empty container, so no partly read data
  // reaches the caller.
  auto fail = [&](auto... arguments) {
    SetFlag(error, true);
    if (logErrors) QX_LOG_FROM(function, kFileTag, CQXLogSeverity::Error, arguments...);
    return Container();
  };
  // A directory opens for reading on Linux and reports an enormous size.
  FileHandle file(CQXDirPriv::Exists(path) ? nullptr : QxOpenFile(path, "rb"));
  if (!file) return fail("Could not open file '%s' for reading.", path.GetCString());
  // A failed seek and a failed tell both end as -1.
  const int64_t size = QxSeekFile(file.get(), 0, QxSeekEnd) == 0 ? QxTellFile(file.get()) : -1;
  if (size < 0) return fail("Failed to read file size of file '%s'.", path.GetCString());
  Container contents;
  try {
    // Where size_t has 32 bits, a larger file skips the resize. That case and a resize that throws
    // both leave the container empty, and the size check below reports them.
    if (static_cast<uint64_t>(size) <= SIZE_MAX) contents.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
  }
  if (static_cast<uint64_t>(contents.size()) != static_cast<uint64_t>(size)) {
    return fail(resizeMessage, static_cast<size_t>(size), path.GetCString());
  }
  if (size != 0) {
    // Measuring left the position at the end, so without this rewind the read would get nothing.
    if (QxSeekFile(file.get(), 0, QxSeekStart) != 0 ||
        std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) {
      return fail("Failed to read all data from file '%s'.", path.GetCString());
    }
  }
  SetFlag(error, false);
  return contents;
}

}  // namespace

CQXString CQXFile::ReadAll(const CQXString& path, bool* error, bool logErrors) {
  return CQXString(ReadInto<std::string>(path, error, logErrors,
                                         "Failed to resize output string to %zu bytes when reading file %s."));
}

std::vector<uint8_t> CQXFile::ReadAllBytes(const CQXString& path, bool* error, bool logErrors) {
  return ReadInto<std::vector<uint8_t>>(path, error, logErrors,
                                        "Failed to resize output vector to %zu bytes when reading file %s.");
}

bool CQXFile::Copy(const CQXString& source, const CQXString& destination) {
  // Opened before the destination, so a source that cannot be opened leaves the destination
  // untouched.
  FileHandle in(QxOpenFile(source, "rb"));
  if (!in) return false;
  // Opening the destination for writing empties it: a copy onto the source itself would destroy
  // the source before a byte of it is read.
  if (QxIsSameFile(source, destination)) {
    QX_LOG(kFileTag, CQXLogSeverity::Error, "Cannot copy '%s' onto itself as '%s'.", source.GetCString(),
           destination.GetCString());
    return false;
  }
  // Held as a plain pointer because the result of its close decides the outcome. No path may
  // return between here and that close.
  FILE* out = QxOpenFile(destination, "wb");
  if (out == nullptr) return false;
  // A failed allocation gives null instead of throwing, so it takes the same route through close
  // and removal as a failed write.
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
  bool ok = chunk != nullptr;
  while (ok) {
    const size_t got = std::fread(chunk.get(), 1, kChunkSize, in.get());
    if (got == 0) {
      // A read of 0 bytes means the end or an error, and only ferror tells them apart. A file of
      // 2.5 MiB gives two full chunks, one of 524288 bytes and then 0.
      ok = std::ferror(in.get()) == 0;
      break;
    }
    ok = std::fwrite(chunk.get(), 1, got, out) == got;
  }
  // The close writes what is still buffered, so its result counts too.
  ok = QxCloseFile(out) && ok;
  if (!ok) {
    // What the destination held before is already gone, since opening it for writing emptied it.
    QxRemoveFile(destination);
    QX_LOG(kFileTag, CQXLogSeverity::Error, "Failed to copy '%s' to '%s'.", source.GetCString(),
           destination.GetCString());
  }
  return ok;
}

// False also covers a file that cannot be opened, measured or read, and nothing is logged here.
bool CQXFile::Compare(const CQXString& first, const CQXString& second) {
  FileHandle a(QxOpenFile(first, "rb"));
  if (!a) return false;
  FileHandle b(QxOpenFile(second, "rb"));
  if (!b) return false;
  if (QxSeekFile(a.get(), 0, QxSeekEnd) != 0 || QxSeekFile(b.get(), 0, QxSeekEnd) != 0) return false;
  const int64_t size = QxTellFile(a.get());
  // Different lengths are settled without reading any content. A failed tell on the second file
  // gives -1, which cannot equal a size that passed the first test.
  if (size < 0 || size != QxTellFile(b.get())) return false;
  if (QxSeekFile(a.get(), 0, QxSeekStart) != 0 || QxSeekFile(b.get(), 0, QxSeekStart) != 0) return false;
  std::unique_ptr<char[]> chunkA(new (std::nothrow) char[kChunkSize]);
  std::unique_ptr<char[]> chunkB(new (std::nothrow) char[kChunkSize]);
  if (chunkA == nullptr || chunkB == nullptr) return false;
  for (;;) {
    const size_t gotA = std::fread(chunkA.get(), 1, kChunkSize, a.get());
    const size_t gotB = std::fread(chunkB.get(), 1, kChunkSize, b.get());
    // At the end of both files the counts are 0 and memcmp over 0 bytes answers equal, so the loop
    // goes on to the error check below.
    if (gotA != gotB || std::memcmp(chunkA.get(), chunkB.get(), gotA) != 0) return false;
    if (gotA == 0) return std::ferror(a.get()) == 0 && std::ferror(b.get()) == 0;
  }
}

char* CQXFile::ReadWholeFile(FILE* file, size_t& count, size_t extra) {
  count = 0;
  if (file == nullptr) return nullptr;
  const int64_t size = QxSeekFile(file, 0, QxSeekEnd) == 0 ? QxTellFile(file) : -1;
  // Tested by subtraction, because size + extra + 1 computed first could wrap around and pass.
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX - extra - 1) return nullptr;
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + extra + 1));
  if (buffer == nullptr) return nullptr;
  QxSeekFile(file, 0, QxSeekStart);
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
  // Placed by the bytes read, not by the size measured. For a 10-byte file with extra 4, 15 bytes
  // are allocated and the 0 lands at index 14; if only 6 bytes arrive, it lands at index 10.
  buffer[got + extra] = '\0';
  count = got;
  return buffer;
}

// ---- CQXReadOnlyFILEBuffer ----

CQXReadOnlyFILEBuffer::CQXReadOnlyFILEBuffer(FILE* file, size_t bufferSize)
    : m_file(file), m_buffer(bufferSize != 0 ? new char[bufferSize]() : nullptr), m_size(bufferSize) {
  // An empty get area makes the first read call underflow, and makes the unread count in seekoff 0
  // until then.
  setg(nullptr, nullptr, nullptr);
}

CQXReadOnlyFILEBuffer::~CQXReadOnlyFILEBuffer() = default;

CQXReadOnlyFILEBuffer::int_type CQXReadOnlyFILEBuffer::underflow() {
  const size_t got = m_file != nullptr && m_size != 0 ? std::fread(m_buffer.get(), 1, m_size, m_file) : 0;
  // A read error looks the same as the end of the file here. Clearing the get area keeps the
  // unread count at 0 for a later seekoff.
  if (got == 0) {
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
  }
  setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + got);
  // The conversion goes through unsigned char, so a byte 0xFF comes out as 255 and is not mistaken
  // for eof.
  return traits_type::to_int_type(m_buffer[0]);
}

CQXReadOnlyFILEBuffer::pos_type CQXReadOnlyFILEBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                               std::ios_base::openmode) {
  if (m_file == nullptr) {
    setg(nullptr, nullptr, nullptr);
    return pos_type(off_type(-1));
  }
  // The stdio position is ahead of the reader by this many bytes. With a 4096-byte buffer and 100
  // characters consumed, the file stands at 4096 and 3996 are unread, so a tell answers 100 and a
  // move by 50 seeks by -3946, to 150.
  const off_type unread = egptr() - gptr();
  int result = 0;
  if (direction == std::ios_base::cur) {
    // A plain tell keeps the buffered bytes; a real move discards them.
    if (offset == 0) {
      const int64_t position = QxTellFile(m_file);
      return position < 0 ? pos_type(off_type(-1)) : pos_type(position - unread);
    }
    result = QxSeekFile(m_file, offset - unread, QxSeekCurrent);
  } else if (direction == std::ios_base::beg) {
    result = QxSeekFile(m_file, offset, QxSeekStart);
  } else {
    result = QxSeekFile(m_file, offset, QxSeekEnd);
  }
  // The buffered bytes belong to the old position. Dropping them makes the next read refill from
  // the new one.
  setg(nullptr, nullptr, nullptr);
  if (result != 0) return pos_type(off_type(-1));
  return pos_type(QxTellFile(m_file));
}

CQXReadOnlyFILEBuffer::pos_type CQXReadOnlyFILEBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

// ---- CQXAssetIStream ----

CQXAssetIStream::~CQXAssetIStream() = default;

// ---- Byte order ----

bool IsLittleEndian() { return std::endian::native == std::endian::little; }
// Whatever is not little-endian counts as big-endian.
bool IsBigEndian() { return !IsLittleEndian(); }
