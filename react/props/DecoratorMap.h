#pragma once
// Decorator maps: how a props object from JavaScript reaches typed setters.
//
// Each kind T that receives props (a controller, some shadow nodes) has one process-wide
// DecoratorMap<T>, filled once by the static T::SetupDecoratorMap(DecoratorMap<T>&) and only read
// afterwards. A decorator converts one prop's value with TryInitFromValue<V> and calls T's setter;
// a value that does not convert goes to the map's fallback, or, without one, is logged at WARNING
// under "DecoratorMap":
//   "Failed to parse value for property '%s' into intended type (%s)! Args: %s"
// with the prop name, an empty type text and DynamicToString of the value. Unknown prop names go
// to the fallback or are ignored silently.
//
// Threads: the maps are built before any other thread uses them; applying props runs on the
// thread that owns the target (the main thread).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"

namespace qx::react {

// Hashes and compares prop names by their text: applying props looks every name up without making
// a string of it.
struct DecoratorNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  size_t operator()(const CQXString& name) const { return (*this)(std::string_view(name.GetStdString())); }
};
struct DecoratorNameEqual {
  using is_transparent = void;
  bool operator()(const CQXString& a, std::string_view b) const { return std::string_view(a.GetStdString()) == b; }
  bool operator()(std::string_view a, const CQXString& b) const { return a == std::string_view(b.GetStdString()); }
  bool operator()(const CQXString& a, const CQXString& b) const { return a.GetStdString() == b.GetStdString(); }
};

template <class T>
class DecoratorMap {
 public:
  using Fallback = std::function<void(T& target, const CQXString& name, const qx::dyn::Value& value)>;
  using Decorator = std::function<void(T& target, qx::dyn::Value value, const Fallback& fallback)>;
  using Decorators = std::unordered_map<CQXString, Decorator, DecoratorNameHash, DecoratorNameEqual>;

  static constexpr const char* TAG = "DecoratorMap";

  // T's map, built with T::SetupDecoratorMap on first use.
  static const DecoratorMap& Get();

  // Registers name with a setter taking a V; a name registered before keeps its first decorator.
  template <class V>
  void SetDecoratorPriv(CQXString name, std::function<void(T&, V)> setter);
  // The same for a member function of T taking one V.
  template <class V, class Target = T>
  void SetDecorator(CQXString name, void (Target::*setter)(V));
  void SetFallback(Fallback fallback) { m_fallback = std::move(fallback); }

  // Applies every member of props that has a decorator (fallback for the others); true when at
  // least one member had a decorator. Props that are not an object apply nothing and give false
  // (see DoDecorate).
  bool Decorate(T& target, const qx::dyn::Value& props) const;
  bool Decorate(T& target, qx::dyn::Value&& props) const;

  const Decorators& GetDecorators() const { return m_decorators; }
  const Fallback& GetFallback() const { return m_fallback; }

 private:
  Decorators m_decorators;
  Fallback m_fallback;
};

// Applies props to target through decorators, inside the profiler block "Applying Props". A
// const props object lends copies of its values; an rvalue one gives its values up.
template <class T, class P, class F, class M>
bool DoDecorate(T& target, P&& props, const F& fallback, const M& decorators);

// The text of a value in log lines: null "null", booleans "1"/"0", doubles with six significant
// digits, integers in decimal, strings without quotes, arrays and objects as compact JSON. Sets
// *failed (when given) when the text could not be written (an array or object nested deeper than
// the JSON printers' limit, whose text is then left out); never throws.
std::string DynamicToString(const qx::dyn::Value& value, bool* failed = nullptr);

}  // namespace qx::react

#include "props/DecoratorMap_inl.h"
