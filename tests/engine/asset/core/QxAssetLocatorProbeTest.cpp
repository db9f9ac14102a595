// The asset probe (tests/tools/QxAssetProbe.cpp) run as a program on an asset folder made here:
// the search paths it prints and what each name resolves to, on a landscape 1280x720 screen at
// 120 DPI and then, after the refresh a surface change brings, on a portrait 720x1280 screen at
// 160 DPI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QxTestFixtures.h"

namespace {

namespace fs = std::filesystem;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(AssetLocatorProbe, PrintsSearchPathsAndResolvedPathsPerDevice) {
  qxtest::TempDir dir;
  for (const char* file :
       {"drawable/default/a.png", "drawable/default/b.png", "drawable/default/c.png", "drawable/default/d.png",
        "drawable/land-w9/a.png", "drawable/w10/a.png", "drawable/w10/b.png", "drawable/ldpi/a.png",
        "drawable/ldpi/b.png", "drawable/ldpi/c.png", "drawable/mdpi/c.png", "drawable/port-mdpi/d.png",
        // The device is a television, as on this port, so tv suits; nodpi suits no screen and
        // goes silently.
        "drawable/tv/a.png", "drawable/nodpi/a.png",
        // A token no configuration takes: dropped with a warning.
        "drawable/fr_FR/a.png",
        // Hidden directories and folders that are not type directories are never looked at.
        "drawable/.hidden/a.png", "fonts/default/a.png", "shader/default/quad.vert", "shader/land/quad.vert",
        "json/default/strings.json"}) {
    const fs::path path = dir / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
  }

  const std::string root = dir.Path().string() + "/";
  std::string command = qxtest::ShellQuote(QX_ASSET_PROBE) + " " + qxtest::ShellQuote(root);
  for (const char* item : {"1280x720@120", "texture:a.png", "texture:b.png", "texture:c.png", "texture:d.png",
                           "shader:quad.vert", "json:strings.json", "json:a.png", "720x1280@160", "texture:a.png",
                           "texture:b.png", "texture:c.png", "texture:d.png", "shader:quad.vert"}) {
    command += std::string(" ") + item;
  }
  const qxtest::CommandResult result = qxtest::Run(command);
  ASSERT_EQ(result.status, 0) << result.output;

  const std::string discarded =
      "W Asset search path 'fr_FR' is being discarded because it is not supported by any active asset " "configuration.\n";
  const std::string expected =
      "device 1280x720 at 120 DPI\n" + discarded +
      "I Asset search paths for: drawable\n"
      "I         land-w9\n"
      "I         tv\n"
      "I         w10\n"
      "I         ldpi\n"
      "I         default\n"
      "I Asset search paths for: json\n"
      "I         default\n"
      "I Asset search paths for: shader\n"
      "I         land\n"
      "I         default\n"
      "texture:a.png -> ROOT/drawable/land-w9/a.png\n"
      "texture:b.png -> ROOT/drawable/w10/b.png\n"
      "texture:c.png -> ROOT/drawable/ldpi/c.png\n"
      "texture:d.png -> ROOT/drawable/default/d.png\n"
      "shader:quad.vert -> ROOT/shader/land/quad.vert\n"
      "json:strings.json -> ROOT/json/default/strings.json\n"
      "E Could not resolve path for [a.png]. The file was not found in any of the current asset search "
      "directories or fallback directories. Verify that the asset is bundled with the application and that it "
      "exists in the correct directory.\n"
      "json:a.png -> a.png\n"
      "device 720x1280 at 160 DPI\n" +
      discarded +
      "I Asset search paths for: drawable\n"
      "I         port-mdpi\n"
      "I         tv\n"
      "I         mdpi\n"
      "I         ldpi\n"
      "I         default\n"
      "I Asset search paths for: json\n"
      "I         default\n"
      "I Asset search paths for: shader\n"
      "I         default\n"
      "texture:a.png -> ROOT/drawable/tv/a.png\n"
      "texture:b.png -> ROOT/drawable/ldpi/b.png\n"
      "texture:c.png -> ROOT/drawable/mdpi/c.png\n"
      "texture:d.png -> ROOT/drawable/port-mdpi/d.png\n"
      "shader:quad.vert -> ROOT/shader/default/quad.vert\n";
  EXPECT_EQ(Replaced(result.output, root, "ROOT/"), expected);
}

}  // namespace
