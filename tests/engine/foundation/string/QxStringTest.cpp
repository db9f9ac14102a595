/*
 * Pins down the byte-level behaviour of a UTF-8 string class whose positions and lengths are
 * counted in code points. Most tests walk a table of inputs, apply one operation and compare
 * bytes. The recurring concern is the cached code point count: tests call GetLength() before an
 * edit so that a count is already stored, then compare the stored count with one taken from the
 * same bytes afterwards. Malformed bytes are ordinary input here, with fixed decoding results.
 * Random bytes and a Python-generated fixture extend the hand-written cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxString.h"

namespace {

// Turns bytes into two hex digits each, so 0xC3 becomes "c3" and malformed text stays readable in
// failure messages. The loop variable is unsigned because a negative char would index before the
// start of the digit table.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Collects code points by stepping from Begin() to End(). This is the decoding that other results,
// such as ToUTF32(), are compared with.
std::vector<char32_t> CodePointsForward(const CQXString& text) {
  std::vector<char32_t> out;
  for (auto it = text.Begin(); it != text.End(); ++it) out.push_back(*it);
  return out;
}

// Steps back before reading, since End() stands past the last code point. The result is in reverse
// order, so callers compare it with a reversed or symmetric list. On malformed text it need not
// mirror the forward walk, because stepping back skips over continuation bytes.
std::vector<char32_t> CodePointsBackward(const CQXString& text) {
  std::vector<char32_t> out;
  for (auto it = text.End(); it != text.Begin();) out.push_back(*--it);
  return out;
}

// The cached count must always agree with a fresh count of the same bytes.
void ExpectCountFresh(const CQXString& text) {
  // Building a second string from the raw bytes leaves it no count to inherit, so its length comes
  // from the bytes alone.
  EXPECT_EQ(text.GetLength(), CQXString(text.GetStdString()).GetLength()) << Hex(text.GetStdString());
}

}  // namespace

// ---- Decoding rules ----

struct DecodeCase {
  // Held as std::string so that a row can contain a zero byte through an explicit length.
  std::string bytes;
  std::vector<char32_t> forward;
};

TEST(StringDecode, FixedRulesForWellFormedAndMalformedBytes) {
  // A lead byte claims its following bytes by position and takes the low six bits of each. For
  // "\xC3" "A" that is (0x03 << 6) + (0x41 & 0x3F) = 0xC1. For "\xF0\x9F" the two missing bytes
  // add nothing: 0x1F << 12 = 0x1F000. Literals are split where the next letter is a hex digit,
  // which would otherwise be read as part of the escape.
  const std::vector<DecodeCase> cases = {
      {"", {}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
      {"\x80", {0x80}},
      {"ab\xE2", {'a', 'b', 0x2000}},  // lead cut short: missing bytes count 0
      {"\xE2\x82", {0x2080}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xF0\x9F", {0x1F000}},
      {"\xFF\xF8x", {0xFF, 0xF8, 'x'}},  // bytes that start nothing stand alone
      {"\xF8\x80\x80\x80", {0xF8, 0x80, 0x80, 0x80}},
      {"\xC3" "A", {0xC1}},  // following bytes are not validated
      {"\xE2" "ab" "c", {0x2000 + (0x21 << 6) + 0x22, 'c'}},
      {"\xBF\xC2\xA9", {0xBF, 0xA9}},
      {std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const CQXString text(c.bytes);
    EXPECT_EQ(text.GetLength(), c.forward.size());
    EXPECT_EQ(text.GetByteLength(), c.bytes.size());
    // Multi-byte means that some code point takes more than one byte, not that a byte is outside
    // ASCII: a lone 0x80 is one byte and one code point, so the answer is false.
    EXPECT_EQ(text.IsMultiByte(), c.bytes.size() != c.forward.size());
    EXPECT_EQ(CodePointsForward(text), c.forward);
    for (uint32_t i = 0; i < c.forward.size(); ++i) EXPECT_EQ(text.GetCodePointAt(i), c.forward[i]);
    // An index at the length yields 0. As text may hold code point 0 itself, as "a\0b" does, a
    // returned 0 does not prove that the end was reached.
    EXPECT_EQ(text.GetCodePointAt(static_cast<uint32_t>(c.forward.size())), 0u);
    EXPECT_EQ(*text.End(), 0u);
  }
}

// The count takes shortcuts on well-formed text; on any bytes it must agree with stepping.
TEST(StringDecode, LengthAgreesWithIteratorStepsOnRandomBytes) {
  // A fixed seed with mt19937, whose output the standard defines, repeats the same texts on each
  // run.
  std::mt19937 random(1101);
  // Order matters: the first five pieces must stay well-formed, because the pick below draws from
  // them alone three times out of four. Pieces also combine when joined: "\xC3" followed by "a"
  // decodes as a single code point.
  const char* const pieces[] = {
      "a",    "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",    "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F",
      "\xF8", "\xFF", "\xE2\x61", "12345678",     "\xF8\x80\x80\x80", "\xFE\xBF"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
      // Mostly well-formed text, so that the shortcut is taken as often as it is refused.
      const size_t pick = random() % 4 == 0 ? random() % std::size(pieces) : random() % 5;
      bytes += pieces[pick];
    }
    const CQXString text(bytes);
    uint32_t steps = 0;
    for (auto it = text.Begin(); it != text.End(); ++it) ++steps;
    // Stops at the first disagreement, since one bad text is enough to diagnose and up to 3000
    // messages would bury it.
    ASSERT_EQ(text.GetLength(), steps) << Hex(bytes);
  }
}

TEST(StringDecode, IteratorStepsAndClamps) {
  const CQXString ete("\xC3\xA9t\xC3\xA9");
  // Five bytes hold three code points (2 + 1 + 2), so a mix-up of byte and code point positions
  // shows in the checks that follow.
  EXPECT_EQ(ete.GetByteLength(), 5u);
  EXPECT_EQ(ete.GetLength(), 3u);
  EXPECT_EQ(ete.GetCodePointAt(0), 0xE9u);
  EXPECT_EQ(ete.GetCodePointAt(3), 0u);
  EXPECT_EQ(CodePointsBackward(ete), (std::vector<char32_t>{0xE9, 't', 0xE9}));

  // A lone lead byte at the end: the iterator lands on the end, not past it.
  const CQXString cut("a\xE2");
  CQXString::Iterator it(cut, 1);
  EXPECT_EQ(*it, 0x2000u);
  EXPECT_EQ(++it, cut.End());
  EXPECT_EQ(++it, cut.End());

  // Stepping back over continuation bytes never passes the start.
  const CQXString continuation("\x80\x80");
  CQXString::Iterator back = continuation.End();
  --back;
  EXPECT_EQ(back, continuation.Begin());
  back--;
  EXPECT_EQ(back, continuation.Begin());
  EXPECT_EQ(continuation.GetLength(), 2u);

  CQXString::Iterator post = ete.Begin();
  // The old position is returned while the iterator itself moves on by the two bytes of the first
  // code point.
  EXPECT_EQ(post++, ete.Begin());
  EXPECT_EQ(post.GetPosition() - ete.GetCString(), 2);
  // Iterator positions are code point indexes and clamp to the end. Index 2 lies 2 + 1 = 3 bytes
  // in, after the two-byte letter and the "t".
  EXPECT_EQ(CQXString::Iterator(ete, 100), ete.End());
  EXPECT_EQ(CQXString::Iterator(ete, 2).GetPosition() - ete.GetCString(), 3);

  // A default iterator belongs to no string of its own; it stands on the buffer of the shared
  // empty string, so reading it gives 0.
  const CQXString::Iterator none;
  EXPECT_EQ(none.GetPosition(), CQXString::Empty().GetCString());
  EXPECT_EQ(*none, 0u);
}

// ---- Construction and conversion ----

TEST(StringConstruct, NullTextIsRefusedWithTheStringsOwnError) {
  // The typed variable selects the const char* overload, which a bare nullptr would not do while
  // other pointer overloads exist.
  const char* none = nullptr;
  // Of the constructors called here, the const char* one without a count is the one that throws on
  // null. A null with an explicit count, or a null wide pointer, gives an empty string. The exact
  // message is part of the check.
  try {
    CQXString text(none);
    FAIL() << "constructed from a null pointer";
  } catch (const CQXStringError& error) {
    EXPECT_STREQ(error.what(), "basic_string::_M_construct null not valid");
  }
  EXPECT_TRUE(CQXString(none, 4).IsEmpty());
  EXPECT_TRUE(CQXString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
  EXPECT_TRUE(CQXString(static_cast<const char16_t*>(nullptr), 3).IsEmpty());
}

TEST(StringConstruct, FromBytesWideAndUTF16Text) {
  EXPECT_EQ(CQXString("a\0b", 3).GetStdString(), std::string("a\0b", 3));
  // Expects wchar_t to hold a full code point, as the ToWString() checks further down also do.
  EXPECT_EQ(CQXString(L"\u00e9\U0001F600").GetStdString(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(CQXString(std::wstring(L"a\0b", 3)).GetByteLength(), 3u);
  // The same array read twice: without a count the text ends at the first zero element and gives
  // "x"; with a count of 3 the zero is kept as a character.
  const wchar_t wide[] = {L'x', 0, L'y'};
  EXPECT_EQ(CQXString(wide).GetStdString(), "x");
  EXPECT_EQ(CQXString(wide, 3).GetStdString(), std::string("x\0y", 3));
  // The units 0xD83D and 0xDE00 form one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // With a count of 2 the trail unit is out of reach, so the lead is encoded alone in three bytes.
  const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(CQXString(units).GetStdString(), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(CQXString(units, 2).GetStdString(), "a\xED\xA0\xBD");  // pair cut by the count

  const CQXString euro(U'\u20AC');
  EXPECT_EQ(euro.GetStdString(), "\xE2\x82\xAC");
  EXPECT_EQ(euro.GetLength(), 1u);
}

// A lead surrogate that is not followed by a trail surrogate is kept as it stands; the unit after
// it is read on its own and never swallowed.
TEST(StringConstruct, UTF16LoneLeadSurrogateLosesNothing) {
  const char16_t leadThenLetter[] = {0xD800, u'A', 0};
  EXPECT_EQ(CQXString(leadThenLetter).GetStdString(), "\xED\xA0\x80" "A");
  const char16_t leadAtEnd[] = {u'A', 0xDBFF, 0};
  EXPECT_EQ(CQXString(leadAtEnd).GetStdString(), "A\xED\xAF\xBF");
  const char16_t trailAlone[] = {0xDC00, 0};
  EXPECT_EQ(CQXString(trailAlone).GetStdString(), "\xED\xB0\x80");
}

TEST(StringConstruct, CopiesMovesAndRanges) {
  CQXString source("\xC3\xA9t\xC3\xA9");
  // Stores the count in the source before the move. The move must then carry it over and reset the
  // source, or the emptied string would still report 3.
  ASSERT_EQ(source.GetLength(), 3u);
  CQXString moved(std::move(source));
  EXPECT_EQ(moved.GetLength(), 3u);
  EXPECT_TRUE(source.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved-from string is empty
  EXPECT_EQ(source.GetLength(), 0u);
  source = moved;
  EXPECT_EQ(source, moved);

  CQXString other("xyz");
  // Bytes and counts have to change places together: one side has 5 bytes and 3 code points, the
  // other 3 of each.
  other.Swap(moved);
  EXPECT_EQ(other.GetStdString(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(moved, "xyz");
  ExpectCountFresh(other);
  ExpectCountFresh(moved);
  other.Clear();
  EXPECT_TRUE(other.IsEmpty());
  EXPECT_EQ(other.GetLength(), 0u);

  const CQXString text("hello world");
  const CQXString::Iterator first(text, 6), last = text.End();
  EXPECT_EQ(CQXString::FromRange(first, last), "world");
  // A range whose end lies before its start counts as empty, as does one with a null iterator
  // pointer below.
  EXPECT_EQ(CQXString::FromRange(last, first), "");
  EXPECT_EQ(CQXString::FromRange(&first, &last), "world");
  EXPECT_EQ(CQXString::FromRange(nullptr, &last), "");
}

TEST(StringConstruct, OwningArrays) {
  // Six bytes: "a", a zero byte and one four-byte code point. That makes 4 UTF-16 units, since the
  // last code point needs a pair, and 3 elements of 32 bits.
  const CQXString text(std::string("a\0\xF0\x9F\x98\x80", 6));
  uint32_t length = 0;
  auto bytes = text.ToCharArray(&length);
  EXPECT_EQ(length, 6u);
  // Reads one element more than the reported length, because the length leaves out the terminator
  // that the array must still carry. The UTF-16 and UTF-32 checks below do the same with 5 and 4
  // elements.
  EXPECT_EQ(std::string(bytes.get(), 7), text.GetStdString() + '\0');
  auto units = text.ToUTF16(&length);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::u16string(units.get(), 5), std::u16string(u"a\0\U0001F600\0", 5));
  auto points = text.ToUTF32(&length);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::u32string(points.get(), 4), std::u32string(U"a\0\U0001F600\0", 4));
  EXPECT_EQ(text.ToWString(), std::wstring(L"a\0\U0001F600", 3));
  // Even an empty string yields an array that can be read at index 0.
  EXPECT_EQ(CQXString().ToUTF16()[0], 0);
  EXPECT_EQ(CQXString().ToUTF32()[0], 0u);
}

// Python's own codecs are the reference for every conversion between UTF-8, UTF-16 and 32-bit
// text, on random text with astral code points, code point 0 and lone surrogates.
TEST(StringConvert, AgreesWithPythonCodecs) {
  // The seed and count are fixed, so the expected record total at the end of the test is fixed
  // too.
  const auto fixture = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                   qxtest::ShellQuote((qxtest::ToolsDir() / "make_utf_fixture.py").string()) +
                                   " --seed 1101 --count 400");
  ASSERT_EQ(fixture.status, 0);

  // The fixture writes "-" for an empty field, because the >> extraction below skips blanks and
  // could not see a field with no characters.
  auto unhex = [](const std::string& field) {
    std::string out;
    if (field == "-") return out;
    for (size_t i = 0; i + 1 < field.size(); i += 2)
      out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
    return out;
  };
  // Joins bytes into big-endian units of the given width, so 20 AC with width 2 becomes 0x20AC.
  // The unsigned cast keeps a byte above 0x7F from being sign-extended over the higher bits of the
  // value. Leftover bytes that do not fill a unit are dropped.
  auto units = [](const std::string& bytes, size_t width) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
      uint32_t value = 0;
      for (size_t k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(bytes[i + k]);
      out.push_back(value);
    }
    return out;
  };

  std::istringstream lines(fixture.output);
  std::string line;
  int records = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string f8, f16, f32, fFrom16;
    ASSERT_TRUE(fields >> f8 >> f16 >> f32 >> fFrom16) << line;
    SCOPED_TRACE(line);
    ++records;
    const std::string utf8 = unhex(f8);
    const std::vector<uint32_t> utf16 = units(unhex(f16), 2);
    const std::vector<uint32_t> utf32 = units(unhex(f32), 4);
    // Kept apart from the plain UTF-8 column because reading UTF-16 back is not a strict inverse.
    // Two code points 0xD83D and 0xDE00 standing side by side as lone surrogates become a valid
    // pair in UTF-16 and return as the single code point 0x1F600.
    const std::string from16 = unhex(fFrom16);

    const CQXString text(utf8);
    EXPECT_EQ(text.GetLength(), utf32.size());
    const std::vector<char32_t> expected(utf32.begin(), utf32.end());
    EXPECT_EQ(CodePointsForward(text), expected);
    EXPECT_EQ(CodePointsBackward(text), std::vector<char32_t>(expected.rbegin(), expected.rend()));
    for (uint32_t i = 0; i < expected.size(); i += 7) EXPECT_EQ(text.GetCodePointAt(i), expected[i]);

    uint32_t length = 0;
    auto gotUTF16 = text.ToUTF16(&length);
    ASSERT_EQ(length, utf16.size());
    EXPECT_EQ(std::vector<uint32_t>(gotUTF16.get(), gotUTF16.get() + length), utf16);
    EXPECT_EQ(gotUTF16[length], 0);
    auto gotUTF32 = text.ToUTF32(&length);
    ASSERT_EQ(length, utf32.size());
    EXPECT_EQ(std::vector<uint32_t>(gotUTF32.get(), gotUTF32.get() + length), utf32);
    const std::wstring wide = text.ToWString();
    EXPECT_EQ(std::vector<uint32_t>(wide.begin(), wide.end()), utf32);

    const std::u16string units16(utf16.begin(), utf16.end());
    EXPECT_EQ(Hex(CQXString(units16.c_str(), static_cast<uint32_t>(units16.size())).GetStdString()), Hex(from16));
    const std::u32string units32(utf32.begin(), utf32.end());
    EXPECT_EQ(Hex(CQXString(units32.c_str(), static_cast<uint32_t>(units32.size())).GetStdString()), Hex(utf8));
    EXPECT_EQ(Hex(CQXString(wide).GetStdString()), Hex(utf8));
    // Constructors without a count stop at the first zero element, so they can be compared only
    // for records that contain no code point 0.
    if (units16.find(u'\0') == std::u16string::npos) {
      EXPECT_EQ(Hex(CQXString(units16.c_str()).GetStdString()), Hex(from16));
      EXPECT_EQ(Hex(CQXString(wide.c_str()).GetStdString()), Hex(utf8));
    }
  }
  // Guards against a fixture that is short or cut off, which would otherwise pass with few or no
  // comparisons. The total is ten above the requested 400.
  EXPECT_EQ(records, 410);
}

// ---- Numbers and booleans ----

TEST(StringFromValue, WholeTextOfEveryType) {
  // The floating-point rows show 6 significant digits for float, 15 for double and 18 for long
  // double. A char is taken as a code point, not as a number or a raw byte: 'A' gives "A", and
  // 0xE9 gives the two-byte encoding of U+00E9. Rows for long compare with std::to_string because
  // the width of long depends on the platform.
  const std::vector<std::pair<CQXString, std::string>> cases = {
      {CQXString::FromValue(true), "1"},
      {CQXString::FromValue(false), "0"},
      {CQXString::FromValue(INT_MIN), "-2147483648"},
      {CQXString::FromValue(static_cast<short>(SHRT_MIN)), "-32768"},
      {CQXString::FromValue(LONG_MIN), std::to_string(LONG_MIN)},
      {CQXString::FromValue(LLONG_MIN), "-9223372036854775808"},
      {CQXString::FromValue(UINT_MAX), "4294967295"},
      {CQXString::FromValue(static_cast<unsigned short>(USHRT_MAX)), "65535"},
      {CQXString::FromValue(ULONG_MAX), std::to_string(ULONG_MAX)},
      {CQXString::FromValue(ULLONG_MAX), "18446744073709551615"},
      {CQXString::FromValue(-std::numeric_limits<float>::max()), "-3.40282e+38"},
      {CQXString::FromValue(0.1f), "0.1"},
      {CQXString::FromValue(-std::numeric_limits<double>::denorm_min()), "-4.94065645841247e-324"},
      {CQXString::FromValue(1.0L / 3), "0.333333333333333333"},
      {CQXString::FromValue('A'), "A"},
      {CQXString::FromValue(static_cast<char>(0xE9)), "\xC3\xA9"},
      {CQXString::FromValue(L'\u20AC'), "\xE2\x82\xAC"},
      {CQXString::FromValue(u'\u20AC'), "\xE2\x82\xAC"},
      {CQXString::FromValue(U'\U0001F600'), "\xF0\x9F\x98\x80"},
      {CQXString::FromValue(CQXString("copy")), "copy"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text.GetStdString(), expected);

  // The longest long double text, whatever its digits: never cut short.
  const long double biggest = -std::numeric_limits<long double>::max();
  char reference[64];
  const int length = std::snprintf(reference, sizeof reference, "%.18Lg", biggest);
  // Sign 1, mantissa 19 and exponent "e+4932" 6 make 26 characters. This holds where long double
  // has a four-digit decimal exponent range.
  EXPECT_EQ(length, 26);
  EXPECT_EQ(CQXString::FromValue(biggest).GetStdString(), reference);

  // Starts as true so that the check proves the call clears the flag and does not merely leave it
  // alone.
  bool error = true;
  EXPECT_EQ(CQXString::FromValue(42, &error), "42");
  EXPECT_FALSE(error);
  EXPECT_EQ(CQXString::FromValue(U'\u20AC').GetLength(), 1u);
  EXPECT_EQ(CQXString::BoolText(true), "true");
  EXPECT_EQ(CQXString::BoolText(false), "false");
  // Comparing addresses shows that repeated calls return a reference to one lasting object.
  EXPECT_EQ(&CQXString::BoolText(true), &CQXString::BoolText(true));
}

struct FloatCase {
  // -1 asks for the default: six decimals in the fixed form, as in "1.000000", while the general
  // form still shows the seven digits of 1234567.
  int precision;
  bool keepTrailingZeros;
  bool general;
  double value;
  const char* expected;
};

TEST(StringFromValue, FloatWithPrecision) {
  // Without keepTrailingZeros one zero stays after the point: 3.0 at precision 2 goes from "3.00"
  // to "3.0", and 0.001 from "0.00" to "0.0". Precision 0 prints no point, so there is nothing to
  // keep. Rounding may carry into the whole part, as 1023.96 does at one decimal. In the exponent
  // form, cutting zeros from the end of the text would wrongly turn "3.3e-10" into "3.3e-1".
  const FloatCase cases[] = {
      {2, false, false, 3.0, "3.0"},
      {0, false, false, 3.0, "3"},
      {-1, false, true, 0.25, "0.25"},
      {3, false, false, 12.5, "12.5"},
      {3, false, false, 12.0, "12.0"},
      {3, true, false, 12.5, "12.500"},
      {-1, false, false, 1.0, "1.0"},
      {-1, true, false, 1.0, "1.000000"},
      {2, false, false, -2.5, "-2.5"},
      {-1, false, true, 1234567.0, "1234567"},
      {-1, false, true, 0.5, "0.5"},
      {1, true, false, 1023.96, "1024.0"},
      {2, false, false, 0.001, "0.0"},
      // The exponent keeps its zeros; only the mantissa loses trailing ones.
      {-1, false, true, 1.5e10, "1.5e+10"},
      {-1, false, true, 3.3e-10, "3.3e-10"},
      {3, false, true, 2.5e-20, "2.5e-20"},
      {-1, false, true, 1.25e100, "1.25e+100"},
      {-1, false, true, 1e20, "1e+20"},
      {-1, true, true, 1.5e10, "1.5e+10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(CQXString::FromFloatWithPrecision(c.precision, c.keepTrailingZeros, c.general, c.value), c.expected);
  }
  // 0.1f widened to double is about 0.10000000149, and none of those extra digits may appear in
  // the text.
  EXPECT_EQ(CQXString::FromFloatWithPrecision(-1, false, true, 0.1f), "0.1");
  EXPECT_EQ(CQXString::FromFloatWithPrecision(1, true, false, 1.5f), "1.5");
  EXPECT_EQ(CQXString::FromFloatWithPrecision(-1, false, true, 1.5e10f), "1.5e+10");
}

struct BoolCase {
  const char* text;
  bool value;
  bool error;
};

TEST(StringToValue, Booleans) {
  // Letter case and surrounding whitespace are ignored, but the whole remaining word must match:
  // "10" is an error although "1" is accepted. Empty and blank text are errors as well, and an
  // error yields false.
  const BoolCase cases[] = {
      {"true", true, false},       {"false", false, false}, {" Enabled ", true, false}, {"True", true, false},
      {"\tYES\n", true, false},    {"1", true, false},      {"on", true, false},        {"active", true, false},
      {"enable", true, false},     {"OFF", false, false},   {"0", false, false},        {"inactive", false, false},
      {" disabled", false, false}, {"maybe", false, true},  {"", false, true},          {"   ", false, true},
      {"10", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set to the opposite of the expected flag, so a call that never writes it fails the check.
    bool error = !c.error;
    EXPECT_EQ(CQXString(c.text).ToBool(&error), c.value);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(CQXString(c.text).ToBool(), c.value);
  }
}

TEST(StringToValue, NumbersReadTheLongestValidPrefix) {
  // Leading whitespace is skipped and trailing text ignored, so " 42abc" is 42 with no error. An
  // error means that no number starts the text or that it does not fit: 99999999999 is above the
  // int32 maximum of 2147483647 and gives 0, not a clamped value.
  bool error = true;
  EXPECT_EQ(CQXString(" 42abc").ToInt32(&error), 42);
  EXPECT_FALSE(error);
  EXPECT_EQ(CQXString("-7").ToInt32(&error), -7);
  EXPECT_EQ(CQXString("99999999999").ToInt32(&error), 0);
  EXPECT_TRUE(error);
  EXPECT_EQ(CQXString("4294967295").ToUInt32(&error), 4294967295u);
  EXPECT_FALSE(error);
  EXPECT_EQ(CQXString("x1").ToUInt32(&error), 0u);
  EXPECT_TRUE(error);
  EXPECT_FLOAT_EQ(CQXString("\n1.5e3 px").ToFloat(&error), 1500.0f);
  EXPECT_FALSE(error);
  EXPECT_EQ(CQXString("").ToFloat(&error), 0.0f);
  EXPECT_TRUE(error);
  EXPECT_DOUBLE_EQ(CQXString("0.1").ToDouble(&error), 0.1);
  EXPECT_FALSE(error);
  EXPECT_EQ(CQXString("abc").ToDouble(&error), 0.0);
  EXPECT_TRUE(error);
  EXPECT_EQ(CQXString("abc").ToInt32(), 0);

  // Stricter than the conversions above: one or more digits and nothing else, so a sign or a
  // trailing blank makes it false.
  EXPECT_TRUE(CQXString("0123456789").IsNumeric());
  EXPECT_FALSE(CQXString("").IsNumeric());
  EXPECT_FALSE(CQXString("-1").IsNumeric());
  EXPECT_FALSE(CQXString("12 ").IsNumeric());
}

// ---- Editing ----

struct EditCase {
  // Used as the trace label, so it should tell the rows apart.
  const char* name;
  std::string before;
  std::function<void(CQXString&)> edit;
  std::string after;
};

TEST(StringEdit, EditsGiveTheExpectedBytesAndAFreshCount) {
  const char* none = nullptr;
  // Positions and limits are in code points, and a position past the end acts as the end. Replaced
  // text is not searched again, or "a" to "aa" would never finish. Removal is a single pass:
  // "aabb" without its inner "ab" leaves a newly formed "ab" in place. Rows named "self" pass the
  // string as its own argument, which the edit must survive while it changes its bytes. Trimming
  // takes the ASCII blanks; a no-break space and 0x1F stay.
  const std::vector<EditCase> cases = {
      {"append bytes", "ab", [](CQXString& s) { s.Append("cdef", 2); }, "abcd"},
      {"append embedded NUL", "a", [](CQXString& s) { s.Append("\0b", 2); }, std::string("a\0b", 3)},
      {"append null", "ab", [&](CQXString& s) { s.Append(none); }, "ab"},
      {"append string", "\xC3\xA9", [](CQXString& s) { s.Append(CQXString("t")); }, "\xC3\xA9t"},
      {"append self", "ab", [](CQXString& s) { s.Append(s); }, "abab"},
      {"prepend", "b", [](CQXString& s) { s.Prepend("a\xC3\xA9"); },
       "a\xC3\xA9" "b"},
      {"prepend length", "b", [](CQXString& s) { s.Prepend("xyz", 1); }, "xb"},
      {"prepend null", "b", [&](CQXString& s) { s.Prepend(none); }, "b"},
      {"insert at 1", "\xC3\xA9t\xC3\xA9", [](CQXString& s) { s.Insert(CQXString("-"), 1, CQXString::All); },
       "\xC3\xA9-t\xC3\xA9"},
      {"insert 2 points", "ab", [](CQXString& s) { s.Insert(CQXString("\xC3\xA9t\xC3\xA9"), 1, 2); }, "a\xC3\xA9tb"},
      {"insert past end", "ab", [](CQXString& s) { s.Insert("cd", 9); }, "abcd"},
      {"insert none", "ab", [](CQXString& s) { s.Insert("cd", 1, 0); }, "ab"},
      {"insert self", "ab", [](CQXString& s) { s.Insert(s, 1, 1); }, "aab"},
      {"replace no limit", "aaa", [](CQXString& s) { s.Replace("a", "aa"); }, "aaaaaa"},
      {"replace limit", "aaa", [](CQXString& s) { s.Replace(CQXString("a"), CQXString("b"), 2); }, "bba"},
      {"replace self", "ab", [](CQXString& s) { s.Replace(s, s); }, "ab"},
      {"replace embedded NUL", std::string("a\0b\0", 4),
       [](CQXString& s) { s.Replace(CQXString("\0b", 2), CQXString("c")); }, std::string("ac\0", 3)},
      {"replace zero", "aaa", [](CQXString& s) { s.Replace("a", "b", 0); }, "aaa"},
      {"replace to nothing", "a-b-c", [](CQXString& s) { s.Replace("-", ""); }, "abc"},
      {"replace null with", "a-b", [&](CQXString& s) { s.Replace("-", none); }, "ab"},
      {"replace empty find", "ab", [](CQXString& s) { s.Replace("", "x"); }, "ab"},
      {"replace multibyte", "\xC3\xA9t\xC3\xA9", [](CQXString& s) { s.Replace("\xC3\xA9", "e"); }, "ete"},
      {"replace range", "\xC3\xA9t\xC3\xA9", [](CQXString& s) { s.Replace(CQXString("XY"), 1, 1); },
       "\xC3\xA9XY\xC3\xA9"},
      {"replace range long", "abcdef", [](CQXString& s) { s.Replace("Z", 2, 100); }, "abZ"},
      {"replace range past end", "ab", [](CQXString& s) { s.Replace("Z", 5, 1); }, "abZ"},
      {"replace range empty", "", [](CQXString& s) { s.Replace(CQXString("new"), 3, 1); }, "new"},
      {"remove formed", "aabb", [](CQXString& s) { s.Remove(CQXString("ab")); }, "ab"},
      {"remove all", "abab", [](CQXString& s) { s.Remove("ab"); }, ""},
      {"remove multibyte", "\xC3\xA9t\xC3\xA9t", [](CQXString& s) { s.Remove(CQXString("t\xC3\xA9")); }, "\xC3\xA9t"},
      {"remove null", "ab", [&](CQXString& s) { s.Remove(none); }, "ab"},
      {"remove self", "ab", [](CQXString& s) { s.Remove(s); }, ""},
      {"erase all", "abc", [](CQXString& s) { s.EraseCodePoints(0, CQXString::All); }, ""},
      {"erase middle", "\xC3\xA9t\xC3\xA9", [](CQXString& s) { s.EraseCodePoints(1, 1); }, "\xC3\xA9\xC3\xA9"},
      {"erase to end", "abc", [](CQXString& s) { s.EraseCodePoints(1, 50); }, "a"},
      {"erase past end", "abc", [](CQXString& s) { s.EraseCodePoints(3, 1); }, "abc"},
      {"trim", " \t\n\v\f\rx y\r\n ", [](CQXString& s) { s.Trim(); }, "x y"},
      {"trim start max", "   x ", [](CQXString& s) { s.TrimStart(2); }, " x "},
      {"trim end max", " x   ", [](CQXString& s) { s.TrimEnd(1); }, " x  "},
      {"trim blank", " \t ", [](CQXString& s) { s.Trim(); }, ""},
      {"trim keeps other bytes", "\xC2\xA0x\x1F", [](CQXString& s) { s.Trim(); }, "\xC2\xA0x\x1F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQXString text(c.before);
    // The result is dropped on purpose. The call stores a count before the edit, so an edit that
    // fails to update or discard it is caught below.
    text.GetLength();
    c.edit(text);
    EXPECT_EQ(Hex(text.GetStdString()), Hex(c.after));
    ExpectCountFresh(text);
  }
}

namespace {

// A string whose count is already cached, so that edits which keep the count are the ones tested.
CQXString Counted(const std::string& bytes) {
  CQXString text(bytes);
  text.GetLength();
  return text;
}

}  // namespace

struct MalformedEditCase {
  const char* name;
  std::string before;
  std::function<void(CQXString&)> edit;
  uint32_t count;  // a fresh count of the bytes after the edit
};

// On malformed text a sequence cut short takes bytes from its neighbours, so code points do not
// add up across the place of an edit: every edit must leave a count that a fresh count confirms,
// and the conversions must not trust a count they have not checked.
TEST(StringEdit, CountStaysTrueAfterEditsOfMalformedText) {
  // Two lone bytes that iterators split into separate one-byte ranges: 0x80, which completes a
  // sequence, and 0xE2, which starts one.
  const CQXString range("\x80\xE2");
  // Adding or subtracting counts would give wrong numbers in many of these rows. "a\xC3" has 2
  // code points and "\x80" has 1, yet joined they have 2, as the last two bytes form one sequence.
  // Removing 0xE2 from "\xE2" "abcd" raises the count from 3 to 4, because "a" and "b" are set
  // free. Trimming and searching work on bytes, so they can act inside a sequence: trimming "
  // ab\xE2  " removes blanks that the lead byte had claimed.
  const std::vector<MalformedEditCase> cases = {
      {"append bytes", "a\xC3", [](CQXString& s) { s.Append("\x80", 1); }, 2},
      {"append string", "a\xC3", [](CQXString& s) { s.Append(
                                                        Counted("\x80" "b")); }, 3},
      {"prepend bytes",
       "\x80" "b", [](CQXString& s) { s.Prepend("\xC3"); }, 2},
      {"prepend string", "ab", [](CQXString& s) { s.Prepend(Counted("\xE2")); }, 1},
      {"insert string at", "ab", [](CQXString& s) { s.Insert(Counted("\xF0"), 1, CQXString::All); }, 2},
      {"insert bytes at",
       "\xC3" "b", [](CQXString& s) { s.Insert("\x80", 1); }, 2},
      {"replace found string", "\xE2-ab", [](CQXString& s) { s.Replace(Counted("-"), Counted("")); }, 1},
      {"replace found bytes", "x\xC3-\x80", [](CQXString& s) { s.Replace("-", ""); }, 2},
      {"replace range by string", "abcd", [](CQXString& s) { s.Replace(Counted("\xE2"), 1, 1); }, 2},
      {"replace range by bytes", "abcd", [](CQXString& s) { s.Replace("\xC3", 0u, 1); }, 3},
      {"remove a lead byte",
       "\xE2" "abcd", [](CQXString& s) { s.Remove(Counted("\xE2")); }, 4},
      {"remove a lead byte thrice",
       "\xE2" "abc\xE2" "def\xE2" "ghi", [](CQXString& s) { s.Remove(Counted("\xE2")); }, 9},
      {"remove inside a sequence", "\xC3-\xC3\x80", [](CQXString& s) { s.Remove(Counted("-")); }, 2},
      {"remove well-formed twice", "x\xC3\xA9y\xC3\xA9z", [](CQXString& s) { s.Remove(Counted("\xC3\xA9")); }, 3},
      {"remove two points thrice", "abcabcab", [](CQXString& s) { s.Remove(Counted("ab")); }, 2},
      {"remove bytes",
       "\xE2" "abcd", [](CQXString& s) { s.Remove("\xE2"); }, 4},
      {"erase code points", "a\xC3\x80\x80", [](CQXString& s) { s.EraseCodePoints(1, 1); }, 2},
      {"trim", " ab\xE2  ", [](CQXString& s) { s.Trim(); }, 3},
      {"trim start", "  \xC3\x80", [](CQXString& s) { s.TrimStart(); }, 1},
      {"trim end", "abcdef\xF0    ", [](CQXString& s) { s.TrimEnd(); }, 7},
      {"trim end max", "a\xE2  ", [](CQXString& s) { s.TrimEnd(1); }, 2},
      {"iterator insert string", "\xC3", [](CQXString& s) { s.Insert(Counted("\x80"), s.End()); }, 1},
      {"iterator insert cut lead", "abc", [](CQXString& s) { s.Insert(Counted("\xE2"), s.Begin()); }, 2},
      {"iterator insert inside a sequence", "\xC3\x80",
       [](CQXString& s) { s.Insert(Counted("\xC3\x80"), s.Find("\x80", s.Begin())); }, 3},
      {"iterator insert bytes", "\xC3", [](CQXString& s) { s.Insert("\x80", s.End()); }, 1},
      {"iterator insert range", "\xC3",
       [&](CQXString& s) { s.Insert(range.Begin(), CQXString::Iterator(range, 1), s.End()); }, 1},
      {"iterator prepend range", "ab", [&](CQXString& s) { s.Prepend(CQXString::Iterator(range, 1), range.End()); }, 1},
      {"iterator append range", "\xC3", [&](CQXString& s) { s.Append(range.Begin(), CQXString::Iterator(range, 1)); },
       1},
      {"iterator erase", "\xC3-\x80", [](CQXString& s) { s.Erase(s.Find("-", s.Begin()), CQXString::Iterator(s, 1)); },
       1},
      {"iterator replace by string", "a-b",
       [](CQXString& s) { s.Replace(CQXString::Iterator(s, 1), CQXString::Iterator(s, 2), Counted("\xE2")); }, 2},
      {"iterator replace by bytes", "a-\x80",
       [](CQXString& s) { s.Replace(s.Begin(), CQXString::Iterator(s, 2), "\xC3"); }, 1},
      {"swap", "\xC3\x80",
       [](CQXString& s) {
         // Counts to 2, against 1 for the other string, so exchanging the bytes without the counts
         // would be seen.
         CQXString other = Counted("\xE2" "ab\xF0");
         s.Swap(other);
       },
       2},
      {"assign", "\xC3\x80", [](CQXString& s) { s = Counted(
                                                    "\xF0" "abcd"); }, 2},
      {"clear", "\xC3", [](CQXString& s) { s.Clear(); }, 0},
      {"read a word", "x", [](CQXString& s) { std::istringstream(
                                                  "\xE2" "ab cd") >>
                                                  s; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQXString text = Counted(c.before);
    c.edit(text);
    // Counts the raw bytes first, which confirms the edit and the table's number. The next check
    // then concerns the stored count alone.
    EXPECT_EQ(CQXString::CountCodePoints(text.GetCString(), text.GetByteLength()), c.count) << Hex(text.GetStdString());
    EXPECT_EQ(text.GetLength(), c.count);
    uint32_t length = 0;
    const auto points = text.ToUTF32(&length);
    EXPECT_EQ(std::vector<char32_t>(points.get(), points.get() + length), CodePointsForward(text));
    EXPECT_EQ(points[length], 0u);
    // The "clear" row has a count of 0, where count - 1 would wrap around and back() would be
    // called on an empty vector.
    if (c.count > 0) {
      EXPECT_EQ(text.GetCodePointAt(c.count - 1), CodePointsForward(text).back());
      // Dropping the last code point must shorten the text. A count that is too high would let
      // Left() return the whole string.
      EXPECT_NE(text.Left(c.count - 1), text);
    }
  }
}

TEST(StringEdit, AppendStopsAtTheByteLengthLimit) {
  const char bytes[] = "ab";
  CQXString text("x");
  try {
    // The array holds just three bytes, so the limit must be checked before anything is read from
    // it. One byte already present plus MaxByteLength is one too many, and the refused append
    // leaves the text as it was.
    text.Append(bytes, CQXString::MaxByteLength);
    FAIL() << "appended past the limit";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "basic_string::append");
  }
  EXPECT_EQ(text, "x");
  // An empty string has the full limit free, so it takes one byte more than the limit to be
  // refused.
  EXPECT_THROW(CQXString().Append(bytes, CQXString::MaxByteLength + 1), std::length_error);
}

TEST(StringEdit, CaseMappingTouchesAsciiLettersOnly) {
  // The accented capital in the middle is two bytes above 0x7F and keeps its form in both
  // directions.
  const CQXString mixed("Ab\xC3\x89z-Q");
  EXPECT_EQ(mixed.ToUpper().GetStdString(), "AB\xC3\x89Z-Q");
  EXPECT_EQ(mixed.ToLower().GetStdString(), "ab\xC3\x89z-q");
}

// ---- Comparison and search ----

TEST(StringCompare, OrderAndEquality) {
  const CQXString abc("abc");
  EXPECT_EQ(abc.Compare(abc), 0);
  EXPECT_LT(abc.Compare(CQXString("abd")), 0);
  EXPECT_GT(abc.Compare(CQXString("ab")), 0);
  EXPECT_LT(abc.Compare(CQXString("abcd")), 0);
  EXPECT_LT(abc.Compare(CQXString("ABD"), true), 0);
  EXPECT_EQ(abc.Compare(CQXString("ABC"), true), 0);
  EXPECT_GT(abc.Compare(CQXString("ABC")), 0);
  EXPECT_LT(CQXString("a").Compare(CQXString("\xC3\xA9")), 0);  // bytes compare unsigned
  EXPECT_EQ(abc.Compare("abc"), 0);
  // Null compares as empty text: below "abc" and equal to an empty string.
  EXPECT_GT(abc.Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_GT(abc.Compare(static_cast<const char*>(nullptr), true), 0);
  EXPECT_EQ(CQXString().Compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(abc.Compare("aBc", true), 0);

  EXPECT_TRUE(CQXString("a") < CQXString("b"));
  EXPECT_TRUE(CQXString("ab") > CQXString("a"));
  EXPECT_TRUE(CQXString("\xC3\xA9") > CQXString("z"));
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE("abc" == abc);
  EXPECT_TRUE(abc != "ab");
  EXPECT_TRUE(abc < "abd");
  EXPECT_TRUE(CQXString() == static_cast<const char*>(nullptr));
  // The hash must match that of a std::string with the same bytes.
  EXPECT_EQ(std::hash<CQXString>{}(abc), std::hash<std::string>{}("abc"));

  // Plain byte order would put "Banana" first, since 'B' is 0x42 and 'a' is 0x61. Texts that
  // differ in case alone are not less than each other, as a strict ordering requires.
  EXPECT_TRUE(CQXString::CaseInsensitiveLess(CQXString("apple"), CQXString("Banana")));
  EXPECT_FALSE(CQXString::CaseInsensitiveLess(CQXString("APPLE"), CQXString("apple")));
  EXPECT_TRUE(CQXString::CaseInsensitiveEqual(&abc, CQXString("ABC")));
  EXPECT_FALSE(CQXString::CaseInsensitiveEqual(&abc, CQXString("AB")));
  // A null first argument counts as a match for the given text.
  EXPECT_TRUE(CQXString::CaseInsensitiveEqual(nullptr, CQXString("anything")));
}

TEST(StringCompare, ContainsStartsAndEnds) {
  const CQXString text("Hello World");
  const char* none = nullptr;
  EXPECT_TRUE(text.Contains(CQXString("o W")));
  EXPECT_FALSE(text.Contains("o w"));
  EXPECT_TRUE(text.Contains("O W", true));
  // An empty or null needle is found in any text.
  EXPECT_TRUE(text.Contains(CQXString()));
  EXPECT_TRUE(text.Contains(none));
  EXPECT_FALSE(CQXString("ab").Contains("abc"));
  EXPECT_TRUE(CQXString("ab\0cd", 5).Contains(CQXString("\0c", 2)));

  EXPECT_TRUE(text.StartsWith("Hello"));
  EXPECT_FALSE(text.StartsWith("hello"));
  EXPECT_TRUE(text.StartsWith(CQXString("hELLO"), true));
  EXPECT_TRUE(text.StartsWith(""));
  EXPECT_FALSE(CQXString("He").StartsWith("Hello"));
  // A null prefix gives false in the case-sensitive form and true when case is ignored; EndsWith()
  // below behaves alike.
  EXPECT_FALSE(text.StartsWith(none));
  EXPECT_TRUE(text.StartsWith(none, true));
  EXPECT_TRUE(text.EndsWith(CQXString("World")));
  EXPECT_TRUE(text.EndsWith("WORLD", true));
  EXPECT_FALSE(text.EndsWith("WORLD"));
  EXPECT_FALSE(text.EndsWith(none));
  EXPECT_TRUE(text.EndsWith(none, true));
  EXPECT_FALSE(CQXString("ld").EndsWith(CQXString("World")));
}

struct IndexCase {
  std::string text;
  std::string needle;
  // Start position in code points, passed to both searches.
  uint32_t from;
  int32_t first;  // IndexOf
  // A start of 0 does not bound the backward search: "b" in "abab" from 0 is found at 3. Any other
  // start is the highest index at which a match may begin, so from 2 the result is 1.
  int32_t last;   // LastIndexOf
};

TEST(StringCompare, IndexOfCountsCodePoints) {
  // Results are code point indexes, not byte offsets: the second "x" after two four-byte code
  // points is at 3, though it lies 9 bytes in. Matches may overlap, so the last "aa" in "aaa"
  // begins at 1.
  const IndexCase cases[] = {
      {"abab", "b", 0, 1, 3},
      {"abab", "b", 2, 3, 1},
      {"abab", "b", 3, 3, 3},
      {"abab", "b", 4, -1, 3},
      {"abab", "b", CQXString::All, -1, 3},
      {"abab", "x", 0, -1, -1},
      {"", "a", 0, -1, -1},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", 1, 2, 0},
      {"\xC3\xA9t\xC3\xA9", "t", 0, 1, 1},
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80x", "x", 2, 3, 1},
      {"aaa", "aa", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.text) + " / " + c.needle + " from " + std::to_string(c.from));
    const CQXString text(c.text);
    EXPECT_EQ(text.IndexOf(CQXString(c.needle), c.from), c.first);
    EXPECT_EQ(text.IndexOf(c.needle.c_str(), c.from), c.first);
    EXPECT_EQ(text.LastIndexOf(CQXString(c.needle), c.from), c.last);
    EXPECT_EQ(text.LastIndexOf(c.needle.c_str(), c.from), c.last);
  }
  EXPECT_EQ(CQXString("abab").LastIndexOf("b"), 3);
  // A string needle is searched up to its first NUL byte.
  EXPECT_EQ(CQXString("xab").IndexOf(CQXString("a\0z", 3)), 1);
}

// ---- Substrings, splitting and formatting ----

TEST(StringSubstring, LeftRightAndSubString) {
  const CQXString ete("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(ete.Left(0), "");
  EXPECT_EQ(ete.Left(1).GetStdString(), "\xC3\xA9");
  EXPECT_EQ(ete.Left(3), ete);
  // Counts beyond the length are cut to what is there, and a start at the length gives an empty
  // string.
  EXPECT_EQ(CQXString("abc").Left(10), "abc");
  EXPECT_EQ(ete.Right(1).GetStdString(), "\xC3\xA9");
  EXPECT_EQ(ete.Right(2).GetStdString(), "t\xC3\xA9");
  EXPECT_EQ(ete.Right(3), ete);
  EXPECT_EQ(ete.Right(0), "");
  EXPECT_EQ(ete.SubString(1).GetStdString(), "t\xC3\xA9");
  EXPECT_EQ(ete.SubString(1, 1), "t");
  EXPECT_EQ(ete.SubString(2, 0), "");
  EXPECT_EQ(ete.SubString(3), "");
  EXPECT_EQ(ete.SubString(0, 2).GetStdString(), "\xC3\xA9t");
  EXPECT_EQ(ete.SubString(2, 99).GetStdString(), "\xC3\xA9");
  // Pieces may be handed a count by the operation that made them, so each is checked against its
  // own bytes, including the call that asks for more than the text holds.
  for (const CQXString& piece : {ete.Left(2), ete.Right(2), ete.SubString(1, 1), ete.Left(5)}) ExpectCountFresh(piece);
}

struct SplitCase {
  std::string text;
  std::string delimiter;
  bool skipEmpty;
  uint32_t maxPieces;
  std::vector<std::string> pieces;
};

TEST(StringSplit, PiecesAndLimits) {
  // The last permitted piece takes the rest of the text unsplit: "a,b,c" with a maximum of 2 gives
  // "a" and "b,c". Skipped empty pieces do not use up the maximum. A trailing delimiter adds no
  // empty piece, while a leading one does unless empties are skipped. An empty delimiter returns
  // the text whole, and empty text or a maximum of 0 gives no pieces.
  const SplitCase cases[] = {
      {"a,,b,", ",", false, 0, {}},
      {"a,,b,", ",", false, 10, {"a", "", "b"}},
      {"a,,b,", ",", true, 10, {"a", "b"}},
      {"a,b,c", ",", false, 2, {"a", "b,c"}},
      {"a,b,c", ",", false, 1, {"a,b,c"}},
      {"a,b,c", "", false, CQXString::All, {"a,b,c"}},
      {"", ",", false, CQXString::All, {}},
      {",a", ",", false, CQXString::All, {"", "a"}},
      {",,a", ",", true, 2, {"a"}},
      {"a,,b,c", ",", true, 2, {"a", "b,c"}},
      {"a::b::", "::", false, CQXString::All, {"a", "b"}},
      {"\xC3\xA9|t|\xC3\xA9", "|", false, CQXString::All, {"\xC3\xA9", "t", "\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.delimiter + " max " + std::to_string(c.maxPieces));
    std::vector<std::string> got;
    for (const auto& piece : CQXString(c.text).Split(CQXString(c.delimiter), c.skipEmpty, c.maxPieces))
      got.push_back(piece.GetStdString());
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(StringFormat, ReplacesTheLowestPlaceholder) {
  // A placeholder is "%" with a number of one or two digits, and one call fills each occurrence of
  // the lowest number present. In "%10 %1 %1" the lowest is 1, so "%10" stays. "%100" reads as
  // "%10" followed by "0" and gives "a0". "%0" is no placeholder, and a "%" without a digit is
  // plain text.
  const std::pair<const char*, const char*> cases[] = {
      {"%2 and %1", "%2 and a"},
      {"100%", "100%"},
      {"%10 %1 %1", "%10 a a"},
      {"%0", "%0"},
      {"%%1", "%a"},
      {"%1%1", "aa"},
      {"%100", "a0"},
      {"%12 %99", "a %99"},
      {"%", "%"},
      {"", ""},
      {"x%1y", "xay"},
  };
  for (const auto& [pattern, expected] : cases)
    EXPECT_EQ(CQXString(pattern).Format(CQXString("a")), expected) << pattern;

  const CQXString message("%1 of %2: %3");
  EXPECT_EQ(message.Format(CQXString("\xC3\xA9")).Format(CQXString("%1")).Format(CQXString("")).GetStdString(),
            "\xC3\xA9 of : %3");  // the third call fills the "%1" that the second one inserted
  // Inserted text is not scanned again within the same call, otherwise an argument containing "%1"
  // would expand without end.
  EXPECT_EQ(CQXString("%1-%1").Format(CQXString("%1")), "%1-%1");
  ExpectCountFresh(CQXString("\xC3\xA9%1").Format(CQXString("\xC3\xA9")));
}

TEST(StringFormatDeathTest, AbortsWhenTheResultCannotBeHeld) {
  // The threadsafe style runs the test again from its start in a new process, so the strings below
  // are built there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "%1";
  const CQXString pattern(hundred);
  // 100 placeholders times 22,000,000 bytes makes 2.2e9 bytes, above the 32-bit signed maximum of
  // 2147483647, while the inputs themselves stay small enough to build.
  const CQXString argument(std::string(22'000'000, 'x'));
  // The pattern is matched against what the dying process writes to stderr, so the log policy is
  // installed inside the statement. That statement runs in the child, and the log policy of the
  // test process stays unchanged.
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        pattern.Format(argument);
      },
      "F/CQXString: Out of memory");
}

// ---- Iterators ----

TEST(StringIterator, FindAndRFind) {
  const CQXString text("ab\xC3\xA9" "ab");
  EXPECT_EQ(text.Find(CQXString("ab"), text.Begin()), text.Begin());
  // The search starts at the "b", so the match at the front is out of range and the one after the
  // two-byte letter is found, at code point 3.
  EXPECT_EQ(text.Find("ab", CQXString::Iterator(text, 1)), CQXString::Iterator(text, 3));
  // Failure is reported by the far end of the search direction: End() for Find() and Begin() for
  // RFind(). For RFind() a match at the very start returns that same position.
  EXPECT_EQ(text.Find("zz", text.Begin()), text.End());
  const CQXString::Iterator from(text, 2);
  EXPECT_EQ(text.Find(CQXString(), from), from);
  EXPECT_EQ(text.Find(static_cast<const char*>(nullptr), from), from);
  const CQXString empty;
  EXPECT_EQ(empty.Find("a", empty.Begin()), empty.End());
  EXPECT_EQ(empty.RFind("a", empty.End()), empty.Begin());

  EXPECT_EQ(text.RFind(CQXString("ab"), text.End()), CQXString::Iterator(text, 3));
  // The given position is the last place where a match may begin. From 2 the later "ab" is out of
  // reach, while a match starting exactly at 2, as in the next check, counts.
  EXPECT_EQ(text.RFind("ab", from), text.Begin());
  EXPECT_EQ(text.RFind("\xC3\xA9", from), from);
  EXPECT_EQ(text.RFind("zz", text.End()), text.Begin());
  EXPECT_EQ(text.RFind("", from), from);
}

TEST(StringIterator, EditingReturnsThePositionAfterTheChange) {
  // Each edit returns the position just after the changed part, and the test goes on with that
  // iterator or builds new ones, as older ones refer to the text before the edit.
  CQXString text("\xC3\xA9t\xC3\xA9");
  text.GetLength();
  auto at = text.Insert(CQXString("XY"), CQXString::Iterator(text, 1));
  EXPECT_EQ(text.GetStdString(), "\xC3\xA9XYt\xC3\xA9");
  EXPECT_EQ(*at, U't');
  EXPECT_EQ(text.GetLength(), 5u);
  ExpectCountFresh(text);

  at = text.Insert("-", text.End());
  EXPECT_EQ(at, text.End());
  EXPECT_EQ(text.GetStdString(), "\xC3\xA9XYt\xC3\xA9-");
  // Inserting nothing leaves the text alone, so the position taken beforehand can still be
  // compared.
  const auto same = text.Begin();
  EXPECT_EQ(text.Insert("", same), same);

  const CQXString source("0123");
  // Takes the half-open range from 1 to 3, which is "12"; the returned position is the letter that
  // used to be first.
  at = text.Insert(CQXString::Iterator(source, 1), CQXString::Iterator(source, 3), text.Begin());
  EXPECT_EQ(text.GetStdString(), "12\xC3\xA9XYt\xC3\xA9-");
  EXPECT_EQ(*at, 0xE9u);
  at = text.Prepend(source.Begin(), CQXString::Iterator(source, 1));
  EXPECT_EQ(*at, U'1');
  at = text.Append(CQXString::Iterator(source, 3), source.End());
  EXPECT_EQ(at, text.End());
  EXPECT_EQ(text.GetStdString(), "012\xC3\xA9XYt\xC3\xA9-3");
  ExpectCountFresh(text);

  at = text.Erase(CQXString::Iterator(text, 1), CQXString::Iterator(text, 4));
  EXPECT_EQ(text.GetStdString(), "0XYt\xC3\xA9-3");
  EXPECT_EQ(*at, U'X');
  const auto point = CQXString::Iterator(text, 2);
  EXPECT_EQ(text.Erase(point, point), point);
  ExpectCountFresh(text);

  at = text.Replace(CQXString::Iterator(text, 1), CQXString::Iterator(text, 3), CQXString("\xF0\x9F\x98\x80"));
  EXPECT_EQ(text.GetStdString(), "0\xF0\x9F\x98\x80t\xC3\xA9-3");
  EXPECT_EQ(*at, U't');
  // Replacing with empty text acts as an erase, so the position after the change is the new
  // beginning.
  at = text.Replace(text.Begin(), CQXString::Iterator(text, 1), "");
  EXPECT_EQ(text.GetStdString(), "\xF0\x9F\x98\x80t\xC3\xA9-3");
  EXPECT_EQ(at, text.Begin());
  ExpectCountFresh(text);

  CQXString empty;
  // Begin and end coincide in an empty string; both calls must accept that, and the replace then
  // acts as an insert.
  EXPECT_EQ(empty.Erase(empty.Begin(), empty.End()), empty.Begin());
  at = empty.Replace(empty.Begin(), empty.End(), "new");
  EXPECT_EQ(empty, "new");
  EXPECT_EQ(at, empty.End());
}

// ---- Streams and concatenation ----

TEST(StringStream, ConcatenationAndStreams) {
  const CQXString left("\xC3\xA9");
  // Stores the count of the left side first, so the sum must come out as 2 code points for
  // "\xC3\xA9t", not 3 bytes or a stale 1.
  left.GetLength();
  EXPECT_EQ((left + CQXString("t")).GetStdString(), "\xC3\xA9t");
  EXPECT_EQ((left + "t").GetLength(), 2u);
  // Adding a null pointer adds nothing.
  EXPECT_EQ(left + static_cast<const char*>(nullptr), left);
  EXPECT_EQ(CQXString("a") + "b" + "c" + CQXString("d"), "abcd");
  EXPECT_EQ(("x" + left).GetStdString(), "x\xC3\xA9");

  std::ostringstream out;
  // Output goes by byte length, so a zero byte does not end it.
  out << CQXString("a\0b", 3);
  EXPECT_EQ(out.str(), std::string("a\0b", 3));
  // Extraction skips leading blanks and stops at the next one. The second read replaces the first
  // word, and its five bytes count as three code points.
  std::istringstream in("  word1 \xC3\xA9t\xC3\xA9 ");
  CQXString word;
  in >> word;
  EXPECT_EQ(word, "word1");
  in >> word;
  EXPECT_EQ(word.GetLength(), 3u);
}
