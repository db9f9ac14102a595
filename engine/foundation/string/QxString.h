#pragma once
// The engine's string: UTF-8 bytes plus a cached count of code points.
//
// Every position, length and count in the interface is in code points, except where a parameter
// says bytes (raw text given with a byte length, GetByteLength, ToCharArray). Storage, ordering
// and equality stay bytewise. The bytes are never validated: malformed UTF-8 is decoded by fixed
// rules (a following byte contributes its low six bits; a sequence cut short by the end counts
// its missing bytes as 0; a byte that cannot start a sequence is one code point of its own value).
//
// Threads: no internal locking. A string may be read from several threads at once, but GetLength
// stores the count it computes, so compute it before sharing a string, or guard the string.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Misuse the string cannot turn into a value, such as construction from a null pointer.
class CQXStringError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class CQXString {
 public:
  // "All" for counts and "to the end" for positions.
  static constexpr uint32_t All = 0xFFFFFFFFu;
  // Longest byte length the string accepts when appending.
  static constexpr uint32_t MaxByteLength = 0x7FFFFFFFu;

  // A position in a string's bytes that steps by code points. Invalid after any change of the
  // string it points into. Iterators compare by their current position only.
  class Iterator {
   public:
    // At the bytes of CQXString::Empty().
    Iterator();
    // At the start of text, then min(n, byte length) code points forward.
    explicit Iterator(const CQXString& text, uint32_t n = 0);

    // The code point at the current position; 0 at the end.
    char32_t operator*() const;
    Iterator& operator++();
    Iterator operator++(int);
    Iterator& operator--();
    Iterator operator--(int);
    bool operator==(const Iterator& other) const { return m_current == other.m_current; }

    // The current byte position, for byte ranges between two iterators.
    const char* GetPosition() const { return m_current; }

   private:
    friend class CQXString;
    Iterator(const char* start, const char* end, const char* current)
        : m_start(start), m_end(end), m_current(current) {}

    const char* m_start;
    const char* m_end;
    const char* m_current;
  };

  CQXString() = default;
  // Throws CQXStringError for a null pointer.
  CQXString(const char* text);
  // Exactly length bytes; a null pointer gives an empty string.
  CQXString(const char* bytes, uint32_t length);
  CQXString(const std::string& text) : m_text(text) {}
  CQXString(std::string&& text) : m_text(std::move(text)) {}
  // 32-bit wide text, each value encoded as UTF-8; count All reads up to a 0 value. Null is empty.
  CQXString(const wchar_t* text, uint32_t count = All);
  CQXString(const char32_t* text, uint32_t count = All);
  CQXString(const std::wstring& text);
  // UTF-16 units; count All reads up to a 0 unit. A surrogate that is not part of a pair is
  // encoded as it stands. Null is empty.
  CQXString(const char16_t* units, uint32_t count = All);
  // One code point.
  explicit CQXString(char32_t codePoint);

  CQXString(const CQXString&) = default;
  CQXString& operator=(const CQXString&) = default;
  CQXString(CQXString&& other) noexcept;
  CQXString& operator=(CQXString&& other) noexcept;

  // The bytes between two iterators of one string.
  static CQXString FromRange(const Iterator& first, const Iterator& last);
  // As above; a null iterator gives an empty string.
  static CQXString FromRange(const Iterator* first, const Iterator* last);

  static const CQXString& Empty();
  // "true" or "false".
  static const CQXString& BoolText(bool value);

  // Number texts: "%d", "%hd", "%ld", "%lld", "%u", "%hu", "%lu", "%llu", "%.6g", "%.15g" and
  // "%.18Lg"; a bool gives "1" or "0"; a character gives its code point. Clears *error.
  static CQXString FromValue(bool value, bool* error = nullptr);
  static CQXString FromValue(int value, bool* error = nullptr);
  static CQXString FromValue(short value, bool* error = nullptr);
  static CQXString FromValue(long value, bool* error = nullptr);
  static CQXString FromValue(long long value, bool* error = nullptr);
  static CQXString FromValue(unsigned int value, bool* error = nullptr);
  static CQXString FromValue(unsigned short value, bool* error = nullptr);
  static CQXString FromValue(unsigned long value, bool* error = nullptr);
  static CQXString FromValue(unsigned long long value, bool* error = nullptr);
  static CQXString FromValue(float value, bool* error = nullptr);
  static CQXString FromValue(double value, bool* error = nullptr);
  static CQXString FromValue(long double value, bool* error = nullptr);
  static CQXString FromValue(char value, bool* error = nullptr);
  static CQXString FromValue(wchar_t value, bool* error = nullptr);
  static CQXString FromValue(char16_t value, bool* error = nullptr);
  static CQXString FromValue(char32_t value, bool* error = nullptr);
  static CQXString FromValue(const CQXString& value, bool* error = nullptr);
  // A pointer would silently become a bool.
  template <typename T>
  static CQXString FromValue(T* value, bool* error = nullptr) = delete;

  // Fixed notation (precision 6 when given -1), or with general set the default notation
  // (precision 7 when given -1). Unless keepTrailingZeros is set, trailing zeros after the
  // decimal point go, leaving at least ".0" when precision is not 0.
  static CQXString FromFloatWithPrecision(int precision, bool keepTrailingZeros, bool general, float value);
  static CQXString FromFloatWithPrecision(int precision, bool keepTrailingZeros, bool general, double value);

  const char* GetCString() const { return m_text.c_str(); }
  uint32_t GetByteLength() const { return static_cast<uint32_t>(m_text.size()); }
  const std::string& GetStdString() const { return m_text; }
  bool IsEmpty() const { return m_text.empty(); }

  void Swap(CQXString& other) noexcept;
  void Clear();

  // Owning copies; the length (bytes, UTF-16 units or code points, without the terminating 0)
  // goes to outLength when given.
  std::unique_ptr<char[]> ToCharArray(uint32_t* outLength = nullptr) const;
  std::unique_ptr<char16_t[]> ToUTF16(uint32_t* outLength = nullptr) const;
  std::unique_ptr<char32_t[]> ToUTF32(uint32_t* outLength = nullptr) const;
  std::wstring ToWString() const;

  // Failure answers false or 0 and sets *error; success clears it.
  bool ToBool(bool* error = nullptr) const;
  float ToFloat(bool* error = nullptr) const;
  double ToDouble(bool* error = nullptr) const;
  int32_t ToInt32(bool* error = nullptr) const;
  uint32_t ToUInt32(bool* error = nullptr) const;
  // Not empty, and decimal digits only.
  bool IsNumeric() const;

  uint32_t GetLength() const;
  // The code points of length bytes, counted afresh by walking them: what GetLength of a string
  // of these bytes must answer, whatever edits led to it.
  static uint32_t CountCodePoints(const char* bytes, uint32_t length);
  bool IsMultiByte() const { return m_text.size() != GetLength(); }
  // 0 at or past the end.
  char32_t GetCodePointAt(uint32_t index) const;

  // length in bytes, All = up to the NUL. Throws std::length_error past MaxByteLength.
  CQXString& Append(const char* text, uint32_t length = All);
  CQXString& Append(const CQXString& text);
  CQXString& Prepend(const char* text, uint32_t length = All);
  CQXString& Prepend(const CQXString& text);
  // The first n code points of text at position; at or past the end appends.
  CQXString& Insert(const CQXString& text, uint32_t position, uint32_t n);
  CQXString& Insert(const char* text, uint32_t position, uint32_t n = All);
  // Up to maxCount occurrences, left to right; inserted text is never searched again.
  CQXString& Replace(const CQXString& find, const CQXString& with, uint32_t maxCount = All);
  CQXString& Replace(const char* find, const char* with, uint32_t maxCount = All);
  // count code points from position replaced by text; at or past the end appends.
  CQXString& Replace(const CQXString& text, uint32_t position, uint32_t count);
  CQXString& Replace(const char* text, uint32_t position, uint32_t count);
  // Every occurrence in one left-to-right pass: an occurrence formed by a removal stays.
  CQXString& Remove(const CQXString& needle);
  CQXString& Remove(const char* needle);
  CQXString& EraseCodePoints(uint32_t position, uint32_t count);
  // White space is tab, line feed, vertical tab, form feed, carriage return and space; max
  // limits how many characters go from that end.
  CQXString& Trim();
  CQXString& TrimStart(uint32_t max = All);
  CQXString& TrimEnd(uint32_t max = All);
  // ASCII letters only.
  CQXString ToUpper() const;
  CQXString ToLower() const;

  // Sign of the order: bytes of the common prefix, then byte lengths. A null text is empty.
  int Compare(const CQXString& other, bool caseInsensitive = false) const;
  int Compare(const char* other, bool caseInsensitive = false) const;
  static bool CaseInsensitiveLess(const CQXString& a, const CQXString& b);
  // True for a null a, as the searches that use it expect.
  static bool CaseInsensitiveEqual(const CQXString* a, const CQXString& b);

  bool Contains(const CQXString& needle, bool caseInsensitive = false) const;
  bool Contains(const char* needle, bool caseInsensitive = false) const;
  bool StartsWith(const CQXString& prefix, bool caseInsensitive = false) const;
  bool StartsWith(const char* prefix, bool caseInsensitive = false) const;
  bool EndsWith(const CQXString& suffix, bool caseInsensitive = false) const;
  bool EndsWith(const char* suffix, bool caseInsensitive = false) const;
  // Code-point index of the first occurrence at or after from, or -1. A CQXString needle is
  // searched up to its first NUL byte.
  int32_t IndexOf(const CQXString& needle, uint32_t from = 0) const;
  int32_t IndexOf(const char* needle, uint32_t from = 0) const;
  // Code-point index of the last occurrence beginning at or before from (All or 0: anywhere).
  int32_t LastIndexOf(const CQXString& needle, uint32_t from = All) const;
  int32_t LastIndexOf(const char* needle, uint32_t from = All) const;

  CQXString Left(uint32_t n) const;
  CQXString Right(uint32_t n) const;
  CQXString SubString(uint32_t position, uint32_t count = All) const;
  // maxPieces limits the pieces (the last holds the rest); a trailing delimiter gives no
  // empty last piece.
  std::vector<CQXString> Split(const CQXString& delimiter, bool skipEmpty, uint32_t maxPieces) const;
  // Replaces every occurrence of the lowest-numbered placeholder "%1".."%99" by argument.
  CQXString Format(const CQXString& argument) const;

  Iterator Begin() const;
  Iterator End() const;
  Iterator Find(const CQXString& needle, const Iterator& from) const;
  Iterator Find(const char* needle, const Iterator& from) const;
  Iterator RFind(const CQXString& needle, const Iterator& from) const;
  Iterator RFind(const char* needle, const Iterator& from) const;
  // The editing forms below return an iterator just after the inserted text.
  Iterator Insert(const CQXString& text, const Iterator& at);
  Iterator Insert(const char* text, const Iterator& at);
  Iterator Insert(const Iterator& first, const Iterator& last, const Iterator& at);
  Iterator Prepend(const Iterator& first, const Iterator& last);
  Iterator Append(const Iterator& first, const Iterator& last);
  Iterator Erase(const Iterator& first, const Iterator& last);
  Iterator Replace(const Iterator& first, const Iterator& last, const CQXString& text);
  Iterator Replace(const Iterator& first, const Iterator& last, const char* text);

  friend bool operator==(const CQXString& a, const CQXString& b) { return a.m_text == b.m_text; }
  friend std::strong_ordering operator<=>(const CQXString& a, const CQXString& b) { return a.m_text <=> b.m_text; }
  // A null text compares as an empty one.
  friend bool operator==(const CQXString& a, const char* b);
  friend std::strong_ordering operator<=>(const CQXString& a, const char* b);

  friend std::istream& operator>>(std::istream& in, CQXString& text);

 private:
  size_t SkipCodePoints(size_t from, uint32_t count) const;
  size_t OffsetOf(const Iterator& it) const;
  int32_t LastIndexOfBytes(const char* needle, size_t length, uint32_t from) const;
  Iterator At(size_t offset) const;
  void InsertBytes(size_t offset, const char* bytes, size_t length);
  void CheckAppend(size_t length) const;

  std::string m_text;
  // Code points in m_text; 0 until counted.
  mutable uint32_t m_count = 0;
};

CQXString operator+(const CQXString& a, const CQXString& b);
CQXString operator+(CQXString&& a, const CQXString& b);
// A null text appends nothing.
CQXString operator+(const CQXString& a, const char* b);
CQXString operator+(CQXString&& a, const char* b);
std::ostream& operator<<(std::ostream& out, const CQXString& text);

template <>
struct std::hash<CQXString> {
  size_t operator()(const CQXString& text) const noexcept { return std::hash<std::string>{}(text.GetStdString()); }
};
