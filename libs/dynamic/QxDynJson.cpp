#include "dynamic/QxDynJson.h"

#include <double-conversion/double-conversion.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "dynamic/QxDynText.h"

namespace qx::dyn {

namespace {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or code points past
// U+10FFFF. ASCII runs are checked eight bytes at a time.
bool isUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint64_t word = 0;
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
      p += 8;
      continue;
    }
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    ptrdiff_t following = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      following = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      following = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      following = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (end - p <= following) return false;
    for (ptrdiff_t i = 1; i <= following; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3F);
    }
    if (following == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (following == 3 && (code < 0x10000 || code > 0x10FFFF)) return false;
    p += following + 1;
  }
  return true;
}

// Builds values straight from the reader's events, without an intermediate document.
class Builder {
 public:
  bool Null() { return add(Value()); }
  bool Bool(bool flag) { return add(Value(flag)); }
  // Numbers arrive as text (the reader runs with kParseNumbersAsStringsFlag), see RawNumber.
  bool Int(int number) { return add(Value(number)); }
  bool Uint(unsigned number) { return add(Value(number)); }
  bool Int64(int64_t number) { return add(Value(number)); }
  bool Uint64(uint64_t number) { return add(Value(static_cast<double>(number))); }
  bool Double(double number) { return add(Value(number)); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    // "-0" is the double -0, as in JavaScript; other integer digits within 64 bits an integer.
    const std::string_view digits(text, length);
    if (digits.find_first_of(".eE") == std::string_view::npos && digits != "-0") {
      int64_t integer = 0;
      const auto [stop, error] = std::from_chars(text, end, integer);
      if (error == std::errc() && stop == end) return add(Value(integer));
    }
    static const double_conversion::StringToDoubleConverter converter(
        double_conversion::StringToDoubleConverter::NO_FLAGS, 0.0, std::numeric_limits<double>::quiet_NaN(), nullptr,
        nullptr);
    int processed = 0;
    const double number = converter.StringToDouble(text, static_cast<int>(length), &processed);
    if (!std::isfinite(number)) {
      m_failure = "number out of the range of a double";
      return false;
    }
    return add(Value(number));
  }

  bool String(const char* text, rapidjson::SizeType length, bool) {
    return validText(text, length) && add(Value(std::string_view(text, length)));
  }

  bool StartObject() { return open(Value::makeObject()); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!validText(text, length)) return false;
    m_stack.back().key = Value(std::string_view(text, length));
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Value::makeArray()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Value& root() { return m_root; }
  const char* failure() const { return m_failure; }

 private:
  struct Frame {
    Value container;
    Value key;
  };

  // Checked here rather than by the reader: one pass that also catches an escaped lone surrogate
  // ("\udc00"), which the reader turns into bytes that are not UTF-8.
  bool validText(const char* text, size_t length) {
    if (isUtf8(std::string_view(text, length))) return true;
    m_failure = "text is not valid UTF-8";
    return false;
  }

  bool open(Value container) {
    if (m_stack.size() >= static_cast<size_t>(kJsonDepthLimit)) {
      m_failure = "arrays and objects nested deeper than 100 levels";
      return false;
    }
    m_stack.push_back(Frame{std::move(container), Value()});
    return true;
  }

  bool close() {
    Value done = std::move(m_stack.back().container);
    m_stack.pop_back();
    return add(std::move(done));
  }

  bool add(Value&& value) {
    if (m_stack.empty()) {
      m_root = std::move(value);
      return true;
    }
    Frame& top = m_stack.back();
    if (top.container.isArray())
      top.container.append(std::move(value));
    else
      top.container.insert(std::move(top.key), std::move(value));
    return true;
  }

  std::vector<Frame> m_stack;
  Value m_root;
  const char* m_failure = nullptr;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The strict printer refuses text that is not UTF-8, so that what it writes always parses back.
template <bool Relaxed>
void writeText(JsonWriter& writer, std::string_view text, bool key) {
  if (!Relaxed && !isUtf8(text)) {
    throw JsonPrintError(key ? "object key is not valid UTF-8" : "string is not valid UTF-8");
  }
  const auto length = static_cast<rapidjson::SizeType>(text.size());
  if (key)
    writer.Key(text.data(), length);
  else
    writer.String(text.data(), length);
}

template <bool Relaxed>
void write(JsonWriter& writer, const Value& value, int depth) {
  switch (value.type()) {
    case Type::Null:
      writer.Null();
      return;
    case Type::Bool:
      writer.Bool(value.getBool());
      return;
    case Type::Int64:
      writer.Int64(value.getInt());
      return;
    case Type::Double: {
      const double number = value.getDouble();
      if (!std::isfinite(number) && !Relaxed) throw JsonPrintError("NaN and infinities have no JSON form");
      // The parser reads digits without a point or an exponent as an integer when 64 bits hold
      // them. From 2^53 the shortest digits of an integral double can name another integer
      // (777777777777777792.0 is "777777777777777800"), so such doubles print their exact
      // digits, which read back as the same number (a JavaScript reader gets the same double).
      if (std::fabs(number) >= 0x1p53 && number >= -0x1p63 && number < 0x1p63 && std::trunc(number) == number) {
        writer.Int64(static_cast<int64_t>(number));
        return;
      }
      char buffer[kDoubleTextCapacity];
      const size_t length = writeDoubleText(number, buffer);
      writer.RawValue(buffer, length, rapidjson::kNumberType);
      return;
    }
    case Type::String:
      writeText<Relaxed>(writer, value.getString(), false);
      return;
    case Type::Array:
      if (depth >= kJsonDepthLimit) throw JsonPrintError("arrays and objects nested deeper than 100 levels");
      writer.StartArray();
      for (const Value& element : value) write<Relaxed>(writer, element, depth + 1);
      writer.EndArray();
      return;
    case Type::Object:
      if (depth >= kJsonDepthLimit) throw JsonPrintError("arrays and objects nested deeper than 100 levels");
      writer.StartObject();
      for (const auto& [key, member] : value.members()) {
        if (key.isString()) {
          writeText<Relaxed>(writer, key.getString(), true);
        } else if (!Relaxed) {
          throw JsonPrintError(std::string("object key of type ") + key.typeName() + " has no JSON form");
        } else {
          // The writer checks only that a key is announced as a string; its text goes in unquoted.
          rapidjson::StringBuffer keyText;
          JsonWriter keyWriter(keyText);
          write<true>(keyWriter, key, depth + 1);
          writer.RawValue(keyText.GetString(), keyText.GetSize(), rapidjson::kStringType);
        }
        write<Relaxed>(writer, member, depth + 1);
      }
      writer.EndObject();
      return;
  }
}

template <bool Relaxed>
std::string print(const Value& value) {
  rapidjson::StringBuffer out;
  JsonWriter writer(out);
  write<Relaxed>(writer, value, 0);
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace

Value parseJson(std::string_view text) {
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  Builder builder;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (result.IsError()) {
    const char* reason = builder.failure() != nullptr ? builder.failure() : rapidjson::GetParseError_En(result.Code());
    throw JsonParseError(reason, result.Offset());
  }
  // The reader takes a NUL byte for the end of the text; anything from there on is not JSON.
  if (stream.Tell() != text.size()) throw JsonParseError("NUL byte outside a string", stream.Tell());
  return std::move(builder.root());
}

std::string toJson(const Value& value) { return print<false>(value); }

std::string toRelaxedJson(const Value& value) { return print<true>(value); }

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << toRelaxedJson(value); }

}  // namespace qx::dyn
