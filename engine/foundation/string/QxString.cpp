/*
 * Keeps text as UTF-8 bytes in m_text and offers positions and lengths in code points. m_count
 * caches the code point count, with 0 for unknown or empty, so an edit has to reset it or adjust
 * it only where the counts provably add up. Indexes become byte offsets through SkipCodePoints and
 * iterators through OffsetOf, after which searching and editing work on bytes. Stepping, counting
 * and decoding follow one rule for lead bytes, so malformed text is divided alike by all three.
 * Case is folded for ASCII letters alone.
 */
#include "foundation/string/QxString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <string_view>

#include "foundation/diagnostics/QxLog.h"

// EncodeWide and ToWString treat one wchar_t as one code point; with 16-bit values, surrogate
// pairs would be taken for two.
static_assert(sizeof(wchar_t) == 4, "wide text is 32-bit on every target");

namespace {

using Byte = unsigned char;

// Bytes a lead byte claims; continuation bytes and 0xF8-0xFF stand alone.
constexpr std::array<uint8_t, 256> MakeStepTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    // No entry is 0, so a walk over malformed bytes still moves forward and ends.
    table[b] = b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF8 ? 4 : 1;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kStep = MakeStepTable();

inline const char* StepForward(const char* p, const char* end) {
  if (p >= end) return end;
  const size_t step = kStep[static_cast<Byte>(*p)];
  // Compares lengths, so no pointer past end is formed; a sequence cut short by the end is stepped
  // over as one code point.
  return static_cast<size_t>(end - p) < step ? end : p + step;
}

// Backs over continuation bytes to the first other byte. On malformed text this can differ from
// stepping forward: the bytes 41 80 80 are three steps forward but one step back.
inline const char* StepBack(const char* p, const char* start) {
  if (p <= start) return start;
  --p;
  while (p > start && (static_cast<Byte>(*p) & 0xC0) == 0x80) --p;
  return p;
}

char32_t Decode(const char* position, const char* end) {
  if (position >= end) return 0;
  const Byte* p = reinterpret_cast<const Byte*>(position);
  const size_t available = static_cast<size_t>(end - position);
  const uint32_t lead = p[0];
  // Bytes beyond the end count as 0, so nothing past it is read: E2 82 without its third byte
  // decodes to 0x2000 + 0x80 = 0x2080.
  auto next = [&](size_t i) -> uint32_t { return i < available ? (p[i] & 0x3Fu) : 0u; };
  // Covers ASCII and also stray continuation bytes, which decode to their own value.
  if (lead < 0xC0) return lead;
  if (lead < 0xE0) return ((lead & 0x1Fu) << 6) + next(1);
  if (lead < 0xF0) return ((lead & 0x0Fu) << 12) + (next(1) << 6) + next(2);
  if (lead < 0xF8) return ((lead & 0x07u) << 18) + (next(1) << 12) + (next(2) << 6) + next(3);
  return lead;
}

// Code points in [p, end): steps of the decode rule, the last one possibly cut short.
uint32_t WalkCount(const char* p, const char* end) {
  uint32_t count = 0;
  while (p < end) {
    // ASCII runs dominate real text: take them eight bytes at a time.
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      // The mask picks the top bit of each byte; when all are clear, the eight bytes are eight
      // code points.
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        count += 8;
        continue;
      }
    }
    p += kStep[static_cast<Byte>(*p)];
    ++count;
  }
  return count;
}

// Counts the code points of text in which every lead byte is followed by exactly its
// continuation bytes and no byte is 0xF8-0xFF: there each byte that is not a continuation byte
// starts one code point, which eight bytes at a time can check without walking. False when the
// text is not like that anywhere.
bool CountWellFormed(const char* text, size_t size, uint32_t& count) {
  // The shifts below expect the first byte of the text in the lowest bits of the word. Other byte
  // orders leave the counting to WalkCount.
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t carry = 0;  // continuation bytes that lead bytes of the last word demand of this one
  size_t continuation = 0;
  auto take = [&](uint64_t w) {
    // An ASCII word is fine unless the previous word ended in a sequence that needs more bytes.
    if ((w & kHigh) == 0) return carry == 0;
    // Shifting by one brings bit 6 of each byte to bit 7, so the result marks bytes with both bits
    // set. The next lines narrow this to longer leads, and a four-byte lead is therefore marked in
    // all three masks.
    const uint64_t lead2 = w & (w << 1) & kHigh;  // 0xC0 and above
    const uint64_t lead3 = lead2 & (w << 2);      // 0xE0 and above
    const uint64_t lead4 = lead3 & (w << 3);      // 0xF0 and above
    if ((lead4 & (w << 4)) != 0) return false;    // 0xF8 and above
    const uint64_t follow = w & ~(w << 1) & kHigh;
    // The continuation bytes found must be exactly those demanded. A lead marks the byte after it
    // through lead2, the second through lead3 and the third through lead4: C3 A9 at the start of a
    // word gives 0x80 << 8 = 0x8000, which matches the mark of A9. A missing or a surplus
    // continuation byte breaks the equality.
    if (follow != ((lead2 << 8) | (lead3 << 16) | (lead4 << 24) | carry)) return false;
    // Demands that reach beyond the word, moved to the start of the next. A three-byte lead in the
    // last byte gives 0x80 | 0x8000, so the next word must begin with two continuation bytes.
    carry = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
    continuation += static_cast<size_t>(std::popcount(follow));
    return true;
  };
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof(word));
    if (!take(word)) return false;
  }
  if (i < size) {
    // Zero bytes after the end are no continuation bytes: text that ends in a sequence cut
    // short is left to the walk, here and below.
    uint64_t word = 0;
    std::memcpy(&word, text + i, size - i);
    if (!take(word)) return false;
  } else if (carry != 0) {
    return false;
  }
  // Every byte that is not a continuation byte starts one code point, so subtracting is enough.
  count = static_cast<uint32_t>(size - continuation);
  return true;
}

// Whether code points add up across the end of these bytes: the count of the bytes followed by
// any others is the count of each part only when no sequence of the first part is cut short by
// its end. Only a lead byte among the last three bytes can reach past the end; whether the walk
// starts a sequence at that byte would take a walk from the start to know, so any such byte
// answers false, and a cached count is then dropped rather than adjusted.
bool EndsWhole(const char* bytes, size_t length) {
  // For the bytes 61 E2 82, the lead E2 at index 1 claims three bytes but two are left, so the
  // answer is false.
  for (size_t i = length > 3 ? length - 3 : 0; i < length; ++i) {
    if (kStep[static_cast<Byte>(bytes[i])] > length - i) return false;
  }
  return true;
}

// Code points above 0x1FFFFF are outside any encoding; their lead keeps only the bits that fit.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    // For 0x20AC the three parts are 2, 2 and 0x2C, which give E2 82 AC. Surrogate values also
    // come this way and are encoded like any other number in the range.
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | ((cp >> 18) & 0x07)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

std::string EncodeOne(uint32_t cp) {
  std::string out;
  AppendUTF8(out, cp);
  return out;
}

template <typename Unit>
size_t UnitCount(const Unit* text, uint32_t count) {
  // An explicit count is taken as it is, zeros included; All stands for text that ends at its
  // first 0.
  if (count != CQXString::All) return count;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename Unit>
std::string EncodeWide(const Unit* text, uint32_t count) {
  std::string out;
  if (text == nullptr) return out;
  const size_t n = UnitCount(text, count);
  // A lower bound, since each value takes at least one byte; longer text grows the buffer.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUTF8(out, static_cast<uint32_t>(text[i]));
  return out;
}

std::string EncodeUTF16(const char16_t* units, uint32_t count) {
  std::string out;
  if (units == nullptr) return out;
  const size_t n = UnitCount(units, count);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t unit = units[i];
    // A lead surrogate without its trail stands as it is, so the unit after it is never lost.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // For D83D DE00 this is 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The increment after it
      // skips the trail, which has been used.
      AppendUTF8(out, (unit - 0xD800) * 0x400 + (units[i + 1] - 0xDC00u) + 0x10000);
      ++i;
    } else {
      AppendUTF8(out, unit);
    }
  }
  return out;
}

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
inline char Raise(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Sign of the order of two byte ranges of equal length after folding ASCII letters.
int CompareFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, which is also how memcmp orders them, so both branches of
    // CompareBytes put bytes above 0x7F after ASCII.
    const Byte x = static_cast<Byte>(Fold(a[i]));
    const Byte y = static_cast<Byte>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

inline bool EqualBytes(const char* a, const char* b, size_t n, bool caseInsensitive) {
  return caseInsensitive ? CompareFolded(a, b, n) == 0 : std::memcmp(a, b, n) == 0;
}

int CompareBytes(const char* a, size_t aLength, const char* b, size_t bLength, bool caseInsensitive) {
  const size_t common = std::min(aLength, bLength);
  const int order = caseInsensitive ? CompareFolded(a, b, common) : std::memcmp(a, b, common);
  if (order != 0) return order;
  // With equal common bytes the shorter text comes first, so "abc" sorts before "abcd".
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the first n code points of [text, text + length).
size_t PrefixBytes(const char* text, size_t length, uint32_t n) {
  // A code point takes at least one byte, so n code points cover any text of at most n bytes.
  if (n >= length) return length;
  const char* end = text + length;
  const char* p = text;
  for (uint32_t i = 0; i < n && p < end; ++i) p = StepForward(p, end);
  return static_cast<size_t>(p - text);
}

inline void SetFlag(bool* flag, bool value) {
  if (flag != nullptr) *flag = value;
}

template <typename Value>
Value ReadValue(const std::string& text, bool* error) {
  // Stream extraction skips leading white space and stops at the first character that cannot
  // belong to the value, so "12 apples" reads as 12 without an error.
  std::istringstream in(text);
  Value value{};
  in >> value;
  if (in.fail()) {
    SetFlag(error, true);
    // The stream may have stored a limit of the type on overflow; the caller gets zero for that as
    // for unreadable text.
    return Value{};
  }
  SetFlag(error, false);
  return value;
}

template <size_t Size, typename Value>
CQXString Print(const char* format, Value value, bool* error) {
  char buffer[Size];
  // snprintf returns the length the full text would have, so Size has to cover the longest text
  // and its NUL. With a smaller buffer the constructor below would read past it.
  const int length = std::snprintf(buffer, Size, format, value);
  SetFlag(error, false);
  return CQXString(buffer, static_cast<uint32_t>(length));
}

template <typename Value>
CQXString PrintFloat(int precision, bool keepTrailingZeros, bool general, Value value) {
  std::ostringstream out;
  if (general) {
    // In this mode precision counts significant digits, 7 by default; in the fixed mode it counts
    // digits after the point, 6 by default.
    out.precision(precision == -1 ? 7 : precision);
  } else {
    out << std::fixed;
    out.precision(precision == -1 ? 6 : precision);
  }
  out << value;
  std::string text = std::move(out).str();
  // Only the mantissa sheds zeros: those of an exponent ("1.5e+10") are digits of its value.
  const size_t exponent = std::min(text.find_first_of("eE"), text.size());
  std::string mantissa = text.substr(0, exponent);
  // The test for a point protects whole numbers: without it "100" would shrink to "1".
  if (!keepTrailingZeros && mantissa.find('.') != std::string::npos) {
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    // "2.500000" has become "2.5" by now, while "3.000000" has become "3." and ends as "3.0".
    if (mantissa.back() == '.') {
      mantissa.pop_back();
      if (precision != 0) mantissa += ".0";
    }
  }
  return CQXString(mantissa + text.substr(exponent));
}

// A placeholder "%N" (N 1..99) at offset i of [text, text + size): its number and byte length.
struct Placeholder {
  int number = 0;
  size_t length = 0;
};

// Reads at most two digits, so "%120" is placeholder 12 followed by a literal 0. A first digit of
// 0 or no digit leaves number at 0, which means no placeholder here.
inline Placeholder ParsePlaceholder(const char* text, size_t size, size_t i) {
  Placeholder found;
  if (i + 1 >= size || text[i + 1] < '1' || text[i + 1] > '9') return found;
  found.number = text[i + 1] - '0';
  found.length = 2;
  if (i + 2 < size && text[i + 2] >= '0' && text[i + 2] <= '9') {
    found.number = found.number * 10 + (text[i + 2] - '0');
    found.length = 3;
  }
  return found;
}

[[noreturn]] void OutOfMemory() {
  QX_LOG("CQXString", CQXLogSeverity::Fatal, "Out of memory");
  std::abort();
}

}  // namespace

// ---- Iterator ----

CQXString::Iterator::Iterator() {
  // Pointing into the shared empty string makes a default iterator usable: it reads as 0, and
  // stepping it either way leaves it in place.
  const std::string& bytes = CQXString::Empty().m_text;
  m_start = m_end = m_current = bytes.data();
}

// Holds plain pointers into text, so the iterator is valid only while text lives and its bytes
// stay where they are. An n past the end gives the end.
CQXString::Iterator::Iterator(const CQXString& text, uint32_t n)
    : m_start(text.m_text.data()),
      m_end(m_start + text.m_text.size()),
      m_current(m_start + text.SkipCodePoints(0, n)) {}

char32_t CQXString::Iterator::operator*() const { return Decode(m_current, m_end); }

CQXString::Iterator& CQXString::Iterator::operator++() {
  m_current = StepForward(m_current, m_end);
  return *this;
}

CQXString::Iterator CQXString::Iterator::operator++(int) {
  Iterator old = *this;
  ++*this;
  return old;
}

CQXString::Iterator& CQXString::Iterator::operator--() {
  m_current = StepBack(m_current, m_start);
  return *this;
}

CQXString::Iterator CQXString::Iterator::operator--(int) {
  Iterator old = *this;
  --*this;
  return old;
}

// ---- Construction and storage ----

CQXString::CQXString(const char* text) {
  // Null is an error here, while the constructor that takes a length turns null into an empty
  // string.
  if (text == nullptr) throw CQXStringError("basic_string::_M_construct null not valid");
  m_text.assign(text);
}

CQXString::CQXString(const char* bytes, uint32_t length)
    : m_text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0) {}

CQXString::CQXString(const wchar_t* text, uint32_t count) : m_text(EncodeWide(text, count)) {}

CQXString::CQXString(const char32_t* text, uint32_t count) : m_text(EncodeWide(text, count)) {}

CQXString::CQXString(const std::wstring& text) : m_text(EncodeWide(text.c_str(), static_cast<uint32_t>(text.size()))) {}

CQXString::CQXString(const char16_t* units, uint32_t count) : m_text(EncodeUTF16(units, count)) {}

// The count is known without a walk. It also holds for code point 0, which is stored as one NUL
// byte.
CQXString::CQXString(char32_t codePoint) : m_text(EncodeOne(codePoint)), m_count(1) {}

CQXString::CQXString(CQXString&& other) noexcept : m_text(std::move(other.m_text)), m_count(other.m_count) {
  // A moved-from std::string has unspecified content, so it is cleared to agree with the count of
  // 0.
  other.m_text.clear();
  other.m_count = 0;
}

CQXString& CQXString::operator=(CQXString&& other) noexcept {
  if (this != &other) {
    m_text = std::move(other.m_text);
    m_count = other.m_count;
    other.m_text.clear();
    other.m_count = 0;
  }
  return *this;
}

CQXString CQXString::FromRange(const Iterator& first, const Iterator& last) {
  // An empty or reversed range gives empty text. The comparison has meaning only for iterators
  // into the same string.
  if (last.m_current <= first.m_current) return CQXString();
  return CQXString(std::string(first.m_current, last.m_current));
}

CQXString CQXString::FromRange(const Iterator* first, const Iterator* last) {
  if (first == nullptr || last == nullptr) return CQXString();
  return FromRange(*first, *last);
}

const CQXString& CQXString::Empty() {
  // Built on first use, so it can be used while other static objects are being initialised.
  static const CQXString empty;
  return empty;
}

const CQXString& CQXString::BoolText(bool value) {
  if (value) {
    static const CQXString trueText("true");
    return trueText;
  }
  static const CQXString falseText("false");
  return falseText;
}

void CQXString::Swap(CQXString& other) noexcept {
  m_text.swap(other.m_text);
  std::swap(m_count, other.m_count);
}

void CQXString::Clear() {
  m_text.clear();
  m_count = 0;
}

std::unique_ptr<char[]> CQXString::ToCharArray(uint32_t* outLength) const {
  auto bytes = std::make_unique_for_overwrite<char[]>(m_text.size() + 1);
  // The extra byte copies the NUL that c_str guarantees; outLength leaves it out.
  std::memcpy(bytes.get(), m_text.c_str(), m_text.size() + 1);
  if (outLength != nullptr) *outLength = GetByteLength();
  return bytes;
}

std::unique_ptr<char16_t[]> CQXString::ToUTF16(uint32_t* outLength) const {
  const char* const end = m_text.data() + m_text.size();
  size_t units = 0;
  // The first pass counts the units, two for a code point of 0x10000 or more, so that the second
  // can write into an array of exactly the right size.
  for (const char* p = m_text.data(); p < end; p = StepForward(p, end)) units += Decode(p, end) < 0x10000 ? 1 : 2;
  auto out = std::make_unique_for_overwrite<char16_t[]>(units + 1);
  size_t i = 0;
  for (const char* p = m_text.data(); p < end; p = StepForward(p, end)) {
    const char32_t cp = Decode(p, end);
    if (cp < 0x10000) {
      out[i++] = static_cast<char16_t>(cp);
    } else {
      // 0xD7C0 is 0xD800 - (0x10000 >> 10), which takes off the 0x10000 offset in the same step:
      // 0x1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
      out[i++] = static_cast<char16_t>(0xD7C0 + (cp >> 10));
      out[i++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out[i] = 0;
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(units);
  return out;
}

std::unique_ptr<char32_t[]> CQXString::ToUTF32(uint32_t* outLength) const {
  // Sized by counting the bytes themselves, not by the cached count, and written no further
  // than that size: a wrong cache must never turn into a write past the array.
  const uint32_t count = CountCodePoints(m_text.data(), GetByteLength());
  auto out = std::make_unique_for_overwrite<char32_t[]>(size_t{count} + 1);
  const char* const end = m_text.data() + m_text.size();
  uint32_t i = 0;
  for (const char* p = m_text.data(); p < end && i < count; p = StepForward(p, end)) out[i++] = Decode(p, end);
  out[i] = 0;
  if (outLength != nullptr) *outLength = i;
  return out;
}

std::wstring CQXString::ToWString() const {
  std::wstring out;
  out.reserve(GetLength());
  const char* const end = m_text.data() + m_text.size();
  for (const char* p = m_text.data(); p < end; p = StepForward(p, end))
    out.push_back(static_cast<wchar_t>(Decode(p, end)));
  return out;
}

// ---- Numbers and booleans ----

// Buffers hold the longest text of each format, sign and NUL included ("-9223372036854775808",
// "-1.79769313486232e+308", "-1.18973149535723177e+4932").
CQXString CQXString::FromValue(bool value, bool* error) {
  SetFlag(error, false);
  return CQXString(value ? "1" : "0", 1);
}
CQXString CQXString::FromValue(int value, bool* error) { return Print<12>("%d", value, error); }
CQXString CQXString::FromValue(short value, bool* error) { return Print<7>("%hd", value, error); }
CQXString CQXString::FromValue(long value, bool* error) { return Print<21>("%ld", value, error); }
CQXString CQXString::FromValue(long long value, bool* error) { return Print<21>("%lld", value, error); }
CQXString CQXString::FromValue(unsigned int value, bool* error) { return Print<11>("%u", value, error); }
CQXString CQXString::FromValue(unsigned short value, bool* error) { return Print<6>("%hu", value, error); }
CQXString CQXString::FromValue(unsigned long value, bool* error) { return Print<21>("%lu", value, error); }
CQXString CQXString::FromValue(unsigned long long value, bool* error) { return Print<21>("%llu", value, error); }
CQXString CQXString::FromValue(float value, bool* error) {
  return Print<16>("%.6g", static_cast<double>(value), error);
}
CQXString CQXString::FromValue(double value, bool* error) { return Print<24>("%.15g", value, error); }
CQXString CQXString::FromValue(long double value, bool* error) { return Print<32>("%.18Lg", value, error); }
CQXString CQXString::FromValue(char value, bool* error) {
  SetFlag(error, false);
  // Going through the unsigned byte avoids sign extension: the byte 0xE9 becomes code point 0xE9,
  // stored as two bytes of UTF-8.
  return CQXString(static_cast<char32_t>(static_cast<Byte>(value)));
}
CQXString CQXString::FromValue(wchar_t value, bool* error) {
  SetFlag(error, false);
  return CQXString(static_cast<char32_t>(value));
}
CQXString CQXString::FromValue(char16_t value, bool* error) {
  SetFlag(error, false);
  return CQXString(static_cast<char32_t>(value));
}
CQXString CQXString::FromValue(char32_t value, bool* error) {
  SetFlag(error, false);
  return CQXString(value);
}
CQXString CQXString::FromValue(const CQXString& value, bool* error) {
  SetFlag(error, false);
  return CQXString(value.m_text);
}

CQXString CQXString::FromFloatWithPrecision(int precision, bool keepTrailingZeros, bool general, float value) {
  return PrintFloat(precision, keepTrailingZeros, general, value);
}

CQXString CQXString::FromFloatWithPrecision(int precision, bool keepTrailingZeros, bool general, double value) {
  return PrintFloat(precision, keepTrailingZeros, general, value);
}

bool CQXString::ToBool(bool* error) const {
  if (m_text.empty()) {
    SetFlag(error, true);
    return false;
  }
  // The exact spellings are settled without the copy that trimming and lowering needs.
  if (m_text == "true" || m_text == "false") {
    SetFlag(error, false);
    return m_text == "true";
  }
  CQXString word = *this;
  word = word.Trim().ToLower();
  for (const char* yes : {"1", "yes", "true", "on", "enabled", "enable", "active"}) {
    if (word.m_text == yes) {
      SetFlag(error, false);
      return true;
    }
  }
  for (const char* no : {"0", "no", "false", "off", "disabled", "disable", "inactive"}) {
    if (word.m_text == no) {
      SetFlag(error, false);
      return false;
    }
  }
  // An unknown word answers false just as "no" does; the error flag alone tells them apart.
  SetFlag(error, true);
  return false;
}

float CQXString::ToFloat(bool* error) const { return ReadValue<float>(m_text, error); }
double CQXString::ToDouble(bool* error) const { return ReadValue<double>(m_text, error); }
int32_t CQXString::ToInt32(bool* error) const { return ReadValue<int32_t>(m_text, error); }
uint32_t CQXString::ToUInt32(bool* error) const { return ReadValue<uint32_t>(m_text, error); }

// Accepts ASCII digits alone, without sign, point or blanks. It says nothing about range: a long
// row of digits passes here and still makes ToInt32 report an error.
bool CQXString::IsNumeric() const {
  return !m_text.empty() && std::all_of(m_text.begin(), m_text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Length and positions ----

uint32_t CQXString::GetLength() const {
  // 0 stands for a count not yet known. An empty string lands here each time too, but counting it
  // costs nothing.
  if (m_count == 0) m_count = CountCodePoints(m_text.data(), GetByteLength());
  return m_count;
}

uint32_t CQXString::CountCodePoints(const char* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return 0;
  uint32_t count = 0;
  return CountWellFormed(bytes, length, count) ? count : WalkCount(bytes, bytes + length);
}

char32_t CQXString::GetCodePointAt(uint32_t index) const {
  // An index at or past the end gives the byte length as offset, for which Decode returns 0.
  const size_t offset = SkipCodePoints(0, index);
  return Decode(m_text.data() + offset, m_text.data() + m_text.size());
}

// Byte offset count code points after byte offset from; the byte length when that is at or past
// the end. A code point takes at least a byte, so a count beyond the bytes left (or beyond the
// known count) needs no walk.
size_t CQXString::SkipCodePoints(size_t from, uint32_t count) const {
  const size_t size = m_text.size();
  if (from >= size || count >= size - from) return size;
  if (from == 0 && m_count != 0 && count >= m_count) return size;
  const char* const end = m_text.data() + size;
  const char* p = m_text.data() + from;
  for (uint32_t i = 0; i < count && p < end; ++i) p = StepForward(p, end);
  return static_cast<size_t>(p - m_text.data());
}

// An iterator that does not point into this string's bytes stands for the end.
size_t CQXString::OffsetOf(const Iterator& it) const {
  // Compared as integers because the order of pointers into different objects is not defined. An
  // offset equal to the size is accepted, since it is the end.
  const auto position = reinterpret_cast<uintptr_t>(it.m_current);
  const auto start = reinterpret_cast<uintptr_t>(m_text.data());
  if (position < start || position - start > m_text.size()) return m_text.size();
  return position - start;
}

CQXString::Iterator CQXString::At(size_t offset) const {
  const char* start = m_text.data();
  return Iterator(start, start + m_text.size(), start + offset);
}

CQXString::Iterator CQXString::Begin() const { return At(0); }
CQXString::Iterator CQXString::End() const { return At(m_text.size()); }

// ---- Editing ----

void CQXString::CheckAppend(size_t length) const {
  // The first test keeps the subtraction in the second from wrapping around.
  if (m_text.size() > MaxByteLength || length > MaxByteLength - m_text.size())
    throw std::length_error("basic_string::append");
}

void CQXString::InsertBytes(size_t offset, const char* bytes, size_t length) {
  if (length == 0) return;
  m_text.insert(offset, bytes, length);
  m_count = 0;
}

CQXString& CQXString::Append(const char* text, uint32_t length) {
  if (text == nullptr || length == 0) return *this;
  const size_t n = length == All ? std::strlen(text) : length;
  if (n == 0) return *this;
  CheckAppend(n);
  m_text.append(text, n);
  m_count = 0;
  return *this;
}

CQXString& CQXString::Append(const CQXString& text) {
  if (text.m_text.empty()) return *this;
  CheckAppend(text.m_text.size());
  m_text.append(text.m_text);
  m_count = 0;
  return *this;
}

CQXString& CQXString::Prepend(const char* text, uint32_t length) {
  if (text == nullptr || length == 0) return *this;
  InsertBytes(0, text, length == All ? std::strlen(text) : length);
  return *this;
}

CQXString& CQXString::Prepend(const CQXString& text) {
  InsertBytes(0, text.m_text.data(), text.m_text.size());
  return *this;
}

CQXString& CQXString::Insert(const CQXString& text, uint32_t position, uint32_t n) {
  if (text.m_text.empty() || n == 0) return *this;
  // With a known count that n covers, the whole text is taken without walking it.
  const size_t length = text.m_count != 0 && n >= text.m_count ? text.m_text.size()
                                                               : PrefixBytes(text.m_text.data(), text.m_text.size(), n);
  InsertBytes(SkipCodePoints(0, position), text.m_text.data(), length);
  return *this;
}

CQXString& CQXString::Insert(const char* text, uint32_t position, uint32_t n) {
  if (text == nullptr || *text == '\0' || n == 0) return *this;
  InsertBytes(SkipCodePoints(0, position), text, PrefixBytes(text, std::strlen(text), n));
  return *this;
}

namespace {

// Replaces in one pass: searching on after each replacement in place would find the same
// occurrences, since inserted text is never searched again. find and with may point into text,
// which is only replaced at the end.
bool ReplaceAll(std::string& text, std::string_view find, std::string_view with, uint32_t maxCount) {
  // find must not be empty, which both callers check: an empty one would match at the same place
  // again and again.
  size_t hit = text.find(find);
  if (hit == std::string::npos) return false;
  std::string result;
  result.reserve(text.size());
  size_t done = 0;
  for (uint32_t replaced = 0; hit != std::string::npos && replaced < maxCount; ++replaced) {
    result.append(text, done, hit - done);
    // The search goes on in the original text after the match, so replacing "aa" by "a" in "aaaa"
    // gives "aa" and not "a".
    result.append(with);
    done = hit + find.size();
    hit = text.find(find, done);
  }
  result.append(text, done, std::string::npos);
  text = std::move(result);
  return true;
}

}  // namespace

CQXString& CQXString::Replace(const CQXString& find, const CQXString& with, uint32_t maxCount) {
  if (find.m_text.empty() || m_text.empty() || maxCount == 0) return *this;
  if (ReplaceAll(m_text, find.m_text, with.m_text, maxCount)) m_count = 0;
  return *this;
}

CQXString& CQXString::Replace(const char* find, const char* with, uint32_t maxCount) {
  if (find == nullptr || *find == '\0' || m_text.empty() || maxCount == 0) return *this;
  if (ReplaceAll(m_text, find, with != nullptr ? std::string_view(with) : std::string_view(), maxCount)) m_count = 0;
  return *this;
}

CQXString& CQXString::Replace(const CQXString& text, uint32_t position, uint32_t count) {
  if (m_text.empty()) {
    if (&text != this) *this = text;
    return *this;
  }
  // A position past the end gives start and stop at the byte length, so the text is appended.
  const size_t start = SkipCodePoints(0, position);
  const size_t stop = SkipCodePoints(start, count);
  m_text.replace(start, stop - start, text.m_text);
  m_count = 0;
  return *this;
}

CQXString& CQXString::Replace(const char* text, uint32_t position, uint32_t count) {
  // Null counts as empty text, so the range is simply removed.
  if (text == nullptr) text = "";
  if (m_text.empty()) {
    m_text.assign(text);
    m_count = 0;
    return *this;
  }
  const size_t start = SkipCodePoints(0, position);
  const size_t stop = SkipCodePoints(start, count);
  m_text.replace(start, stop - start, text);
  m_count = 0;
  return *this;
}

namespace {

// Removes every occurrence in one left-to-right pass; the search resumes where a removed
// occurrence began, which in the shortened text is the byte after it in the original.
// keptWhole tells whether every piece kept before an occurrence ends whole (see EndsWhole).
uint32_t RemoveAll(std::string& text, std::string_view needle, bool& keptWhole) {
  size_t hit = text.find(needle);
  keptWhole = hit == std::string::npos || EndsWhole(text.data(), hit);
  if (hit == std::string::npos) return 0;
  // out is where the next kept piece goes and in is where it starts. Removing "ab" from "xabyabz"
  // moves "y" to offset 1 and "z" to offset 2, and the text is then cut to 3 bytes.
  size_t out = hit;
  size_t in = hit;
  uint32_t removed = 0;
  while (hit != std::string::npos) {
    keptWhole = keptWhole && EndsWhole(text.data() + in, hit - in);
    if (hit != in) {
      // The kept piece can overlap its new place, which memmove allows and memcpy does not.
      std::memmove(text.data() + out, text.data() + in, hit - in);
      out += hit - in;
    }
    in = hit + needle.size();
    ++removed;
    hit = text.find(needle, in);
  }
  std::memmove(text.data() + out, text.data() + in, text.size() - in);
  text.resize(out + text.size() - in);
  return removed;
}

}  // namespace

CQXString& CQXString::Remove(const CQXString& needle) {
  if (needle.m_text.empty()) return *this;
  // Removing a string from itself leaves nothing. RemoveAll could not be used, as it would change
  // the bytes its needle points to.
  if (&needle == this) {
    Clear();
    return *this;
  }
  bool keptWhole = true;
  const uint32_t removed = RemoveAll(m_text, needle.m_text, keptWhole);
  // The counts subtract only when every occurrence and every piece before one ends whole: then
  // the walk meets each occurrence at its start and steps over exactly its code points.
  const uint64_t removedCount = uint64_t{needle.m_count} * removed;
  const bool subtracts = keptWhole && EndsWhole(needle.m_text.data(), needle.m_text.size());
  // If any condition fails, the count becomes 0 and GetLength counts afresh. That includes a
  // difference of 0, which could not be told from unknown anyway.
  m_count = m_count != 0 && needle.m_count != 0 && subtracts && removedCount < m_count
                ? m_count - static_cast<uint32_t>(removedCount)
                : 0;
  return *this;
}

CQXString& CQXString::Remove(const char* needle) {
  if (needle == nullptr || *needle == '\0') return *this;
  bool keptWhole = true;
  if (RemoveAll(m_text, needle, keptWhole) != 0) m_count = 0;
  return *this;
}

CQXString& CQXString::EraseCodePoints(uint32_t position, uint32_t count) {
  if (position == 0 && count == All) {
    Clear();
    return *this;
  }
  const size_t start = SkipCodePoints(0, position);
  // SkipCodePoints answers the byte length for a position past the end, where there is nothing to
  // erase.
  if (start >= m_text.size() || count == 0) return *this;
  m_text.erase(start, SkipCodePoints(start, count) - start);
  m_count = 0;
  return *this;
}

// The end goes first, which leaves fewer bytes to move when the front is erased.
CQXString& CQXString::Trim() { return TrimEnd().TrimStart(); }

CQXString& CQXString::TrimStart(uint32_t max) {
  size_t n = 0;
  while (n < m_text.size() && n < max && IsSpace(m_text[n])) ++n;
  if (n == 0) return *this;
  m_text.erase(0, n);
  // White space bytes are whole code points at the start, so the rest is walked as before.
  m_count = m_count > n ? m_count - static_cast<uint32_t>(n) : 0;
  return *this;
}

CQXString& CQXString::TrimEnd(uint32_t max) {
  size_t n = 0;
  while (n < m_text.size() && n < max && IsSpace(m_text[m_text.size() - 1 - n])) ++n;
  if (n == 0) return *this;
  m_text.resize(m_text.size() - n);
  // A sequence cut short just before the white space had taken some of it as its own bytes.
  m_count = m_count > n && EndsWhole(m_text.data(), m_text.size()) ? m_count - static_cast<uint32_t>(n) : 0;
  return *this;
}

CQXString CQXString::ToUpper() const {
  std::string text = m_text;
  // Bytes of multi-byte sequences lie above 0x7F and pass unchanged, so the text keeps its length
  // and stays as well formed as it was.
  for (char& c : text) c = Raise(c);
  return CQXString(std::move(text));
}

CQXString CQXString::ToLower() const {
  std::string text = m_text;
  for (char& c : text) c = Fold(c);
  return CQXString(std::move(text));
}

// ---- Comparison and search ----

int CQXString::Compare(const CQXString& other, bool caseInsensitive) const {
  if (&other == this) return 0;
  return CompareBytes(m_text.data(), m_text.size(), other.m_text.data(), other.m_text.size(), caseInsensitive);
}

int CQXString::Compare(const char* other, bool caseInsensitive) const {
  if (other == nullptr) other = "";
  return CompareBytes(m_text.data(), m_text.size(), other, std::strlen(other), caseInsensitive);
}

bool CQXString::CaseInsensitiveLess(const CQXString& a, const CQXString& b) { return a.Compare(b, true) < 0; }

// A null a answers true whatever b holds.
bool CQXString::CaseInsensitiveEqual(const CQXString* a, const CQXString& b) {
  return a == nullptr || a->Compare(b, true) == 0;
}

namespace {

size_t FindBytes(const std::string& haystack, const char* needle, size_t length, size_t from, bool caseInsensitive) {
  if (!caseInsensitive) return haystack.find(needle, from, length);
  // Keeps the start iterator within the text, and the order of the two tests keeps the subtraction
  // from wrapping.
  if (from > haystack.size() || length > haystack.size() - from) return std::string::npos;
  const auto hit = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle,
                               needle + length, [](char a, char b) { return Fold(a) == Fold(b); });
  return hit == haystack.end() ? std::string::npos : static_cast<size_t>(hit - haystack.begin());
}

}  // namespace

bool CQXString::Contains(const CQXString& needle, bool caseInsensitive) const {
  if (needle.m_text.empty()) return true;
  if (needle.m_text.size() > m_text.size()) return false;
  return FindBytes(m_text, needle.m_text.data(), needle.m_text.size(), 0, caseInsensitive) != std::string::npos;
}

bool CQXString::Contains(const char* needle, bool caseInsensitive) const {
  if (needle == nullptr || *needle == '\0') return true;
  const size_t length = std::strlen(needle);
  if (length > m_text.size()) return false;
  return FindBytes(m_text, needle, length, 0, caseInsensitive) != std::string::npos;
}

bool CQXString::StartsWith(const CQXString& prefix, bool caseInsensitive) const {
  const size_t n = prefix.m_text.size();
  return n <= m_text.size() && EqualBytes(m_text.data(), prefix.m_text.data(), n, caseInsensitive);
}

bool CQXString::StartsWith(const char* prefix, bool caseInsensitive) const {
  // A null prefix matches any text when case is ignored, but otherwise only empty text; EndsWith
  // follows the same rule.
  if (prefix == nullptr) return caseInsensitive || m_text.empty();
  const size_t n = std::strlen(prefix);
  return n <= m_text.size() && EqualBytes(m_text.data(), prefix, n, caseInsensitive);
}

bool CQXString::EndsWith(const CQXString& suffix, bool caseInsensitive) const {
  const size_t n = suffix.m_text.size();
  // The length test comes first, so the pointer cannot land before the start of the text.
  return n <= m_text.size() && EqualBytes(m_text.data() + m_text.size() - n, suffix.m_text.data(), n, caseInsensitive);
}

bool CQXString::EndsWith(const char* suffix, bool caseInsensitive) const {
  if (suffix == nullptr) return caseInsensitive || m_text.empty();
  const size_t n = std::strlen(suffix);
  return n <= m_text.size() && EqualBytes(m_text.data() + m_text.size() - n, suffix, n, caseInsensitive);
}

// Hands over a C string, so the needle ends at its first NUL; LastIndexOf passes the byte length
// and searches for all of it.
int32_t CQXString::IndexOf(const CQXString& needle, uint32_t from) const { return IndexOf(needle.GetCString(), from); }

int32_t CQXString::IndexOf(const char* needle, uint32_t from) const {
  const size_t start = SkipCodePoints(0, from);
  if (start >= m_text.size()) return -1;
  const size_t hit = m_text.find(needle != nullptr ? needle : "", start);
  if (hit == std::string::npos) return -1;
  // Counts only from start to the hit and adds from: in "añb" a search for "b" from 1 starts at
  // byte 1, hits byte 3, and one code point lies between, so the result is 2.
  return static_cast<int32_t>(from + WalkCount(m_text.data() + start, m_text.data() + hit));
}

int32_t CQXString::LastIndexOf(const CQXString& needle, uint32_t from) const {
  return LastIndexOfBytes(needle.m_text.data(), needle.m_text.size(), from);
}

int32_t CQXString::LastIndexOf(const char* needle, uint32_t from) const {
  if (needle == nullptr) needle = "";
  return LastIndexOfBytes(needle, std::strlen(needle), from);
}

int32_t CQXString::LastIndexOfBytes(const char* needle, size_t length, uint32_t from) const {
  if (m_text.empty()) return -1;
  size_t limit = std::string::npos;
  // Both 0 and All mean a search of the whole text. Any other value is the last index at which a
  // match may begin; the match itself may extend beyond it.
  if (from != All && from != 0) {
    const char* const end = m_text.data() + m_text.size();
    const char* p = m_text.data();
    for (uint32_t i = 0; i < from && p < end; ++i) p = StepForward(p, end);
    limit = static_cast<size_t>(p - m_text.data());
  }
  const size_t hit = m_text.rfind(needle, limit, length);
  if (hit == std::string::npos) return -1;
  return static_cast<int32_t>(WalkCount(m_text.data(), m_text.data() + hit));
}

// ---- Substrings, splitting and formatting ----

CQXString CQXString::Left(uint32_t n) const {
  const size_t stop = SkipCodePoints(0, n);
  if (stop >= m_text.size()) return *this;
  return CQXString(m_text.substr(0, stop));
}

CQXString CQXString::Right(uint32_t n) const {
  const size_t size = m_text.size();
  // When n covers the text the whole string is returned, judged first by bytes and then by the
  // cached count if there is one.
  if (n >= size || (m_count != 0 && n >= m_count)) return *this;
  const char* const start = m_text.data();
  const char* p = start + size;
  // Walks back from the end, so the cost depends on n and not on the length of the text.
  for (uint32_t i = 0; i < n && p > start; ++i) p = StepBack(p, start);
  if (p == start) return *this;
  return CQXString(std::string(p, start + size));
}

CQXString CQXString::SubString(uint32_t position, uint32_t count) const {
  if (count == 0) return CQXString();
  if (position == 0) return Left(count);
  const size_t start = SkipCodePoints(0, position);
  if (start >= m_text.size()) return CQXString();
  return CQXString(m_text.substr(start, SkipCodePoints(start, count) - start));
}

std::vector<CQXString> CQXString::Split(const CQXString& delimiter, bool skipEmpty, uint32_t maxPieces) const {
  std::vector<CQXString> pieces;
  if (maxPieces == 0 || m_text.empty()) return pieces;
  // An empty delimiter would be found at every position, so the text stays in one piece.
  if (delimiter.m_text.empty() || maxPieces == 1) {
    pieces.push_back(*this);
    return pieces;
  }
  const std::string& separator = delimiter.m_text;
  size_t start = 0;
  for (size_t hit = m_text.find(separator); hit != std::string::npos; hit = m_text.find(separator, start)) {
    if (hit == start && skipEmpty) {
      start = hit + separator.size();
      continue;
    }
    // The last allowed piece takes the rest with its delimiters: "a,b,c" with maxPieces 2 gives
    // "a" and "b,c".
    if (pieces.size() == maxPieces - 1) break;
    pieces.emplace_back(m_text.data() + start, static_cast<uint32_t>(hit - start));
    start = hit + separator.size();
  }
  // Nothing is added when the text ends with a delimiter, so "a," gives just "a" even if empty
  // pieces are kept.
  if (start < m_text.size()) pieces.emplace_back(m_text.data() + start, static_cast<uint32_t>(m_text.size() - start));
  return pieces;
}

// Replaces every occurrence of the lowest placeholder number and leaves the others, so chained
// calls fill them in order: "%1 of %2" with "3" and then "7" becomes "3 of 7".
CQXString CQXString::Format(const CQXString& argument) const {
  const char* const text = m_text.data();
  const size_t size = m_text.size();
  // One more than the highest number a placeholder can have, so the first one found becomes the
  // lowest.
  int lowest = 100;
  size_t occurrences = 0;
  size_t first = 0;
  for (size_t i = 0; i < size;) {
    const void* percent = std::memchr(text + i, '%', size - i);
    if (percent == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(percent) - text);
    const Placeholder found = ParsePlaceholder(text, size, i);
    if (found.number == 0) {
      ++i;
      continue;
    }
    if (found.number < lowest) {
      // A lower number starts the count afresh. first marks its earliest occurrence, so the second
      // pass can skip everything before it.
      lowest = found.number;
      occurrences = 1;
      first = i;
    } else if (found.number == lowest) {
      ++occurrences;
    }
    i += found.length;
  }
  if (occurrences == 0) return *this;

  // The exact size is known up front: one allocation, then straight copies.
  const size_t placeholderLength = lowest < 10 ? 2 : 3;
  // For "%1-%1" and the argument "abc" this is 5 - 2 * 2 + 2 * 3 = 7. The subtraction comes first
  // and cannot wrap, since the placeholders are part of the text.
  const size_t resultLength = size - occurrences * placeholderLength + occurrences * argument.m_text.size();
  if (resultLength > MaxByteLength) OutOfMemory();
  std::string result;
  try {
    result.reserve(resultLength);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  size_t copied = 0;
  size_t replaced = 0;
  for (size_t i = first; replaced < occurrences;) {
    // memchr cannot return null here: the loop runs only while a counted occurrence is still
    // ahead.
    i = static_cast<size_t>(static_cast<const char*>(std::memchr(text + i, '%', size - i)) - text);
    const Placeholder found = ParsePlaceholder(text, size, i);
    // Other placeholders and lone percent signs are stepped over without moving copied, so the
    // next append takes them along unchanged.
    if (found.number != lowest) {
      i += found.number == 0 ? 1 : found.length;
      continue;
    }
    result.append(text + copied, i - copied);
    result.append(argument.m_text);
    i += found.length;
    copied = i;
    ++replaced;
  }
  result.append(text + copied, size - copied);
  return CQXString(std::move(result));
}

// ---- Iterator editing ----

CQXString::Iterator CQXString::Find(const CQXString& needle, const Iterator& from) const {
  if (needle.m_text.empty()) return from;
  if (m_text.empty()) return End();
  const size_t hit = m_text.find(needle.m_text, OffsetOf(from));
  // A miss gives End(), while RFind gives Begin() for a miss, which is also its answer for a match
  // at the very start.
  return hit == std::string::npos ? End() : At(hit);
}

CQXString::Iterator CQXString::Find(const char* needle, const Iterator& from) const {
  if (needle == nullptr || *needle == '\0') return from;
  if (m_text.empty()) return End();
  const size_t hit = m_text.find(needle, OffsetOf(from));
  return hit == std::string::npos ? End() : At(hit);
}

CQXString::Iterator CQXString::RFind(const CQXString& needle, const Iterator& from) const {
  if (needle.m_text.empty()) return from;
  if (m_text.empty()) return Begin();
  // The offset of from is the last place at which a match may begin.
  const size_t hit = m_text.rfind(needle.m_text, OffsetOf(from));
  return hit == std::string::npos ? Begin() : At(hit);
}

CQXString::Iterator CQXString::RFind(const char* needle, const Iterator& from) const {
  if (needle == nullptr || *needle == '\0') return from;
  if (m_text.empty()) return Begin();
  const size_t hit = m_text.rfind(needle, OffsetOf(from));
  return hit == std::string::npos ? Begin() : At(hit);
}

CQXString::Iterator CQXString::Insert(const CQXString& text, const Iterator& at) {
  if (text.m_text.empty()) return at;
  // Taken as an offset before the edit, since inserting may move the bytes and leave at dangling.
  // The returned iterator is rebuilt after it and points just behind the new text.
  const size_t offset = OffsetOf(at);
  const size_t length = text.m_text.size();
  // The counts add only when neither the text before the insertion point nor the inserted text
  // ends in a sequence cut short, which would take bytes from what follows it.
  const bool adds =
      m_count != 0 && text.m_count != 0 && EndsWhole(m_text.data(), offset) && EndsWhole(text.m_text.data(), length);
  const uint32_t count = adds ? m_count + text.m_count : 0;
  m_text.insert(offset, text.m_text);
  m_count = count;
  return At(offset + length);
}

CQXString::Iterator CQXString::Insert(const char* text, const Iterator& at) {
  if (text == nullptr || *text == '\0') return at;
  const size_t offset = OffsetOf(at);
  const size_t length = std::strlen(text);
  InsertBytes(offset, text, length);
  return At(offset + length);
}

CQXString::Iterator CQXString::Insert(const Iterator& first, const Iterator& last, const Iterator& at) {
  // With nothing to insert the string is untouched, so at is still valid and is handed back.
  if (last.m_current <= first.m_current) return at;
  const size_t offset = OffsetOf(at);
  const size_t length = static_cast<size_t>(last.m_current - first.m_current);
  InsertBytes(offset, first.m_current, length);
  return At(offset + length);
}

CQXString::Iterator CQXString::Prepend(const Iterator& first, const Iterator& last) {
  return Insert(first, last, Begin());
}

CQXString::Iterator CQXString::Append(const Iterator& first, const Iterator& last) {
  if (last.m_current > first.m_current) {
    const size_t length = static_cast<size_t>(last.m_current - first.m_current);
    CheckAppend(length);
    m_text.append(first.m_current, length);
    m_count = 0;
  }
  return End();
}

CQXString::Iterator CQXString::Erase(const Iterator& first, const Iterator& last) {
  if (m_text.empty()) return Begin();
  const size_t start = OffsetOf(first);
  const size_t stop = OffsetOf(last);
  // An empty or reversed range erases nothing. An iterator from another string counts as the end,
  // as OffsetOf decides.
  if (stop <= start) return first;
  m_text.erase(start, stop - start);
  m_count = 0;
  return At(start);
}

CQXString::Iterator CQXString::Replace(const Iterator& first, const Iterator& last, const CQXString& text) {
  if (text.m_text.empty()) return Erase(first, last);
  if (m_text.empty()) {
    *this = text;
    return End();
  }
  const size_t start = OffsetOf(first);
  // A reversed range is treated as empty, so the text is inserted at first instead of the length
  // wrapping around.
  const size_t stop = std::max(start, OffsetOf(last));
  const size_t length = text.m_text.size();
  m_text.replace(start, stop - start, text.m_text);
  m_count = 0;
  return At(start + length);
}

CQXString::Iterator CQXString::Replace(const Iterator& first, const Iterator& last, const char* text) {
  if (text == nullptr || *text == '\0') return Erase(first, last);
  if (m_text.empty()) {
    m_text.assign(text);
    m_count = 0;
    return End();
  }
  const size_t start = OffsetOf(first);
  const size_t stop = std::max(start, OffsetOf(last));
  const size_t length = std::strlen(text);
  m_text.replace(start, stop - start, text, length);
  m_count = 0;
  return At(start + length);
}

// ---- Operators ----

bool operator==(const CQXString& a, const char* b) { return a.m_text == (b != nullptr ? b : ""); }

std::strong_ordering operator<=>(const CQXString& a, const char* b) {
  // Comparing the int result with 0 by <=> turns its sign into a strong_ordering. A null b counts
  // as empty text.
  return a.m_text.compare(b != nullptr ? b : "") <=> 0;
}

CQXString operator+(const CQXString& a, const CQXString& b) {
  CQXString result(a);
  result.Append(b);
  return result;
}

CQXString operator+(CQXString&& a, const CQXString& b) {
  // Appends into the temporary's own storage, so a chain of + reuses one buffer instead of copying
  // the left side each time.
  a.Append(b);
  return std::move(a);
}

CQXString operator+(const CQXString& a, const char* b) {
  CQXString result(a);
  result.Append(b);
  return result;
}

CQXString operator+(CQXString&& a, const char* b) {
  a.Append(b);
  return std::move(a);
}

std::ostream& operator<<(std::ostream& out, const CQXString& text) {
  // Writes the bytes unformatted, so NULs inside the text are kept and a field width set on the
  // stream has no effect.
  return out.write(text.GetCString(), static_cast<std::streamsize>(text.GetByteLength()));
}

std::istream& operator>>(std::istream& in, CQXString& text) {
  in >> text.m_text;
  // The extraction wrote to m_text directly, past the members that look after the cached count.
  text.m_count = 0;
  return in;
}
