/*
 * Converts JavaScript values to the flexbox enumerations with TryInitFromValue and compares the
 * results with literal numbers. FlexEnumConvert wraps the conversion for one enumeration into a
 * plain function giving an optional int, so rows for different types share one array and one loop.
 * An expected nullopt marks a value that must be refused: a name from another list, another letter
 * case, a stray blank or a value that is not text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dynamic/QxDynJson.h"
#include "props/FlexEnumConversions.h"
#include "props/TryInitFromValue.h"

namespace qx::react {
namespace {

using qx::dyn::Value;

template <class T>
std::optional<int> FlexEnumConvert(const Value& value) {
  // T appears only in the result, so the table names it explicitly and each instantiation has the
  // one signature that Case::convert stores.
  const std::optional<T> result = TryInitFromValue<T>(value);
  // The cast below dereferences the optional, so a refusal has to return first. For EQXFlexAlign
  // "auto" leaves here, while "stretch" reaches the cast and gives 4.
  if (!result) return std::nullopt;
  return static_cast<int>(*result);
}

// Every name of every layout list reaches the flexbox engine as the constant of the same name,
// with the engine's own numbers; the alignment props share the AlignItems names.
TEST(FlexEnumConversions, NamesGiveTheFlexboxConstantsOfTheSameName) {
  struct Case {
    std::optional<int> (*convert)(const Value&);
    Value value;
    std::optional<int> expected;
  };
  // The numbers are written out so that renumbering an enumeration fails here. They are not
  // alphabetical positions: "baseline" is 5 although it sorts first.
  const Case cases[] = {
      {FlexEnumConvert<EQXFlexAlign>, "baseline", 5},
      {FlexEnumConvert<EQXFlexAlign>, "center", 2},
      {FlexEnumConvert<EQXFlexAlign>, "flex-start", 1},
      {FlexEnumConvert<EQXFlexAlign>, "flex-end", 3},
      {FlexEnumConvert<EQXFlexAlign>, "stretch", 4},
      {FlexEnumConvert<EQXFlexAlign>, "auto", std::nullopt},
      {FlexEnumConvert<EQXFlexAlign>, "space-between", std::nullopt},
      {FlexEnumConvert<EQXFlexLayoutDirection>, "inherit", 0},
      {FlexEnumConvert<EQXFlexLayoutDirection>, "ltr", 1},
      {FlexEnumConvert<EQXFlexLayoutDirection>, "rtl", 2},
      {FlexEnumConvert<EQXFlexLayoutDirection>, "LTR", std::nullopt},
      {FlexEnumConvert<EQXFlexDisplay>, "flex", 0},
      {FlexEnumConvert<EQXFlexDisplay>, "none", 1},
      {FlexEnumConvert<EQXFlexDisplay>, nullptr, std::nullopt},
      {FlexEnumConvert<EQXFlexDirection>, "column", 0},
      {FlexEnumConvert<EQXFlexDirection>, "column-reverse", 1},
      {FlexEnumConvert<EQXFlexDirection>, "row", 2},
      {FlexEnumConvert<EQXFlexDirection>, "row-reverse", 3},
      {FlexEnumConvert<EQXFlexDirection>, " row", std::nullopt},
      {FlexEnumConvert<EQXFlexWrap>, "nowrap", 0},
      {FlexEnumConvert<EQXFlexWrap>, "wrap", 1},
      {FlexEnumConvert<EQXFlexWrap>, "wrap-reverse", 2},
      {FlexEnumConvert<EQXFlexWrap>, "no-wrap", std::nullopt},
      {FlexEnumConvert<EQXFlexJustify>, "flex-start", 0},
      {FlexEnumConvert<EQXFlexJustify>, "center", 1},
      {FlexEnumConvert<EQXFlexJustify>, "flex-end", 2},
      {FlexEnumConvert<EQXFlexJustify>, "space-between", 3},
      {FlexEnumConvert<EQXFlexJustify>, "space-around", 4},
      {FlexEnumConvert<EQXFlexJustify>, "space-evenly", 5},
      {FlexEnumConvert<EQXFlexJustify>, Value::makeArray("center"), std::nullopt},
      {FlexEnumConvert<EQXFlexPositionType>, "relative", 0},
      {FlexEnumConvert<EQXFlexPositionType>, "absolute", 1},
      {FlexEnumConvert<EQXFlexPositionType>, "fixed", std::nullopt},
      {FlexEnumConvert<EQXFlexOverflow>, "visible", 0},
      {FlexEnumConvert<EQXFlexOverflow>, "hidden", 1},
      {FlexEnumConvert<EQXFlexOverflow>, "scroll", 2},
      {FlexEnumConvert<EQXFlexOverflow>, Value::makeObject({{"scroll", true}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toJson(c.value));
    EXPECT_EQ(c.convert(c.value), c.expected);
  }
}

}  // namespace
}  // namespace qx::react
