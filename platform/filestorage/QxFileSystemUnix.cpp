// The set-top port's file and directory primitives, on POSIX.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/value/QxDateTime.h"

namespace {

constexpr const char* kDirTag = "CQXDir";

void SetFlag(bool* flag, bool value) {
  if (flag != nullptr) *flag = value;
}

// Follows symbolic links, so the functions built on it judge a link by its target.
bool Stat(const CQXString& path, struct stat& facts) { return stat(path.GetCString(), &facts) == 0; }

// Names tried before a folder full of names taken by someone else counts as a failure.
constexpr int kUniqueNameTries = 64;

// "<path>.tmp-" and ten random letters or digits, another for every call. A name someone took
// first is not opened (the file is created exclusively), only skipped.
std::string TemporaryNameBeside(const std::string& path) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> s_counter{0};
  // The random device yields 32 bits, so the process number goes into the upper half of the seed,
  // where it cannot cancel them out.
  thread_local std::mt19937_64 generator{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
  uint64_t bits = generator() ^ s_counter.fetch_add(1, std::memory_order_relaxed);
  std::string name = path + ".tmp-";
  // Writes the number in base 62, lowest digit first: 63 gives "bb" and then eight times "a". Ten
  // digits need less than 64 bits can hold.
  for (int index = 0; index < 10; ++index, bits /= 62) name += kLetters[bits % 62];
  return name;
}

// Returns 0 or the errno of the failed write. A write may take only part of the bytes, so the loop
// goes on from the count reached, and a signal only repeats the call.
int WriteWhole(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<size_t>(count);
  }
  return 0;
}

// What a file that is not a regular one is, for the log.
const char* KindOfFile(mode_t mode) {
  // Only facts from lstat can show a link; stat and fstat describe what it leads to.
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Fills in the status and returns null, so that a caller can refuse in one statement. The size in
// the status is left as it stands.
FILE* RefuseDataFile(CQXDataFileStatus& status, CQXDataFileStatus::Kind kind, int error, std::string reason) {
  status.kind = kind;
  status.error = error;
  status.reason = std::move(reason);
  return nullptr;
}

std::string TooLarge(const std::string& path, uint64_t size, uint64_t maxBytes) {
  return path + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
         " it may be; it is not read";
}

}  // namespace

// Opens first and then checks the open descriptor, so the type and size belong to the very file
// that will be read, even if the name is given to another one meanwhile. The caller closes the
// returned file; on null, status holds the reason.
FILE* QxOpenDataFile(const CQXString& path, uint64_t maxBytes, CQXDataFileStatus& status) {
  status = CQXDataFileStatus();
  const std::string& name = path.GetStdString();
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
  // below then refuses it. O_NOFOLLOW covers only the last part of the path, so links among its
  // folders are still followed.
  const int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return RefuseDataFile(status, CQXDataFileStatus::Absent, error, name + ": " + std::strerror(error));
    }
    // ELOOP for a link at the name, ENXIO for a socket or a device without its driver.
    struct stat facts{};
    // ELOOP can also come from the folders on the way. If lstat cannot show an irregular file at
    // the name, the case counts as Failed, not Refused.
    if ((error == ELOOP || error == ENXIO) && lstat(name.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
      return RefuseDataFile(status, CQXDataFileStatus::Refused, error,
                            name + " is " + KindOfFile(facts.st_mode) + ", not a regular file; it is not read");
    }
    return RefuseDataFile(status, CQXDataFileStatus::Failed, error, name + ": " + std::strerror(error));
  }
  struct stat facts{};
  if (fstat(descriptor, &facts) != 0) {
    const int error = errno;
    close(descriptor);
    return RefuseDataFile(status, CQXDataFileStatus::Failed, error, name + ": " + std::strerror(error));
  }
  if (!S_ISREG(facts.st_mode)) {
    close(descriptor);
    return RefuseDataFile(status, CQXDataFileStatus::Refused, 0,
                          name + " is " + KindOfFile(facts.st_mode) + ", not a regular file; it is not read");
  }
  // Stored before the limit is tested, so a refusal for size still reports it. A file of exactly
  // maxBytes passes.
  status.size = static_cast<uint64_t>(facts.st_size);
  if (status.size > maxBytes) {
    close(descriptor);
    return RefuseDataFile(status, CQXDataFileStatus::Refused, 0, TooLarge(name, status.size, maxBytes));
  }
  // On success the stream owns the descriptor and closes it; on failure it is still this
  // function's to close.
  FILE* file = fdopen(descriptor, "rb");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    return RefuseDataFile(status, CQXDataFileStatus::Failed, error, name + ": " + std::strerror(error));
  }
  return file;
}

bool QxReadDataFile(const CQXString& path, uint64_t maxBytes, std::string& bytes, CQXDataFileStatus& status) {
  bytes.clear();
  FILE* file = QxOpenDataFile(path, maxBytes, status);
  if (file == nullptr) return false;
  // Bounded by maxBytes, as the open has refused anything larger.
  bytes.reserve(static_cast<size_t>(status.size));
  char buffer[65536];
  int error = 0;
  for (;;) {
    // fread need not set errno, so it is zeroed to tell a fresh error from an old one; EIO stands
    // in when none was set.
    errno = 0;
    const size_t count = std::fread(buffer, 1, sizeof buffer, file);
    if (count < sizeof buffer && std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
    bytes.append(buffer, count);
    // The size was taken at opening and the file may have grown since, so the limit is tested
    // again after each piece. The string exceeds it by at most one buffer before it is emptied.
    if (bytes.size() > maxBytes) {
      QxCloseFile(file);
      bytes.clear();
      RefuseDataFile(status, CQXDataFileStatus::Refused, 0,
                     path.GetStdString() + " grew past the " + std::to_string(maxBytes) +
                         " bytes it may be while it was read; it is not read");
      return false;
    }
    // A short count means the end or an error; the two are told apart after the loop.
    if (count < sizeof buffer) break;
  }
  QxCloseFile(file);
  if (error != 0) {
    bytes.clear();
    RefuseDataFile(status, CQXDataFileStatus::Failed, error, path.GetStdString() + ": " + std::strerror(error));
    return false;
  }
  status.size = bytes.size();
  return true;
}

FILE* QxOpenFile(const CQXString& path, const char* mode) {
  if (mode == nullptr) return nullptr;
  return std::fopen(path.GetCString(), mode);
}

// Null counts as closed. False means fclose failed, which for a written file can mean that
// buffered bytes were lost.
bool QxCloseFile(FILE* file) { return file == nullptr || std::fclose(file) == 0; }

int QxSeekFile(FILE* file, int64_t offset, int32_t origin) {
  if (file == nullptr) return 0;
  switch (origin) {
    case QxSeekStart:
      return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
    case QxSeekEnd:
      return fseeko(file, static_cast<off_t>(offset), SEEK_END);
    case QxSeekCurrent:
      return fseeko(file, static_cast<off_t>(offset), SEEK_CUR);
    default:
      return 0;
  }
}

int64_t QxTellFile(FILE* file) {
  if (file == nullptr) return -1;
  return static_cast<int64_t>(ftello(file));
}

// Writes a temporary file, flushes it and renames it over the path, so a reader finds the old
// contents or the new, never a part. The temporary lies in the same folder because rename cannot
// cross file systems. Returns 0 or an errno; failedFile may be null and is set only on failure.
int QxWriteFileSafely(const CQXString& path, const std::string& bytes, std::string* failedFile) {
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < kUniqueNameTries && descriptor < 0; ++attempt) {
    temporary = TemporaryNameBeside(path.GetStdString());
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; a full disk or a missing folder would fail the same
    // way again.
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    const int error = errno;
    if (failedFile != nullptr) *failedFile = temporary;
    return error;
  }
  int error = WriteWhole(descriptor, bytes);
  // Has to come before the rename, or a power loss could leave the path naming a file whose bytes
  // never reached the disk.
  if (error == 0 && fsync(descriptor) != 0) error = errno;
  // The descriptor is closed whatever happened before, and the first error is the one kept.
  if (close(descriptor) != 0 && error == 0) error = errno;
  std::string failed = temporary;
  if (error == 0 && std::rename(temporary.c_str(), path.GetCString()) != 0) {
    error = errno;
    failed = path.GetStdString();
  }
  if (error != 0) {
    // The path still has its old contents here; only the temporary is removed.
    unlink(temporary.c_str());
    if (failedFile != nullptr) *failedFile = failed;
    return error;
  }
  // The rename is an entry in the folder, which needs its own flush to outlast a power loss.
  QxSyncFolderOf(path);
  return 0;
}

void QxSyncFolderOf(const CQXString& path) {
  const std::string& text = path.GetStdString();
  const size_t slash = text.rfind('/');
  // "a/b.json" gives "a", "/b.json" gives "/", and "b.json" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a folder that cannot be opened or flushed is not reported.
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

bool QxIsSameFile(const CQXString& first, const CQXString& second) {
  struct stat a{};
  struct stat b{};
  // Inode numbers are unique only within a device, so both are compared. Hard links and symbolic
  // links to one file count as the same; a missing file equals nothing, itself included.
  return Stat(first, a) && Stat(second, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool QxRemoveFile(const CQXString& path) {
  struct stat facts{};
  // For a link to a regular file the test looks at the target, but unlink removes the link and
  // leaves the target.
  return Stat(path, facts) && S_ISREG(facts.st_mode) && unlink(path.GetCString()) == 0;
}

CQXString QxGetWorkingDirectory() {
  // Room for 260 bytes and the terminator; a longer path makes getcwd fail and gives an empty
  // string.
  char buffer[261] = {};
  if (getcwd(buffer, sizeof buffer) == nullptr) return CQXString();
  return CQXString(buffer);
}

uint64_t QxGetFileSize(const CQXString& path, bool* error) {
  struct stat facts{};
  const bool ok = Stat(path, facts);
  // The flag tells an empty file from one that could not be examined, as both give 0.
  SetFlag(error, !ok);
  return ok ? static_cast<uint64_t>(facts.st_size) : 0;
}

uint32_t QxGetFileMode(const CQXString& path, bool* error) {
  struct stat facts{};
  const bool ok = Stat(path, facts);
  SetFlag(error, !ok);
  // Holds the file type bits as well as the permissions.
  return ok ? static_cast<uint32_t>(facts.st_mode) : 0;
}

CQXDateTime QxGetFileModificationTime(const CQXString& path, bool* error) {
  struct stat facts{};
  const bool ok = Stat(path, facts);
  SetFlag(error, !ok);
  return ok ? CQXDateTime(facts.st_mtime) : CQXDateTime(static_cast<time_t>(-1));
}

CQXAssetIStream::CQXAssetIStream(const CQXString& path) : std::istream(nullptr) {
  auto buffer = std::make_unique<std::filebuf>();
  if (buffer->open(path.GetStdString(), std::ios_base::in | std::ios_base::binary) == nullptr) {
    setstate(std::ios_base::failbit);
    return;
  }
  // A stream built on a null buffer starts out bad; attaching a buffer clears that state. m_buffer
  // then keeps the buffer alive for the stream.
  rdbuf(buffer.get());
  m_buffer = std::move(buffer);
}

// ---- Directories ----

bool CQXDirPriv::IsSupported() { return true; }

bool CQXDirPriv::Exists(const CQXString& path) {
  struct stat facts{};
  return Stat(path, facts) && S_ISDIR(facts.st_mode);
}

bool CQXDirPriv::CreateDirectory(const CQXString& path) {
  if (Exists(path)) return true;
  // Makes one level only, so the parent has to exist; CreatePath builds the missing ones.
  if (mkdir(path.GetCString(), 0700) == 0) return true;
  QX_LOG(kDirTag, CQXLogSeverity::Error, "Failed to create directory at path %s.", path.GetCString());
  return false;
}

// Builds each prefix of the path instead of changing into the folders one by one: the working
// directory belongs to the whole process, and other threads rely on it.
bool CQXDirPriv::CreatePath(const CQXString& path) {
  std::string prefix = path.StartsWith("/") ? "/" : "";
  for (const CQXString& piece : path.Split("/", true, CQXString::All)) {
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += piece.GetStdString();
    // For "/a/b" this makes "/a" and then "/a/b". A ".." joins the prefix but is never made.
    if (piece != ".." && mkdir(prefix.c_str(), 0770) != 0 && errno != EEXIST) return false;
  }
  // A piece that exists as a file answers EEXIST too.
  return prefix.empty() || Exists(CQXString(prefix));
}

// Names come without their folder, in the order the system gives them, with "." and ".." included.
// An empty result therefore means the folder could not be opened.
std::vector<CQXString> CQXDirPriv::ListEntries(const CQXString& path) {
  std::vector<CQXString> entries;
  DIR* directory = opendir(path.GetCString());
  if (directory == nullptr) {
    QX_LOG(kDirTag, CQXLogSeverity::Error, "[%s] could not be found or is not a directory.", path.GetCString());
    return entries;
  }
  while (const dirent* entry = readdir(directory)) entries.emplace_back(entry->d_name);
  closedir(directory);
  return entries;
}
