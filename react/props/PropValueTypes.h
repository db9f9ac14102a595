#pragma once
// The value wrappers that props convert into: a value that JavaScript may set to null, the CSS
// keyword "auto", and a choice between alternatives tried in declaration order (a length given as
// points, as a percentage or as "auto").

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace qx::react {

// A T, or none where JavaScript sent null (a reset to the default for the consumer). Moving out
// of it leaves the source without a value, so a consumer that takes the value takes the flag too.
template <class T>
class Nullable {
 public:
  Nullable() = default;
  Nullable(T value) : m_value(std::move(value)), m_hasValue(true) {}
  Nullable(const Nullable&) = default;
  Nullable& operator=(const Nullable&) = default;
  Nullable(Nullable&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : m_value(std::move(other.m_value)), m_hasValue(std::exchange(other.m_hasValue, false)) {}
  Nullable& operator=(Nullable&& other) noexcept(std::is_nothrow_move_assignable_v<T>) {
    m_value = std::move(other.m_value);
    m_hasValue = std::exchange(other.m_hasValue, false);
    return *this;
  }

  bool HasValue() const { return m_hasValue; }
  explicit operator bool() const { return m_hasValue; }
  // The stored T; a default T when there is none.
  const T& Value() const { return m_value; }
  // The value, or fallback when there is none.
  T ValueOr(T fallback) const { return m_hasValue ? m_value : fallback; }

  friend bool operator==(const Nullable& a, const Nullable& b) {
    return a.m_hasValue == b.m_hasValue && (!a.m_hasValue || a.m_value == b.m_value);
  }

 private:
  T m_value{};
  bool m_hasValue = false;
};

// The CSS value "auto".
struct CssAutoToken {
  friend bool operator==(CssAutoToken, CssAutoToken) { return true; }
};

// One of the alternatives Ts, or empty. Index() numbers the alternatives from 0 in declaration
// order; an empty variant reports sizeof...(Ts).
template <class... Ts>
class Variant {
 public:
  static constexpr size_t kEmptyIndex = sizeof...(Ts);

  Variant() = default;
  template <class X>
    requires(std::is_same_v<std::remove_cvref_t<X>, Ts> || ...)
  Variant(X&& value) : m_storage(std::in_place_type<std::remove_cvref_t<X>>, std::forward<X>(value)) {}

  size_t Index() const { return m_storage.index() == 0 ? kEmptyIndex : m_storage.index() - 1; }
  bool IsEmpty() const { return m_storage.index() == 0; }
  template <class X>
  bool Is() const {
    return std::holds_alternative<X>(m_storage);
  }
  // The active alternative; X must be it.
  template <class X>
  const X& Get() const {
    return *std::get_if<X>(&m_storage);
  }
  template <class X>
  X& Get() {
    return *std::get_if<X>(&m_storage);
  }
  template <class X>
  void Emplace(X value) {
    m_storage.template emplace<X>(std::move(value));
  }
  void Reset() { m_storage.template emplace<std::monostate>(); }

  // Calls the overload of visitor that takes the active alternative; nothing when empty.
  template <class Visitor>
  void Visit(Visitor&& visitor) const {
    std::visit(
        [&](const auto& value) {
          if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(value)>, std::monostate>) {
            visitor(value);
          }
        },
        m_storage);
  }

  friend bool operator==(const Variant& a, const Variant& b) { return a.m_storage == b.m_storage; }

 private:
  std::variant<std::monostate, Ts...> m_storage;
};

}  // namespace qx::react
