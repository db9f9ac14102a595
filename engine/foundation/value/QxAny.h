#pragma once
// A type-erased value with value semantics.
//
// CQXAny holds one value of any copyable type, or nothing; copying it copies the value, moving it
// moves the value (a heap copy only changes owner) and leaves the source empty. Every
// operation on the value goes through one constant table of functions per type, whose address is
// also the type's identity: a reader compares GetTable() with GetTypeTable<T>() (or calls Get<T>)
// and handles another type itself, since CQXAny converts nothing. Values no larger than three
// pointers (numbers, small float vectors, std::vector headers) live inside the object; larger ones
// live in a heap copy the object owns.
//
// Threads: a plain value: concurrent readers are safe, a writer needs its owner's lock.

#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"

class CQXAny;

// Text forms of values for logs and debugging.
CQXString QxToDebugString(bool value);
CQXString QxToDebugString(int value);
CQXString QxToDebugString(unsigned int value);
CQXString QxToDebugString(long value);
CQXString QxToDebugString(unsigned long value);
CQXString QxToDebugString(long long value);
CQXString QxToDebugString(unsigned long long value);
CQXString QxToDebugString(float value);
CQXString QxToDebugString(double value);
// Quoted, without escaping.
CQXString QxToDebugString(const CQXString& value);
CQXString QxToDebugString(const std::string& value);
// Quoted, or "null".
CQXString QxToDebugString(const char* value);
CQXString QxToDebugString(char* value);
CQXString QxToDebugString(std::nullptr_t);
// "[1, 2]".
CQXString QxToDebugString(const std::vector<int>& value);
CQXString QxToDebugString(const std::vector<float>& value);
// "[<1>, <(empty)>]".
CQXString QxToDebugString(const std::vector<CQXAny>& value);
// "{"a" : <1>}".
CQXString QxToDebugString(const std::map<CQXString, CQXAny>& value);
// A value inside a container: "<" + its text + ">".
CQXString QxToDebugString(const CQXAny& value);

// Any other pointer: "*[void]", or "null".
template <class T>
CQXString QxToDebugString(T* value) {
  return CQXString(value != nullptr ? "*[void]" : "null");
}

// Any other type has no text form of its own.
template <class T>
  requires(!std::is_pointer_v<T> && !std::is_arithmetic_v<T>)
CQXString QxToDebugString(const T&) {
  return CQXString("(type has no operator<<)");
}

// The operations on a held value of one type.
struct CQXAnyTypeTable {
  // Copy-constructs *value into the storage (in place, or as a heap copy whose pointer is stored).
  void (*construct)(void* storage, const void* value);
  // Moves the value held in source into the empty storage and leaves source holding nothing (a
  // heap copy changes owner by its pointer).
  void (*relocate)(void* storage, void* source);
  // The held value.
  void* (*access)(void* storage);
  void (*destroy)(void* storage);
  void (*toText)(CQXString& out, const void* storage);
};

class CQXAny {
 public:
  static constexpr size_t kStorageSize = 3 * sizeof(void*);
  static constexpr size_t kStorageAlignment = alignof(void*);

  template <class T>
  static constexpr bool kStoredInPlace = sizeof(T) <= kStorageSize && alignof(T) <= kStorageAlignment;

  // The one table of T for the whole program.
  template <class T>
  static const CQXAnyTypeTable& GetTypeTable();

  CQXAny() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CQXAny>)
  CQXAny(T&& value) {
    Set(std::forward<T>(value));
  }
  CQXAny(const CQXAny& other);
  // Takes other's value without copying it; other is left empty.
  CQXAny(CQXAny&& other) noexcept;
  // other may be part of the held value (an element of a held vector, say).
  CQXAny& operator=(const CQXAny& other);
  // Takes other's value without copying it; other is left empty. other may be part of the held
  // value.
  CQXAny& operator=(CQXAny&& other) noexcept;
  ~CQXAny();

  // Replaces the held value (a temporary is moved in). The value may be part of the held one.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, CQXAny>)
  void Set(T&& value) {
    using Value = std::decay_t<T>;
    // The new value is made before the old one goes, since it may live inside the old one.
    if constexpr (kStoredInPlace<Value>) {
      Value fresh(std::forward<T>(value));
      Reset();
      ::new (static_cast<void*>(m_storage)) Value(std::move(fresh));
    } else {
      Value* fresh = new Value(std::forward<T>(value));
      Reset();
      *reinterpret_cast<Value**>(m_storage) = fresh;
    }
    m_table = &GetTypeTable<Value>();
  }

  // Exchanges the values without copying them. Neither value may hold the other: replacing the
  // outer one destroys the inner one.
  void Swap(CQXAny& other);
  bool IsEmpty() const { return m_table == nullptr; }
  void Reset();
  // Both hold values of one type, or both are empty.
  bool IsSameType(const CQXAny& other) const { return m_table == other.m_table; }
  // The value's text, or "(empty)".
  CQXString ToString() const;

  const CQXAnyTypeTable* GetTable() const { return m_table; }
  // The held value when it is a T, else null.
  template <class T>
  const T* Get() const {
    return m_table == &GetTypeTable<T>() ? static_cast<const T*>(m_table->access(const_cast<unsigned char*>(m_storage)))
                                         : nullptr;
  }
  template <class T>
  T* Get() {
    return m_table == &GetTypeTable<T>() ? static_cast<T*>(m_table->access(m_storage)) : nullptr;
  }

 private:
  // Moves source's value into this empty object and empties source.
  void TakeFrom(CQXAny& source);

  const CQXAnyTypeTable* m_table = nullptr;
  alignas(kStorageAlignment) unsigned char m_storage[kStorageSize];
};

template <class T>
const CQXAnyTypeTable& CQXAny::GetTypeTable() {
  static_assert(std::is_same_v<T, std::decay_t<T>>, "tables are per plain value type");
  static const CQXAnyTypeTable table = [] {
    if constexpr (kStoredInPlace<T>) {
      return CQXAnyTypeTable{
          [](void* storage, const void* value) { ::new (storage) T(*static_cast<const T*>(value)); },
          [](void* storage, void* source) {
            T* held = static_cast<T*>(source);
            ::new (storage) T(std::move(*held));
            held->~T();
          },
          [](void* storage) -> void* { return storage; },
          [](void* storage) { static_cast<T*>(storage)->~T(); },
          [](CQXString& out, const void* storage) { out = QxToDebugString(*static_cast<const T*>(storage)); },
      };
    } else {
      return CQXAnyTypeTable{
          [](void* storage, const void* value) { *static_cast<T**>(storage) = new T(*static_cast<const T*>(value)); },
          [](void* storage, void* source) { *static_cast<T**>(storage) = *static_cast<T**>(source); },
          [](void* storage) -> void* { return *static_cast<T**>(storage); },
          [](void* storage) { delete *static_cast<T**>(storage); },
          [](CQXString& out, const void* storage) { out = QxToDebugString(**static_cast<T* const*>(storage)); },
      };
    }
  }();
  return table;
}
