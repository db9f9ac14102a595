/*
 * Pins JsEnum, the base of enumerations whose values are positions in a sorted table of names. A
 * derived class passes a comma-separated list to the base constructor; the first construction
 * splits, trims and sorts it into the table of that class, and later constructions reuse it.
 * FromString and SetFromString look a name up, ToString and ToValue turn the value back into its
 * name, and Transform maps it through a list of pairs. Reading the value of an enumeration that
 * has none logs an error and gives an empty result. The last test sends values through a
 * DecoratorMap to see conversion failures reported there.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "props/DecoratorMap.h"
#include "props/JsEnum.h"
#include "props/PropEnums.h"
#include "props/TryInitFromValue.h"

namespace qx::react {
namespace {

using qx::dyn::Value;
using qxtest::LogCapture;

// Lists made for the edge cases: each class has a table of its own.
class JsEnumBlankPiece : public JsEnum<JsEnumBlankPiece> {
 public:
  JsEnumBlankPiece() : JsEnum("left, , right") {}
};
class JsEnumNullList : public JsEnum<JsEnumNullList> {
 public:
  // A null list is allowed and gives an empty table.
  JsEnumNullList() : JsEnum(nullptr) {}
};
// Takes its list from the caller, to show that only the first construction builds the table.
class JsEnumFirstListWins : public JsEnum<JsEnumFirstListWins> {
 public:
  // The default argument keeps the class constructible as E{}, which TableOf relies on. The names
  // are out of order so that the sorting shows.
  explicit JsEnumFirstListWins(const char* valueList = "beta, alpha") : JsEnum(valueList) {}
};

// Copies the names of E's table into plain strings, in table order, so that they compare with
// literal lists.
template <class E>
std::vector<std::string> TableOf() {
  // The temporary is needed for its constructor, which supplies the name list; the static table is
  // read only after that.
  E{};
  std::vector<std::string> names;
  for (const CQXString& name : E::LookupTable()) names.push_back(name.GetStdString());
  return names;
}

TEST(JsEnum, TablesHoldTheTrimmedNamesSortedByteWise) {
  using Names = std::vector<std::string>;
  // A trailing comma adds no empty name.
  EXPECT_EQ(TableOf<VideoProps::MediaState>(), (Names{"preparing", "ready", "unloaded"}));
  // Blanks between two commas survive the split and trim to an empty name, which sorts first.
  EXPECT_EQ(TableOf<JsEnumBlankPiece>(), (Names{"", "left", "right"}));
  // Digits come before letters in byte order, so the numeric weights precede "bold" and "normal".
  EXPECT_EQ(TableOf<TextStylePropTypes::FontWeight>(),
            (Names{"100", "200", "300", "400", "500", "600", "700", "800", "900", "bold", "normal"}));
  // Spaces inside a name stay; a prefix sorts before the longer name.
  EXPECT_EQ(TableOf<TextStylePropTypes::TextDecorationLine>(),
            (Names{"line-through", "none", "underline", "underline line-through"}));
  EXPECT_EQ(TableOf<LayoutProps::FlexWrap>(), (Names{"nowrap", "wrap", "wrap-reverse"}));
  EXPECT_EQ(TableOf<LayoutProps::AlignSelf>(),
            (Names{"auto", "baseline", "center", "flex-end", "flex-start", "stretch"}));
  EXPECT_EQ(TableOf<JsEnumNullList>(), Names{});
}

// Every prop family's enumeration, with its names in the order of their values: JavaScript and the
// controllers agree on names, but anything that stores or compares values relies on this order.
TEST(JsEnum, EveryPropEnumerationNamesItsValuesInSortedOrder) {
  using Names = std::vector<std::string>;
  // A value means something only within its own enumeration: position 5 is "space-evenly" in
  // JustifyContent but "stretch" in AlignContent. Adding a name also shifts every name sorted
  // after it, as "center" is 1 in AlignItems and 2 in AlignSelf, which has "auto" in front. The
  // label identifies the row in a failure, since several families share a type name.
  const struct {
    const char* name;
    Names table;
    Names expected;
  } cases[] = {
      {"PointerEvents", TableOf<ViewPropTypes::PointerEvents>(), {"auto", "box-none", "box-only", "none"}},
      {"HitSlop", TableOf<ViewPropTypes::HitSlop>(), {"auto", "box-none", "box-only", "none"}},
      {"view BackfaceVisibility", TableOf<ViewStylePropTypes::BackfaceVisibility>(), {"hidden", "visible"}},
      {"BorderStyle", TableOf<ViewStylePropTypes::BorderStyle>(), {"dashed", "dotted", "solid"}},
      {"image Overflow", TableOf<ImageStylePropTypes::Overflow>(), {"hidden", "visible"}},
      {"image BackfaceVisibility", TableOf<ImageStylePropTypes::BackfaceVisibility>(), {"hidden", "visible"}},
      {"ResizeMode", TableOf<ImageStylePropTypes::ResizeMode>(), {"center", "contain", "cover", "repeat", "stretch"}},
      {"Cache", TableOf<UriSourcePropType::Cache>(), {"default", "force-cache", "only-if-cached", "reload"}},
      {"SnapAlignment", TableOf<ScrollViewProps::SnapAlignment>(), {"center", "end", "start"}},
      {"KeyboardDismissMode", TableOf<ScrollViewProps::KeyboardDismissMode>(), {"interactive", "none", "on-drag"}},
      {"KeyboardShouldPersistTaps",
       TableOf<ScrollViewProps::KeyboardShouldPersistTaps>(),
       {"always", "handled", "never"}},
      {"TextAlign", TableOf<TextStylePropTypes::TextAlign>(), {"auto", "center", "justify", "left", "right"}},
      {"FontStyle", TableOf<TextStylePropTypes::FontStyle>(), {"italic", "normal"}},
      {"EllipSizeMode", TableOf<TextProps::EllipSizeMode>(), {"clip", "head", "middle", "tail"}},
      {"KeyboardType",
       TableOf<TextInputProps::KeyboardType>(),
       {"default", "email-address", "numeric", "phone-pad", "url", "visible-password"}},
      {"ReturnKey", TableOf<TextInputProps::ReturnKey>(), {"default", "done", "go", "next", "search"}},
      {"timeline Direction", TableOf<TimelineProps::Direction>(), {"forward", "reverse"}},
      {"PlaybackState", TableOf<VideoProps::PlaybackState>(), {"buffering", "paused", "playing"}},
      {"ErrorCode", TableOf<VideoProps::ErrorCode>(), {"playbackError", "stateTransitionError", "unsupportedFormat"}},
      {"ResponseType", TableOf<NetworkingRequestProps::ResponseType>(), {"base64", "blob", "text"}},
      {"Position", TableOf<LayoutProps::Position>(), {"absolute", "relative"}},
      {"Display", TableOf<LayoutProps::Display>(), {"flex", "none"}},
      {"AlignItems", TableOf<LayoutProps::AlignItems>(), {"baseline", "center", "flex-end", "flex-start", "stretch"}},
      {"FlexDirection", TableOf<LayoutProps::FlexDirection>(), {"column", "column-reverse", "row", "row-reverse"}},
      {"layout Overflow", TableOf<LayoutProps::Overflow>(), {"hidden", "scroll", "visible"}},
      {"JustifyContent",
       TableOf<LayoutProps::JustifyContent>(),
       {"center", "flex-end", "flex-start", "space-around", "space-between", "space-evenly"}},
      {"layout Direction", TableOf<LayoutProps::Direction>(), {"inherit", "ltr", "rtl"}},
      {"AlignContent",
       TableOf<LayoutProps::AlignContent>(),
       {"center", "flex-end", "flex-start", "space-around", "space-between", "stretch"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.table, c.expected) << c.name;
  }
}

TEST(JsEnum, ASecondConstructionWithAnotherListKeepsTheFirstTable) {
  // This has to be the first construction of the class in the whole program. A test that built it
  // earlier with another list would fix that table and fail the checks below.
  JsEnumFirstListWins first;
  JsEnumFirstListWins second("gamma, delta");
  EXPECT_EQ(TableOf<JsEnumFirstListWins>(), (std::vector<std::string>{"alpha", "beta"}));
  // The second object was given "gamma, delta", yet it looks names up in the shared table of
  // "alpha" and "beta".
  EXPECT_TRUE(second.SetFromString("alpha"));
  EXPECT_FALSE(second.SetFromString("gamma"));
}

TEST(JsEnum, LookupsAreExactAndGiveTheSortedPosition) {
  // Position 1 means that exactly one name of this list sorts before "GET".
  EXPECT_EQ(NetworkingRequestProps::Method::FromString("GET").GetValue(), 1);
  EXPECT_FALSE(NetworkingRequestProps::Method::FromString("get").HasValue());
  EXPECT_EQ(LayoutProps::FlexWrap::FromString("nowrap").GetValue(), 0);
  // The sorted table is "preparing", "ready", "unloaded", which puts "unloaded" at 2.
  EXPECT_EQ(VideoProps::MediaState::FromString("unloaded").GetValue(), 2);
  EXPECT_FALSE(TextStylePropTypes::TextAlign::FromString(" left").HasValue());
  EXPECT_FALSE(TextStylePropTypes::TextAlign::FromString("left ").HasValue());
  EXPECT_FALSE(VideoProps::MediaState::FromString("").HasValue());

  // The member form resets the value on an unknown name.
  TextStylePropTypes::TextAlign align;
  // A successful call comes first so that the failing one has a value to clear. This differs from
  // the InitFromValue conversions of texts and colours, where a refused value leaves the target as
  // it was.
  EXPECT_TRUE(align.SetFromString("auto"));
  EXPECT_EQ(align.ToString(), "auto");
  EXPECT_FALSE(align.SetFromString("Auto"));
  EXPECT_FALSE(align.HasValue());
}

TEST(JsEnum, ConvertsFromJavaScriptValuesByTheirText) {
  struct Case {
    Value value;
    std::optional<std::string> name;
  };
  // The value is turned into text and that text is looked up. The number 700 becomes "700" and
  // matches, 700.5 becomes "700.5" and true becomes "1", which are no names here. Null, arrays and
  // objects have no text to look up.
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
    using FontWeight = TextStylePropTypes::FontWeight;
    const std::optional<FontWeight> weight = TryInitFromValue<FontWeight>(c.value);
    // This has to stop the test on a mismatch, because the block below dereferences the expected
    // name whenever a weight came out.
    ASSERT_EQ(weight.has_value(), c.name.has_value());
    if (weight) {
      EXPECT_EQ(weight->ToString(), CQXString(*c.name));
    }
  }
}

TEST(JsEnum, GivesItsNameAsTextAndAsAJavaScriptString) {
  const VideoProps::MediaState ready = VideoProps::MediaState::FromString("ready");
  EXPECT_EQ(ready.ToString(), "ready");
  EXPECT_EQ(ready.ToValue(), Value("ready"));

  LogCapture log;
  // Default construction leaves the enumeration without a value rather than at position 0.
  const VideoProps::MediaState unset;
  EXPECT_EQ(unset.ToString(), "");
  EXPECT_TRUE(unset.ToValue().isNull());
  // Reading the text and the JavaScript value each costs one error line. The count is asserted
  // because the lines are indexed next.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].tag, "JsEnum");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message, "Assertion failed: Cannot convert enum without value!");
}

TEST(JsEnum, TransformMapsTheNameThroughItsTable) {
  const std::vector<std::pair<CQXString, bool>> visibility = {{"hidden", false}, {"visible", true}};
  // Both names map to 7, so a result of 7 proves that an entry was found, while a default int
  // would be 0.
  const std::vector<std::pair<CQXString, int>> several = {{"hidden", 7}, {"visible", 7}};
  LogCapture log;
  // The pair's second type decides the result type. False is also what an empty bool would be, so
  // the empty log below is needed to show that this was a real match.
  EXPECT_FALSE(ViewStylePropTypes::BackfaceVisibility::FromString("hidden").Transform(visibility));
  EXPECT_TRUE(ViewStylePropTypes::BackfaceVisibility::FromString("visible").Transform(visibility));
  EXPECT_EQ(ViewStylePropTypes::BackfaceVisibility::FromString("hidden").Transform(several), 7);
  EXPECT_TRUE(log.Lines().empty());

  // Without a value no entry is chosen and the result is a default 0, with one error logged. The
  // log was checked as empty just before, so that line belongs to this call.
  EXPECT_EQ(ViewStylePropTypes::BackfaceVisibility().Transform(several), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "JsEnum");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message, "Assertion failed: Cannot transform enum without value!");
}

// A kind with one enumeration prop, to see failures handled by the decorator.
class JsEnumPropsTarget {
 public:
  // The test below only calls Get() and never fills the map itself, so the map depends on this
  // function keeping its name and signature.
  static void SetupDecoratorMap(DecoratorMap<JsEnumPropsTarget>& map) {
    // No type is named, so it is deduced from the setter's parameter, LayoutProps::Position.
    map.SetDecorator("position", &JsEnumPropsTarget::SetPosition);
  }
  // Storing the name rather than the position makes a call with an empty enumeration visible as an
  // empty string.
  void SetPosition(LayoutProps::Position position) { positions.push_back(position.ToString().GetStdString()); }

  std::vector<std::string> positions;
};

TEST(JsEnum, PropsThatNameNothingAreLeftToTheDecoratorsWarning) {
  LogCapture log;
  JsEnumPropsTarget target;
  // Five values that name no position come first and one valid name last, so the final entry also
  // shows that earlier failures do not stop later props.
  for (const Value& value : {Value(nullptr), Value::makeArray("absolute"), Value::makeObject({{"a", 1}}), Value(true),
                             Value("Absolute"), Value("absolute")}) {
    DecoratorMap<JsEnumPropsTarget>::Get().Decorate(target, Value::makeObject({{"position", value}}));
  }
  // A single entry means that the setter was not called at all for the five refused values.
  EXPECT_EQ(target.positions, std::vector<std::string>{"absolute"});
  std::vector<std::string> messages;
  for (const qxtest::CapturedLine& line : log.Lines()) messages.push_back(line.message);
  // The value follows in its text form: true is written as 1 and a bare text has no quotes, while
  // a text inside an array keeps them.
  const std::string failed = "Failed to parse value for property 'position' into intended type ()! Args: ";
  // The list is complete and in the order of the values, so a refused value leaves the decorator's
  // one line and no "Assertion failed" error from JsEnum beside it.
  EXPECT_EQ(messages, (std::vector<std::string>{failed + "null", failed + "[\"absolute\"]", failed + "{\"a\":1}",
                                                failed + "1", failed + "Absolute"}));
}

}  // namespace
}  // namespace qx::react
