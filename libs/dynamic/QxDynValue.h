#pragma once
// The JavaScript value of the bridge: null, boolean, 64-bit integer, double, string, array, or
// object. Objects keep their members in insertion order; keys are values too (normally strings).
//
// A value is 16 bytes. Null, booleans, numbers and strings of up to 14 bytes live inside it without
// allocation; longer strings are immutable and shared between copies through an atomic count;
// arrays and objects own their elements and are copied deeply. Objects look keys up by scanning
// while they are small and through a hash index once they grow.
//
// Threads: a value is plain data with no lock. Separate values (including copies that share a
// long string) may be used on separate threads; one value must not be written while another
// thread uses it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dynamic/QxDynErrors.h"

namespace qx::dyn {

class Value;
class Member;

// A key for lookups: text without building a value, or any value (numbers, booleans) as a key.
class KeyRef {
 public:
  KeyRef(const char* text) noexcept : m_text(text) {}
  KeyRef(std::string_view text) noexcept : m_text(text) {}
  KeyRef(const std::string& text) noexcept : m_text(text) {}
  KeyRef(const Value& key) noexcept : m_value(&key) {}

 private:
  friend class Value;
  friend struct ValueAccess;
  const Value* m_value = nullptr;
  std::string_view m_text;
};

class Value {
 public:
  Value() noexcept { clear(Tag::Null); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool flag) noexcept {
    clear(Tag::Bool);
    store(static_cast<uint8_t>(flag));
  }
  // Integers of any width are kept as 64 bits; unsigned values above the signed range wrap.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T number) noexcept {
    clear(Tag::Int64);
    store(static_cast<int64_t>(number));
  }
  template <class T>
    requires std::is_floating_point_v<T>
  Value(T number) noexcept {
    clear(Tag::Double);
    store(static_cast<double>(number));
  }
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  Value(std::string_view text);

  Value(const Value& other);
  Value(Value&& other) noexcept : m_bits(other.m_bits) { other.m_bits.tag = Tag::Null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (m_bits.tag >= Tag::LongString) release();
  }

  // Builders: an array of the given elements, an object of the given members in that order (a
  // repeated key keeps its first position and its last value).
  template <class... T>
  static Value makeArray(T&&... elements) {
    Value array(ArrayTag{});
    if constexpr (sizeof...(T) > 0) {
      array.reserve(sizeof...(T));
      (array.append(Value(std::forward<T>(elements))), ...);
    }
    return array;
  }
  static Value makeObject() { return Value(ObjectTag{}); }
  // A string of `size` bytes that `fill(char* bytes)` writes in place, all of them: a long text
  // made by an encoder becomes a value without a copy.
  template <class Fill>
  static Value makeString(size_t size, Fill&& fill) {
    Value string;
    fill(string.prepareString(size));
    return string;
  }
  static Value makeObject(std::initializer_list<std::pair<Value, Value>> members);

  Type type() const noexcept {
    constexpr Type types[] = {Type::Null,   Type::Bool,   Type::Int64, Type::Double,
                              Type::String, Type::String, Type::Array, Type::Object};
    return types[static_cast<uint8_t>(m_bits.tag)];
  }
  const char* typeName() const noexcept { return qx::dyn::typeName(type()); }
  bool isNull() const noexcept { return m_bits.tag == Tag::Null; }
  bool isBool() const noexcept { return m_bits.tag == Tag::Bool; }
  bool isInt() const noexcept { return m_bits.tag == Tag::Int64; }
  bool isDouble() const noexcept { return m_bits.tag == Tag::Double; }
  bool isNumber() const noexcept { return m_bits.tag == Tag::Int64 || m_bits.tag == Tag::Double; }
  bool isString() const noexcept { return m_bits.tag == Tag::ShortString || m_bits.tag == Tag::LongString; }
  bool isArray() const noexcept { return m_bits.tag == Tag::Array; }
  bool isObject() const noexcept { return m_bits.tag == Tag::Object; }

  // The stored value itself; a TypeError naming the wanted type ("boolean", "int64", "double",
  // "string") for any other type, with no conversion between numbers.
  bool getBool() const {
    if (m_bits.tag != Tag::Bool) throwType("boolean");
    return load<uint8_t>() != 0;
  }
  int64_t getInt() const {
    if (m_bits.tag != Tag::Int64) throwType("int64");
    return load<int64_t>();
  }
  double getDouble() const {
    if (m_bits.tag != Tag::Double) throwType("double");
    return load<double>();
  }
  // Points into this value (short strings live inside it): valid until the value changes or moves.
  std::string_view getString() const {
    if (!isString()) throwType("string");
    return text();
  }

  // Conversions. Each accepts booleans, integers, doubles and strings and raises TypeError
  // "int/double/bool/string" for null, arrays and objects.
  // asBool: a number is true when not 0; a string by textToBool.
  bool asBool() const;
  // asInt: true/false give 1/0; a double only when integral and within 64 bits; a string by
  // textToInt. Out-of-rule values raise ConversionError.
  int64_t asInt() const;
  // asDouble: true/false give 1/0; an integer only when a double holds it exactly; a string by
  // textToDouble.
  double asDouble() const;
  // asString: integers in decimal, doubles by doubleToText, booleans "1"/"0", strings unchanged.
  std::string asString() const;

  // The same conversions without raising: no value exactly where the forms above raise TypeError
  // or ConversionError (tryAsString may still fail to allocate).
  std::optional<bool> tryAsBool() const noexcept;
  std::optional<int64_t> tryAsInt() const noexcept;
  std::optional<double> tryAsDouble() const noexcept;
  std::optional<std::string> tryAsString() const;

  // Elements of an array, members of an object, bytes of a string; TypeError
  // "array/object/string" otherwise. empty() is also true for null.
  size_t size() const;
  bool empty() const;

  // Indexing arrays and objects. Past the end of an array: std::out_of_range "out of range in
  // dynamic array". A missing object key: the non-const operator[] adds a null member, the const
  // one reads null, at() raises std::out_of_range. An index on an object looks up the integer key;
  // a text key on an array raises TypeError "int64"; other types raise TypeError "object/array".
  Value& operator[](size_t index);
  const Value& operator[](size_t index) const;
  Value& at(size_t index);
  const Value& at(size_t index) const;
  Value& operator[](KeyRef key);
  const Value& operator[](KeyRef key) const;
  Value& at(KeyRef key);
  const Value& at(KeyRef key) const;

  // Array elements; TypeError "array" for other types.
  Value* begin();
  Value* end();
  const Value* begin() const;
  const Value* end() const;
  void append(Value element);

  // Object members in insertion order; TypeError "object" for other types.
  std::span<Member> members();
  std::span<const Member> members() const;
  // The member value, or nullptr when the key is missing.
  Value* find(KeyRef key);
  const Value* find(KeyRef key) const;
  bool contains(KeyRef key) const { return find(key) != nullptr; }
  // A copy of the member value, or of `fallback` when the key is missing.
  Value getDefault(KeyRef key, const Value& fallback = Value()) const;
  // Sets the member; an existing key keeps its position and takes the new value.
  Value& insert(Value key, Value value);
  // Removes the member (later members keep their order); returns how many were removed (0 or 1).
  size_t erase(KeyRef key);

  // Room for `count` elements or members without reallocation; TypeError "array/object" otherwise.
  void reserve(size_t count);

  // Deep equality. Integers and doubles compare by numeric value (1 equals 1.0, exactly), NaN
  // equals nothing, objects are equal when they hold the same keys with equal values in any order.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  enum class Tag : uint8_t { Null, Bool, Int64, Double, ShortString, LongString, Array, Object };
  struct ArrayTag {};
  struct ObjectTag {};
  struct StringRep;
  struct ArrayRep;
  struct ObjectRep;

  static constexpr size_t kInlineCapacity = 14;

  explicit Value(ArrayTag) noexcept {
    clear(Tag::Array);
    store<void*>(nullptr);
  }
  explicit Value(ObjectTag) noexcept {
    clear(Tag::Object);
    store<void*>(nullptr);
  }

  void clear(Tag tag) noexcept {
    std::memset(m_bits.bytes, 0, sizeof m_bits.bytes);
    m_bits.tag = tag;
  }
  // T is a number or the pointer to a string, array or object: the bytes of that pointer.
  template <class T>
  T load() const noexcept {
    T value;
    std::memcpy(&value, m_bits.bytes, sizeof(T));  // NOLINT(bugprone-sizeof-expression)
    return value;
  }
  template <class T>
  void store(T value) noexcept {
    std::memcpy(m_bits.bytes, &value, sizeof(T));  // NOLINT(bugprone-sizeof-expression)
  }

  void release() noexcept;
  // Makes this null value a string of `size` bytes and answers where they go.
  char* prepareString(size_t size);
  [[noreturn]] void throwType(const char* expected) const;
  // Booleans, numbers and strings: the types that the conversions accept.
  bool isScalar() const noexcept { return m_bits.tag >= Tag::Bool && m_bits.tag <= Tag::LongString; }
  // The conversions of a scalar, each failure with the code its ConversionError carries.
  detail::Converted<bool> convertToBool() const noexcept;
  detail::Converted<int64_t> convertToInt() const noexcept;
  detail::Converted<double> convertToDouble() const noexcept;
  // The converted value, or its ConversionError naming this value's number or text.
  template <class T>
  T valueOrThrow(const detail::Converted<T>& converted) const;
  // The characters of a string value.
  std::string_view text() const noexcept {
    if (m_bits.tag == Tag::ShortString)
      return {reinterpret_cast<const char*>(m_bits.bytes), m_bits.bytes[kInlineCapacity]};
    return longString();
  }
  // Consistent with operator==, so 1 and 1.0 find the same member.
  size_t hash() const noexcept;
  std::string_view longString() const noexcept;
  ArrayRep* arrayRep() const noexcept { return load<ArrayRep*>(); }
  ObjectRep* objectRep() const noexcept { return load<ObjectRep*>(); }
  Member* findMember(KeyRef key) const;
  Value& addMember(KeyRef key);
  const Value* lookup(KeyRef key) const;

  friend struct ValueAccess;

  // The whole value as plain bytes: copying it is what moving a value takes (the source then
  // becomes null), and what copying one takes before the copy counts or duplicates what it shares.
  struct Bits {
    alignas(8) unsigned char bytes[15];
    Tag tag;
  };
  static_assert(std::is_trivially_copyable_v<Bits>);
  Bits m_bits;
};

// One member of an object. The key cannot be changed in place; structured bindings give the key
// as const and the value as mutable: `for (auto& [key, value] : object.members())`.
class Member {
 public:
  Member(Value key, Value value) noexcept : m_key(std::move(key)), m_value(std::move(value)) {}
  Member(Member&& other) noexcept = default;
  Member(const Member& other) = default;
  Member& operator=(const Member&) = delete;
  Member& operator=(Member&&) = delete;

  const Value& key() const noexcept { return m_key; }
  Value& value() noexcept { return m_value; }
  const Value& value() const noexcept { return m_value; }

  template <size_t I>
  const Value& get() const noexcept {
    if constexpr (I == 0)
      return m_key;
    else
      return m_value;
  }
  template <size_t I>
  std::conditional_t<I == 0, const Value&, Value&> get() noexcept {
    if constexpr (I == 0)
      return m_key;
    else
      return m_value;
  }

 private:
  Value m_key;
  Value m_value;
};

}  // namespace qx::dyn

template <>
struct std::tuple_size<qx::dyn::Member> : std::integral_constant<size_t, 2> {};
template <>
struct std::tuple_element<0, qx::dyn::Member> {
  using type = const qx::dyn::Value;
};
template <>
struct std::tuple_element<1, qx::dyn::Member> {
  using type = qx::dyn::Value;
};
