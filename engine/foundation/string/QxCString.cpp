/*
 * Compares, copies and searches NUL-terminated byte text and wide text. Comparisons other than
 * QxStrNICmp go through CompareValues, which lets CompareTrivial settle null and empty strings and
 * then walks both strings in step. The wide functions that write to dst build on QxWStrLen,
 * QxWStrCpy and QxWStrNCpy, and rely on the caller for enough room in dst.
 */
#include "foundation/string/QxCString.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Values compared as unsigned for bytes, so that bytes above 0x7F sort after ASCII.
long long ValueOf(char c) { return static_cast<unsigned char>(c); }
long long ValueOf(wchar_t c) { return c; }

long long FoldAscii(long long c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Values of at most 32 bits are subtracted as 64-bit numbers, so the difference cannot overflow
// and its sign is right.
int Sign(long long difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// The answer of the three-valued comparisons for null and empty strings, or -2 when both strings
// have content and must be compared.
template <typename Char>
int CompareTrivial(const Char* a, const Char* b) {
  if (a == nullptr || b == nullptr) return 1;
  const bool aEmpty = *a == 0;
  const bool bEmpty = *b == 0;
  if (aEmpty && bEmpty) return 0;
  if (aEmpty || bEmpty) return 1;
  // Lies outside -1, 0 and 1, so it cannot be taken for an answer.
  return -2;
}

// Compares at most limit values (limit < 0: no limit), optionally folding ASCII case.
template <typename Char>
int CompareValues(const Char* a, const Char* b, long long limit, bool foldCase) {
  const int trivial = CompareTrivial(a, b);
  if (trivial != -2) return trivial;
  for (long long i = 0; limit < 0 || i < limit; ++i) {
    const long long ca = foldCase ? FoldAscii(ValueOf(a[i])) : ValueOf(a[i]);
    const long long cb = foldCase ? FoldAscii(ValueOf(b[i])) : ValueOf(b[i]);
    // Tested before the end of text, so a prefix sorts first: "ab" against "abc" gives 0 - 'c' at
    // index 2, hence -1. Equal zeros end the loop below before it reads past either string.
    if (ca != cb) return Sign(ca - cb);
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

char* QxStrDup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(calloc(size, 1));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

int QxStrICmp(const char* a, const char* b) { return CompareValues(a, b, -1, true); }

// Does without CompareTrivial, so an empty string is compared like any other: "" against "a" gives
// -97, where QxStrICmp gives 1.
int QxStrNICmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int ca = tolower(static_cast<unsigned char>(a[i]));
    const int cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

char* QxStrRev(char* s) {
  if (s != nullptr) std::reverse(s, s + strlen(s));
  return s;
}

size_t QxWStrLen(const wchar_t* s) {
  if (s == nullptr) return 0;
  size_t length = 0;
  while (s[length] != 0) ++length;
  return length;
}

int QxWStrCmp(const wchar_t* a, const wchar_t* b) { return CompareValues(a, b, -1, false); }

// n < 1 is answered here because CompareValues takes a negative limit as no limit.
int QxWStrNCmp(const wchar_t* a, const wchar_t* b, int n) { return n < 1 ? 1 : CompareValues(a, b, n, false); }

int QxWStrICmp(const wchar_t* a, const wchar_t* b) { return CompareValues(a, b, -1, true); }

int QxWStrNICmp(const wchar_t* a, const wchar_t* b, int n) { return n < 1 ? 1 : CompareValues(a, b, n, true); }

wchar_t* QxWStrCpy(wchar_t* dst, const wchar_t* src) {
  if (src == nullptr || *src == 0) return dst;
  const size_t length = QxWStrLen(src);
  std::copy(src, src + length + 1, dst);
  return dst;
}

wchar_t* QxWStrNCpy(wchar_t* dst, const wchar_t* src, int n) {
  if (src == nullptr || *src == 0 || n < 1) return dst;
  int i = 0;
  for (; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) return dst;
  }
  // Reached after n values without a 0: "abcd" with n = 3 writes a, b, c and this 0, four values
  // in all.
  dst[n] = 0;
  return dst;
}

wchar_t* QxWStrCat(wchar_t* dst, const wchar_t* src) {
  if (src == nullptr || *src == 0) return dst;
  // The first value of src overwrites the old 0 of dst, and the copy brings a new one.
  QxWStrCpy(dst + QxWStrLen(dst), src);
  return dst;
}

wchar_t* QxWStrNCat(wchar_t* dst, const wchar_t* src, int n) {
  if (src == nullptr || *src == 0 || n < 1) return dst;
  QxWStrNCpy(dst + QxWStrLen(dst), src, n);
  return dst;
}

wchar_t* QxWStrDup(const wchar_t* s) {
  if (s == nullptr || *s == 0) return nullptr;
  const size_t count = QxWStrLen(s) + 1;
  wchar_t* copy = static_cast<wchar_t*>(malloc(count * sizeof(wchar_t)));
  if (copy != nullptr) std::copy(s, s + count, copy);
  return copy;
}

const wchar_t* QxWStrStr(const wchar_t* s, const wchar_t* needle) {
  if (s == nullptr || needle == nullptr || *needle == 0) return s;
  const size_t length = QxWStrLen(s);
  const size_t needleLength = QxWStrLen(needle);
  if (needleLength > length) return nullptr;
  // The range leaves out the final 0, so a miss yields s + length.
  const wchar_t* found = std::search(s, s + length, needle, needle + needleLength);
  return found == s + length ? nullptr : found;
}

const wchar_t* QxWStrChr(const wchar_t* s, wchar_t value) {
  if (s == nullptr) return nullptr;
  // The 0 ends the loop before it is compared, so searching for 0 itself gives null.
  for (; *s != 0; ++s) {
    if (*s == value) return s;
  }
  return nullptr;
}

wchar_t* QxWStrRev(wchar_t* s) {
  if (s != nullptr) std::reverse(s, s + QxWStrLen(s));
  return s;
}
