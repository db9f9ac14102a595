/*
 * Builds a kind's decorator map and applies props through it. SetDecorator wraps a member setter
 * for SetDecoratorPriv, which stores a decorator that converts the value before calling the
 * setter. Both Decorate overloads end in DoDecorate, which looks up each member's name and runs
 * its decorator or the fallback.
 */
#pragma once
// The templates of DecoratorMap.h.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

template <class T>
const DecoratorMap<T>& DecoratorMap<T>::Get() {
  // Built on the first call and shared by later ones. SetupDecoratorMap must not call Get for the
  // same T, as that would re-enter this initialization.
  static const DecoratorMap map = [] {
    DecoratorMap built;
    T::SetupDecoratorMap(built);
    return built;
  }();
  return map;
}

template <class T>
template <class V>
void DecoratorMap<T>::SetDecoratorPriv(CQXString name, std::function<void(T&, V)> setter) {
  // Taken outside the lambda, where __func__ would name the lambda's call operator instead.
  const char* const function = __func__;
  Decorator decorator = [setter = std::move(setter), name, function](T& target, qx::dyn::Value value,
                                                                     const Fallback& fallback) {
    // V may be a reference, which an optional cannot hold: for const std::string& the value is
    // converted to a std::string.
    std::optional<std::decay_t<V>> converted = TryInitFromValue<std::decay_t<V>>(value);
    if (converted) {
      setter(target, std::move(*converted));
    } else if (fallback) {
      fallback(target, name, value);
    } else {
      QX_LOG_FROM(function, TAG, CQXLogSeverity::Warning,
                  "Failed to parse value for property '%s' into intended type (%s)! Args: %s", name.GetCString(), "",
                  DynamicToString(value).c_str());
    }
  };
  m_decorators.try_emplace(std::move(name), std::move(decorator));
}

template <class T>
template <class V, class Target>
void DecoratorMap<T>::SetDecorator(CQXString name, void (Target::*setter)(V)) {
  // The forward moves a V taken by value and passes an lvalue reference on unchanged.
  SetDecoratorPriv<V>(std::move(name), [setter](T& target, V value) { (target.*setter)(std::forward<V>(value)); });
}

template <class T>
bool DecoratorMap<T>::Decorate(T& target, const qx::dyn::Value& props) const {
  return DoDecorate(target, props, m_fallback, m_decorators);
}

template <class T>
bool DecoratorMap<T>::Decorate(T& target, qx::dyn::Value&& props) const {
  return DoDecorate(target, std::move(props), m_fallback, m_decorators);
}

template <class T, class P, class F, class M>
bool DoDecorate(T& target, P&& props, const F& fallback, const M& decorators) {
  QX_PROFILER_BLOCK_COLOURED("Applying Props", 0xFFB6D53C);
  if (!props.isObject()) return false;
  // An rvalue props object gives its values up to the decorators instead of lending copies.
  constexpr bool kGivesValuesUp = !std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  bool applied = false;
  for (auto& member : props.members()) {
    // A text key is looked up as it is; any other is the text it converts to.
    std::optional<std::string> converted;
    // A view into the member's own key or into converted, which is declared first so that it
    // outlives the view.
    std::string_view key;
    if (member.key().isString()) {
      key = member.key().getString();
    } else {
      converted = detail::ToOptionalString(member.key());
      // A key without a text form is skipped without reaching the fallback.
      if (!converted) continue;
      key = *converted;
    }
    const auto decorator = decorators.find(key);
    if (decorator == decorators.end()) {
      if (fallback) fallback(target, CQXString(std::string(key)), member.value());
      continue;
    }
    if constexpr (kGivesValuesUp) {
      decorator->second(target, std::move(member.value()), fallback);
    } else {
      decorator->second(target, member.value(), fallback);
    }
    // Counts a found decorator even if its value did not convert.
    applied = true;
  }
  return applied;
}

}  // namespace qx::react
