// The DRM configurations: the scheme each answers, and the licence server's address and headers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/QxDRMConfiguration.h"

namespace qxtest {
namespace {

using Type = CQXAbstractVideoPlayer::DRMConfiguration::Type;

// The type is asked through a base-class pointer, so each answer comes from the override of the
// concrete configuration and not from the static type.
TEST(DrmConfigurationTest, EachSchemeAnswersItsType) {
  // A braced initialiser list would have to copy its elements, which unique_ptr forbids. The list
  // is therefore filled with emplace_back in a lambda called on the spot, and the result can still
  // be const.
  const std::vector<std::pair<std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration>, Type>> cases = [] {
    std::vector<std::pair<std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration>, Type>> list;
    list.emplace_back(std::make_unique<CQXFairPlayDRMConfiguration>(), Type::FairPlay);
    list.emplace_back(std::make_unique<CQXPlayReadyDRMConfiguration>(CQXUrl(), CQXString()), Type::PlayReady);
    list.emplace_back(std::make_unique<CQXWidevineModularDRMConfiguration>(), Type::WidevineModular);
    list.emplace_back(std::make_unique<CQXWidevineModularCustomRequestDRMConfiguration>(),
                      Type::WidevineModularCustomRequest);
    return list;
  }();
  for (const auto& [configuration, type] : cases) EXPECT_EQ(configuration->GetType(), type);
}

TEST(DrmConfigurationTest, HeadersStayOrderedByNameAndANameIsReplaced) {
  CQXPlayReadyDRMConfiguration drm(CQXUrl(CQXString("https://licence.example/pr")), CQXString("data"));
  drm.AddHeader(CQXString("X-Token"), CQXString("a"));
  drm.AddHeader(CQXString("Accept"), CQXString("*/*"));
  // The name is already there, so its value changes from "a" to "b" and no second entry appears:
  // three calls leave two headers, with "Accept" first although it was added later.
  drm.AddHeader(CQXString("X-Token"), CQXString("b"));
  // Removing a name that was never added must leave the others as they are.
  drm.RemoveHeader(CQXString("Missing"));
  std::vector<std::string> headers;
  for (const auto& [name, value] : drm.GetHeaders())
    headers.push_back(name.GetStdString() + "=" + value.GetStdString());
  EXPECT_EQ(headers, (std::vector<std::string>{"Accept=*/*", "X-Token=b"}));
  drm.RemoveHeader(CQXString("Accept"));
  EXPECT_EQ(drm.GetHeaders().size(), 1u);
  drm.ClearHeaders();
  EXPECT_TRUE(drm.GetHeaders().empty());

  EXPECT_EQ(drm.GetLicenseAcquisitionUrl().GetHost().GetStdString(), "licence.example");
  // Setting the address it already holds must keep it whole, scheme and path included.
  drm.SetLicenseAcquisitionUrl(drm.GetLicenseAcquisitionUrl());
  EXPECT_EQ(drm.GetLicenseAcquisitionUrl().ToString().GetStdString(), "https://licence.example/pr");
  drm.SetCustomData(CQXString("other"));
  EXPECT_EQ(drm.GetCustomData().GetStdString(), "other");
}

}  // namespace
}  // namespace qxtest
