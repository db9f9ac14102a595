#pragma once
// The composition and timeline stream fixtures, made once per test program at test time by
// tests/tools/make_composition_fixtures.py (protoc for the message bodies, Python for headers,
// checksums and raw splices) from tests/fixtures/composition. QX_PROTOC names the protoc the
// schema was compiled with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QxTestFixtures.h"

namespace qxtest {

class CompositionFixtures {
 public:
  static const CompositionFixtures& Get() {
    static const CompositionFixtures fixtures;
    return fixtures;
  }
  static std::string ProtoDir() { return (SourceDir() / "engine" / "composition").string(); }

  std::string Read(const std::string& name) const {
    const std::filesystem::path path = m_dir.Path() / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadFile(path);
  }
  std::string Path(const std::string& name) const { return (m_dir.Path() / name).string(); }
  // Copies <stem>.layout (and <stem>.timeline, when made) into folder, as an asset folder's
  // layout/default holds them.
  void Install(const std::string& stem, const std::filesystem::path& folder) const {
    const std::filesystem::path layout = Path(stem + ".layout");
    ASSERT_TRUE(std::filesystem::exists(layout)) << layout;
    std::filesystem::copy_file(layout, folder / (stem + ".layout"), std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path timeline = Path(stem + ".timeline");
    if (std::filesystem::exists(timeline)) {
      std::filesystem::copy_file(timeline, folder / (stem + ".timeline"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

 private:
  CompositionFixtures() {
    const std::string command = ShellQuote(Python()) + " " +
                                ShellQuote((ToolsDir() / "make_composition_fixtures.py").string()) + " --protoc " +
                                ShellQuote(QX_PROTOC) + " --proto-dir " + ShellQuote(ProtoDir()) + " --sources " +
                                ShellQuote((SourceDir() / "tests" / "fixtures" / "composition").string()) + " --out " +
                                ShellQuote(m_dir.Path().string());
    const CommandResult result = Run(command);
    EXPECT_EQ(result.status, 0) << command;
  }
  TempDir m_dir;
};

}  // namespace qxtest
