// Fonts for text nodes by the names React components give: looked up in the framework's text
// engine, else loaded from a file of that name in an asset folder of the test's own (DejaVu Sans),
// once.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "QxSceneViewTestSupport.h"
#include "QxTestFixtures.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetLocator.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "support/QxLogCapture.h"
#include "text/QxTextEngine.h"
#include "utility/FontRegistry.h"
#include "utility/TextUtilities.h"

namespace {

namespace TextUtilities = qx::react::TextUtilities;

// The framework's text engine, fresh for each test, with an asset folder "assets" in a directory
// that also holds "outside.ttf" beside it.
class TextUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path assets = m_root / "assets";
    std::filesystem::create_directories(assets);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
      std::filesystem::copy_file(qxtest::kDejaVuDir + file, assets / file);
    std::filesystem::copy_file(qxtest::kDejaVuSans, m_root / "outside.ttf");
    CQXAssetLocator locator;
    locator.SetAssetsPath(qxtest::PathText(assets) + "/");
    CQXAssetLocator::SetDefault(locator);
    m_engine = CQXFramework::GetInstance()->GetTextEngine();
    ASSERT_TRUE(m_engine->IsInitialised());
    m_node.SetText("Hello");
    // Two runs, so that "all of the text" shows.
    m_node.SetFontSize(30, 0, 2);
  }
  void TearDown() override {
    CQXFramework::DestroyInstance();
    CQXAssetLocator::SetDefault(CQXAssetLocator());
  }

  CQXString AssetPath(const char* file) const { return qxtest::PathText(m_root / "assets") + "/" + file; }
  // The font of the first and of the last code point, which must agree.
  int32_t FontOfAll() const {
    EXPECT_EQ(m_node.GetFont(0), m_node.GetFont(4));
    return m_node.GetFont(0);
  }

  qxtest::ScopedNullRenderer m_null;
  qxtest::TempDir m_root;
  CQXTextEngine* m_engine = nullptr;
  CQXAtlasTextSceneNode m_node;
};

TEST_F(TextUtilitiesTest, LoadsTheFileOfTheNameOnceAndAppliesItToAllText) {
  const int fonts = m_engine->GetFontCount();
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans.ttf", ""));
  const int32_t id = FontOfAll();
  ASSERT_GE(id, 0);
  EXPECT_EQ(m_engine->GetFontCount(), fonts + 1);
  const CQXTextEngine::FontInfo& info = m_engine->GetFontInfo(id);
  EXPECT_EQ(info.path, AssetPath("DejaVuSans.ttf"));
  EXPECT_EQ(info.name, "DejaVuSans.ttf");
  EXPECT_EQ(info.family, "DejaVu Sans");

  // Found by name the second time.
  CQXAtlasTextSceneNode other;
  other.SetText("World");
  ASSERT_TRUE(TextUtilities::SetFont(other, "DejaVuSans.ttf", ""));
  EXPECT_EQ(other.GetFont(0), id);
  EXPECT_EQ(m_engine->GetFontCount(), fonts + 1);
}

TEST_F(TextUtilitiesTest, AStyleTakesPartInTheLookupAndTheLoad) {
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans-Bold.ttf", "Bold"));
  const int32_t bold = FontOfAll();
  EXPECT_EQ(m_engine->GetFontInfo(bold).style, "Bold");
  const int fonts = m_engine->GetFontCount();
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans-Bold.ttf", "Bold"));
  EXPECT_EQ(FontOfAll(), bold);
  EXPECT_EQ(m_engine->GetFontCount(), fonts);

  // The regular file registers under its face's style "Book": asked for "Book" it is found, asked
  // for a style it lacks it is loaded again.
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans.ttf", ""));
  const int32_t regular = FontOfAll();
  ASSERT_EQ(m_engine->GetFontInfo(regular).style, "Book");
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans.ttf", "Book"));
  EXPECT_EQ(FontOfAll(), regular);
  EXPECT_EQ(m_engine->GetFontCount(), fonts + 1);
  {
    qxtest::LogCapture log;
    ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans.ttf", "Oblique"));
  }
  EXPECT_NE(FontOfAll(), regular);
  EXPECT_EQ(m_engine->GetFontCount(), fonts + 2);
}

TEST_F(TextUtilitiesTest, AFontThatCannotBeLoadedIsLoggedAndTheNodeKeepsItsFont) {
  ASSERT_TRUE(TextUtilities::SetFont(m_node, "DejaVuSans.ttf", ""));
  const int32_t kept = FontOfAll();
  const int fonts = m_engine->GetFontCount();
  const struct {
    const char* name;
    const char* style;
  } cases[] = {
      {"Missing.ttf", "Bold"},
      // Names that would leave the asset folder are never opened, though a font lies there.
      {"../outside.ttf", ""},
      {"./../outside.ttf", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    EXPECT_FALSE(TextUtilities::SetFont(m_node, c.name, c.style));
    const std::string line =
        std::string("The font file named [") + c.name + "] with style [" + c.style + "] could not be loaded.";
    bool found = false;
    for (const qxtest::CapturedLine& captured : log.Lines()) {
      if (captured.message != line) continue;
      found = true;
      EXPECT_EQ(captured.tag, "TextUtilities");
      EXPECT_EQ(captured.severity, CQXLogSeverity::Error);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(FontOfAll(), kept);
    EXPECT_EQ(m_engine->GetFontCount(), fonts);
  }
}

TEST_F(TextUtilitiesTest, AFamilyIsTheRegisteredFileOrElseAFileOfItsName) {
  qx::react::FontRegistry registry;
  registry.RegisterFont({"Heading", "DejaVuSans-Bold.ttf", "Bold"});

  ASSERT_TRUE(TextUtilities::SetFontFamily(m_node, registry, "Heading"));
  const CQXTextEngine::FontInfo& heading = m_engine->GetFontInfo(FontOfAll());
  EXPECT_EQ(heading.path, AssetPath("DejaVuSans-Bold.ttf"));
  EXPECT_EQ(heading.style, "Bold");

  ASSERT_TRUE(TextUtilities::SetFontFamily(m_node, registry, "DejaVuSans.ttf"));
  EXPECT_EQ(m_engine->GetFontInfo(FontOfAll()).path, AssetPath("DejaVuSans.ttf"));

  qxtest::LogCapture log;
  EXPECT_FALSE(TextUtilities::SetFontFamily(m_node, registry, "Body"));
  EXPECT_TRUE(log.Contains("The font file named [Body] with style [] could not be loaded."));
}

}  // namespace
