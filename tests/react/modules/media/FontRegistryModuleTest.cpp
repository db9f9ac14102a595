// The font registry and the "FontRegistry" module that edits it, and a text component whose font
// family is a registered name, measured against hb-shape on the Debian font file behind it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../shadow/TextSupport.h"
#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "modules/media/FontRegistryModule.h"
#include "utility/FontRegistry.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::FontRegistry;
using qx::react::FontRegistryInfo;
using Callbacks = std::vector<std::pair<uint64_t, std::string>>;

std::string FontInfoText(const FontRegistryInfo& info) { return info.family + "|" + info.file + "|" + info.style; }

TEST(FontRegistry, KeepsOneEntryPerExactFamilyAndWarnsAboutUnknownOnes) {
  FontRegistry registry;
  registry.RegisterFont({"Title", "Title-Bold.ttf", "Bold"});
  registry.RegisterFont({"Body", "Body.ttf", ""});
  EXPECT_TRUE(registry.HasFont("Title"));
  EXPECT_FALSE(registry.HasFont("title"));
  EXPECT_EQ(FontInfoText(registry.GetFontInfo("Title")), "Title|Title-Bold.ttf|Bold");
  // Registering again replaces all three fields.
  registry.RegisterFont({"Title", "Other.ttf", ""});
  EXPECT_EQ(FontInfoText(registry.GetFontInfo("Title")), "Title|Other.ttf|");

  LogCapture log;
  EXPECT_EQ(FontInfoText(registry.GetFontInfo("Missing")), "||");
  registry.RemoveFont("Missing");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].message,
            "Attempted to get the information of a font named [Missing] that does not exist in the registry.");
  EXPECT_EQ(log.Lines()[1].message, "Attempted to remove font named [Missing] that does not exist in the registry.");
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "FontRegistry");
    EXPECT_EQ(line.severity, CQXLogSeverity::Warning);
  }
  EXPECT_TRUE(registry.HasFont("Body"));

  registry.RemoveFont("Body");
  EXPECT_FALSE(registry.HasFont("Body"));
  registry.Clear();
  EXPECT_FALSE(registry.HasFont("Title"));
}

// A recording bridge that hands out a registry and keeps the error-screen reports.
class FontRegistryBridge : public RecordingBridge {
 public:
  FontRegistryBridge() { fontRegistry = &registry; }
  void ShowErrorScreen(const std::vector<std::string>& lines) override { errorReports.push_back(lines); }

  FontRegistry registry;
  std::vector<std::vector<std::string>> errorReports;
};

class FontRegistryModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { m_module.Initialize(&m_bridge); }

  // "exists" with the arguments; the callbacks it answered, resolve as 1 and reject as 2.
  Callbacks Exists(Value args) {
    m_bridge.callbacks.clear();
    args.append(1);
    args.append(2);
    m_module.CallMethod("exists", std::move(args));
    return m_bridge.callbacks;
  }
  static Callbacks Resolved(bool exists, const std::string& family) {
    return {{1, "[" + qx::dyn::toJson(Value::makeObject({{"exists", exists}, {"family", family}})) + "]"}};
  }
  void Add(const char* json) { m_module.CallMethod("add", Value::makeArray(qx::dyn::parseJson(json))); }

  MainLoop m_loop;
  FontRegistryBridge m_bridge;
  qx::react::FontRegistryModule m_module;
};

TEST_F(FontRegistryModuleTest, ExistsAddRemoveAndClearWorkOnTheBridgesRegistry) {
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : m_module.exportedMethods()) names.push_back(method.name);
  EXPECT_EQ(names, (std::vector<std::string>{"exists", "add", "remove", "clear"}));
  EXPECT_EQ(m_module.moduleName(), "FontRegistry");
  EXPECT_TRUE(m_module.exportedConstants().empty());

  Add(R"({"family": "Title", "file": "Title-Bold.ttf", "style": "Bold"})");
  EXPECT_EQ(Exists(Value::makeArray("Title")), Resolved(true, "Title"));
  EXPECT_EQ(Exists(Value::makeArray("title")), Resolved(false, "title"));
  EXPECT_EQ(FontInfoText(m_bridge.registry.GetFontInfo("Title")), "Title|Title-Bold.ttf|Bold");

  // Members are read as text, so a number names the family of its digits.
  Add(R"({"family": 12, "file": "Twelve.ttf", "style": ["not text"]})");
  EXPECT_EQ(Exists(Value::makeArray(12)), Resolved(true, "12"));
  EXPECT_EQ(FontInfoText(m_bridge.registry.GetFontInfo("12")), "12|Twelve.ttf|");

  LogCapture log;
  m_module.CallMethod("remove", Value::makeArray("Body"));
  EXPECT_TRUE(log.Contains("Attempted to remove font named [Body] that does not exist in the registry."));
  m_module.CallMethod("remove", Value::makeArray("12"));
  EXPECT_FALSE(m_bridge.registry.HasFont("12"));
  EXPECT_TRUE(m_bridge.registry.HasFont("Title"));

  m_module.CallMethod("clear", Value::makeArray());
  EXPECT_EQ(Exists(Value::makeArray("Title")), Resolved(false, "Title"));
  EXPECT_TRUE(m_bridge.errorReports.empty());
}

TEST_F(FontRegistryModuleTest, ASecondAddOfAFamilyKeepsTheFirstAndGoesToTheErrorScreen) {
  Add(R"({"family": "Title", "file": "Title-Bold.ttf", "style": "Bold"})");
  LogCapture log;
  Add(R"({"family": "Title", "file": "Other.ttf"})");
  EXPECT_EQ(FontInfoText(m_bridge.registry.GetFontInfo("Title")), "Title|Title-Bold.ttf|Bold");
  EXPECT_EQ(m_bridge.errorReports,
            (std::vector<std::vector<std::string>>{
                {"Error: Attempting to add a font named [Title] that already exists in the font registry."}}));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(m_bridge.callbacks.empty());
}

TEST_F(FontRegistryModuleTest, ArgumentsThatNameNoFontChangeNothing) {
  m_bridge.registry.RegisterFont({"Body", "Body.ttf", ""});
  // "add" needs a family and a file; "remove" a text.
  for (const char* json : {R"({"family": "Sans"})", R"({"file": "Sans.ttf"})", R"({"family": null, "file": "S.ttf"})",
                           R"("Sans")", "null"}) {
    LogCapture log;
    Add(json);
    EXPECT_TRUE(log.Contains("Failed to process args for native module")) << json;
  }
  for (const Value& family : {Value(), Value::makeArray("Body"), Value::makeObject({{"family", "Body"}})}) {
    m_module.CallMethod("remove", Value::makeArray(family));
  }
  EXPECT_FALSE(m_bridge.registry.HasFont("Sans"));
  EXPECT_TRUE(m_bridge.registry.HasFont("Body"));

  // "exists" without a family it can read rejects, with no value.
  for (const Value& args : {Value::makeArray(), Value::makeArray(Value()), Value::makeArray(Value::makeArray("Body")),
                            Value::makeArray(Value::makeObject())}) {
    EXPECT_EQ(Exists(args), (Callbacks{{2, "[]"}})) << qx::dyn::toJson(args);
  }
}

class FontRegistryTextTest : public TextScene {
 protected:
  void SetUp() override {
    TextScene::SetUp();
    bridge.fontRegistry = &m_registry;
    m_module.Initialize(&bridge);
  }

  FontRegistry m_registry;
  qx::react::FontRegistryModule m_module;
};

TEST_F(FontRegistryTextTest, ARegisteredFamilyMeasuresAsItsFontFileDoes) {
  const std::string serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
  std::filesystem::copy_file(serif, AssetsPath() + "DejaVuSerif-Bold.ttf");
  Rescan();
  const std::string words = "Registered title";
  const double expected = HbShapeAdvanceIn(serif, words, 24);
  ASSERT_GT(expected, 0.0) << "hb-shape failed";
  // The default font gives another width, so the measure below tells the fonts apart.
  ASSERT_GT(std::abs(expected - HbShapeAdvance(words, 24)), 10.0);

  m_module.CallMethod(
      "add",
      Value::makeArray(qx::dyn::parseJson(R"({"family": "Title", "file": "DejaVuSerif-Bold.ttf", "style": "Bold"})")));
  qx::react::ShadowText* text = MakeText(Value::makeObject({{"fontSize", 24}, {"fontFamily", "Title"}}));
  AddRaw(text, words);
  EXPECT_NEAR(text->MeasureText(NAN, EQXFlexMeasureMode::Undefined).width, expected, 1.0);
}

}  // namespace
}  // namespace qxtest
