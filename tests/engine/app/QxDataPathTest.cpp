// The data path the program runs with: the box's folder where it exists, writable or not, else a
// folder of the user's, made on the way and logged; never the box's folder where it does not exist.

#include "app/QxDataPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QxConfinedChild.h"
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

TEST_F(AppDataPath, TheBoxsFolderIsKeptWhenItCannotBeWrittenSoThatItsStoresAreRead) {
  // A user who may read the box's folder but not write it, and who could make a folder of their own.
  const std::string box = m_root.string() + "/usb/";
  std::filesystem::create_directories(box);
  std::filesystem::create_directories(m_root / "data");
  using std::filesystem::perms;
  std::filesystem::permissions(box, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
  std::filesystem::permissions(m_root / "data", perms::all);
  ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
  const qxtest::ConfinedOutcome outcome = qxtest::RunConfined(qxtest::Confinement::OtherUser, [&] {
    qxtest::LogCapture capture;
    std::string text = Choose(box);
    for (const qxtest::CapturedLine& line : capture.Lines()) text += "\n" + line.message;
    return text;
  });
  std::filesystem::permissions(box, perms::owner_all);
  ASSERT_TRUE(outcome.ran) << outcome.why;
  EXPECT_EQ(outcome.text.substr(0, outcome.text.find('\n')), box) << outcome.text;
  EXPECT_NE(
      outcome.text.find("The data folder " + box + " cannot be written (Permission denied): what it holds is read"),
      std::string::npos)
      << outcome.text;
  EXPECT_FALSE(std::filesystem::exists(m_root / "data/lumo_qorvex"));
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
  // The home folder is the user's; only the folders below it are made.
  std::filesystem::create_directories(m_root / "home");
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
              "The box's data folder " + box + " does not exist here; the data folder is " + c.expected + ".");
    EXPECT_FALSE(std::filesystem::exists(box));
  }
}

TEST_F(AppDataPath, ABoxPathThatIsAFileFallsBackAsWell) {
  const std::string box = (m_root / "usb").string();
  std::ofstream(box) << "not a folder";
  ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
  EXPECT_EQ(Choose(box), (m_root / "data/lumo_qorvex/").string());
}

TEST_F(AppDataPath, AMissingBoxFolderIsNeverTakenNorMadeWhenTheUsersFolderCannotBeHad) {
  const std::string box = m_root.string() + "/usb/";
  // A file where the user's folder would go: the folder is still the answer, and writes fail there.
  std::ofstream((m_root / "data").string()) << "not a folder";
  {
    ScopedEnv data("XDG_DATA_HOME", (m_root / "data").string());
    EXPECT_EQ(Choose(box), (m_root / "data/lumo_qorvex/").string());
    const auto lines = m_log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().severity, CQXLogSeverity::Error);
    EXPECT_NE(
        lines.back().message.find("The data folder " + (m_root / "data/lumo_qorvex/").string() + " cannot be made"),
        std::string::npos)
        << lines.back().message;
  }
  // No folder of the user's at all: the working folder, with an error.
  m_log.Clear();
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", (m_root / "no home").string());
  EXPECT_EQ(Choose(box), "");
  const auto lines = m_log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().severity, CQXLogSeverity::Error);
  EXPECT_NE(lines.back().message.find("There is no data folder"), std::string::npos) << lines.back().message;
  EXPECT_FALSE(std::filesystem::exists(box));
  EXPECT_FALSE(std::filesystem::exists(m_root / "no home"));
}

}  // namespace
