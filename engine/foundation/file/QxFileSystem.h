#pragma once
// The file and directory primitives the engine needs of the platform. The engine declares them
// here; the platform port defines them (platform/storage), and linking the engine's foundation
// brings the port's definitions along. Paths are UTF-8 text with "/" as the separator.
//
// Threads: every primitive may be called from any thread; none keeps state.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/string/QxString.h"

class CQXDateTime;

// Seek origins of QxSeekFile.
enum EQXSeekOrigin : int32_t {
  QxSeekStart = 0,
  QxSeekEnd = 1,
  QxSeekCurrent = 2,
};

// A stdio stream opened with a stdio mode ("rb", "wb", "r", "w"), or null.
FILE* QxOpenFile(const CQXString& path, const char* mode);
// Null is ignored. The result of the close: false when buffered data could not be written.
bool QxCloseFile(FILE* file);
// 0 on success; a null file or an unknown origin does nothing and answers 0.
int QxSeekFile(FILE* file, int64_t offset, int32_t origin);
// The position, or -1.
int64_t QxTellFile(FILE* file);
// Both paths name one existing file (one device and inode), however they spell it: through a
// link, or with "." and ".." pieces.
bool QxIsSameFile(const CQXString& first, const CQXString& second);
// Writes the bytes to path whole or not at all, for the owner alone (mode 0600 less the umask),
// never through what someone left in the folder: the bytes go to a new file of a unique name beside
// path, created exclusively (a link or file already there is never opened), flushed to the disk
// and renamed over path (a link standing at path is replaced, not followed). Every file that holds
// what the program stores goes through here. 0, or the errno, with the file it concerns in
// failedFile when given.
int QxWriteFileSafely(const CQXString& path, const std::string& bytes, std::string* failedFile = nullptr);
// Makes the latest rename, creation or removal in the folder of path durable: without it a power
// cut may bring back the old name.
void QxSyncFolderOf(const CQXString& path);
// What QxOpenDataFile found at a path.
struct CQXDataFileStatus {
  enum Kind { Opened, Absent, Refused, Failed };
  Kind kind = Opened;
  // The errno of an Absent or Failed open or read.
  int error = 0;
  // The file's size by fstat once it is open (a refused file too large included).
  uint64_t size = 0;
  // For the log, the path first: why the file was not opened or read.
  std::string reason;
};
// Opens for binary reading a file that whoever can write its folder may have put there: never
// through a link at its name (O_NOFOLLOW: a link is refused), never waiting on a FIFO or a device
// (opened with O_NONBLOCK, then examined with fstat), and only a regular file of at most maxBytes.
// Null otherwise: Absent when nothing is there, Refused when what is there is no regular file or
// is larger, Failed for any other error. Every reader of the data folder's files opens them here.
FILE* QxOpenDataFile(const CQXString& path, uint64_t maxBytes, CQXDataFileStatus& status);
// The whole of such a file into bytes, as QxOpenDataFile opens it; a file that grows past maxBytes
// while it is read is Refused too.
bool QxReadDataFile(const CQXString& path, uint64_t maxBytes, std::string& bytes, CQXDataFileStatus& status);
// Removes a regular file; anything else (a directory, a device) is left alone and answers false.
bool QxRemoveFile(const CQXString& path);
// Empty when the working directory is unknown or longer than 260 bytes.
CQXString QxGetWorkingDirectory();
// File facts by stat; 0 (an invalid date for the time) and *error set when stat fails, *error
// cleared on success.
uint64_t QxGetFileSize(const CQXString& path, bool* error = nullptr);
uint32_t QxGetFileMode(const CQXString& path, bool* error = nullptr);
CQXDateTime QxGetFileModificationTime(const CQXString& path, bool* error = nullptr);

// The platform's directory operations behind CQXDir. Failures log with the tag "CQXDir".
class CQXDirPriv {
 public:
  static bool IsSupported();
  // The path exists and is a directory.
  static bool Exists(const CQXString& path);
  // True when the path already is a directory or could be made (mode 0700).
  static bool CreateDirectory(const CQXString& path);
  // Makes every missing folder of the path (mode 0770), without changing the working directory.
  static bool CreatePath(const CQXString& path);
  // Every entry name ("." and ".." included) in the directory's own order; empty on failure.
  static std::vector<CQXString> ListEntries(const CQXString& path);
};
