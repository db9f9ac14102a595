/*
 * Checks how each asset configuration dimension recognises a qualifier token and scores it against
 * the current device, where 0 means unsuited and 1 is the closest fit. Most tests install a
 * FakeDevice, whose values the configurations read through a process-wide data source, and then
 * compare scores with ones worked out by hand. A token is normally scored only by a dimension that
 * accepts it. The framework test uses the real data source instead, and the locale test changes
 * the current locale and puts it back.
 */
#include "asset/core/QxAssetConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "../QxAssetLocatorTestSupport.h"
#include "app/QxFramework.h"
#include "foundation/value/QxLocale.h"

namespace {

// A label for failure messages and a factory, so that each check can start from a fresh object.
struct Built {
  const char* label;
  std::function<std::unique_ptr<CQXAbstractAssetConfiguration>()> make;
};

// The order is fixed: the dimension constants below are indexes into this list. Locale, at index
// 6, has no constant because no token belongs to it.
const std::vector<Built>& BuiltIns() {
  static const std::vector<Built> all = {
      {"orientation", [] { return std::make_unique<CQXScreenOrientation>(); }},
      {"form factor", [] { return std::make_unique<CQXFormFactor>(); }},
      {"screen size", [] { return std::make_unique<CQXScreenSize>(); }},
      {"surface width", [] { return std::make_unique<CQXSurfaceWidth>(); }},
      {"surface height", [] { return std::make_unique<CQXSurfaceHeight>(); }},
      {"density", [] { return std::make_unique<CQXScreenDensity>(); }},
      {"locale", [] { return std::make_unique<CQXAssetConfigurationLocale>(); }},
      {"default", [] { return std::make_unique<CQXDefaultAssetConfiguration>(); }},
  };
  return all;
}

// Which dimension each token belongs to (-1 none, else an index into BuiltIns) and its score on
// a television with a 1280x720 screen at 120 DPI: 10.67 by 6 inches, a diagonal of 12.24.
struct TokenCase {
  const char* token;
  int dimension;
  uint32_t score;
};

constexpr int kOrientation = 0, kFormFactor = 1, kSize = 2, kWidth = 3, kHeight = 4, kDensity = 5, kDefault = 7;

// Recognising and matching can differ in case: "LAND" belongs to orientation but scores 0, while
// "TV" scores 1. For size and height, each whole inch below the device adds one, so s12, s11 and
// s10 score 1, 2 and 3. The width of 10.67 inches suits both w10 and w11 at 1, but w12 not at all.
const TokenCase kTokens[] = {
    {"land", kOrientation, 1},
    {"port", kOrientation, 0},
    {"LAND", kOrientation, 0},
    {"tv", kFormFactor, 1},
    {"TV", kFormFactor, 1},
    {"handset", kFormFactor, 0},
    {"s12", kSize, 1},
    {"s11", kSize, 2},
    {"s10", kSize, 3},
    {"s13", kSize, 0},
    {"w10", kWidth, 1},
    {"w11", kWidth, 1},
    {"w12", kWidth, 0},
    {"w010", kWidth, 1},
    {"h6", kHeight, 1},
    {"h5", kHeight, 2},
    {"h7", kHeight, 0},
    {"ldpi", kDensity, 1},
    {"mdpi", kDensity, 0},
    {"nodpi", kDensity, 0},
    {"default", kDefault, 1},
    {"Default", kDefault, 1},
    {"HDPI", -1, 0},
    {"hdpi5", -1, 0},
    {"s", -1, 0},
    {"sd", -1, 0},
    {"s1a", -1, 0},
    {"W10", -1, 0},
    {"h", -1, 0},
    {"en_US", -1, 0},
    {"", -1, 0},
};

TEST(AssetConfiguration, EachTokenBelongsToOneDimensionAndScoresAgainstTheDevice) {
  qxtest::FakeDevice device(1280, 720, 120);
  for (const TokenCase& c : kTokens) {
    // Tries every token on every dimension, so a token claimed by two of them, or by the wrong
    // one, fails.
    for (size_t i = 0; i < BuiltIns().size(); ++i) {
      const auto configuration = BuiltIns()[i].make();
      const bool member = static_cast<int>(i) == c.dimension;
      EXPECT_EQ(configuration->IsValidQualifier(c.token), member) << c.token << " / " << BuiltIns()[i].label;
      if (member) {
        EXPECT_EQ(configuration->GetMatchScore(c.token), c.score) << c.token;
      }
    }
  }
}

// Each form-factor token suits the one device type it names, in any case; other types suit none.
TEST(AssetConfiguration, FormFactorFollowsTheDeviceType) {
  struct Case {
    int32_t deviceType;
    const char* suited;  // null: no token suits
  };
  const Case cases[] = {
      {CQXAbstractAssetConfiguration::kTelevision, "tv"},
      {CQXAbstractAssetConfiguration::kHandset, "handset"},
      {CQXAbstractAssetConfiguration::kTablet, "tablet"},
      {0, nullptr},
      {1, nullptr},
      {5, nullptr},
  };
  qxtest::FakeDevice device(1280, 720, 120);
  CQXFormFactor formFactor;
  for (const Case& c : cases) {
    // Replaces the data source while formFactor stays the same object, so a device type remembered
    // from an earlier row would show.
    device.Set(1280, 720, 120, c.deviceType);
    for (const char* token : {"tv", "TV", "handset", "Handset", "tablet", "TABLET"}) {
      // The null check comes first because the last three rows have no token to compare with. For
      // the television row, "tv" and "TV" expect 1 and the other four 0.
      const bool suits = c.suited != nullptr && CQXString(token).Compare(c.suited, true) == 0;
      EXPECT_EQ(formFactor.GetMatchScore(token), suits ? 1u : 0u) << "type " << c.deviceType << ", " << token;
    }
  }
}

// The framework's device source passes the device-type bridge's answer on: on this port a TV.
TEST(AssetConfiguration, TheFrameworkReportsThePortsDeviceType) {
  // No FakeDevice here: the scores must come from the data source that is in place once the
  // framework exists.
  ASSERT_NE(CQXFramework::GetInstance(), nullptr);
  CQXFormFactor formFactor;
  EXPECT_EQ(formFactor.GetMatchScore("tv"), 1u);
  EXPECT_EQ(formFactor.GetMatchScore("TV"), 1u);
  EXPECT_EQ(formFactor.GetMatchScore("handset"), 0u);
  EXPECT_EQ(formFactor.GetMatchScore("tablet"), 0u);
  // Ends the singleton so that it does not live on into later tests.
  CQXFramework::DestroyInstance();
}

TEST(AssetConfiguration, ScoresFollowTheDeviceAtEveryCall) {
  qxtest::FakeDevice device(720, 1280, 240);
  CQXScreenOrientation orientation;
  CQXScreenDensity density;
  EXPECT_EQ(orientation.GetMatchScore("port"), 1u);
  EXPECT_EQ(orientation.GetMatchScore("land"), 0u);
  // The closest density at or below the device's scores 1, lower ones more.
  EXPECT_EQ(density.GetMatchScore("hdpi"), 1u);
  // Density distance counts in DPI: 240 for the device less 160 for mdpi, plus 1, gives 81. The
  // 320 of xhdpi lies above the device and scores 0.
  EXPECT_EQ(density.GetMatchScore("mdpi"), 81u);
  EXPECT_EQ(density.GetMatchScore("xhdpi"), 0u);

  // A square screen is neither portrait nor landscape.
  device.Set(1000, 1000, 100);
  EXPECT_EQ(orientation.GetMatchScore("port"), 0u);
  EXPECT_EQ(orientation.GetMatchScore("land"), 0u);
}

TEST(AssetConfiguration, WithoutAScreenNothingButDefaultSuits) {
  // A width of 0 makes the fake return a null screen, and the surface is 0 by 0 as well.
  qxtest::FakeDevice device(0, 0, 0);
  for (const char* token : {"land", "port", "s1", "w1", "h1", "ldpi"}) {
    for (const Built& built : BuiltIns()) {
      const auto configuration = built.make();
      if (configuration->IsValidQualifier(token)) {
        EXPECT_EQ(configuration->GetMatchScore(token), 0u) << token;
      }
    }
  }
  EXPECT_EQ(CQXDefaultAssetConfiguration().GetMatchScore("default"), 1u);
}

TEST(AssetConfiguration, AZeroDensityGivesNoSizeMatchInsteadOfInfiniteInches) {
  // The screen exists here, unlike above, but 1280 pixels over 0 DPI has no finite width. The
  // tokens ask for just one inch, so any huge result would match them.
  qxtest::FakeDevice device(1280, 720, 0);
  EXPECT_EQ(CQXSurfaceWidth().GetMatchScore("w1"), 0u);
  EXPECT_EQ(CQXSurfaceHeight().GetMatchScore("h1"), 0u);
  EXPECT_EQ(CQXScreenSize().GetMatchScore("s1"), 0u);
}

TEST(AssetConfiguration, ClonesAnswerAsTheirSource) {
  qxtest::FakeDevice device(1280, 720, 120);
  for (const Built& built : BuiltIns()) {
    const auto source = built.make();
    const auto clone = source->Clone();
    ASSERT_NE(clone.get(), source.get());
    for (const TokenCase& c : kTokens) {
      EXPECT_EQ(clone->IsValidQualifier(c.token), source->IsValidQualifier(c.token)) << built.label << " " << c.token;
      // Scores are compared only for tokens the source accepts, as in the token table test.
      if (source->IsValidQualifier(c.token)) {
        EXPECT_EQ(clone->GetMatchScore(c.token), source->GetMatchScore(c.token));
      }
    }
  }
}

}  // namespace

namespace {

// The locale dimension accepts no token, so the locator never scores one; asked anyway, it
// compares with the current locale's tag, ignoring case, and an empty locale suits nothing.
TEST(AssetConfiguration, LocaleScoresTheCurrentLocalesTag) {
  // The current locale is shared by the whole process. The checks below are non-fatal, so a failed
  // one still reaches the line that restores it.
  const CQXLocale before = CQXLocale::GetCurrentLocale();
  CQXAssetConfigurationLocale locale;
  EXPECT_EQ(locale.GetMatchScore(""), 0u);
  CQXLocale::SetCurrentLocale(CQXLocale("en", "US"));
  EXPECT_FALSE(locale.IsValidQualifier("en_US"));
  EXPECT_EQ(locale.GetMatchScore("en_US"), 1u);
  EXPECT_EQ(locale.GetMatchScore("EN_us"), 1u);
  EXPECT_EQ(locale.GetMatchScore("en_GB"), 0u);
  // The whole tag has to match: the language alone does not suit en_US.
  EXPECT_EQ(locale.GetMatchScore("en"), 0u);
  // With a language but no country, the empty token must still score 0.
  CQXLocale::SetCurrentLocale(CQXLocale("en", ""));
  EXPECT_EQ(locale.GetMatchScore(""), 0u);
  CQXLocale::SetCurrentLocale(before);
}

}  // namespace
