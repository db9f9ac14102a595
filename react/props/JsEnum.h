#pragma once
// String-valued enumerations: the short names JavaScript gives many settings ("absolute",
// "flex-start", "cover") as small value types.
//
// Each enumeration is a class E of its own deriving from JsEnum<E>; its default constructor passes
// its value list, a comma-separated text ("wrap, nowrap, wrap-reverse"), to JsEnum<E>. The first
// construction of E builds E's one name table from the list: pieces split on ",", empty pieces
// dropped (so a trailing comma adds nothing), each trimmed, then sorted byte-wise. Later
// constructions keep that table whatever list they pass. A value is unset or the position of its
// name in the sorted table (nowrap 0, wrap 1, wrap-reverse 2); consumers map names onto engine
// values (Transform), never the numbers. Lookups are exact: case and surrounding spaces count.
//
// Misuse of an unset value is logged at ERROR under "JsEnum" and gives an empty result.
//
// Threads: nothing is locked. The first construction of each E must complete before another
// thread uses E; prop enumerations live on the main thread, module enumerations in their module.

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "props/FollyDynamicUtilities.h"

namespace qx::react {

namespace detail {

// The names of a value list, trimmed and sorted; a null list counts as the empty text.
std::vector<CQXString> BuildJsEnumTable(const char* valueList);
// The ERROR lines of an unset value.
void LogJsEnumTransformWithoutValue();
void LogJsEnumConversionWithoutValue();

}  // namespace detail

template <class E>
class JsEnum {
 public:
  explicit JsEnum(const char* valueList) {
    if (DidInitializeLookupTable()) return;
    LookupTable() = detail::BuildJsEnumTable(valueList);
    DidInitializeLookupTable() = true;
  }

  // An E set to name, or unset when name is not one of E's names.
  static E FromString(const CQXString& name) {
    E result;
    result.SetFromString(name);
    return result;
  }
  // Sets this value to name (true), or leaves it unset when name is unknown (false).
  bool SetFromString(const CQXString& name) {
    const std::vector<CQXString>& table = LookupTable();
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i] == name) {
        m_value = static_cast<int>(i);
        return true;
      }
    }
    m_value.reset();
    return false;
  }

  bool HasValue() const { return m_value.has_value(); }
  // The position of the name in the sorted table.
  const std::optional<int>& GetValue() const { return m_value; }

  // The name; the empty text (logged) when unset.
  CQXString ToString() const {
    if (!m_value) {
      detail::LogJsEnumConversionWithoutValue();
      return CQXString();
    }
    return LookupTable()[static_cast<size_t>(*m_value)];
  }
  // The name as a JavaScript string; null (logged) when unset.
  qx::dyn::Value ToValue() const {
    if (!m_value) {
      detail::LogJsEnumConversionWithoutValue();
      return qx::dyn::Value();
    }
    return qx::dyn::Value(LookupTable()[static_cast<size_t>(*m_value)].GetStdString());
  }

  // The engine value paired with this value's name in table, which lists every name of E; the
  // value-initialised T (logged) when unset.
  template <class T>
  T Transform(const std::vector<std::pair<CQXString, T>>& table) const {
    if (!m_value) {
      detail::LogJsEnumTransformWithoutValue();
      return T{};
    }
    const CQXString& name = LookupTable()[static_cast<size_t>(*m_value)];
    for (const auto& [candidate, result] : table) {
      if (candidate == name) return result;
    }
    return T{};
  }

  // E's sorted names, shared by all its values; empty until the first construction of E.
  static std::vector<CQXString>& LookupTable() {
    static std::vector<CQXString> s_lookupTable;
    return s_lookupTable;
  }
  static bool& DidInitializeLookupTable() {
    static bool s_didInitializeLookupTable = false;
    return s_didInitializeLookupTable;
  }

  friend bool operator==(const JsEnum& a, const JsEnum& b) { return a.m_value == b.m_value; }

 private:
  std::optional<int> m_value;
};

template <class E>
concept JsEnumeration = std::is_base_of_v<JsEnum<E>, E>;

// A JavaScript value naming one of E's names: its text (a number or boolean gives its text, so
// 700 is the name "700" and true the name "1"); null, arrays, objects and unknown names fail.
template <JsEnumeration E>
bool InitFromValue(E& out, const qx::dyn::Value& value) {
  CQXString name;
  if (!InitFromValue(name, value)) return false;
  E result = E::FromString(name);
  if (!result.HasValue()) return false;
  out = std::move(result);
  return true;
}

// The layout enumerations. Their flexbox conversions (FlexEnumConversions.h) use the first eight;
// every flexbox alignment prop accepts the AlignItems names.
namespace LayoutProps {

class Position : public JsEnum<Position> {
 public:
  Position() : JsEnum("absolute, relative") {}
};
class FlexWrap : public JsEnum<FlexWrap> {
 public:
  FlexWrap() : JsEnum("wrap, nowrap, wrap-reverse") {}
};
class Display : public JsEnum<Display> {
 public:
  Display() : JsEnum("none, flex") {}
};
class AlignItems : public JsEnum<AlignItems> {
 public:
  AlignItems() : JsEnum("flex-start, flex-end, center, stretch, baseline") {}
};
class FlexDirection : public JsEnum<FlexDirection> {
 public:
  FlexDirection() : JsEnum("row, row-reverse, column, column-reverse") {}
};
class Overflow : public JsEnum<Overflow> {
 public:
  Overflow() : JsEnum("visible, hidden, scroll") {}
};
class JustifyContent : public JsEnum<JustifyContent> {
 public:
  JustifyContent() : JsEnum("flex-start, flex-end, center, space-between, space-around, space-evenly") {}
};
class Direction : public JsEnum<Direction> {
 public:
  Direction() : JsEnum("inherit, ltr, rtl") {}
};
class AlignContent : public JsEnum<AlignContent> {
 public:
  AlignContent() : JsEnum("flex-start, flex-end, center, stretch, space-between, space-around") {}
};
class AlignSelf : public JsEnum<AlignSelf> {
 public:
  AlignSelf() : JsEnum("auto, flex-start, flex-end, center, stretch, baseline") {}
};

}  // namespace LayoutProps

}  // namespace qx::react
