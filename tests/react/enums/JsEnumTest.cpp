/*
 * Checks enumerations that are written as one comma-separated list of names and looked up by text.
 * Constructing an enumeration class fills a sorted table shared by its instances, and a value is a
 * position in that table. The tests follow a name from the list to the table, from text or a
 * JavaScript value to a position, and back to text or through a mapping. They end with a property
 * setter, where a value that names nothing is logged and the setter is not called. Because the
 * table belongs to the class and is built once, each list under test needs its own class.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "props/DecoratorMap.h"
#include "props/JsEnum.h"
#include "props/TryInitFromValue.h"

namespace qx::react {
namespace {

using qx::dyn::Value;
using qxtest::LogCapture;

// Enumerations of the program's own lists that land with later users, and lists made for the
// edge cases: each class has a table of its own.
class JsEnumMediaState : public JsEnum<JsEnumMediaState> {
 public:
  JsEnumMediaState() : JsEnum("unloaded, preparing, ready,") {}
};
class JsEnumBlankPiece : public JsEnum<JsEnumBlankPiece> {
 public:
  JsEnumBlankPiece() : JsEnum("left, , right") {}
};
class JsEnumFontWeight : public JsEnum<JsEnumFontWeight> {
 public:
  JsEnumFontWeight() : JsEnum("normal, bold, 100, 200, 300, 400, 500, 600, 700, 800, 900") {}
};
class JsEnumTextDecoration : public JsEnum<JsEnumTextDecoration> {
 public:
  JsEnumTextDecoration() : JsEnum("none, underline, line-through, underline line-through") {}
};
class JsEnumTextAlign : public JsEnum<JsEnumTextAlign> {
 public:
  JsEnumTextAlign() : JsEnum("auto, left, right, center, justify") {}
};
class JsEnumMethod : public JsEnum<JsEnumMethod> {
 public:
  JsEnumMethod() : JsEnum("GET, POST, PUT, DELETE") {}
};
class JsEnumBackface : public JsEnum<JsEnumBackface> {
 public:
  JsEnumBackface() : JsEnum("visible, hidden") {}
};
class JsEnumNullList : public JsEnum<JsEnumNullList> {
 public:
  // A null list is accepted and gives an empty table.
  JsEnumNullList() : JsEnum(nullptr) {}
};
// Takes its list from the caller, to show that only the first construction builds the table.
class JsEnumFirstListWins : public JsEnum<JsEnumFirstListWins> {
 public:
  // The default argument lets TableOf construct the class without a list, while the test passes
  // another list to the same class.
  explicit JsEnumFirstListWins(const char* valueList = "beta, alpha") : JsEnum(valueList) {}
};

template <class E>
std::vector<std::string> TableOf() {
  // The temporary is there for its side effect: the first construction builds the table, so
  // reading it before any instance exists would not show the list.
  E{};
  std::vector<std::string> names;
  for (const CQXString& name : E::LookupTable()) names.push_back(name.GetStdString());
  return names;
}

TEST(JsEnum, TablesHoldTheTrimmedNamesSortedByteWise) {
  using Names = std::vector<std::string>;
  // A trailing comma adds no empty name.
  EXPECT_EQ(TableOf<JsEnumMediaState>(), (Names{"preparing", "ready", "unloaded"}));
  // Blanks between two commas survive the split and trim to an empty name, which sorts first.
  EXPECT_EQ(TableOf<JsEnumBlankPiece>(), (Names{"", "left", "right"}));
  // Names are compared as text, so digits come before letters, and the hundreds appear in numeric
  // order just because they have equal length.
  EXPECT_EQ(TableOf<JsEnumFontWeight>(),
            (Names{"100", "200", "300", "400", "500", "600", "700", "800", "900", "bold", "normal"}));
  // Spaces inside a name stay; a prefix sorts before the longer name.
  EXPECT_EQ(TableOf<JsEnumTextDecoration>(), (Names{"line-through", "none", "underline", "underline line-through"}));
  EXPECT_EQ(TableOf<LayoutProps::FlexWrap>(), (Names{"nowrap", "wrap", "wrap-reverse"}));
  EXPECT_EQ(TableOf<LayoutProps::AlignSelf>(), (Names{"auto", "baseline", "center", "flex-end", "flex-start", "stretch"}));
  EXPECT_EQ(TableOf<JsEnumNullList>(), Names{});
}

TEST(JsEnum, ASecondConstructionWithAnotherListKeepsTheFirstTable) {
  JsEnumFirstListWins first;
  // The list given here is ignored, since `first` has already built the table. The instance still
  // works, but with the names alpha and beta.
  JsEnumFirstListWins second("gamma, delta");
  EXPECT_EQ(TableOf<JsEnumFirstListWins>(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(second.SetFromString("alpha"));
  EXPECT_FALSE(second.SetFromString("gamma"));
}

TEST(JsEnum, LookupsAreExactAndGiveTheSortedPosition) {
  // The position comes from the sorted table and not from the list: GET is written first but
  // follows DELETE, which gives 1. In the same way "unloaded" is written first and ends up at 2.
  EXPECT_EQ(JsEnumMethod::FromString("GET").GetValue(), 1);
  EXPECT_FALSE(JsEnumMethod::FromString("get").HasValue());
  EXPECT_EQ(LayoutProps::FlexWrap::FromString("nowrap").GetValue(), 0);
  EXPECT_EQ(JsEnumMediaState::FromString("unloaded").GetValue(), 2);
  EXPECT_FALSE(JsEnumTextAlign::FromString(" left").HasValue());
  EXPECT_FALSE(JsEnumTextAlign::FromString("left ").HasValue());
  // The list ends in a comma, but no empty name was stored for it, so empty text finds nothing.
  EXPECT_FALSE(JsEnumMediaState::FromString("").HasValue());

  // The member form resets the value on an unknown name.
  JsEnumTextAlign align;
  EXPECT_TRUE(align.SetFromString("auto"));
  EXPECT_EQ(align.ToString(), "auto");
  // The earlier value does not survive a failed lookup: after "auto", the unknown "Auto" leaves
  // the enumeration without a value.
  EXPECT_FALSE(align.SetFromString("Auto"));
  EXPECT_FALSE(align.HasValue());
}

TEST(JsEnum, ConvertsFromJavaScriptValuesByTheirText) {
  struct Case {
    Value value;
    std::optional<std::string> name;
  };
  // A number is looked up by its decimal text, so 700 finds "700" while 700.5 finds nothing.
  // Arrays and objects are refused even when they contain a valid name.
  const Case cases[] = {
      {"700", "700"},
      {700, "700"},
      {"bold", "bold"},
      {" bold", std::nullopt},
      {"BOLD", std::nullopt},
      {true, std::nullopt},
      {"", std::nullopt},
      {700.5, std::nullopt},
      {nullptr, std::nullopt},
      {Value::makeArray("bold"), std::nullopt},
      {Value::makeObject({{"bold", 1}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toJson(c.value));
    const std::optional<JsEnumFontWeight> weight = TryInitFromValue<JsEnumFontWeight>(c.value);
    // Stops the test when just one side has a value. Past this line `c.name` holds a name whenever
    // `weight` does, so reading it below is defined.
    ASSERT_EQ(weight.has_value(), c.name.has_value());
    if (weight) {
      EXPECT_EQ(weight->ToString(), CQXString(*c.name));
    }
  }
}

TEST(JsEnum, GivesItsNameAsTextAndAsAJavaScriptString) {
  const JsEnumMediaState ready = JsEnumMediaState::FromString("ready");
  EXPECT_EQ(ready.ToString(), "ready");
  EXPECT_EQ(ready.ToValue(), Value("ready"));

  LogCapture log;
  const JsEnumMediaState unset;
  EXPECT_EQ(unset.ToString(), "");
  EXPECT_TRUE(unset.ToValue().isNull());
  // One line for each of the two conversions above. A missing value is logged as an error but does
  // not stop the program: the results are an empty text and null.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].tag, "JsEnum");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message, "Assertion failed: Cannot convert enum without value!");
}

TEST(JsEnum, TransformMapsTheNameThroughItsTable) {
  const std::vector<std::pair<CQXString, bool>> visibility = {{"hidden", false}, {"visible", true}};
  // Two names may share a result. The value 7 for both also makes the fallback below stand out,
  // since 0 is in neither pair.
  const std::vector<std::pair<CQXString, int>> several = {{"hidden", 7}, {"visible", 7}};
  LogCapture log;
  EXPECT_FALSE(JsEnumBackface::FromString("hidden").Transform(visibility));
  EXPECT_TRUE(JsEnumBackface::FromString("visible").Transform(visibility));
  EXPECT_EQ(JsEnumBackface::FromString("hidden").Transform(several), 7);
  EXPECT_TRUE(log.Lines().empty());

  // Without a value there is no name to look up, so the result is the default of the mapped type,
  // 0 for int, together with one logged error.
  EXPECT_EQ(JsEnumBackface().Transform(several), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "JsEnum");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message, "Assertion failed: Cannot transform enum without value!");
}

// A kind with one enumeration prop, to see failures handled by the decorator.
class JsEnumPropsTarget {
 public:
  static void SetupDecoratorMap(DecoratorMap<JsEnumPropsTarget>& map) {
    // The setter takes the enumeration type, so a JavaScript value is converted before the call
    // and SetPosition runs for values that name a position.
    map.SetDecorator("position", &JsEnumPropsTarget::SetPosition);
  }
  void SetPosition(LayoutProps::Position position) { positions.push_back(position.ToString().GetStdString()); }

  std::vector<std::string> positions;
};

TEST(JsEnum, PropsThatNameNothingAreLeftToTheDecoratorsWarning) {
  LogCapture log;
  JsEnumPropsTarget target;
  for (const Value& value : {Value(nullptr), Value::makeArray("absolute"), Value::makeObject({{"a", 1}}), Value(true),
                             Value("Absolute"), Value("absolute")}) {
    // Each value is applied to the same target, so the list of positions shows which of the six
    // got through.
    DecoratorMap<JsEnumPropsTarget>::Get().Decorate(target, Value::makeObject({{"position", value}}));
  }
  EXPECT_EQ(target.positions, std::vector<std::string>{"absolute"});
  std::vector<std::string> messages;
  for (const qxtest::CapturedLine& line : log.Lines()) messages.push_back(line.message);
  const std::string failed = "Failed to parse value for property 'position' into intended type ()! Args: ";
  // The warning shows the refused value: arrays and objects as JSON, true as 1 and a string
  // without quotes. Five messages for six values, as "absolute" is accepted.
  EXPECT_EQ(messages, (std::vector<std::string>{failed + "null", failed + "[\"absolute\"]", failed + "{\"a\":1}",
                                                 failed + "1", failed + "Absolute"}));
}

}  // namespace
}  // namespace qx::react
