/*
 * Helpers that locate the source tree and Python, run shell commands, convert and store bytes, and
 * change process or disk state for the life of an object. Failures mostly come back as values: an
 * empty path or string, false, or status -1.
 */
#include "QxTestFixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace qxtest {

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("QX_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(QX_TEST_SOURCE_DIR);
}

std::filesystem::path ToolsDir() { return SourceDir() / "tests" / "tools"; }

std::string Python() {
  const char* python = std::getenv("QX_PYTHON");
  return python != nullptr && *python != '\0' ? python : "/usr/bin/python3";
}

CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), got);
  const int status = pclose(pipe);
  // Status stays -1 when the shell was ended by a signal, so it differs from every real exit
  // status, 0 to 255.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qxtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name. On failure
  // m_path stays empty and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    m_had = true;
    // Copied, because the setenv below may invalidate the pointer from getenv.
    m_old = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (m_had) {
    setenv("TZ", m_old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test makes errors of buffered writes count in the result.
  return static_cast<bool>(out.flush());
}

// "0aff" gives the bytes 0x0a and 0xff. A last unpaired digit is dropped, and std::stoi throws on
// a pair that does not start with a number.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace qxtest
