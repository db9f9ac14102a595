/*
 * Pins down the C string helpers for narrow and wide text: comparing, copying, joining,
 * duplicating, searching and reversing. The expected values include results that differ from the
 * standard C functions, above all for empty and null arguments, so callers cannot treat the
 * helpers as drop-in replacements.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/string/QxCString.h"

TEST(CStringCompare, CaseInsensitiveAndEmptyRules) {
  const struct {
    const char* a;
    const char* b;
    // Compared exactly, not just by sign. An empty or null string against a non-empty one gives 1
    // on either side, so swapping the arguments does not flip the sign and the result cannot serve
    // as a sort order.
    int expected;
  } cases[] = {
      {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},     {"ab", "abc", -1},
      {"", "", 0},  // two empty strings are equal
      {"", "a", 1},      {"a", "", 1},       {nullptr, "a", 1}, {"a", nullptr, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QxStrICmp(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
  }
  EXPECT_EQ(QxStrNICmp("HELLOx", "helloy", 5), 0);
  EXPECT_LT(QxStrNICmp("abc", "abd", 3), 0);
  EXPECT_EQ(QxStrNICmp("abc", "xyz", 0), 0);
  EXPECT_LT(QxStrNICmp("ab", "abc", 5), 0);
}

TEST(CStringCompare, WideComparisons) {
  EXPECT_EQ(QxWStrCmp(L"abc", L"abc"), 0);
  EXPECT_EQ(QxWStrCmp(L"abc", L"abd"), -1);
  EXPECT_EQ(QxWStrCmp(L"\U0001F600", L"a"), 1);
  EXPECT_EQ(QxWStrCmp(L"", L""), 0);
  EXPECT_EQ(QxWStrCmp(L"", L"a"), 1);
  EXPECT_EQ(QxWStrCmp(nullptr, L"a"), 1);
  EXPECT_EQ(QxWStrNCmp(L"abcx", L"abcy", 3), 0);
  // A count of zero gives 1 here, while QxStrNICmp above gives 0 for it.
  EXPECT_EQ(QxWStrNCmp(L"abc", L"abc", 0), 1);
  EXPECT_EQ(QxWStrICmp(L"HeLLo", L"hello"), 0);
  EXPECT_EQ(QxWStrNICmp(L"ABx", L"aby", 2), 0);
  EXPECT_EQ(QxWStrNICmp(L"ABx", L"aby", 3), -1);
}

TEST(CStringCopy, WideCopyConcatenateDuplicate) {
  // Filled with z, so a copy that forgot its terminator would read back as more than the copied
  // text.
  wchar_t buffer[16] = L"zzzzzzzzzzzzzzz";
  EXPECT_EQ(QxWStrCpy(buffer, L"ab"), buffer);
  EXPECT_EQ(std::wstring(buffer), L"ab");
  QxWStrCpy(buffer, L"");  // leaves dst untouched
  EXPECT_EQ(std::wstring(buffer), L"ab");
  QxWStrNCpy(buffer, L"wxyz", 2);
  EXPECT_EQ(std::wstring(buffer), L"wx");
  QxWStrCat(buffer, L"12");
  EXPECT_EQ(std::wstring(buffer), L"wx12");
  // The count limits what is taken from the source, not the total length: two characters of 3456
  // are added to wx12.
  QxWStrNCat(buffer, L"3456", 2);
  EXPECT_EQ(std::wstring(buffer), L"wx1234");
  EXPECT_EQ(QxWStrLen(buffer), 6u);
  EXPECT_EQ(QxWStrLen(nullptr), 0u);

  wchar_t* copy = QxWStrDup(L"dup");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::wstring(copy), L"dup");
  // The duplicate belongs to the caller and is released with free, not delete.
  free(copy);
  // An empty source gives null rather than an empty copy, so the result needs a check before use.
  EXPECT_EQ(QxWStrDup(L""), nullptr);

  char* bytes = QxStrDup("bytes");
  EXPECT_STREQ(bytes, "bytes");
  free(bytes);
  EXPECT_EQ(QxStrDup(nullptr), nullptr);
}

TEST(CStringSearch, WideStrAndChr) {
  const wchar_t* s = L"hello world";
  EXPECT_EQ(QxWStrStr(s, L"world"), s + 6);
  EXPECT_EQ(QxWStrStr(s, L""), s);
  EXPECT_EQ(QxWStrStr(s, nullptr), s);
  EXPECT_EQ(QxWStrStr(s, L"worlds"), nullptr);
  EXPECT_EQ(QxWStrStr(L"ab", L"abc"), nullptr);
  EXPECT_EQ(QxWStrChr(s, L'o'), s + 4);
  EXPECT_EQ(QxWStrChr(s, L'q'), nullptr);
}

TEST(CStringReverse, InPlaceWithoutLengthLimit) {
  // The string has to be writable, because the reversal happens in the caller's buffer and the
  // same pointer is returned.
  std::string bytes(1000, 'a');
  bytes.back() = 'z';
  EXPECT_EQ(QxStrRev(bytes.data())[0], 'z');
  EXPECT_EQ(bytes.back(), 'a');
  std::wstring wide(300, L'a');
  wide.back() = L'\U0001F600';
  QxWStrRev(wide.data());
  EXPECT_EQ(wide.front(), L'\U0001F600');
  char odd[] = "abc";
  EXPECT_STREQ(QxStrRev(odd), "cba");
  EXPECT_EQ(QxStrRev(nullptr), nullptr);
  EXPECT_EQ(QxWStrRev(nullptr), nullptr);
}
