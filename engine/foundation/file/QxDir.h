#pragma once
// Directories and path text. Paths are UTF-8 text with "/" as the separator; the path functions
// work on the text alone and never touch the file system.
//
// Threads: every function may be called from any thread.

#include <vector>

#include "foundation/string/QxString.h"

class CQXDir {
 public:
  // "/", one shared string.
  static const CQXString& GetSeparator();
  static bool AreDirectoriesSupported();
  // The path exists and is a directory.
  static bool Exists(const CQXString& path);
  // Succeeds when the directory exists afterwards. Recursive creation makes the missing
  // ancestors first, outermost first, and stops at the first failure.
  static bool CreateDirectory(const CQXString& path, bool recursive = false);
  // Every missing folder of the path, each with mode 0770.
  static bool CreatePath(const CQXString& path);
  // Every entry name ("." and ".." included); empty, with an ERROR line, when the path is not a
  // readable directory.
  static std::vector<CQXString> ListEntries(const CQXString& path);

  // The text after the last "/"; the whole path without one.
  static CQXString GetFileName(const CQXString& path);
  // The text up to and including the last "/"; empty without one.
  static CQXString GetParentPath(const CQXString& path);
  // Joins with exactly one "/" between the parts; an empty part gives the other.
  static CQXString CombinePaths(const CQXString& first, const CQXString& second);
  // Drops "." pieces (but a leading "./") and folds "name/.."; keeps leading "..", a leading "/"
  // and a trailing "/". "a/./b/../c/" gives "a/c/"; "/../a" stays.
  static CQXString Normalize(const CQXString& path);
};
