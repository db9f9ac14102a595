// The "NetInfo" module: its answers and events over a scripted network-information bridge, and on
// the real bridge from a hand-written bundle with the set-top port's bridge: the kind `ip link`
// shows on this machine, "none" in a network namespace of its own, and one change event when a veth
// pair comes up in such a namespace (both in a child process of the test, this test binary again).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "../input/InputModulesTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "modules/network/NetInfoModule.h"
#include "network/connectivity/QxNetworkInformationBridge.h"

namespace qxtest {
namespace {

using NetworkType = CQXNetworkInformationBridge::NetworkType;
using MobileNetworkType = CQXNetworkInformationBridge::MobileNetworkType;

// Answers what the test sets; its listener only records that it runs.
class ScriptedNetInfoBridge : public CQXNetworkInformationBridgeBase {
 public:
  void StartNetworkStateListener() override {
    if (!IsListening()) ++starts;
    SetListening(true);
  }
  void StopNetworkStateListener() override { SetListening(false); }
  NetworkType DetectNetworkType() override { return type; }
  MobileNetworkType DetectMobileNetworkType() override { return mobile; }

  NetworkType type = NetworkType::Unknown;
  MobileNetworkType mobile = MobileNetworkType::Unknown;
  int starts = 0;
};

class NetInfoModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<qx::react::NetInfoModule>(&netInfo);
    module->Initialize(&bridge);
  }
  void TearDown() override { module.reset(); }

  // What "getCurrentConnectivity" resolves.
  std::string Current() {
    bridge.callbacks.clear();
    module->CallMethod("getCurrentConnectivity", qx::dyn::Value::makeArray(1, 2));
    return bridge.callbacks.size() == 1 && bridge.callbacks[0].first == 1 ? bridge.callbacks[0].second : "<none>";
  }
  void Change(NetworkType type, MobileNetworkType mobile = MobileNetworkType::Unknown) {
    netInfo.type = type;
    netInfo.mobile = mobile;
    netInfo.RefreshNetworkState();
  }
  static std::string Sent(const char* connection, const char* effective) {
    return std::string(R"(RCTDeviceEventEmitter.emit ["networkStatusDidChange",{"connectionType":")") + connection +
           R"(","effectiveConnectionType":")" + effective + "\"}]";
  }
  static std::string Resolved(const char* connection, const char* effective) {
    return std::string(R"([{"connectionType":")") + connection + R"(","effectiveConnectionType":")" + effective +
           "\"}]";
  }

  MainLoop loop;
  InputJsCallRecordingBridge bridge;
  ScriptedNetInfoBridge netInfo;
  std::unique_ptr<qx::react::NetInfoModule> module;
};

TEST_F(NetInfoModuleTest, AnswersEveryBridgeValueWithItsTextAndUnknownOutsideTheTables) {
  struct Case {
    int type;
    int mobile;
    const char* connection;
    const char* effective;
  };
  const Case cases[] = {
      {0, 0, "none", "unknown"},  {1, 1, "wifi", "2g"},         {2, 2, "cellular", "3g"},      {3, 3, "wired", "4g"},
      {4, 4, "other", "unknown"}, {5, 9, "unknown", "unknown"}, {6, -1, "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    netInfo.type = static_cast<NetworkType>(c.type);
    netInfo.mobile = static_cast<MobileNetworkType>(c.mobile);
    EXPECT_EQ(Current(), Resolved(c.connection, c.effective)) << c.type << "/" << c.mobile;
  }
  // Reading the state starts no listener, and no event goes out for what a read finds.
  EXPECT_EQ(netInfo.starts, 0);
  EXPECT_TRUE(bridge.TakeJsCalls().empty());
  EXPECT_EQ(module->exportedConstants().size(), 0u);
}

TEST_F(NetInfoModuleTest, ListenersFollowEachChangeOnceAndTheLastRemovalLetsGo) {
  LogCapture log;
  Change(NetworkType::Wired);
  EXPECT_TRUE(bridge.TakeJsCalls().empty());

  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  EXPECT_TRUE(netInfo.IsListening());
  EXPECT_EQ(netInfo.starts, 1);
  Change(NetworkType::WiFi);
  Change(NetworkType::WiFi, MobileNetworkType::G4);
  Change(NetworkType::WiFi, MobileNetworkType::G4);
  EXPECT_EQ(bridge.TakeJsCalls(), (std::vector<std::string>{Sent("wifi", "unknown"), Sent("wifi", "4g")}));
  EXPECT_EQ(log.Count("OnNetworkStateChanged to value wifi"), 1u);
  EXPECT_EQ(log.Count("OnMobileNetworkTypeChanged to value 4g"), 1u);
  // While observed, the answers are the ones the events carried.
  EXPECT_EQ(Current(), Resolved("wifi", "4g"));

  module->CallMethod("removeListeners", qx::dyn::Value::makeArray(2));
  EXPECT_FALSE(netInfo.IsListening());
  Change(NetworkType::None);
  EXPECT_TRUE(bridge.TakeJsCalls().empty());

  // A new first listener connects again.
  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  Change(NetworkType::Wired);
  EXPECT_EQ(bridge.TakeJsCalls(), (std::vector<std::string>{Sent("wired", "unknown")}));
  EXPECT_EQ(netInfo.starts, 2);
}

// The bridge is shared: a listener another part of the program started runs on through the module's
// listeners coming and going, and "removeListeners" with none left, and the module's end.
TEST_F(NetInfoModuleTest, AListenerStartedElsewhereKeepsRunningAndKeepsTheAnswersCurrent) {
  netInfo.StartNetworkStateListener();
  module->CallMethod("removeListeners", qx::dyn::Value::makeArray(1));
  EXPECT_TRUE(netInfo.IsListening());

  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  module->CallMethod("removeListeners", qx::dyn::Value::makeArray(1));
  EXPECT_TRUE(netInfo.IsListening());

  // Not observing: the running listener's last answers, not the module's last ones.
  Change(NetworkType::Wired, MobileNetworkType::G3);
  EXPECT_EQ(Current(), Resolved("wired", "3g"));
  EXPECT_TRUE(bridge.TakeJsCalls().empty());

  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  module.reset();
  EXPECT_TRUE(netInfo.IsListening());
  Change(NetworkType::None);
  EXPECT_TRUE(bridge.TakeJsCalls().empty());
}

TEST_F(NetInfoModuleTest, TheModuleStopsTheListenerItStartedWhenItGoes) {
  module->CallMethod("addListener", qx::dyn::Value::makeArray("networkStatusDidChange"));
  EXPECT_TRUE(netInfo.IsListening());
  module.reset();
  EXPECT_FALSE(netInfo.IsListening());
  Change(NetworkType::WiFi);
  EXPECT_TRUE(bridge.TakeJsCalls().empty());
}

// current(label) reports "<label> <connectivity>", every event "event <payload>".
const char* const kNetInfoBundleBody = R"JS(
  var nextCallbackId = 1;
  var waiting = {};
  function report(text) { global.nativeLoggingHook('answer: ' + text, 1); }
  function netInfo() { return global.nativeModuleProxy.NetInfo; }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, values) {
    var answer = waiting[id];
    if (answer) answer(values);
    return takeQueue();
  };
  callable.NetInfoTest = {
    current: function (label) {
      var resolveId = nextCallbackId++;
      var rejectId = nextCallbackId++;
      waiting[resolveId] = function (values) { report(label + ' ' + JSON.stringify(values[0])); };
      waiting[rejectId] = function () { report(label + ' rejected'); };
      netInfo().getCurrentConnectivity(resolveId, rejectId);
    },
    listen: function () { netInfo().addListener('networkStatusDidChange'); },
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { report('event ' + name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = { runApplication: function () {} };
)JS";

// The real bridge with the set-top port's network-information bridge.
class NetInfoBridgeFixture : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(kNetInfoBundleBody);
    controller->Start();
  }

  void Call(const std::string& method, qx::dyn::Value arguments = qx::dyn::Value::makeArray()) {
    controller->GetBridge()->CallJSFunction("NetInfoTest", method, std::move(arguments));
  }
  std::vector<std::string> Reports() const {
    std::vector<std::string> reports;
    for (const CapturedLine& line : log.Lines()) {
      if (line.message.rfind("1: answer: ", 0) == 0) reports.push_back(line.message.substr(11));
    }
    return reports;
  }
  // The connection type JavaScript is told on request.
  std::string CurrentConnectionType(const std::string& label) {
    Call("current", qx::dyn::Value::makeArray(label));
    std::string found;
    EXPECT_TRUE(PumpUntil([&] {
      for (const std::string& report : Reports()) {
        if (report.rfind(label + " ", 0) == 0) found = report.substr(label.size() + 1);
      }
      return !found.empty();
    }));
    const qx::dyn::Value connectivity = qx::dyn::parseJson(found);
    EXPECT_EQ(connectivity["effectiveConnectionType"].getString(), "unknown");
    return std::string(connectivity["connectionType"].getString());
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& report : Reports()) {
      if (report.rfind("event ", 0) == 0) events.push_back(report.substr(6));
    }
    return events;
  }
  void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
  }
};

// The kind of the first interface that is up with a carrier and not the loopback, as `ip link`
// lists them: "wifi" when the kernel calls it wireless, else "wired"; "none" without one.
std::string NetInfoKindByIpLink() {
  std::istringstream lines(qxtest::Run("ip -o link show up").output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t nameStart = line.find(": ");
    const size_t flagsStart = line.find('<');
    const size_t flagsEnd = line.find('>');
    if (nameStart == std::string::npos || flagsStart == std::string::npos || flagsEnd == std::string::npos) continue;
    const std::string flags = "," + line.substr(flagsStart + 1, flagsEnd - flagsStart - 1) + ",";
    if (flags.find(",LOOPBACK,") != std::string::npos || flags.find(",LOWER_UP,") == std::string::npos) continue;
    std::string name = line.substr(nameStart + 2, line.find(':', nameStart + 2) - nameStart - 2);
    name = name.substr(0, name.find('@'));
    return std::filesystem::exists("/sys/class/net/" + name + "/wireless") ? "wifi" : "wired";
  }
  return "none";
}

class NetInfoBridgeTest : public NetInfoBridgeFixture {};

TEST_F(NetInfoBridgeTest, JavaScriptIsToldTheKindIpLinkShows) {
  EXPECT_EQ(CurrentConnectionType("here"), NetInfoKindByIpLink());
}

// Runs in a child process only (QX_NETINFO_CHILD set by NetInfoNamespaceTest): prints what
// JavaScript heard as "netinfo-child: " lines. "veth" also listens, raises a veth pair and waits
// long enough for a second event to show.
class NetInfoNamespaceChild : public NetInfoBridgeFixture {};

TEST_F(NetInfoNamespaceChild, ReportsWhatJavaScriptHears) {
  const char* mode = std::getenv("QX_NETINFO_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child process of NetInfoNamespaceTest";
  std::printf("netinfo-child: current %s\n", CurrentConnectionType("first").c_str());
  if (std::string(mode) == "veth") {
    Call("listen");
    const int status =
        std::system("ip link add qxv0 type veth peer name qxv1 && ip link set qxv0 up && ip link set qxv1 up");
    std::printf("netinfo-child: ip %d\n", status);
    EXPECT_TRUE(PumpUntil([&] { return !Events().empty(); }));
    // Two more polls of the bridge's listener.
    PumpFor(2500);
    for (const std::string& event : Events()) std::printf("netinfo-child: event %s\n", event.c_str());
  }
  std::fflush(stdout);
}

// The "netinfo-child: " lines of this test binary run again under the command (unshare), without
// that prefix; the command's status goes into status.
std::vector<std::string> NetInfoChildLines(const std::string& command, const char* mode, int& status) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const CommandResult result = qxtest::Run(command + " env QX_NETINFO_CHILD=" + mode + " " + ShellQuote(self) +
                                           " --gtest_filter=NetInfoNamespaceChild.* 2>/dev/null");
  status = result.status;
  std::vector<std::string> lines;
  std::istringstream output(result.output);
  std::string line;
  while (std::getline(output, line)) {
    if (line.rfind("netinfo-child: ", 0) == 0) lines.push_back(line.substr(15));
  }
  return lines;
}

TEST(NetInfoNamespaceTest, ANamespaceWithoutInterfacesIsNone) {
  if (qxtest::Run("unshare -n true 2>/dev/null").status != 0) {
    GTEST_SKIP() << "unshare -n is refused on this machine, so no network namespace can be made";
  }
  int status = -1;
  EXPECT_EQ(NetInfoChildLines("unshare -n", "none", status), (std::vector<std::string>{"current none"}));
  EXPECT_EQ(status, 0);
}

TEST(NetInfoNamespaceTest, AVethPairComingUpIsOneChangeToWired) {
  if (qxtest::Run("unshare -rn ip link add qxv0 type veth peer name qxv1 2>/dev/null").status != 0) {
    GTEST_SKIP() << "unshare -rn with a veth pair is refused on this machine";
  }
  int status = -1;
  EXPECT_EQ(NetInfoChildLines("unshare -rn", "veth", status),
            (std::vector<std::string>{
                "current none", "ip 0",
                R"(event networkStatusDidChange {"connectionType":"wired","effectiveConnectionType":"unknown"})"}));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qxtest
