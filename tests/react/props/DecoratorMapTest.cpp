#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "props/DecoratorMap.h"

namespace qx::react {
namespace {

using qx::dyn::Value;

// A small receiver of props: a button-like kind with a boolean, a text, a nullable width and a
// float, each setter noting its call.
struct DecoratorMapTestButton {
  static void SetupDecoratorMap(DecoratorMap<DecoratorMapTestButton>& map) {
    map.SetDecorator<bool>("disabled", &DecoratorMapTestButton::SetDisabled);
    map.SetDecorator<const CQXString&>("title", &DecoratorMapTestButton::SetTitle);
    map.SetDecorator<Nullable<float>>("width", &DecoratorMapTestButton::SetWidth);
    map.SetDecorator<float>("opacity", &DecoratorMapTestButton::SetOpacity);
    // A second registration of a name keeps the first decorator.
    map.SetDecoratorPriv<bool>("disabled",
                               [](DecoratorMapTestButton& button, bool) { button.calls.push_back("again"); });
  }

  void SetDisabled(bool value) { calls.push_back(std::string("disabled=") + (value ? "1" : "0")); }
  void SetTitle(const CQXString& value) { calls.push_back("title=" + value.GetStdString()); }
  void SetWidth(Nullable<float> value) {
    calls.push_back(value ? "width=" + std::to_string(static_cast<int>(value.Value())) : "width=none");
  }
  void SetOpacity(float value) { calls.push_back("opacity=" + std::to_string(static_cast<int>(value * 100))); }

  std::vector<std::string> calls;
};

struct DecoratorMapTestCase {
  const char* props;
  bool result;
  std::vector<std::string> calls;  // the setters' notes, then the fallback's as "fallback:name=value"
};

// Runs each case through both forms of Decorate (lent copies and given-up values), on a map with
// or without a fallback.
void DecoratorMapTestRun(const DecoratorMap<DecoratorMapTestButton>& map,
                         const std::vector<DecoratorMapTestCase>& cases) {
  for (const DecoratorMapTestCase& c : cases) {
    SCOPED_TRACE(c.props);
    DecoratorMapTestButton lent;
    const Value props = qx::dyn::parseJson(c.props);
    EXPECT_EQ(map.Decorate(lent, props), c.result);
    EXPECT_EQ(lent.calls, c.calls);
    DecoratorMapTestButton given;
    EXPECT_EQ(map.Decorate(given, qx::dyn::parseJson(c.props)), c.result);
    EXPECT_EQ(given.calls, c.calls);
  }
}

TEST(DecoratorMap, AppliesExactNamesAndReportsWhetherAnyHadADecorator) {
  qxtest::LogCapture log;
  DecoratorMapTestRun(
      DecoratorMap<DecoratorMapTestButton>::Get(),
      {
          {"{}", false, {}},
          {R"({"color": "red", "size": 3})", false, {}},
          {R"({"Title": "Play", "DISABLED": true})", false, {}},
          {R"({"title": "Play", "color": "red"})", true, {"title=Play"}},
          {R"({"disabled": "yes", "title": 5, "opacity": 0.5})", true, {"disabled=1", "title=5", "opacity=50"}},
          {R"({"width": null})", true, {"width=none"}},
          {R"({"width": 40})", true, {"width=40"}},
      });
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(&DecoratorMap<DecoratorMapTestButton>::Get(), &DecoratorMap<DecoratorMapTestButton>::Get());
}

TEST(DecoratorMap, AValueThatDoesNotConvertIsLoggedAndLeavesTheTarget) {
  qxtest::LogCapture log;
  DecoratorMapTestRun(DecoratorMap<DecoratorMapTestButton>::Get(),
                      {
                          {R"({"disabled": "maybe"})", true, {}},
                          {R"({"opacity": null, "title": "Stop"})", true, {"title=Stop"}},
                          {R"({"width": [1, "a"]})", true, {}},
                      });
  std::vector<std::string> warnings;
  for (const qxtest::CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "DecoratorMap");
    EXPECT_EQ(line.severity, CQXLogSeverity::Warning);
    warnings.push_back(line.message);
  }
  const std::string disabled = "Failed to parse value for property 'disabled' into intended type ()! Args: maybe";
  const std::string opacity = "Failed to parse value for property 'opacity' into intended type ()! Args: null";
  const std::string width = R"(Failed to parse value for property 'width' into intended type ()! Args: [1,"a"])";
  EXPECT_EQ(warnings, (std::vector<std::string>{disabled, disabled, opacity, opacity, width, width}));
}

// With a fallback, unknown names and values that do not convert go to it, unconverted and
// without a log line; known names that convert do not.
TEST(DecoratorMap, TheFallbackTakesUnknownNamesAndFailedValues) {
  qxtest::LogCapture log;
  DecoratorMap<DecoratorMapTestButton> map;
  DecoratorMapTestButton::SetupDecoratorMap(map);
  map.SetFallback([](DecoratorMapTestButton& button, const CQXString& name, const Value& value) {
    button.calls.push_back("fallback:" + name.GetStdString() + "=" + qx::dyn::toJson(value));
  });
  DecoratorMapTestRun(
      map, {
               {R"({"color": "red", "size": [3]})", false, {R"(fallback:color="red")", "fallback:size=[3]"}},
               {R"({"disabled": "maybe", "title": "Go"})", true, {R"(fallback:disabled="maybe")", "title=Go"}},
           });
  EXPECT_TRUE(log.Lines().empty());
}

TEST(DecoratorMap, PropsThatAreNotAnObjectApplyNothing) {
  qxtest::LogCapture log;
  DecoratorMap<DecoratorMapTestButton> map;
  DecoratorMapTestButton::SetupDecoratorMap(map);
  map.SetFallback(
      [](DecoratorMapTestButton& button, const CQXString&, const Value&) { button.calls.push_back("fallback"); });
  DecoratorMapTestRun(map, {{R"([{"title": "Play"}])", false, {}}, {R"("title")", false, {}}, {"null", false, {}}});
  EXPECT_TRUE(log.Lines().empty());
}

TEST(DecoratorMap, DynamicToStringForms) {
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "1"},
      {false, "0"},
      {42, "42"},
      {-7, "-7"},
      {12.5, "12.5"},
      {1234567.0, "1.23457e+06"},
      {"say \"hi\"", "say \"hi\""},
      {qx::dyn::parseJson(R"([1, "a", null, {"k": 2.5}])"), R"([1,"a",null,{"k":2.5}])"},
      {Value::makeArray(std::numeric_limits<double>::quiet_NaN()), "[NaN]"},
  };
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(DynamicToString(c.value, &failed), c.text);
    EXPECT_FALSE(failed);
  }
}

// A value nested past the printer's depth limit cannot be written: the text is left empty and the
// flag set, and a decorator logging it does not throw out of the props application.
TEST(DecoratorMap, ATooDeepValueIsReportedAsAFailedText) {
  Value deep = Value::makeArray();
  for (int depth = 0; depth < 150; ++depth) deep = Value::makeArray(std::move(deep));
  bool failed = false;
  EXPECT_EQ(DynamicToString(deep, &failed), "");
  EXPECT_TRUE(failed);

  qxtest::LogCapture log;
  DecoratorMapTestButton button;
  Value props = Value::makeObject();
  props.insert("opacity", deep);
  EXPECT_TRUE(DecoratorMap<DecoratorMapTestButton>::Get().Decorate(button, props));
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'opacity' into intended type ()! Args: "));
}

}  // namespace
}  // namespace qx::react
