// The set-top box's device, locale and time-zone bridges against the running system: uname's
// answers, a network namespace with a veth pair of a known address, locales compiled by localedef
// into a private LOCPATH, and time-zone files written by the test.

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "QxLogCapture.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "device/QxDeviceBridgesStrellan.h"

namespace {

// Compares each bridge's answers with what the machine or a prepared input says, so the expected
// values come from a shell command, a compiled locale or a file the test wrote. Environment
// variables are changed only through a scoped guard that puts them back, and temporary paths carry
// the process id so that parallel runs don't collide. The network check needs two tests: one
// starts this same binary again inside a new namespace, and the disabled one does the work there.
std::string DeviceBridgesCommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // fgets stores at most 511 characters a call, so a longer line arrives in pieces that are
    // joined again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // The trailing newline is off by now, so the text compares equal to a bare uname field.
  return output;
}

// Sets or unsets an environment variable for one scope.
class DeviceBridgesScopedEnv {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer getenv returned. A null value unsets the variable, while "" leaves it set but empty,
  // and the locale cases use both.
  DeviceBridgesScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~DeviceBridgesScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* m_name;
  // Empty when the variable did not exist, which is not the same as existing with the value "".
  std::optional<std::string> m_old;
};

TEST(SetTopDeviceTest, FixedWordsAndUnameFields) {
  CQXDeviceInformationBridgeStrellan device;
  EXPECT_EQ(device.GetDeviceManufacturer().GetStdString(), "Veltran");
  EXPECT_EQ(device.GetDeviceModelName().GetStdString(), "Lyrio");
  EXPECT_EQ(device.GetDeviceName().GetStdString(), "Lyrio");
  EXPECT_TRUE(device.HasHardwareBackButton());
  EXPECT_EQ(device.GetDeviceModelID().GetStdString(), DeviceBridgesCommandOutput("uname -m"));
  EXPECT_EQ(device.GetOSName().GetStdString(), DeviceBridgesCommandOutput("uname -s"));
  EXPECT_EQ(device.GetOSVersion().GetStdString(), DeviceBridgesCommandOutput("uname -v"));

  // The callback runs before the call returns.
  int calls = 0;
  // A start value that is no valid answer, so that an empty identifier passed to the callback
  // differs from no call at all.
  std::string id = "unset";
  device.GetAdvertisingID([&](const CQXString& value) {
    ++calls;
    id = value.GetStdString();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(id, "");
}

TEST(SetTopDeviceTest, TheLocatorMakesThePortsBridges) {
  // Bridges left by earlier tests go first, so the ones checked below are made here.
  CQXAppLifecycleDeleteQueue::Destroy();
  // The cast gives null both for a missing bridge and for one of another class, so one check
  // covers both.
  EXPECT_NE(dynamic_cast<CQXDeviceInformationBridgeStrellan*>(CQXPlatformBridgeLocator::GetDeviceInformationBridge()),
            nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekDeviceInformationBridge(),
            CQXPlatformBridgeLocator::GetDeviceInformationBridge());
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeviceTypeBridge()->GetDeviceType(), CQXDeviceTypeBridge::TV);
  EXPECT_NE(dynamic_cast<CQXLocaleBridgeLinux*>(CQXPlatformBridgeLocator::GetLocaleBridge()), nullptr);
  EXPECT_NE(dynamic_cast<CQXTimeZoneBridgeLinux*>(CQXPlatformBridgeLocator::GetTimeZoneBridge()), nullptr);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekDeviceInformationBridge(), nullptr);
}

// Run by the next test in a process of its own under `unshare -rn`, where only the loopback
// exists at first and the test may make interfaces; a fresh process, so that no earlier test has
// filled the identifier's cache.
TEST(SetTopDeviceTest, DISABLED_InANetworkNamespace) {
  // Without the variable the test skips, so running disabled tests by hand does not issue the ip
  // commands against the host's own network.
  if (std::getenv("QX_DEVICE_BRIDGES_NAMESPACE") == nullptr) GTEST_SKIP();
  CQXDeviceInformationBridgeStrellan device;
  EXPECT_EQ(device.GetMACAddress().GetStdString(), "") << "loopback down";
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  EXPECT_EQ(device.GetMACAddress().GetStdString(), "") << "loopback up";
  // Asked while there is no address yet, to set up the later check that an empty answer is not
  // cached.
  EXPECT_EQ(device.GetDeviceUniqueID().GetStdString(), "");
  // A veth end with an address is listed; its peer, without one, is not.
  ASSERT_EQ(
      std::system(
          "ip link add qxv0 type veth peer name qxv1 && ip link set qxv0 address 02:1a:2b:3c:4d:5e && " "ip link set qxv1 address 02:99:99:99:99:99 && ip addr add 10.77.0.1/24 dev qxv0 && " "ip link set qxv0 up"),
      0);
  EXPECT_EQ(device.GetMACAddress().GetStdString(), "02:1a:2b:3c:4d:5e");
  // The empty identifier was not kept: it is read again, and then kept by every bridge.
  EXPECT_EQ(device.GetDeviceUniqueID().GetStdString(), "02:1a:2b:3c:4d:5e");
  // Changing the address separates the two getters: the MAC address is read afresh on each call,
  // while the identifier stays at its first non-empty value.
  ASSERT_EQ(std::system("ip link set qxv0 address 02:00:00:00:00:01"), 0);
  EXPECT_EQ(device.GetMACAddress().GetStdString(), "02:00:00:00:00:01");
  // A new object still gives the old address, so the cache is shared between bridges and not held
  // in one of them.
  EXPECT_EQ(CQXDeviceInformationBridgeStrellan().GetDeviceUniqueID().GetStdString(), "02:1a:2b:3c:4d:5e");
}

TEST(SetTopDeviceTest, MacAddressIsTheFirstNonLoopbackInterfacesInANetworkNamespace) {
  // Probes with a harmless command first, since a system may forbid making these namespaces; that
  // is a skip and not a failure.
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and network namespaces here";
  const std::string log =
      (std::filesystem::temp_directory_path() / ("qx_netns_" + std::to_string(::getpid()))).string();
  // The link is resolved here because inside the shell /proc/self would name another process. The
  // variable set in front of the command is what lets the disabled test run.
  const std::string command =
      "QX_DEVICE_BRIDGES_NAMESPACE=1 unshare -rn " + std::filesystem::read_symlink("/proc/self/exe").string() +
      " --gtest_filter=SetTopDeviceTest.DISABLED_InANetworkNamespace " "--gtest_also_run_disabled_tests >" + log +
      " 2>&1";
  const int status = std::system(command.c_str());
  std::string output;
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  EXPECT_EQ(status, 0) << output;
  // The exit status alone is not enough: gtest also exits with 0 when the test was skipped or the
  // filter matched nothing. Only this line shows that one test really ran and passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Compiles en_GB.UTF-8 and C.UTF-8 once into a private folder that LOCPATH names.
class DeviceLocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = std::filesystem::temp_directory_path() / ("qx_locales_" + std::to_string(::getpid()));
    std::filesystem::create_directories(s_folder);
    // --no-archive writes each locale as a folder of its own instead of into the system's archive,
    // and -c writes the output despite warnings.
    const std::string base = "localedef --no-archive -c -f UTF-8 ";
    s_ready = std::system((base + "-i en_GB " + (s_folder / "en_GB.UTF-8").string() + " 2>/dev/null").c_str()) == 0 &&
              std::system((base + "-i C " + (s_folder / "C.UTF-8").string() + " 2>/dev/null").c_str()) == 0;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

  // A skip in SetUp keeps the test's body from running, so no case is judged against locales that
  // were not built.
  void SetUp() override {
    if (!s_ready) GTEST_SKIP() << "localedef could not build the locales";
  }

  static inline std::filesystem::path s_folder;
  static inline bool s_ready = false;
};

TEST_F(DeviceLocaleTest, AnswersFromTheEnvironmentsLocale) {
  // Must live as long as the cases run, since the C library looks here for the compiled locales.
  DeviceBridgesScopedEnv locpath("LOCPATH", s_folder.c_str());
  struct Case {
    // In these three fields null means unset and "" means set but empty.
    const char* all;
    const char* messages;
    const char* lang;
    bool answered;
    const char* language;  // "keep": as it was
    const char* country;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value counts as unset. de_AT
  // is never compiled, so choosing it fails: the last row gives false although the other two
  // variables name a usable locale. The C and POSIX rows succeed but have no country part, so only
  // the language is written.
  const Case cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", true, "en", "GB"},
      {nullptr, nullptr, "C.UTF-8", true, "C", "keep"},
      {nullptr, nullptr, nullptr, true, "C", "keep"},
      {nullptr, nullptr, "POSIX", true, "POSIX", "keep"},
      {nullptr, nullptr, "de_AT.UTF-8", false, "keep", "keep"},
      {"en_GB.UTF-8", "de_AT.UTF-8", "de_AT.UTF-8", true, "en", "GB"},
      {nullptr, "en_GB.UTF-8", "de_AT.UTF-8", true, "en", "GB"},
      {"", "", "en_GB.UTF-8", true, "en", "GB"},
      {"de_AT.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", false, "keep", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                 (c.lang ? c.lang : "-"));
    // The guards end with each row, so no row sees the variables of the one before.
    DeviceBridgesScopedEnv all("LC_ALL", c.all);
    DeviceBridgesScopedEnv messages("LC_MESSAGES", c.messages);
    DeviceBridgesScopedEnv lang("LANG", c.lang);
    // Marker values show whether the bridge wrote to an output or left it untouched.
    CQXString language("was-language");
    CQXString country("was-country");
    EXPECT_EQ(CQXLocaleBridgeLinux().GetLocale(language, country), c.answered);
    EXPECT_EQ(language.GetStdString(), std::string(c.language) == "keep" ? "was-language" : c.language);
    EXPECT_EQ(country.GetStdString(), std::string(c.country) == "keep" ? "was-country" : c.country);
  }
}

// Other threads format numbers while the bridge is asked: the process's locale never moves.
TEST_F(DeviceLocaleTest, LeavesTheProcessLocaleAlone) {
  DeviceBridgesScopedEnv locpath("LOCPATH", s_folder.c_str());
  DeviceBridgesScopedEnv all("LC_ALL", "en_GB.UTF-8");
  // Copied into a string, as later setlocale calls may overwrite the storage it returns.
  const std::string before = ::setlocale(LC_ALL, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> moved{0};
  std::thread watcher([&] {
    while (!done.load()) {
      // With a null locale setlocale only queries, so the watcher itself changes nothing.
      if (before != ::setlocale(LC_ALL, nullptr)) moved.fetch_add(1);
    }
  });
  CQXLocaleBridgeLinux bridge;
  // Asked many times so that the watcher has a chance to sample during the calls.
  for (int i = 0; i < 200; ++i) {
    CQXString language;
    CQXString country;
    ASSERT_TRUE(bridge.GetLocale(language, country));
  }
  done = true;
  watcher.join();
  EXPECT_EQ(moved.load(), 0);
  EXPECT_EQ(before, ::setlocale(LC_ALL, nullptr));
}

TEST(TimeZoneTest, FirstWordOfTheFile) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qx_timezone_" + std::to_string(::getpid()));
  struct Case {
    const char* content;  // null: no file
    std::string zone;
    bool logged;
  };
  const std::string longWord(60, 'z');
  // Leading blanks and newlines are skipped and the word ends at the next blank. A word of 60
  // letters comes back as its first 49. An empty or blank file gives "" silently, while a missing
  // file gives "" and logs an error.
  const Case cases[] = {
      {"Europe/Vienna\n", "Europe/Vienna", false},
      {"Europe/Vienna", "Europe/Vienna", false},
      {"  \n\tAmerica/New_York  Europe/Vienna\n", "America/New_York", false},
      {"", "", false},
      {" \n \n", "", false},
      {longWord.c_str(), longWord.substr(0, 49), false},
      {nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    // The previous row's file would otherwise still be there for the row that needs none.
    std::filesystem::remove(file);
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the bridge reads it.
    if (c.content != nullptr) std::ofstream(file) << c.content;
    qxtest::LogCapture capture;
    const std::string zone = CQXTimeZoneBridgeLinux(file.c_str()).GetTimeZone().GetStdString();
    EXPECT_EQ(zone, c.zone);
    EXPECT_EQ(capture.Count("Could not find time zone."), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(capture.Lines()[0].tag, "CQXTimeZoneBridgeLinux");
      EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);
    }
  }
  std::filesystem::remove(file);

  // The port's bridge reads /etc/timezone, whatever TZ says.
  DeviceBridgesScopedEnv tz("TZ", "Asia/Tokyo");
  // Stays empty if the file can't be read, which matches the bridge's answer for a missing file.
  std::string expected;
  std::ifstream("/etc/timezone") >> expected;
  qxtest::LogCapture capture;
  EXPECT_EQ(CQXTimeZoneBridgeLinux().GetTimeZone().GetStdString(), expected);
}

}  // namespace
