/*
 * Answers questions about directories by forwarding to CQXDirPriv, and handles path text itself by
 * cutting and joining at slashes. Recursive creation combines the two: it shortens the text until
 * CQXDirPriv finds an existing directory, then creates the missing ones on the way back.
 */
#include "foundation/file/QxDir.h"

#include <deque>

#include "foundation/file/QxFileSystem.h"

const CQXString& CQXDir::GetSeparator() {
  static const CQXString separator("/");
  return separator;
}

bool CQXDir::AreDirectoriesSupported() { return CQXDirPriv::IsSupported(); }

bool CQXDir::Exists(const CQXString& path) { return CQXDirPriv::Exists(path); }

bool CQXDir::CreateDirectory(const CQXString& path, bool recursive) {
  if (!recursive) return CQXDirPriv::CreateDirectory(path);
  // Cut components off the end until an existing directory (or nothing) is left; the root of an
  // absolute path always exists, so the rebuilt path stays absolute.
  CQXString prefix = path;
  // Filled innermost first and read backwards below. For "/a/b/c" with only "/a" present it holds
  // "c", "b", and the second loop creates "/a/b" and then "/a/b/c".
  std::vector<CQXString> missing;
  while (!prefix.IsEmpty() && !CQXDirPriv::Exists(prefix)) {
    const int32_t slash = prefix.LastIndexOf("/");
    if (slash < 0) {
      missing.push_back(prefix);
      prefix.Clear();
      break;
    }
    CQXString component = prefix.SubString(static_cast<uint32_t>(slash) + 1);
    // A doubled or trailing slash gives an empty component, which names no directory and is
    // skipped.
    if (!component.IsEmpty()) missing.push_back(std::move(component));
    // Cutting at slash 0 would leave an empty prefix and turn an absolute path into a relative
    // one, so the root is kept.
    prefix = slash == 0 ? GetSeparator() : prefix.Left(static_cast<uint32_t>(slash));
  }
  bool result = true;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // No separator goes after an empty prefix, which would make a relative path absolute, nor
    // after the root, which already ends in one.
    if (!prefix.IsEmpty() && !prefix.EndsWith("/")) prefix.Append(GetSeparator());
    prefix.Append(*it);
    result = CQXDirPriv::CreateDirectory(prefix);
    if (!result) break;
  }
  return result;
}

bool CQXDir::CreatePath(const CQXString& path) { return CQXDirPriv::CreatePath(path); }

std::vector<CQXString> CQXDir::ListEntries(const CQXString& path) { return CQXDirPriv::ListEntries(path); }

CQXString CQXDir::GetFileName(const CQXString& path) {
  const int32_t slash = path.LastIndexOf("/");
  return slash < 0 ? path : path.SubString(static_cast<uint32_t>(slash) + 1);
}

// Keeps the slash, so this result followed by GetFileName's gives the path back: "a/b" splits into
// "a/" and "b", while "a/b/" has an empty file name.
CQXString CQXDir::GetParentPath(const CQXString& path) {
  const int32_t slash = path.LastIndexOf("/");
  return slash < 0 ? CQXString() : path.Left(static_cast<uint32_t>(slash) + 1);
}

CQXString CQXDir::CombinePaths(const CQXString& first, const CQXString& second) {
  if (first.IsEmpty()) return second;
  if (second.IsEmpty()) return first;
  const bool firstEnds = first.EndsWith("/");
  const bool secondStarts = second.StartsWith("/");
  // A leading slash on the second part does not restart at the root: "a/" and "/b" give "a/b".
  if (firstEnds && secondStarts) return first + second.SubString(1);
  if (firstEnds || secondStarts) return first + second;
  return first + "/" + second;
}

CQXString CQXDir::Normalize(const CQXString& path) {
  const bool absolute = path.StartsWith("/");
  const bool trailing = path.EndsWith("/");
  const bool dotted = path.StartsWith("./");
  std::deque<CQXString> kept;
  bool first = true;
  for (const CQXString& piece : path.Split("/", true, CQXString::All)) {
    if (piece == ".") {
      if (first && dotted) kept.push_back(piece);
    } else if (piece == "..") {
      // Only an ordinary name can be folded away. "a/../../b" becomes "../b": the first ".."
      // removes "a", and the second finds nothing to remove and is kept.
      if (!kept.empty() && kept.back() != ".." && kept.back() != ".") {
        kept.pop_back();
      } else {
        kept.push_back(piece);
      }
    } else {
      kept.push_back(piece);
    }
    first = false;
  }
  CQXString result = absolute ? CQXString("/") : CQXString();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) result.Append("/");
    result.Append(kept[i]);
  }
  // A result that is just the root already ends in its slash, and another would make it "//".
  if (trailing && result != "/") result.Append("/");
  return result;
}
