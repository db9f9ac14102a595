/*
 * Maps JavaScript layout names to the flexbox engine's enumerators. Each InitFromValue overload
 * holds a name-to-enumerator table and hands it to FlexEnumFromName, along with the LayoutProps
 * enumeration that decides which names are accepted. The value is first read as that enumeration,
 * and only an accepted name is then translated through the table. The tables are constant after
 * they are built, so calls share no changing state.
 */
#include "props/FlexEnumConversions.h"

#include <utility>
#include <vector>

#include "props/JsEnum.h"

namespace qx::react {

namespace {

// The key is the JavaScript spelling and the mapped value is the engine enumerator.
template <class T>
using FlexEnumTable = std::vector<std::pair<CQXString, T>>;

// Works in two steps: E checks the JavaScript value, then the table translates the accepted name.
// A value that E refuses returns false before out is touched, so the caller's previous setting
// survives.
template <class E, class T>
bool FlexEnumFromName(T& out, const qx::dyn::Value& value, const FlexEnumTable<T>& table) {
  E name;
  if (!InitFromValue(name, value)) return false;
  // Transform's result is stored without a further check, so the table needs a row for each name E
  // accepts. A name added to a LayoutProps enumeration must also be added to its table here.
  out = name.Transform(table);
  return true;
}

}  // namespace

bool InitFromValue(EQXFlexAlign& out, const qx::dyn::Value& value) {
  // A function-local static is built on the first call and reused afterwards, and C++ guarantees
  // that concurrent first calls build it once. The other overloads do the same.
  static const FlexEnumTable<EQXFlexAlign> kTable = {{"baseline", EQXFlexAlign::Baseline},
                                                     {"center", EQXFlexAlign::Center},
                                                     {"flex-start", EQXFlexAlign::FlexStart},
                                                     {"flex-end", EQXFlexAlign::FlexEnd},
                                                     {"stretch", EQXFlexAlign::Stretch}};
  // The template argument, not the table, decides what is accepted: an extra row here has no
  // effect unless LayoutProps::AlignItems knows the name too.
  return FlexEnumFromName<LayoutProps::AlignItems>(out, value, kTable);
}

bool InitFromValue(EQXFlexLayoutDirection& out, const qx::dyn::Value& value) {
  static const FlexEnumTable<EQXFlexLayoutDirection> kTable = {{"inherit", EQXFlexLayoutDirection::Inherit},
                                                               {"ltr", EQXFlexLayoutDirection::LTR},
                                                               {"rtl", EQXFlexLayoutDirection::RTL}};
  return FlexEnumFromName<LayoutProps::Direction>(out, value, kTable);
}

bool InitFromValue(EQXFlexDisplay& out, const qx::dyn::Value& value) {
  static const FlexEnumTable<EQXFlexDisplay> kTable = {{"none", EQXFlexDisplay::None}, {"flex", EQXFlexDisplay::Flex}};
  return FlexEnumFromName<LayoutProps::Display>(out, value, kTable);
}

bool InitFromValue(EQXFlexDirection& out, const qx::dyn::Value& value) {
  static const FlexEnumTable<EQXFlexDirection> kTable = {{"column", EQXFlexDirection::Column},
                                                         {"column-reverse", EQXFlexDirection::ColumnReverse},
                                                         {"row", EQXFlexDirection::Row},
                                                         {"row-reverse", EQXFlexDirection::RowReverse}};
  return FlexEnumFromName<LayoutProps::FlexDirection>(out, value, kTable);
}

bool InitFromValue(EQXFlexWrap& out, const qx::dyn::Value& value) {
  // The rows pair spellings explicitly, so "nowrap" can give NoWrap although the word breaks
  // differ.
  static const FlexEnumTable<EQXFlexWrap> kTable = {
      {"wrap", EQXFlexWrap::Wrap}, {"nowrap", EQXFlexWrap::NoWrap}, {"wrap-reverse", EQXFlexWrap::WrapReverse}};
  return FlexEnumFromName<LayoutProps::FlexWrap>(out, value, kTable);
}

bool InitFromValue(EQXFlexJustify& out, const qx::dyn::Value& value) {
  // Some names also occur in the EQXFlexAlign table, but they give enumerators of another type, so
  // the two tables cannot be shared.
  static const FlexEnumTable<EQXFlexJustify> kTable = {{"center", EQXFlexJustify::Center},
                                                       {"flex-start", EQXFlexJustify::FlexStart},
                                                       {"flex-end", EQXFlexJustify::FlexEnd},
                                                       {"space-between", EQXFlexJustify::SpaceBetween},
                                                       {"space-around", EQXFlexJustify::SpaceAround},
                                                       {"space-evenly", EQXFlexJustify::SpaceEvenly}};
  return FlexEnumFromName<LayoutProps::JustifyContent>(out, value, kTable);
}

bool InitFromValue(EQXFlexPositionType& out, const qx::dyn::Value& value) {
  static const FlexEnumTable<EQXFlexPositionType> kTable = {{"absolute", EQXFlexPositionType::Absolute},
                                                            {"relative", EQXFlexPositionType::Relative}};
  return FlexEnumFromName<LayoutProps::Position>(out, value, kTable);
}

bool InitFromValue(EQXFlexOverflow& out, const qx::dyn::Value& value) {
  static const FlexEnumTable<EQXFlexOverflow> kTable = {
      {"visible", EQXFlexOverflow::Visible}, {"hidden", EQXFlexOverflow::Hidden}, {"scroll", EQXFlexOverflow::Scroll}};
  return FlexEnumFromName<LayoutProps::Overflow>(out, value, kTable);
}

}  // namespace qx::react
