// The forced form factor of asset lookups, over the real asset locator scanning an asset folder the
// test lays out: which directory a file resolves from under each form factor, and the configuration's
// own answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "QxTestFixtures.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLocator.h"
#include "utility/AssetLocatorConfiguration.h"

namespace qx::react {
namespace formfactortest {

class FormFactorConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = CQXAssetLocator::GetDefault();
    // json/<directory>/<file>: "both" in TV, Handset, tv and default; "fallback" only in default.
    for (const char* directory : {"TV", "Handset", "tv", "default"}) {
      std::filesystem::create_directories(m_dir / "json" / directory);
      ASSERT_TRUE(qxtest::WriteFile(m_dir / "json" / directory / "both.json", "{}"));
    }
    ASSERT_TRUE(qxtest::WriteFile(m_dir / "json" / "default" / "fallback.json", "{}"));
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(m_dir.Path().string() + "/"));
    CQXAssetLocator::SetDefault(locator);
  }
  void TearDown() override { CQXAssetLocator::SetDefault(m_previous); }

  // The directory below json/ the file resolves from through the process-wide locator.
  std::string Directory(const char* file) const {
    const std::string path =
        CQXAssetLocator::GetDefault().ResolvePath(CQXString(file), CQXAssetJSON::GetClassTypeInfo()).GetStdString();
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(m_dir.Path() / "json");
    return relative.parent_path().string();
  }

  qxtest::TempDir m_dir;
  CQXAssetLocator m_previous;
};

TEST_F(FormFactorConfigurationTest, TheChosenFormFactorIsPreferredAndDefaultIsTheFallback) {
  struct Case {
    const char* formFactor;
    const char* both;
  };
  // "tv" never applies: only the exact name is the active form factor.
  for (const Case& c : {Case{"TV", "TV"}, Case{"Handset", "Handset"}, Case{"Tablet", "default"}}) {
    SCOPED_TRACE(c.formFactor);
    AssetLocatorConfiguration::GetInstance().SetFormFactor(c.formFactor);
    EXPECT_EQ(Directory("both.json"), c.both);
    EXPECT_EQ(Directory("fallback.json"), "default");
    EXPECT_EQ(AssetLocatorConfiguration::GetInstance().GetAssetLocator().GetAssetsPath(),
              CQXAssetLocator::GetDefault().GetAssetsPath());
  }
}

TEST_F(FormFactorConfigurationTest, OnlyTheExactFirstTokenIsActiveWhileQualifiersIgnoreCase) {
  DebugFormFactorConfiguration configuration({CQXString("TV"), CQXString("Other")});
  struct Case {
    const char* token;
    bool qualifier;
    bool active;
  };
  for (const Case& c : {Case{"TV", true, true}, Case{"tv", true, false}, Case{"Other", true, false},
                        Case{"Handset", false, false}, Case{"", false, false}}) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(configuration.IsValidQualifier(c.token), c.qualifier);
    EXPECT_EQ(configuration.IsActive(c.token), c.active);
    EXPECT_EQ(configuration.GetMatchScore(c.token) != 0, c.active);
  }
  std::unique_ptr<CQXAbstractAssetConfiguration> copy = configuration.Clone();
  auto* clone = dynamic_cast<DebugFormFactorConfiguration*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->IsActive("TV"));
  EXPECT_TRUE(clone->IsValidQualifier("other"));
  // An empty list has no active token, not even the empty text.
  EXPECT_FALSE(DebugFormFactorConfiguration({}).IsActive(""));
}

}  // namespace formfactortest
}  // namespace qx::react
