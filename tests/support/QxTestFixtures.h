#pragma once
// Paths and tools the tests use to make fixtures with real programs at test time.

#include <filesystem>
#include <string>

#include "foundation/string/QxString.h"

namespace qxtest {

// Debian's DejaVu fonts (fonts-dejavu-core), which the text tests lay out and draw with.
inline const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The repository root: QX_SOURCE_DIR (set by CTest for every test), else the checkout the tests
// were built from.
std::filesystem::path SourceDir();

// tests/tools below the repository root.
std::filesystem::path ToolsDir();

// The Python interpreter that fixture generators run with (QX_PYTHON, else /usr/bin/python3).
std::string Python();

// Result of a shell command: its exit status and everything it wrote to standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a command through /bin/sh and collects its standard output (standard error passes through).
CommandResult Run(const std::string& command);

// Quotes text for use as one shell word.
std::string ShellQuote(const std::string& text);

// A fresh directory that is removed, with its content, when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Sets the process's time zone (TZ, then tzset) for the life of the object and restores the
// previous setting.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes bytes to a file, replacing it.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The bytes of hexadecimal text, two digits a byte, as the fixture generators print them.
std::string FromHex(const std::string& hex);

// A path as the engine takes it.
inline CQXString PathText(const std::filesystem::path& path) { return CQXString(path.string()); }

}  // namespace qxtest
