#pragma once
// The prop converter: TryInitFromValue<T> turns a JavaScript value into a T, or gives no value.
// It never throws and logs nothing; the caller (a decorator, a record reader) decides what a
// failure means.
//
// Each type converts through PropConverter<T>::Convert(T& out, const qx::dyn::Value&) -> bool.
// The primary template calls the InitFromValue overload of T (FollyDynamicUtilities.h and the
// overloads found by argument-dependent lookup); wrappers (Nullable, Variant) and types whose
// overloads ADL cannot find (the flexbox enumerations, which live in the global namespace)
// specialise PropConverter instead, in the header that defines their conversion. A
// specialisation only has to be declared before the first use of TryInitFromValue with its type.

#include <optional>
#include <string_view>
#include <type_traits>

#include "dynamic/QxDynValue.h"
#include "props/FollyDynamicUtilities.h"
#include "props/PropValueTypes.h"

namespace qx::react {

template <class T>
struct PropConverter {
  static bool Convert(T& out, const qx::dyn::Value& value) { return InitFromValue(out, value); }
};

// Null gives a Nullable without value; anything else T's conversion, whose failure fails the
// whole conversion (it does not give an empty Nullable).
template <class T>
struct PropConverter<Nullable<T>>;

// The first alternative, in declaration order, whose conversion succeeds.
template <class... Ts>
struct PropConverter<Variant<Ts...>>;

// Never fails: T's result, or no value where T's conversion fails (a setter that takes an
// optional always runs).
template <class T>
struct PropConverter<std::optional<T>>;

template <class T>
std::optional<T> TryInitFromValue(const qx::dyn::Value& value) {
  T out{};
  if (!PropConverter<T>::Convert(out, value)) return std::nullopt;
  return out;
}

// The keyed form, for members of records: false only when container is not an object. A missing
// member gives fallback; a member that does not convert leaves out as it was (still true).
template <class T>
bool InitFromValue(T& out, const qx::dyn::Value& container, std::string_view key, std::type_identity_t<T> fallback);

}  // namespace qx::react

#include "props/TryInitFromValue_inl.h"
