/*
 * Each wrapper converts its inner type through TryInitFromValue, which builds a fresh value and
 * honours PropConverter specialisations, so wrappers can nest. Nullable and Variant write the
 * destination only after that succeeds; std::optional is overwritten either way.
 */
#pragma once
// The PropConverter specialisations of the value wrappers (Nullable, Variant, std::optional) and
// the keyed form of InitFromValue.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qx::react {

template <class T>
struct PropConverter<Nullable<T>> {
  static bool Convert(Nullable<T>& out, const qx::dyn::Value& value) {
    if (value.isNull()) {
      out = Nullable<T>();
      return true;
    }
    std::optional<T> converted = TryInitFromValue<T>(value);
    if (!converted) return false;
    out = Nullable<T>(std::move(*converted));
    return true;
  }
};

template <class... Ts>
struct PropConverter<Variant<Ts...>> {
  static bool Convert(Variant<Ts...>& out, const qx::dyn::Value& value) {
    // The fold stops at the first alternative that converts.
    return (TryAlternative<Ts>(out, value) || ...);
  }

 private:
  // Every attempt fills its own temporary, so what a failed alternative has partly written reaches
  // neither out nor the next attempt.
  template <class X>
  static bool TryAlternative(Variant<Ts...>& out, const qx::dyn::Value& value) {
    std::optional<X> converted = TryInitFromValue<X>(value);
    if (!converted) return false;
    out.template Emplace<X>(std::move(*converted));
    return true;
  }
};

template <class T>
struct PropConverter<std::optional<T>> {
  static bool Convert(std::optional<T>& out, const qx::dyn::Value& value) {
    out = TryInitFromValue<T>(value);
    return true;
  }
};

// The type_identity_t parameter takes no part in deduction: T comes from out alone, which lets
// callers pass {} or 0 as fallback.
template <class T>
bool InitFromValue(T& out, const qx::dyn::Value& container, std::string_view key, std::type_identity_t<T> fallback) {
  if (!container.isObject()) return false;
  const qx::dyn::Value* member = container.find(key);
  if (!member) {
    out = std::move(fallback);
    return true;
  }
  // True does not prove that out changed: a width of 20 stays 20 when the member is "abc".
  if (std::optional<T> converted = TryInitFromValue<T>(*member)) out = std::move(*converted);
  return true;
}

}  // namespace qx::react
