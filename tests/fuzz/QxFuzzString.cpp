// Edits and conversions of CQXString on arbitrary bytes. After every edit the string's count of
// code points (cached by GetLength and carried through edits) must equal a fresh count of its bytes,
// and the conversions must agree with that count.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/string/QxString.h"

namespace {

// The class's decoding rule, counted independently: a lead byte 0xC0-0xDF claims two bytes,
// 0xE0-0xEF three, 0xF0-0xF7 four, every other byte stands alone; a sequence cut short by the end
// is still one code point.
uint32_t FreshCount(const std::string& bytes) {
  uint32_t count = 0;
  for (size_t i = 0; i < bytes.size(); ++count) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    i += lead >= 0xC0 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF8 ? 4 : 1;
  }
  return count;
}

void CheckCount(const CQXString& text) { QX_FUZZ_CHECK(text.GetLength() == FreshCount(text.GetStdString())); }

// The conversions: UTF-32 has one value per code point and survives a round trip through the
// class (every decoded value is below 0x200000, which UTF-8 encoding keeps); UTF-16 survives one
// when every value is a Unicode scalar value.
void CheckConversions(const CQXString& text) {
  const uint32_t count = FreshCount(text.GetStdString());
  uint32_t length32 = 0;
  const std::unique_ptr<char32_t[]> utf32 = text.ToUTF32(&length32);
  QX_FUZZ_CHECK(length32 == count);
  QX_FUZZ_CHECK(utf32[length32] == 0);
  QX_FUZZ_CHECK(text.ToWString().size() == count);

  const CQXString again(utf32.get(), length32);
  CheckCount(again);
  uint32_t againLength = 0;
  const std::unique_ptr<char32_t[]> again32 = again.ToUTF32(&againLength);
  QX_FUZZ_CHECK(againLength == length32);
  bool scalar = true;
  size_t supplementary = 0;
  // GetCodePointAt walks from the start, so asking for every index of a long text is quadratic:
  // a few hundred indices spread over it find the same faults without timing out.
  const uint32_t stride = length32 / 512 + 1;
  for (uint32_t i = 0; i < length32; ++i) {
    QX_FUZZ_CHECK(again32[i] == utf32[i]);
    if (i % stride == 0 || i + 1 == length32) QX_FUZZ_CHECK(text.GetCodePointAt(i) == utf32[i]);
    if (utf32[i] >= 0x10000) ++supplementary;
    if (utf32[i] > 0x10FFFF || (utf32[i] >= 0xD800 && utf32[i] <= 0xDFFF)) scalar = false;
  }
  QX_FUZZ_CHECK(text.GetCodePointAt(length32) == 0);

  uint32_t length16 = 0;
  const std::unique_ptr<char16_t[]> utf16 = text.ToUTF16(&length16);
  QX_FUZZ_CHECK(length16 == count + supplementary);
  QX_FUZZ_CHECK(utf16[length16] == 0);
  if (scalar) {
    const CQXString from16(utf16.get(), length16);
    CheckCount(from16);
    uint32_t from16Length = 0;
    const std::unique_ptr<char32_t[]> from16utf32 = from16.ToUTF32(&from16Length);
    QX_FUZZ_CHECK(from16Length == length32);
    for (uint32_t i = 0; i < length32; ++i) QX_FUZZ_CHECK(from16utf32[i] == utf32[i]);
  }
}

// Positions and counts: mostly small, sometimes the "all" and "to the end" value.
uint32_t Amount(FuzzedDataProvider& input) {
  const uint8_t pick = input.ConsumeIntegral<uint8_t>();
  return pick == 0xFF ? CQXString::All : pick % 24;
}

CQXString::Iterator IteratorInto(const CQXString& text, FuzzedDataProvider& input) {
  return CQXString::Iterator(text, Amount(input));
}

// The most bytes one input may build. An edit can multiply the text: replacing every one-byte
// needle by the other string (or by the edit's eight bytes), or every placeholder by it. Editing
// stops before the largest text the next edit could make passes the bound, so that a chain of
// doublings never reaches megabytes and every run, with its conversions, stays in milliseconds.
constexpr size_t kMaxBytes = 1 << 16;

size_t MostTheNextEditBuilds(const CQXString& text, const CQXString& other) {
  return size_t{text.GetByteLength()} * (other.GetByteLength() + 8) + other.GetByteLength() + 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  FuzzedDataProvider input(data, size);
  CQXString text(input.ConsumeRandomLengthString(64));
  CQXString other(input.ConsumeRandomLengthString(16));
  CheckCount(text);

  while (input.remaining_bytes() > 0 && MostTheNextEditBuilds(text, other) <= kMaxBytes) {
    const uint8_t operation = input.ConsumeIntegralInRange<uint8_t>(0, 36);
    // Bytes for the edit; as a C text it ends at its first NUL.
    const std::string bytes = input.ConsumeRandomLengthString(8);
    if (input.ConsumeBool()) other = CQXString(bytes);
    // A needle or inserted text whose count is cached takes other paths through the edits.
    if (input.ConsumeBool()) CheckCount(other);
    switch (operation) {
      case 0:
        text.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        break;
      case 1:
        text.Append(bytes.c_str());
        break;
      case 2:
        text.Append(other);
        break;
      case 3:
        text.Prepend(bytes.data(), static_cast<uint32_t>(bytes.size()));
        break;
      case 4:
        text.Prepend(other);
        break;
      case 5: {
        const uint32_t position = Amount(input);
        text.Insert(other, position, Amount(input));
        break;
      }
      case 6: {
        const uint32_t position = Amount(input);
        text.Insert(bytes.c_str(), position, Amount(input));
        break;
      }
      case 7: {
        const CQXString find(input.ConsumeRandomLengthString(4));
        text.Replace(find, other, Amount(input));
        break;
      }
      case 8: {
        const std::string find = input.ConsumeRandomLengthString(4);
        text.Replace(find.c_str(), bytes.c_str(), Amount(input));
        break;
      }
      case 9: {
        const uint32_t position = Amount(input);
        text.Replace(other, position, Amount(input));
        break;
      }
      case 10: {
        const uint32_t position = Amount(input);
        text.Replace(bytes.c_str(), position, Amount(input));
        break;
      }
      case 11:
        text.Remove(other);
        break;
      case 12:
        text.Remove(bytes.c_str());
        break;
      case 13: {
        const uint32_t position = Amount(input);
        text.EraseCodePoints(position, Amount(input));
        break;
      }
      case 14:
        text.Trim();
        break;
      case 15:
        text.TrimStart(Amount(input));
        break;
      case 16:
        text.TrimEnd(Amount(input));
        break;
      case 17:
        text = text.ToUpper();
        break;
      case 18:
        text = text.ToLower();
        break;
      case 19:
        text = text.Left(Amount(input));
        break;
      case 20:
        text = text.Right(Amount(input));
        break;
      case 21: {
        const uint32_t position = Amount(input);
        text = text.SubString(position, Amount(input));
        break;
      }
      case 22:
        text.Insert(other, IteratorInto(text, input));
        break;
      case 23:
        text.Insert(bytes.c_str(), IteratorInto(text, input));
        break;
      case 24: {
        // A range of the other string, or of this one: an edit may copy from its own bytes.
        const CQXString& source = input.ConsumeBool() ? other : text;
        const CQXString::Iterator first = IteratorInto(source, input);
        const CQXString::Iterator last = IteratorInto(source, input);
        text.Insert(first, last, IteratorInto(text, input));
        break;
      }
      case 25: {
        const CQXString::Iterator first = IteratorInto(other, input);
        text.Prepend(first, IteratorInto(other, input));
        break;
      }
      case 26: {
        const CQXString::Iterator first = IteratorInto(other, input);
        text.Append(first, IteratorInto(other, input));
        break;
      }
      case 27: {
        const CQXString::Iterator first = IteratorInto(text, input);
        text.Erase(first, IteratorInto(text, input));
        break;
      }
      case 28: {
        const CQXString::Iterator first = IteratorInto(text, input);
        text.Replace(first, IteratorInto(text, input), other);
        break;
      }
      case 29: {
        const CQXString::Iterator first = IteratorInto(text, input);
        text.Replace(first, IteratorInto(text, input), bytes.c_str());
        break;
      }
      case 30: {
        const CQXString::Iterator first = IteratorInto(text, input);
        const CQXString::Iterator last = IteratorInto(text, input);
        const CQXString range = CQXString::FromRange(first, last);
        CheckCount(range);
        text = range;
        break;
      }
      case 31:
        text = text.Format(other);
        break;
      case 32: {
        for (const CQXString& piece : text.Split(other, input.ConsumeBool(), Amount(input))) CheckCount(piece);
        break;
      }
      case 33:
        text = text + other;
        break;
      case 34: {
        CQXString copy(text);
        copy.Swap(other);
        text = std::move(copy);
        CheckCount(other);
        break;
      }
      case 35:
        CheckConversions(text);
        break;
      case 36: {
        // Any 32-bit value, even one no encoding has: the string counts it as one code point.
        const CQXString one(static_cast<char32_t>(input.ConsumeIntegral<uint32_t>()));
        CheckCount(one);
        text.Insert(one, IteratorInto(text, input));
        break;
      }
    }
    CheckCount(text);
  }
  CheckConversions(text);
  return 0;
}
