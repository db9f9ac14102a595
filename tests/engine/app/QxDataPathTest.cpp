// The data path the program runs with: the box's folder where it can be written, else a folder of
// the user's, made on the way and logged.

#include "app/QxDataPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QxLogCapture.h"

namespace {

// Sets (or, with no value, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

class AppDataPath : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(m_root); }
  void TearDown() override { std::filesystem::remove_all(m_root); }

  std::string Choose(const std::string& box) {
    return QxChooseDataPath(CQXString(box.c_str()), CQXString("lumo_qorvex")).GetStdString();
  }

  const std::filesystem::path m_root =
      std::filesystem::temp_directory_path() /
      ("qx-data-path-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  qxtest::LogCapture m_log;
};

TEST_F(AppDataPath, TheBoxsFolderIsKeptWhenItCanBeWritten) {
  const std::string box = m_root.string() + "/usb/";
  std::filesystem::create_directories(box);
  ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
  EXPECT_EQ(Choose(box), box);
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_FALSE(std::filesystem::exists(m_root / "data"));
}

TEST_F(AppDataPath, AMissingBoxFolderFallsBackToTheUsersDataFolderWhichIsMade) {
  const std::string box = m_root.string() + "/usb/";
  struct Case {
    const char* name;
    std::optional<std::string> dataHome;
    std::string expected;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", (m_root / "data").string(), (m_root / "data/lumo_qorvex/").string()},
      {"no XDG_DATA_HOME", std::nullopt, (m_root / "home/.local/share/lumo_qorvex/").string()},
      {"an empty XDG_DATA_HOME", "", (m_root / "home/.local/share/lumo_qorvex/").string()},
      {"a relative XDG_DATA_HOME", "relative", (m_root / "home/.local/share/lumo_qorvex/").string()},
  };
  ScopedEnv home("HOME", (m_root / "home").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    m_log.Clear();
    EXPECT_EQ(Choose(box), c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    const auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "CQXApp");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
    EXPECT_EQ(lines[0].message,
              "The data path " + box + " is not a writable folder; using " + c.expected + " instead.");
  }
}

TEST_F(AppDataPath, ABoxPathThatIsAFileFallsBackAsWell) {
  const std::string box = (m_root / "usb").string();
  std::ofstream(box) << "not a folder";
  ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
  EXPECT_EQ(Choose(box), (m_root / "data/lumo_qorvex/").string());
}

TEST_F(AppDataPath, WithoutAFolderOfTheUsersTheBoxsPathStaysAndTheErrorIsLogged) {
  const std::string box = m_root.string() + "/usb/";
  // A file where the user's folder would go.
  std::ofstream((m_root / "data").string()) << "not a folder";
  ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(Choose(box), box);
  const auto lines = m_log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().severity, CQXLogSeverity::Error);
  EXPECT_EQ(lines.back().message,
            "The data path " + box + " is not a writable folder, and no folder of the user's could be made.");
}

}  // namespace
