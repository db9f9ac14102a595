/*
 * Runs the asset locator against real folders in a temporary directory. A test creates files,
 * hands the root to the locator, then resolves names and compares the full path that comes back.
 * The captured log is the second witness: it shows which directories the last scan kept, in which
 * order, and which warnings were given. Configurations, the fake screen and the files on disk are
 * read by a scan and not by a lookup, so a test that changes one of them calls Refresh before it
 * expects a new answer.
 */
#include "asset/core/QxAssetLocator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../QxAssetLocatorTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "app/QxFramework.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetConfiguration.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"

namespace {

namespace fs = std::filesystem;
using qxtest::TextureClass;

const CQXRuntimeTypeInfo& Shader() { return CQXAssetShaderObject::GetClassTypeInfo(); }

// An asset folder made on disk by each test, on a landscape 1280x720 screen at 120 DPI.
class AssetLocator : public ::testing::Test {
 protected:
  // Creates root/relative as an empty file, with its directories.
  void Touch(const std::string& relative) const {
    const fs::path file = dir / relative;
    // Existing directories are no error here, so several files can share a folder in one list.
    fs::create_directories(file.parent_path());
    // The stream is a temporary: the single byte is flushed and the file closed by the end of this
    // statement, so a scan that follows finds a finished file.
    std::ofstream(file.string()).put('x');
  }
  void Touch(std::initializer_list<const char*> relatives) const {
    for (const char* relative : relatives) Touch(relative);
  }
  // Root ends with a slash and At appends to it directly, so relative paths must not begin with
  // one.
  CQXString Root() const { return CQXString((dir.Path().string() + "/").c_str()); }
  std::string At(const std::string& relative) const { return Root().GetStdString() + relative; }
  // The listing the last scan logged for a type directory.
  std::vector<std::string> SearchOrder(const std::string& type) const {
    // Reads the listing back from the log. A header line naming a type opens a block, lines
    // indented by eight spaces are its entries, and whatever else is logged closes it. For "
    // land" the entry kept is "land".
    std::vector<std::string> order;
    bool inside = false;
    for (const auto& line : log.Lines()) {
      // rfind with position 0 can match at the start only, which makes it a prefix test.
      if (line.message.rfind("Asset search paths for: ", 0) == 0) {
        inside = line.message == "Asset search paths for: " + type;
        // Each scan logs a fresh block, so the entries of an earlier one are dropped here. Without
        // this, a test that calls Refresh would see both listings joined.
        if (inside) order.clear();
      } else if (inside && line.message.rfind("        ", 0) == 0) {
        order.push_back(line.message.substr(8));
      } else {
        // Leaving the block keeps indented lines of unrelated messages out of the result.
        inside = false;
      }
    }
    return order;
  }

  // Members are built from top to bottom and destroyed in reverse. The fake screen and the log
  // capture are therefore in place before the locator is built and outlast it, and the folder goes
  // last.
  qxtest::TempDir dir;
  qxtest::FakeDevice device{1280, 720, 120};
  qxtest::LogCapture log;
  CQXAssetLocator locator;
};

// Both folders hold a.png, so the returned path tells which one ranked higher. Turning the screen
// from 1280x720 to 720x1280 takes "land" out of the listing altogether instead of moving it down.
TEST_F(AssetLocator, OrientationOutranksEverythingAndUnsuitedDirectoriesDisappear) {
  Touch({"drawable/default/a.png", "drawable/land/a.png"});
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/land/a.png"));

  device.Set(720, 1280, 120);
  locator.Refresh();
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/default/a.png"));
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"default"}));
}

TEST_F(AssetLocator, DirectoriesAreOrderedByTheFirstConfigurationThenTheNext) {
  // The same file name in every folder makes the lookup at the end return the head of the list.
  // Only land-w9 names the orientation, so it leads although w10 is the better width; among the
  // plain widths w10 comes before w9.
  Touch({"drawable/default/a.png", "drawable/ldpi/a.png", "drawable/w9/a.png", "drawable/w10/a.png",
         "drawable/land-w9/a.png", "drawable/mdpi/a.png", "drawable/port/a.png", "drawable/tv/a.png"});
  locator.SetAssetsPath(Root());
  // mdpi asks for a denser screen and port for an upright one: gone without a warning. The device
  // is a television, so tv comes right after the orientation.
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"land-w9", "tv", "w10", "w9", "ldpi", "default"}));
  EXPECT_FALSE(log.Contains("is being discarded"));
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/land-w9/a.png"));
}

// The folders qualified by a form factor serve the device of that type only; a density narrows
// them further.
TEST_F(AssetLocator, FormFactorFoldersServeTheirDeviceType) {
  Touch({"drawable/default/a.png", "drawable/tv/a.png", "drawable/tv-ldpi/a.png", "drawable/default/b.png",
         "drawable/tv/b.png"});
  // One device, the listing expected for drawable, and the files expected for a.png and b.png.
  struct Case {
    const char* device;
    int32_t deviceType;
    int32_t dpi;
    std::vector<std::string> order;
    const char* a;
    const char* b;
  };
  // No tv-ldpi folder holds b.png, so at 120 DPI the two lookups part: a.png comes from tv-ldpi
  // and b.png from tv. At 100 DPI the ldpi folder no longer suits the screen and both come from
  // tv.
  const Case cases[] = {
      {"TV at 120 DPI",
       CQXAbstractAssetConfiguration::kTelevision,
       120,
       {"tv-ldpi", "tv", "default"},
       "drawable/tv-ldpi/a.png",
       "drawable/tv/b.png"},
      {"TV at 100 DPI",
       CQXAbstractAssetConfiguration::kTelevision,
       100,
       {"tv", "default"},
       "drawable/tv/a.png",
       "drawable/tv/b.png"},
      {"handset",
       CQXAbstractAssetConfiguration::kHandset,
       120,
       {"default"},
       "drawable/default/a.png",
       "drawable/default/b.png"},
      {"unknown type", 0, 120, {"default"}, "drawable/default/a.png", "drawable/default/b.png"},
  };
  locator.SetAssetsPath(Root());
  for (const Case& c : cases) {
    device.Set(1280, 720, c.dpi, c.deviceType);
    // The root stays the same through the loop, so this rescan is what brings each device into
    // effect.
    locator.Refresh();
    EXPECT_EQ(SearchOrder("drawable"), c.order) << c.device;
    EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), At(c.a)) << c.device;
    EXPECT_EQ(locator.ResolvePath("b.png", TextureClass()).GetStdString(), At(c.b)) << c.device;
  }
}

// The ranking is walked anew for each file: land outranks default, yet b.png exists only in
// default and is found there.
TEST_F(AssetLocator, ALookupTakesTheBestDirectoryHoldingTheFile) {
  Touch({"drawable/land/a.png", "drawable/default/a.png", "drawable/default/b.png", "shader/default/s.vert"});
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("b.png", TextureClass()).GetStdString(), At("drawable/default/b.png"));
  EXPECT_EQ(locator.ResolvePath("s.vert", Shader()).GetStdString(), At("shader/default/s.vert"));
  // The type decides the type directory: a shader is not looked for among the textures.
  EXPECT_EQ(locator.ResolvePath("a.png", Shader()).GetStdString(), "a.png");
}

TEST_F(AssetLocator, TokensNoConfigurationKnowsAreDiscardedUnlessAnotherTokenIsKnown) {
  // Three kinds of folder name: "custom" has no known token and goes, "default-custom" stays
  // because one token is known, and the empty tokens around "--default--" do no harm.
  Touch({"drawable/custom/a.png", "drawable/default-custom/b.png", "drawable/--default--/c.png"});
  locator.SetAssetsPath(Root());
  EXPECT_EQ(
      log.Count(
          "Asset search path 'custom' is being discarded because it is not supported by any active " "asset configuration."),
      1u);
  // A total of one shows that the two other folders caused no warning.
  EXPECT_EQ(log.Count("is being discarded"), 1u);
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), "a.png");
  EXPECT_EQ(locator.ResolvePath("b.png", TextureClass()).GetStdString(), At("drawable/default-custom/b.png"));
  EXPECT_EQ(locator.ResolvePath("c.png", TextureClass()).GetStdString(), At("drawable/--default--/c.png"));
}

TEST_F(AssetLocator, WithoutConfigurationsEveryDirectoryGoesUntilOneIsAdded) {
  Touch({"drawable/default/a.png", "drawable/land/a.png"});
  // The configurations are cleared before the first scan, so that scan knows no token at all and
  // warns once for each of the two folders.
  locator.ClearConfigurations();
  locator.SetAssetsPath(Root());
  EXPECT_EQ(log.Count("is being discarded"), 2u);
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), "a.png");

  // Adding any configuration brings "default" back at the end of the list.
  locator.AddConfiguration(std::make_unique<CQXScreenOrientation>(), true);
  locator.Refresh();
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"land", "default"}));

  // Removing "default" leaves only orientation; the default directory goes again.
  locator.RemoveConfiguration("default");
  locator.Refresh();
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"land"}));
}

// The second argument of AddConfiguration, true, puts the new configuration ahead of the present
// ones. Density then decides before orientation and the two folders change places.
TEST_F(AssetLocator, AConfigurationAddedFirstOutranksTheBuiltInOnes) {
  Touch({"drawable/land/a.png", "drawable/ldpi/a.png"});
  locator.SetAssetsPath(Root());
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"land", "ldpi"}));
  locator.AddConfiguration(std::make_unique<CQXScreenDensity>(), true);
  locator.Refresh();
  EXPECT_EQ(SearchOrder("drawable"), (std::vector<std::string>{"ldpi", "land"}));
}

TEST_F(AssetLocator, OnlyTypeDirectoriesAreScannedAndUnlistableFoldersAreReported) {
  // Nothing here may be found: fonts is no registered type directory, .hidden is skipped, and
  // loose.png lies directly in drawable instead of in a qualified folder.
  Touch({"fonts/default/a.png", "drawable/.hidden/a.png", "drawable/loose.png", "notes.txt"});
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), "a.png");
  EXPECT_EQ(locator.ResolvePath("loose.png", TextureClass()).GetStdString(), "loose.png");
  EXPECT_FALSE(log.Contains("'fonts'"));

  const std::string missing = At("missing/");
  locator.SetAssetsPath(CQXString(missing.c_str()));
  EXPECT_TRUE(log.Contains("Could not process assets directory [" + missing + "]"));
}

TEST_F(AssetLocator, AMissReturnsTheNameUnchangedAfterAnError) {
  Touch("drawable/default/a.png");
  locator.SetAssetsPath(Root());
  // A lookup takes a bare file name. A name that carries its folder misses even when that file
  // exists, and so does one that differs in case only.
  for (const char* name : {"b.png", "default/a.png", "drawable/default/a.png", "A.PNG"}) {
    // Clearing ties the message checked below to this name and not to an earlier one.
    log.Clear();
    EXPECT_EQ(locator.ResolvePath(name, TextureClass()).GetStdString(), name);
    EXPECT_TRUE(
        log.Contains(
            std::string("Could not resolve path for [") + name +
            "]. The file was not found in any of the current asset search directories or fallback " "directories. Verify that the asset is bundled with the application and that it exists " "in the correct directory."))
        << name;
  }
  // A fresh locator has scanned nothing.
  EXPECT_EQ(CQXAssetLocator().ResolvePath("a.png", TextureClass()).GetStdString(), "a.png");
}

// A refusal gives an empty string, unlike a miss, which gives the name back. The absolute path is
// refused although it points at an existing file inside the asset folder.
TEST_F(AssetLocator, NamesThatWouldLeaveTheAssetFolderAreRefused) {
  Touch({"drawable/default/a.png", "secret.png"});
  locator.SetAssetsPath(Root());
  const std::string absolute = At("drawable/default/a.png");
  for (const std::string& name :
       {std::string("../secret.png"), std::string("default/../../secret.png"), absolute, std::string("/etc/passwd"),
        std::string("catalog://3:rel/dir/.."), std::string("..")}) {
    log.Clear();
    EXPECT_EQ(locator.ResolvePath(CQXString(name.c_str()), TextureClass()).GetStdString(), "") << name;
    EXPECT_TRUE(log.Contains("Refused to resolve [" + name + "]")) << name;
  }
  // Dots inside a name are no climb.
  Touch("drawable/default/a..b.png");
  // The file was made after the scan, so without this the lookup would miss for the wrong reason.
  locator.Refresh();
  EXPECT_EQ(locator.ResolvePath("a..b.png", TextureClass()).GetStdString(), At("drawable/default/a..b.png"));
}

TEST_F(AssetLocator, ACatalogPathFallsBackToTheLocalFileOfTheSameName) {
  Touch("drawable/default/a.png");
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("catalog://7:rel/images/a.png", TextureClass()).GetStdString(),
            At("drawable/default/a.png"));
  // On a miss the bare file name comes back and not the whole catalog path, while the error below
  // quotes the path as it was given.
  EXPECT_EQ(locator.ResolvePath("catalog://7:abs/images/b.png", TextureClass()).GetStdString(), "b.png");
  EXPECT_TRUE(
      log.Contains(
          "Could not resolve path for [catalog://7:abs/images/b.png]. The file was not found in the " "remote asset catalog [missing catalog], and could not be found by falling back to a " "local asset."));
}

TEST_F(AssetLocator, FallbackDirectoriesServeEveryTypeAfterTheTypeDirectory) {
  Touch({"drawable/default/a.png", "extra/a.png", "extra/s.vert", "more/s.vert"});
  locator.SetAssetsPath(Root());
  // Fallback directories are searched in the order they were added and for whatever type is asked:
  // s.vert is found in extra before more, even when looked up as a texture.
  locator.AddFallbackDirectory(CQXString(At("extra").c_str()));
  locator.AddFallbackDirectory(CQXString(At("more").c_str()));
  // The path is given without a closing slash, and the message shows that the locator added one.
  locator.AddFallbackDirectory(CQXString(At("absent").c_str()));
  EXPECT_TRUE(log.Contains("Could not process assets directory [" + At("absent/") + "]"));
  EXPECT_EQ(locator.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/default/a.png"));
  EXPECT_EQ(locator.ResolvePath("s.vert", TextureClass()).GetStdString(), At("extra/s.vert"));

  fs::remove_all(dir / "extra");
  locator.Refresh();
  EXPECT_EQ(locator.ResolvePath("s.vert", Shader()).GetStdString(), At("more/s.vert"));
  // Clearing takes effect at once, with no Refresh in between.
  locator.ClearFallbackDirectories();
  EXPECT_EQ(locator.ResolvePath("s.vert", Shader()).GetStdString(), "s.vert");
}

TEST_F(AssetLocator, TheDiskIsReadOnlyWhenAskedAndCopiesKeepWhatWasScanned) {
  Touch("drawable/default/a.png");
  locator.SetAssetsPath(Root());
  // The copy carries the scanned listing with it, so it still resolves a.png after the file is
  // deleted, until its own Refresh.
  CQXAssetLocator copy(locator);
  Touch("drawable/default/b.png");
  fs::remove_all(dir / "drawable/default/a.png");

  // Setting the path that is already set does not scan again, which is why b.png is still unknown
  // here.
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("b.png", TextureClass()).GetStdString(), "b.png");
  locator.Refresh();
  EXPECT_EQ(locator.ResolvePath("b.png", TextureClass()).GetStdString(), At("drawable/default/b.png"));

  EXPECT_EQ(copy.GetAssetsPath(), Root());
  EXPECT_EQ(copy.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/default/a.png"));
  CQXAssetLocator assigned;
  assigned = copy;
  // Self-assignment must leave the listing whole; the last check of the test reads it.
  assigned = assigned;
  // Each locator owns its listing: refreshing the copy makes it forget a.png while the assigned
  // one still answers from the old scan.
  copy.Refresh();
  EXPECT_EQ(copy.ResolvePath("a.png", TextureClass()).GetStdString(), "a.png");
  EXPECT_EQ(assigned.ResolvePath("a.png", TextureClass()).GetStdString(), At("drawable/default/a.png"));
}

TEST_F(AssetLocator, TypeDirectoriesAreRegisteredOncePerBranchOfTheAssetClasses) {
  struct Case {
    const CQXRuntimeTypeInfo* type;
    const char* message;
  };
  // The four grounds for refusal, in order: the class itself is registered, a base class of it is,
  // a class derived from it is, or it is no asset class. The third message stops at the bracket,
  // so the test does not depend on which derived class is named.
  const Case refused[] = {
      {&CQXAssetTextureBase::GetClassTypeInfo(),
       "Asset type [CQXAssetTextureBase] is already associated with directory [drawable]."},
      {&CQXAssetTexture::GetClassTypeInfo(),
       "Asset type [CQXAssetTexture] is a subclass of [CQXAssetTextureBase] which is already associated with " "directory [drawable]."},
      {&CQXAsset::GetClassTypeInfo(), "Asset type [CQXAsset] is a superclass of ["},
      {&CQXAssetLoadParams::GetClassTypeInfo(), "Asset type [CQXAssetLoadParams] is not a subclass of CQXAsset."},
  };
  for (const Case& c : refused) {
    log.Clear();
    EXPECT_FALSE(locator.RegisterAssetTypeDirectory("other", *c.type));
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }

  Touch("framebuffer/default/f.bin");
  const CQXRuntimeTypeInfo& framebuffer = CQXAssetFramebuffer::GetClassTypeInfo();
  EXPECT_TRUE(locator.RegisterAssetTypeDirectory("framebuffer", framebuffer));
  locator.SetAssetsPath(Root());
  EXPECT_EQ(locator.ResolvePath("f.bin", framebuffer).GetStdString(), At("framebuffer/default/f.bin"));
  // Lookups for the type stop finding the file at once, without a new scan.
  locator.UnregisterAssetTypeDirectory(framebuffer);
  EXPECT_EQ(locator.ResolvePath("f.bin", framebuffer).GetStdString(), "f.bin");
}

TEST_F(AssetLocator, SetPathResolvesThroughTheFrameworksServicesAndTheDefaultLocator) {
  Touch("shader/default/s.vert");
  // The default locator belongs to the whole process, so a copy is kept and put back at the end
  // for the tests that follow.
  const CQXAssetLocator saved = CQXAssetLocator::GetDefault();
  locator.SetAssetsPath(Root());
  CQXAssetLocator::SetDefault(locator);
  ASSERT_NE(CQXFramework::GetInstance(), nullptr);

  // With 1 the constructor resolves the path through the default locator, with 0 it keeps the text
  // as given. A refused name leaves the asset with an empty path.
  EXPECT_EQ(CQXAssetShaderObject("s.vert", 1).GetPath().GetStdString(), At("shader/default/s.vert"));
  EXPECT_EQ(CQXAssetShaderObject("s.vert", 0).GetPath().GetStdString(), "s.vert");
  EXPECT_EQ(CQXAssetShaderObject("../s.vert", 1).GetPath().GetStdString(), "");

  CQXFramework::DestroyInstance();
  CQXAssetLocator::SetDefault(saved);
}

}  // namespace
