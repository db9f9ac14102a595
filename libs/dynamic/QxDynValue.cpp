/*
 * Stores a dynamic value in 16 bytes: a tag plus either a scalar or short text in place, or a
 * pointer to a heap block. Long text is shared by reference count, while an array or object block
 * belongs to one value and is copied in full. The Value methods check the tag; ValueAccess lays
 * out, grows, copies, searches and frees the container blocks, and a null block pointer stands for
 * an empty container. Growing a container replaces its block, which ends references into the old
 * one. Hashing and equality must agree, because object lookup uses both.
 */
#include "dynamic/QxDynValue.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "dynamic/QxDynText.h"

namespace qx::dyn {

static_assert(sizeof(Value) == 16, "a value is two machine words");
static_assert(sizeof(Member) == 32);

// Long strings: shared and never changed after creation, so copies only count references.
struct Value::StringRep {
  std::atomic<size_t> references;
  size_t size;
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};

struct Value::ArrayRep {
  uint32_t size;
  uint32_t capacity;
  Value* elements() noexcept { return reinterpret_cast<Value*>(this + 1); }
  const Value* elements() const noexcept { return reinterpret_cast<const Value*>(this + 1); }
};

// Members in insertion order, followed (once the capacity passes kScanLimit) by an open-addressing
// index of twice the capacity. Capacities are powers of two, so the index size is one too.
struct Value::ObjectRep {
  uint32_t size;
  uint32_t capacity;
  Member* members() noexcept { return reinterpret_cast<Member*>(this + 1); }
  const Member* members() const noexcept { return reinterpret_cast<const Member*>(this + 1); }
};

// Works on the raw blocks behind arrays and objects. Storage past `size` is uninitialised, so
// elements are built there with placement new, and the free functions destroy just the first
// `size` of them.
struct ValueAccess {
  using ArrayRep = Value::ArrayRep;
  using ObjectRep = Value::ObjectRep;
  using StringRep = Value::StringRep;
  using Tag = Value::Tag;

  // Up to this many members a scan of the keys beats hashing the probe.
  static constexpr uint32_t kScanLimit = 8;
  // Keeps the arithmetic within 32 bits: at 2^30 members the index has 2^31 slots, and position +
  // 1 still fits.
  static constexpr uint32_t kMaxCapacity = uint32_t{1} << 30;

  struct Slot {
    uint32_t position;  // member index + 1; 0 marks a free slot
    uint32_t hash;
  };

  static bool indexed(const ObjectRep* rep) { return rep->capacity > kScanLimit; }
  // The index starts behind the full capacity, not behind the members in use, so `capacity` must
  // be set before this is called.
  static Slot* slots(ObjectRep* rep) { return reinterpret_cast<Slot*>(rep->members() + rep->capacity); }
  static uint32_t slotMask(const ObjectRep* rep) { return 2 * rep->capacity - 1; }

  static size_t objectBytes(uint32_t capacity) {
    size_t bytes = sizeof(ObjectRep) + size_t{capacity} * sizeof(Member);
    if (capacity > kScanLimit) bytes += 2 * size_t{capacity} * sizeof(Slot);
    return bytes;
  }

  static uint32_t capacityFor(size_t count) {
    if (count > kMaxCapacity) throw std::length_error("dynamic container too large");
    // Rounds up to a power of two, at least 4, which slotMask relies on: a count of 9 gives 16.
    uint32_t capacity = 4;
    while (capacity < count) capacity *= 2;
    return capacity;
  }

  // A lookup key: text compares by bytes, other keys by ==. Text is the common case and never
  // builds a value.
  struct Probe {
    // Borrows the key without copying it, so a probe must not outlive what its key refers to. A
    // string value is reduced to its text, so a member is found the same way whether the key comes
    // as text or as a Value.
    explicit Probe(const KeyRef& key) noexcept {
      if (key.m_value == nullptr || key.m_value->isString()) {
        text = key.m_value == nullptr ? key.m_text : key.m_value->getString();
        isText = true;
      } else {
        value = key.m_value;
      }
    }

    size_t hash() const noexcept { return isText ? hashText(text) : value->hash(); }

    bool matches(const Value& key) const noexcept {
      if (!isText) return key == *value;
      // prepareString picks the form by length alone, so text this short is matched against
      // ShortString keys only, and longer text against LongString keys only.
      if (text.size() <= Value::kInlineCapacity) {
        return key.m_bits.tag == Tag::ShortString && key.m_bits.bytes[Value::kInlineCapacity] == text.size() &&
               std::memcmp(key.m_bits.bytes, text.data(), text.size()) == 0;
      }
      return key.m_bits.tag == Tag::LongString && key.longString() == text;
    }

    Value toKey() const { return isText ? Value(text) : *value; }

    bool isText = false;
    std::string_view text;
    const Value* value = nullptr;
  };

  // Keys are mostly short: hash them from two overlapping loads instead of a byte loop.
  static size_t hashText(std::string_view text) noexcept {
    const size_t size = text.size();
    if (size > 16) return std::hash<std::string_view>{}(text);
    const char* p = text.data();
    uint64_t first = 0;
    uint64_t last = 0;
    if (size >= 8) {
      // The two loads may overlap but together cover every byte: for 11 bytes the first takes 0 to
      // 7 and the second 3 to 10.
      std::memcpy(&first, p, 8);
      std::memcpy(&last, p + size - 8, 8);
    } else if (size >= 4) {
      uint32_t a = 0;
      uint32_t b = 0;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + size - 4, 4);
      first = a;
      last = b;
    } else if (size > 0) {
      const auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
      // First, middle and last byte cover sizes 1 to 3. "ab" and "abb" both give a, b, b here; the
      // size mixed in below tells them apart.
      first = byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1);
    }
    return mix(first ^ mix(last ^ (size * 0x9e3779b97f4a7c15ULL)));
  }

  // Each shift-xor and each multiplication by an odd number can be undone, so two different inputs
  // never give the same result; the steps spread the bits so that the low ones can pick a slot.
  static uint64_t mix(uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }

  static uint32_t slotHash(size_t hash) noexcept { return static_cast<uint32_t>(hash ^ (uint64_t{hash} >> 32)); }

  // Integral doubles within 64 bits compare and hash as the integer they hold.
  static bool integralDouble(double d, int64_t& out) noexcept {
    // The range test comes before the cast, which is undefined outside int64_t, and its negated
    // form also turns away NaN. The upper bound 2^63 is excluded; -0.0 passes and gives 0.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
    out = static_cast<int64_t>(d);
    return true;
  }

  static Member* find(ObjectRep* rep, const Probe& probe) {
    Member* members = rep->members();
    if (!indexed(rep)) {
      for (uint32_t i = 0; i < rep->size; ++i) {
        if (probe.matches(members[i].key())) return &members[i];
      }
      return nullptr;
    }
    const uint32_t hash = slotHash(probe.hash());
    const uint32_t mask = slotMask(rep);
    Slot* table = slots(rep);
    // Linear probing that wraps at the end of the table. There are twice as many slots as the
    // block can hold members, so a free slot always turns up and ends a failed search.
    for (uint32_t i = hash & mask; table[i].position != 0; i = (i + 1) & mask) {
      if (table[i].hash == hash && probe.matches(members[table[i].position - 1].key())) {
        return &members[table[i].position - 1];
      }
    }
    return nullptr;
  }

  // Takes the first free slot from the hash onwards without looking for duplicates, so the
  // position must not be in the index yet.
  static void addSlot(ObjectRep* rep, uint32_t position, uint32_t hash) {
    const uint32_t mask = slotMask(rep);
    Slot* table = slots(rep);
    uint32_t i = hash & mask;
    while (table[i].position != 0) i = (i + 1) & mask;
    table[i] = Slot{position + 1, hash};
  }

  // Needed whenever member positions or the capacity change, since slots store positions and the
  // mask depends on the capacity.
  static void rebuildIndex(ObjectRep* rep) {
    std::memset(static_cast<void*>(slots(rep)), 0, 2 * size_t{rep->capacity} * sizeof(Slot));
    Member* members = rep->members();
    for (uint32_t i = 0; i < rep->size; ++i) addSlot(rep, i, slotHash(members[i].key().hash()));
  }

  static ObjectRep* allocateObject(uint32_t capacity) {
    auto* rep = static_cast<ObjectRep*>(::operator new(objectBytes(capacity)));
    rep->size = 0;
    rep->capacity = capacity;
    if (indexed(rep)) std::memset(static_cast<void*>(slots(rep)), 0, 2 * size_t{capacity} * sizeof(Slot));
    return rep;
  }

  static void freeObject(ObjectRep* rep) noexcept {
    Member* members = rep->members();
    for (uint32_t i = 0; i < rep->size; ++i) members[i].~Member();
    ::operator delete(rep);
  }

  // Moves the members into a block of the new capacity and frees the old one.
  static ObjectRep* regrowObject(ObjectRep* old, uint32_t capacity) {
    // Allocated before the old block is touched, so a failed allocation leaves the object as it
    // was. `capacity` must be at least the old size, and the caller must store the result because
    // the old block is freed.
    ObjectRep* rep = allocateObject(capacity);
    if (old != nullptr) {
      Member* from = old->members();
      Member* to = rep->members();
      for (uint32_t i = 0; i < old->size; ++i) {
        new (&to[i]) Member(std::move(from[i]));
        from[i].~Member();
      }
      rep->size = old->size;
      ::operator delete(old);
      if (indexed(rep)) rebuildIndex(rep);
    }
    return rep;
  }

  static ObjectRep* copyObject(ObjectRep* other) {
    if (other == nullptr) return nullptr;
    ObjectRep* rep = allocateObject(other->capacity);
    try {
      // rep->size counts the members built so far, so if a copy throws, freeObject destroys
      // exactly those.
      for (; rep->size < other->size; ++rep->size) {
        new (&rep->members()[rep->size]) Member(other->members()[rep->size]);
      }
    } catch (...) {
      freeObject(rep);
      throw;
    }
    if (indexed(rep)) {
      // Capacity and positions are the same as in `other`, so its slots hold here too and no key
      // is hashed again.
      std::memcpy(static_cast<void*>(slots(rep)), slots(other), 2 * size_t{rep->capacity} * sizeof(Slot));
    }
    return rep;
  }

  static ArrayRep* allocateArray(uint32_t capacity) {
    auto* rep = static_cast<ArrayRep*>(::operator new(sizeof(ArrayRep) + size_t{capacity} * sizeof(Value)));
    rep->size = 0;
    rep->capacity = capacity;
    return rep;
  }

  static void freeArray(ArrayRep* rep) noexcept {
    Value* elements = rep->elements();
    for (uint32_t i = 0; i < rep->size; ++i) elements[i].~Value();
    ::operator delete(rep);
  }

  // A container frees its elements before itself, which takes a few stack frames per level of
  // nesting. Past kReleaseDepth levels the deeper containers wait in a list of the thread's instead,
  // which the outermost release then works through: a value nested any depth goes without running
  // out of stack (the JavaScript thread's is small). Filling the list may fail to allocate, which
  // ends the process as any failed allocation in a release would.
  static constexpr int kReleaseDepth = 64;
  static inline thread_local int t_releaseDepth = 0;
  static inline thread_local size_t t_deferredCount = 0;
  static inline thread_local bool t_releasingDeferred = false;
  static std::vector<Value>& deferredReleases() {
    static thread_local std::vector<Value> values;
    return values;
  }

  static void releaseContainer(Value& value) noexcept {
    if (t_releaseDepth >= kReleaseDepth) {
      // Moving the value out leaves null behind, so the enclosing container has nothing more to
      // free for it.
      deferredReleases().push_back(std::move(value));
      ++t_deferredCount;
      return;
    }
    ++t_releaseDepth;
    if (value.m_bits.tag == Tag::Array) {
      if (ArrayRep* rep = value.arrayRep()) freeArray(rep);
    } else if (ObjectRep* rep = value.objectRep()) {
      freeObject(rep);
    }
    --t_releaseDepth;
    // Only the outermost release drains the list, and not one started by the drain loop itself, so
    // the loop never nests. The count is tested before the vector is asked for, so a thread that
    // deferred nothing does not create it here.
    if (t_releaseDepth != 0 || t_deferredCount == 0 || t_releasingDeferred) return;
    t_releasingDeferred = true;
    std::vector<Value>& deferred = deferredReleases();
    // With 200 nested arrays, the first 64 go by recursion and the 65th is deferred; releasing
    // that one frees 64 levels more and defers the 129th, which in turn defers the 193rd.
    while (!deferred.empty()) {
      // Released at depth 0 again, deferring in turn whatever lies deeper than the limit.
      const Value next = std::move(deferred.back());
      // The entry leaves the vector before `next` is destroyed at the end of the scope, since that
      // release may push to the same vector.
      deferred.pop_back();
      --t_deferredCount;
    }
    t_releasingDeferred = false;
  }

  static ArrayRep* regrowArray(ArrayRep* old, uint32_t capacity) {
    ArrayRep* rep = allocateArray(capacity);
    if (old != nullptr) {
      // A moved-from value is null and holds nothing: the old block goes without destroying them.
      Value* from = old->elements();
      Value* to = rep->elements();
      for (uint32_t i = 0; i < old->size; ++i) new (&to[i]) Value(std::move(from[i]));
      rep->size = old->size;
      ::operator delete(old);
    }
    return rep;
  }

  static ArrayRep* copyArray(ArrayRep* other) {
    if (other == nullptr) return nullptr;
    ArrayRep* rep = allocateArray(other->capacity);
    try {
      for (; rep->size < other->size; ++rep->size)
        new (&rep->elements()[rep->size]) Value(other->elements()[rep->size]);
    } catch (...) {
      freeArray(rep);
      throw;
    }
    return rep;
  }
};

Value::Value(std::string_view text) {
  char* bytes = prepareString(text.size());
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
}

// Makes this value a string of `size` bytes and returns where they go; the caller has to write
// them.
char* Value::prepareString(size_t size) {
  if (size <= kInlineCapacity) {
    clear(Tag::ShortString);
    m_bits.bytes[kInlineCapacity] = static_cast<unsigned char>(size);
    return reinterpret_cast<char*>(m_bits.bytes);
  }
  // Allocated before the value's bits are touched, so a throw here changes nothing. The extra byte
  // holds a terminating zero that `size` does not count.
  auto* rep = static_cast<StringRep*>(::operator new(sizeof(StringRep) + size + 1));
  new (rep) StringRep{{1}, size};
  rep->chars()[size] = '\0';
  clear(Tag::LongString);
  store(rep);
  return rep->chars();
}

// Starts as a bitwise copy, then settles ownership: long text gains a reference, and a container's
// pointer is replaced by that of a deep copy. If the deep copy throws, no destructor runs for this
// unfinished value, so the pointer still belonging to `other` is not released.
Value::Value(const Value& other) : m_bits(other.m_bits) {
  switch (m_bits.tag) {
    case Tag::LongString:
      // Relaxed order is enough: `other` holds a reference of its own, so the count cannot reach
      // zero meanwhile.
      load<StringRep*>()->references.fetch_add(1, std::memory_order_relaxed);
      break;
    case Tag::Array:
      store(ValueAccess::copyArray(other.arrayRep()));
      break;
    case Tag::Object:
      store(ValueAccess::copyObject(other.objectRep()));
      break;
    default:
      break;
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is complete before anything is released, so a throw leaves this value unchanged, and
  // `other` may be an element of it.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value (an element being moved up): detach it before releasing.
    Value taken(std::move(other));
    if (m_bits.tag >= Tag::LongString) release();
    m_bits = taken.m_bits;
    // The bits now belong to this value; the null tag keeps `taken` from releasing them as well.
    taken.m_bits.tag = Tag::Null;
  }
  return *this;
}

void Value::release() noexcept {
  switch (m_bits.tag) {
    case Tag::LongString: {
      StringRep* rep = load<StringRep*>();
      // The release half publishes what this owner did, and the acquire half lets the last owner
      // see it before freeing the block.
      if (rep->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep->~StringRep();
        ::operator delete(rep);
      }
      break;
    }
    case Tag::Array:
    case Tag::Object:
      ValueAccess::releaseContainer(*this);
      break;
    default:
      break;
  }
  m_bits.tag = Tag::Null;
}

std::string_view Value::longString() const noexcept {
  StringRep* rep = load<StringRep*>();
  return {rep->chars(), rep->size};
}

void Value::throwType(const char* expected) const { throw TypeError(expected, type()); }

Value Value::makeObject(std::initializer_list<std::pair<Value, Value>> members) {
  Value object(ObjectTag{});
  object.reserve(members.size());
  // The pairs are copied in order; a repeated key keeps its first position and takes the last
  // value.
  for (const auto& [key, value] : members) object.insert(key, value);
  return object;
}

detail::Converted<bool> Value::convertToBool() const noexcept {
  switch (m_bits.tag) {
    case Tag::Bool:
      return load<uint8_t>() != 0;
    case Tag::Int64:
      return load<int64_t>() != 0;
    case Tag::Double:
      return load<double>() != 0.0;
    default:
      return detail::convertTextToBool(text());
  }
}

detail::Converted<int64_t> Value::convertToInt() const noexcept {
  switch (m_bits.tag) {
    case Tag::Bool:
      return int64_t{load<uint8_t>()};
    case Tag::Int64:
      return load<int64_t>();
    case Tag::Double:
      return detail::convertExactly<int64_t>(load<double>());
    default:
      return detail::convertTextToInt(text());
  }
}

detail::Converted<double> Value::convertToDouble() const noexcept {
  switch (m_bits.tag) {
    case Tag::Bool:
      return static_cast<double>(load<uint8_t>());
    case Tag::Int64: {
      const int64_t number = load<int64_t>();
      const double result = static_cast<double>(number);
      // Refuses integers that a double cannot hold: 9007199254740993 becomes 9007199254740992 and
      // fails the comparison. Values near the maximum round up to 2^63, which has to be caught
      // first because casting it back is undefined.
      if (result >= 9223372036854775808.0 || static_cast<int64_t>(result) != number) {
        return ConversionCode::LossOfPrecision;
      }
      return result;
    }
    case Tag::Double:
      return load<double>();
    default:
      return detail::convertTextToDouble(text());
  }
}

template <class T>
T Value::valueOrThrow(const detail::Converted<T>& converted) const {
  if (!converted.failure) return converted.value;
  switch (m_bits.tag) {
    case Tag::Int64:
      detail::throwNumberConversion(*converted.failure, load<int64_t>());
    case Tag::Double:
      detail::throwNumberConversion(*converted.failure, load<double>());
    default:
      throw ConversionError(*converted.failure, text());
  }
}

bool Value::asBool() const {
  // A value of the wrong type raises TypeError, while a scalar whose content cannot be read as the
  // target raises ConversionError.
  if (!isScalar()) throwType("int/double/bool/string");
  return valueOrThrow(convertToBool());
}

int64_t Value::asInt() const {
  if (!isScalar()) throwType("int/double/bool/string");
  return valueOrThrow(convertToInt());
}

double Value::asDouble() const {
  if (!isScalar()) throwType("int/double/bool/string");
  return valueOrThrow(convertToDouble());
}

std::optional<bool> Value::tryAsBool() const noexcept {
  if (!isScalar()) return std::nullopt;
  return convertToBool().ok();
}

std::optional<int64_t> Value::tryAsInt() const noexcept {
  if (!isScalar()) return std::nullopt;
  return convertToInt().ok();
}

std::optional<double> Value::tryAsDouble() const noexcept {
  if (!isScalar()) return std::nullopt;
  return convertToDouble().ok();
}

std::optional<std::string> Value::tryAsString() const {
  if (!isScalar()) return std::nullopt;
  return asString();
}

std::string Value::asString() const {
  switch (m_bits.tag) {
    case Tag::Bool:
      return load<uint8_t>() != 0 ? "1" : "0";
    case Tag::Int64: {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, load<int64_t>()).ptr;
      return std::string(buffer, end);
    }
    case Tag::Double:
      return doubleToText(load<double>());
    case Tag::ShortString:
    case Tag::LongString:
      return std::string(getString());
    default:
      throwType("int/double/bool/string");
  }
}

size_t Value::size() const {
  switch (m_bits.tag) {
    case Tag::ShortString:
      return m_bits.bytes[kInlineCapacity];
    case Tag::LongString:
      return load<StringRep*>()->size;
    case Tag::Array:
      return arrayRep() != nullptr ? arrayRep()->size : 0;
    case Tag::Object:
      return objectRep() != nullptr ? objectRep()->size : 0;
    default:
      throwType("array/object/string");
  }
}

// Null counts as empty, but for a number or a bool size() raises TypeError.
bool Value::empty() const { return isNull() || size() == 0; }

Value& Value::at(size_t index) { return const_cast<Value&>(std::as_const(*this).at(index)); }

const Value& Value::at(size_t index) const {
  if (m_bits.tag == Tag::Array) {
    ArrayRep* rep = arrayRep();
    if (rep == nullptr || index >= rep->size) throw std::out_of_range("out of range in dynamic array");
    return rep->elements()[index];
  }
  // An object takes the index as an int64 key, so at(3) looks for the member whose key is 3, not
  // for the fourth member.
  if (m_bits.tag == Tag::Object) return at(KeyRef(Value(static_cast<int64_t>(index))));
  throwType("object/array");
}

Value& Value::operator[](size_t index) {
  if (m_bits.tag == Tag::Object) return (*this)[KeyRef(Value(static_cast<int64_t>(index)))];
  return at(index);
}

const Value& Value::operator[](size_t index) const {
  if (m_bits.tag == Tag::Object) return (*this)[KeyRef(Value(static_cast<int64_t>(index)))];
  return at(index);
}

namespace {

const Value& nullValue() {
  // One shared null that the const operator[] returns for a missing key, so the reference stays
  // valid after the call.
  static const Value null;
  return null;
}

}  // namespace

// Shared by operator[] and at(): the element or member for `key`, or null when an object lacks it.
const Value* Value::lookup(KeyRef key) const {
  if (m_bits.tag == Tag::Object) {
    const Member* member = findMember(key);
    return member != nullptr ? &member->value() : nullptr;
  }
  if (m_bits.tag == Tag::Array) {
    const Type keyType = key.m_value != nullptr ? key.m_value->type() : Type::String;
    // An array index must be an int64 value: the text "0" or the double 0.0 raises TypeError
    // instead of being converted.
    if (keyType != Type::Int64) throw TypeError("int64", keyType);
    const int64_t index = key.m_value->getInt();
    if (index < 0) throw std::out_of_range("out of range in dynamic array");
    return &at(static_cast<size_t>(index));
  }
  throwType("object/array");
}

Value& Value::operator[](KeyRef key) {
  if (m_bits.tag == Tag::Object) {
    if (Member* member = findMember(key)) return member->value();
    // A missing key is added with a null value, so even a read through this non-const operator can
    // change the object.
    return addMember(key);
  }
  // lookup returns null only for objects, which were handled above.
  return const_cast<Value&>(*lookup(key));
}

const Value& Value::operator[](KeyRef key) const {
  const Value* found = lookup(key);
  return found != nullptr ? *found : nullValue();
}

Value& Value::at(KeyRef key) { return const_cast<Value&>(std::as_const(*this).at(key)); }

const Value& Value::at(KeyRef key) const {
  const Value* found = lookup(key);
  if (found != nullptr) return *found;
  const ValueAccess::Probe probe(key);
  std::string name = probe.isText ? std::string(probe.text) : std::string(probe.value->typeName());
  if (!probe.isText && probe.value->isNumber()) name = probe.value->asString();
  throw std::out_of_range("couldn't find key " + name + " in dynamic object");
}

Value* Value::begin() {
  if (m_bits.tag != Tag::Array) throwType("array");
  return arrayRep() != nullptr ? arrayRep()->elements() : nullptr;
}

Value* Value::end() {
  if (m_bits.tag != Tag::Array) throwType("array");
  return arrayRep() != nullptr ? arrayRep()->elements() + arrayRep()->size : nullptr;
}

const Value* Value::begin() const { return const_cast<Value*>(this)->begin(); }
const Value* Value::end() const { return const_cast<Value*>(this)->end(); }

// The element is taken by value, so it is already separate from the block when that is replaced;
// an array's own element can be appended.
void Value::append(Value element) {
  if (m_bits.tag != Tag::Array) throwType("array");
  ArrayRep* rep = arrayRep();
  if (rep == nullptr || rep->size == rep->capacity) {
    // Doubling from 4 keeps the average cost of an append constant. Past 2^30 capacityFor throws
    // before anything has changed.
    rep = ValueAccess::regrowArray(rep, ValueAccess::capacityFor(rep == nullptr ? 4 : size_t{rep->capacity} * 2));
    store(rep);
  }
  new (&rep->elements()[rep->size]) Value(std::move(element));
  ++rep->size;
}

std::span<Member> Value::members() {
  if (m_bits.tag != Tag::Object) throwType("object");
  ObjectRep* rep = objectRep();
  return rep != nullptr ? std::span<Member>(rep->members(), rep->size) : std::span<Member>();
}

std::span<const Member> Value::members() const { return const_cast<Value*>(this)->members(); }

// Does not check the tag: the caller must already know that this is an object.
Member* Value::findMember(KeyRef key) const {
  ObjectRep* rep = objectRep();
  if (rep == nullptr || rep->size == 0) return nullptr;
  return ValueAccess::find(rep, ValueAccess::Probe(key));
}

Value* Value::find(KeyRef key) {
  if (m_bits.tag != Tag::Object) throwType("object");
  Member* member = findMember(key);
  return member != nullptr ? &member->value() : nullptr;
}

const Value* Value::find(KeyRef key) const { return const_cast<Value*>(this)->find(key); }

Value Value::getDefault(KeyRef key, const Value& fallback) const {
  const Value* found = find(key);
  return found != nullptr ? *found : fallback;
}

// Appends a member with a null value; the caller has made sure that the key is missing.
Value& Value::addMember(KeyRef key) {
  const ValueAccess::Probe probe(key);
  Value ownedKey = probe.toKey();
  ObjectRep* rep = objectRep();
  // Growing from 8 to 16 creates the index, and regrowObject fills it with the members already
  // there, so only the new one remains to be added below.
  if (rep == nullptr || rep->size == rep->capacity) {
    rep = ValueAccess::regrowObject(rep, ValueAccess::capacityFor(rep == nullptr ? 4 : size_t{rep->capacity} * 2));
    store(rep);
  }
  const uint32_t position = rep->size;
  Member* member = new (&rep->members()[position]) Member(std::move(ownedKey), Value());
  ++rep->size;
  if (ValueAccess::indexed(rep)) ValueAccess::addSlot(rep, position, ValueAccess::slotHash(probe.hash()));
  return member->value();
}

Value& Value::insert(Value key, Value value) {
  if (m_bits.tag != Tag::Object) throwType("object");
  Value* slot = find(KeyRef(key));
  if (slot == nullptr) slot = &addMember(KeyRef(key));
  *slot = std::move(value);
  return *slot;
}

size_t Value::erase(KeyRef key) {
  if (m_bits.tag != Tag::Object) throwType("object");
  Member* member = findMember(key);
  if (member == nullptr) return 0;
  ObjectRep* rep = objectRep();
  Member* members = rep->members();
  // Moves the later members down one place, which keeps insertion order: removing B from A, B, C,
  // D puts C and D at positions 1 and 2 and leaves a moved-from last member to destroy. If the
  // erased member is the last, the loop does nothing and the line after it destroys it.
  for (uint32_t i = static_cast<uint32_t>(member - members); i + 1 < rep->size; ++i) {
    members[i].~Member();
    new (&members[i]) Member(std::move(members[i + 1]));
  }
  members[rep->size - 1].~Member();
  --rep->size;
  // Positions have shifted, and freeing one slot alone would also cut the probe chains that run
  // through it.
  if (ValueAccess::indexed(rep)) ValueAccess::rebuildIndex(rep);
  return 1;
}

void Value::reserve(size_t count) {
  if (m_bits.tag == Tag::Array) {
    ArrayRep* rep = arrayRep();
    // The capacity only ever grows, and is rounded up: a count of 5 gives 8. A container with no
    // block yet gets one even for a count of 0.
    if (rep == nullptr || rep->capacity < count) store(ValueAccess::regrowArray(rep, ValueAccess::capacityFor(count)));
    return;
  }
  if (m_bits.tag == Tag::Object) {
    ObjectRep* rep = objectRep();
    if (rep == nullptr || rep->capacity < count) store(ValueAccess::regrowObject(rep, ValueAccess::capacityFor(count)));
    return;
  }
  throwType("array/object");
}

// Must give equal hashes for values that operator== calls equal, or lookups through the index
// would miss keys.
size_t Value::hash() const noexcept {
  switch (m_bits.tag) {
    case Tag::Null:
      return 0x51ed270b27a8d2c1ULL;
    case Tag::Bool:
      return ValueAccess::mix(0x9e3779b97f4a7c15ULL + load<uint8_t>());
    case Tag::Int64:
      return ValueAccess::mix(static_cast<uint64_t>(load<int64_t>()));
    case Tag::Double: {
      int64_t integral = 0;
      // 1.0 has to hash like the integer 1, and -0.0 like 0, because they compare equal.
      if (ValueAccess::integralDouble(load<double>(), integral))
        return ValueAccess::mix(static_cast<uint64_t>(integral));
      return ValueAccess::mix(load<uint64_t>());
    }
    case Tag::ShortString:
    case Tag::LongString:
      return ValueAccess::hashText(getString());
    case Tag::Array: {
      uint64_t result = 0x2545f4914f6cdd1dULL;
      if (ArrayRep* rep = arrayRep()) {
        // Each step feeds on the previous result, so the order of the elements counts, as it does
        // for equality.
        for (uint32_t i = 0; i < rep->size; ++i) result = ValueAccess::mix(result ^ rep->elements()[i].hash());
      }
      return result;
    }
    case Tag::Object: {
      // Member order does not count for equality, so the members are combined by a sum.
      uint64_t result = 0x6a09e667f3bcc908ULL;
      for (const Member& member : members()) {
        // Key and value are mixed as a pair before the sum, so swapping the values of two keys
        // changes what is added.
        result += ValueAccess::mix(member.key().hash() * 31 + member.value().hash());
      }
      return result;
    }
  }
  return 0;
}

bool operator==(const Value& a, const Value& b) noexcept {
  using Tag = Value::Tag;
  if (a.m_bits.tag != b.m_bits.tag) {
    if (a.isNumber() && b.isNumber()) {
      const Value& integer = a.m_bits.tag == Tag::Int64 ? a : b;
      const Value& floating = a.m_bits.tag == Tag::Int64 ? b : a;
      int64_t held = 0;
      // Compared as integers, since converting to double would round: 9007199254740993 would then
      // equal 9007199254740992.0.
      return ValueAccess::integralDouble(floating.load<double>(), held) && held == integer.load<int64_t>();
    }
    return a.isString() && b.isString() && a.getString() == b.getString();
  }
  switch (a.m_bits.tag) {
    case Tag::Null:
      return true;
    case Tag::Bool:
      return a.load<uint8_t>() == b.load<uint8_t>();
    case Tag::Int64:
      return a.load<int64_t>() == b.load<int64_t>();
    case Tag::Double:
      // NaN is unequal to itself, so a container holding a NaN does not equal its own copy.
      return a.load<double>() == b.load<double>();
    case Tag::ShortString:
    case Tag::LongString:
      return a.getString() == b.getString();
    case Tag::Array: {
      const Value::ArrayRep* repA = a.arrayRep();
      const Value::ArrayRep* repB = b.arrayRep();
      const uint32_t count = repA != nullptr ? repA->size : 0;
      if (count != (repB != nullptr ? repB->size : 0)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        if (!(repA->elements()[i] == repB->elements()[i])) return false;
      }
      return true;
    }
    case Tag::Object: {
      const Value::ObjectRep* repA = a.objectRep();
      const Value::ObjectRep* repB = b.objectRep();
      const uint32_t count = repA != nullptr ? repA->size : 0;
      if (count != (repB != nullptr ? repB->size : 0)) return false;
      // Objects built the same way hold their keys in the same order: compare position by position
      // and look keys up only from the first position where they differ. Keys are unique in an
      // object, so a key matched in place is the one a lookup would find.
      const Member* membersA = count != 0 ? repA->members() : nullptr;
      const Member* membersB = count != 0 ? repB->members() : nullptr;
      uint32_t i = 0;
      for (; i < count && membersA[i].key() == membersB[i].key(); ++i) {
        if (!(membersA[i].value() == membersB[i].value())) return false;
      }
      for (; i < count; ++i) {
        // One direction is enough: the counts are equal and keys are unique, so if every remaining
        // key of `a` is found in `b`, `b` has no others.
        const Member* other = b.findMember(KeyRef(membersA[i].key()));
        if (other == nullptr || !(other->value() == membersA[i].value())) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace qx::dyn
