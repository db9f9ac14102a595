// Media URIs resolved against the application's assets path and the default asset locator (a real
// locator over a temporary asset folder), and slider images loaded through resolved URIs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../shadow/SliderTestSupport.h"
#include "QxScopedAppPaths.h"
#include "QxTestFixtures.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetVideo.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "props/FollyDynamicUtilities.h"

namespace qxtest {
namespace uriresolutiontest {

class UriResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"drawable/default/logo.png", "video/default/intro.mp4"}) {
      std::filesystem::create_directories((m_assets / file).parent_path());
      std::ofstream(m_assets / file) << "x";
    }
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(LocatorRoot()));
    CQXAssetLocator::SetDefault(locator);
  }
  void TearDown() override { CQXAssetLocator::SetDefault(CQXAssetLocator()); }

  std::string LocatorRoot() const { return m_assets.Path().string() + "/"; }

  TempDir m_assets;
};

TEST_F(UriResolutionTest, MediaUriFormsResolveAsDocumented) {
  const CQXRuntimeTypeInfo* image = &CQXAssetTextureBase::GetClassTypeInfo();
  const CQXRuntimeTypeInfo* video = &CQXAssetVideo::GetClassTypeInfo();
  // "@" stands for the locator's asset folder.
  struct Case {
    const char* assetsPath;
    const char* uri;
    const CQXRuntimeTypeInfo* type;
    const char* expected;
  };
  const Case cases[] = {
      // Resource paths inside the asset folder; a shorter text never matches.
      {"/opt/app/assets/", "res://images/logo.png", image, "file:///opt/app/assets/images/logo.png"},
      {"/opt/app/assets/", "res://", nullptr, "file:///opt/app/assets/"},
      {"/opt/app/assets/", "res:/", image, "res:/"},
      {"D:\\tv\\assets\\", "res://a.png", image, "file://D:\\tv\\assets\\a.png"},
      // localhost: rooted at the folder above the asset folder; exact comparison.
      {"/opt/app/assets/", "file://localhost/assets/images/logo.png", image, "file:///opt/app/assets/images/logo.png"},
      {"D:\\tv\\assets\\", "file://localhost/assets/a.png", image, "file://D:/tv/assets/a.png"},
      {"/opt/app/", "file://localhost/x/a.png", nullptr, "file:///opt/app//x/a.png"},
      {"/opt/app/assets/", "file://localhost", image, "file:///opt/applocalhost"},
      {"/opt/app/assets/", "file://LOCALHOST/a.png", image, "http://LOCALHOST/a.png"},
      // Any other host is a development machine.
      {"/opt/app/assets/", "file://192.168.1.5:8081/images/logo.png?v=2", image,
       "http://192.168.1.5:8081/images/logo.png?v=2"},
      {"/opt/app/assets/", "file://assets/images/logo.png", nullptr, "http://assets/images/logo.png"},
      // Looked up by the locator for the asset type (only the last path element counts).
      {"/opt/app/assets/", "file://assets/images/logo.png", image, "file:///@drawable/default/logo.png"},
      {"/opt/app/assets/", "file://assets/clips/intro.mp4", video, "file:///@video/default/intro.mp4"},
      {"/opt/app/assets/", "file://dev:8081/assets/jsbundles/img/logo.png", image,
       "file:///@drawable/default/logo.png"},
      {"/opt/app/assets/", "file:///data/assets/jsbundles/logo.png", image, "file:///@drawable/default/logo.png"},
      {"/opt/app/assets/", "file://assets/unknown.png", image, "file:///unknown.png"},
      // Empty host: left alone unless it is a bundle path with a type.
      {"/opt/app/assets/", "file:///var/pictures/logo.png", image, "file:///var/pictures/logo.png"},
      {"/opt/app/assets/", "file:///data/assets/jsbundles/logo.png", nullptr, "file:///data/assets/jsbundles/logo.png"},
      // Other forms stay.
      {"/opt/app/assets/", "https://example.com/logo.png", image, "https://example.com/logo.png"},
      {"/opt/app/assets/", "", image, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.assetsPath) + " " + c.uri);
    ScopedAppPaths app(c.assetsPath);
    std::string expected = c.expected;
    if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, LocatorRoot());
    std::string uri = c.uri;
    qx::react::ResolveUri(uri, c.type);
    EXPECT_EQ(uri, expected);
    const CQXString given(c.uri);
    EXPECT_EQ(qx::react::GetResolvedUri(given, c.type), expected);
    EXPECT_EQ(given, CQXString(c.uri));
  }
}

class UriResolutionSliderTest : public SliderScene {};

TEST_F(UriResolutionSliderTest, SliderImagesLoadThroughResolvedUris) {
  ScopedAppPaths app(AssetsPath());
  InstallImage("thumb.png", 9, 4, "red");
  InstallImage("track.png", 5, 3, "blue");
  Rescan();
  TestShadowSlider* slider = MakeSlider();
  CQXScrollBarView& bar = *slider->GetCounterpart();
  auto* thumb = QxRuntimeCast<CQXImageView>(bar.FindNode(CQXString("Thumb-Image")));
  ASSERT_NE(thumb, nullptr);

  // An asset-folder URI goes through the locator, for textures.
  Apply(*slider, R"({"thumbImage": {"uri": "file://assets/pictures/thumb.png"}})");
  ASSERT_TRUE(WaitForLoads());
  ASSERT_NE(ShownBitmap(thumb), nullptr);
  EXPECT_EQ(ShownBitmap(thumb)->GetWidth(), 9);
  EXPECT_EQ(ShownBitmap(thumb)->GetHeight(), 4);

  // A resource path is a path inside the asset folder.
  Apply(*slider, R"({"thumbImage": {"uri": "res://drawable/default/track.png"}})");
  ASSERT_TRUE(WaitForLoads());
  ASSERT_NE(ShownBitmap(thumb), nullptr);
  EXPECT_EQ(ShownBitmap(thumb)->GetWidth(), 5);
  EXPECT_EQ(ShownBitmap(thumb)->GetHeight(), 3);
}

}  // namespace uriresolutiontest
}  // namespace qxtest
