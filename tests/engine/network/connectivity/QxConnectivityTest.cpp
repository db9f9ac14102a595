// Connectivity checks through the HTTP service against the scripted server on 127.0.0.1 (its
// "/generate_204" answers 204, "/portal" a captive portal's 200), with a bridge whose interface
// type the test sets; and the set-top network-information bridge: its poll while listening, and
// its answer in a fresh network namespace that has only the loopback interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxNetworkTestPeer.h"
#include "netinfo/QxNetworkInformationBridgeLinux.h"
#include "network/connectivity/QxConnectivity.h"
#include "network/connectivity/QxNetworkInformationBridge.h"
#include "network/http/QxHTTPServicePriv.h"
#include "signal/time/QxTime.h"

namespace {

using NetworkType = CQXNetworkInformationBridgeBase::NetworkType;

// The set-top bridge with the interface type the test sets, counting the questions.
class ScriptedBridge : public CQXNetworkInformationBridgeLinux {
 public:
  NetworkType DetectNetworkType() override {
    ++detections;
    return type;
  }
  NetworkType type = NetworkType::Wired;
  int detections = 0;
};

// A clock the test steps; timers run on it.
struct SteppedClock {
  SteppedClock() {
    time.SetFixedTimeStep(1000 * 1000);
    QxSetFrameworkTime(&time);
  }
  ~SteppedClock() { QxSetFrameworkTime(nullptr); }
  // One pass of a second.
  void Second() {
    now += 1000 * 1000;
    time.Update();
  }
  uint64_t now = 5000000;
  CQXTime time{[this] { return now; }};
};

// The levels a connectivity object announced.
struct Levels : CQXSignalHandler {
  explicit Levels(CQXConnectivity& connectivity) {
    connectivity.ConnectivityChanged.Connect(*this, &Levels::OnChanged);
    connectivity.ConnectivityChecked.Connect(*this, &Levels::OnChecked);
  }
  ~Levels() override { DisconnectAll(); }
  void OnChanged(CQXConnectivity::Type type) { changed.push_back(type); }
  void OnChecked(CQXConnectivity::Type type) { checked.push_back(type); }
  std::vector<int> changed;
  std::vector<int> checked;
};

class ConnectivityTest : public qxtest::HTTPServiceFixture {
 protected:
  void SetUp() override {
    HTTPServiceFixture::SetUp();
    peer = std::make_unique<qxtest::HTTPPeer>();
    port = peer->Port();
    Connectivity().SetProbeURL(CQXUrl(CQXString(Url("/generate_204"))));
  }

  CQXConnectivity& Connectivity() { return bridge.GetConnectivity(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Asks for a check and dispatches until it answered; the level it answered, -1 when none.
  int CheckNow(Levels& levels) {
    const size_t before = levels.checked.size();
    Connectivity().RequestCheck();
    if (!loop.RunUntil([&] { return levels.checked.size() > before; })) return -1;
    return levels.checked.back();
  }

  ScriptedBridge bridge;
  std::unique_ptr<qxtest::HTTPPeer> peer;
  uint16_t port = 0;
};

TEST_F(ConnectivityTest, TheLevelFollowsTheInterfaceAndTheProbeServer) {
  Levels levels(Connectivity());
  bridge.type = NetworkType::None;
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::NoInterface);
  bridge.type = NetworkType::Wired;
  peer->Stop();
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::InterfaceOnly);
  peer = std::make_unique<qxtest::HTTPPeer>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_EQ(peer->Port(), port);
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::Internet);
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::Internet);
  peer->Stop();
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::InterfaceOnly);
  // Announced only when the level changed; 0 was the level before the first check.
  EXPECT_EQ(levels.changed, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(Connectivity().GetType(), CQXConnectivity::InterfaceOnly);
}

TEST_F(ConnectivityTest, OnlyThe204OfTheProbeURLCountsAsTheInternet) {
  struct Case {
    const char* probe;
    std::string host;
    int level;
  };
  const Case cases[] = {
      {"/generate_204", "", CQXConnectivity::Internet},
      {"/portal", "", CQXConnectivity::InterfaceOnly},
      {"/missing", "", CQXConnectivity::InterfaceOnly},
      {"/generate_204", "/plain", CQXConnectivity::InternetAndHost},
      {"/generate_204", "/missing", CQXConnectivity::Internet},
      {"/portal", "/plain", CQXConnectivity::InterfaceOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.probe) + " " + c.host);
    Levels levels(Connectivity());
    Connectivity().SetProbeURL(CQXUrl(CQXString(Url(c.probe))));
    Connectivity().SetHostURL(c.host.empty() ? CQXUrl() : CQXUrl(CQXString(Url(c.host))));
    EXPECT_EQ(CheckNow(levels), c.level);
  }
}

TEST_F(ConnectivityTest, ChecksRunOnTheTimerAndProbesTimeOut) {
  SteppedClock clock;
  Levels levels(Connectivity());
  Connectivity().SetCheckInterval(2000);
  Connectivity().StartMonitoring();
  EXPECT_TRUE(Connectivity().IsMonitoring());
  EXPECT_TRUE(Connectivity().IsChecking());
  // A requested check while the probe runs does nothing.
  Connectivity().RequestCheck();
  ASSERT_TRUE(loop.RunUntil([&] { return !Connectivity().IsChecking(); }));
  EXPECT_EQ(levels.changed, std::vector<int>{CQXConnectivity::Internet});
  EXPECT_TRUE(levels.checked.empty());
  EXPECT_EQ(peer->RequestsTo("/generate_204").size(), 1u);
  clock.Second();
  EXPECT_FALSE(Connectivity().IsChecking());
  clock.Second();
  EXPECT_TRUE(Connectivity().IsChecking());
  ASSERT_TRUE(loop.RunUntil([&] { return !Connectivity().IsChecking(); }));
  EXPECT_EQ(peer->RequestsTo("/generate_204").size(), 2u);
  Connectivity().StopMonitoring();
  EXPECT_FALSE(Connectivity().IsMonitoring());
  for (int i = 0; i < 3; ++i) clock.Second();
  EXPECT_EQ(peer->RequestsTo("/generate_204").size(), 2u);

  // A probe that gets no answer within the probe time-out fails.
  Connectivity().SetProbeTimeout(300);
  Connectivity().SetProbeURL(CQXUrl(CQXString(Url("/hold"))));
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::InterfaceOnly);
  EXPECT_EQ(levels.changed, (std::vector<int>{CQXConnectivity::Internet, CQXConnectivity::InterfaceOnly}));
}

TEST_F(ConnectivityTest, AProbeTheServiceRefusesFails) {
  Levels levels(Connectivity());
  CQXHTTPService::GetInstance()->GetPriv()->Stop();
  EXPECT_EQ(CheckNow(levels), CQXConnectivity::InterfaceOnly);
  EXPECT_FALSE(Connectivity().IsChecking());
}

TEST(NetworkInformationBridgeTest, TheListenerPollsOnceASecondAndAnnouncesChanges) {
  SteppedClock clock;
  ScriptedBridge bridge;
  std::vector<std::pair<int, int>> changes;
  bridge.NetworkTypeChanged.Connect([&](NetworkType now, NetworkType before) {
    changes.emplace_back(static_cast<int>(now), static_cast<int>(before));
  });
  bridge.StopNetworkStateListener();
  EXPECT_FALSE(bridge.IsListening());
  bridge.StartNetworkStateListener();
  bridge.StartNetworkStateListener();
  EXPECT_TRUE(bridge.IsListening());
  clock.Second();
  EXPECT_EQ(bridge.detections, 1);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{3, 5}}));
  bridge.type = NetworkType::None;
  clock.Second();
  EXPECT_EQ(bridge.detections, 2);
  EXPECT_EQ(changes.back(), std::make_pair(0, 3));
  EXPECT_EQ(bridge.GetMobileNetworkType(), CQXNetworkInformationBridgeBase::MobileNetworkType::Unknown);
  bridge.StopNetworkStateListener();
  clock.Second();
  EXPECT_EQ(bridge.detections, 2);
}

// In a new user and network namespace only the loopback exists, and it is down.
TEST(NetworkInformationBridgeTest, ALoopbackOnlyNamespaceHasNoNetwork) {
  if (qxtest::Run("unshare -rn true 2>/dev/null").status != 0) {
    GTEST_SKIP() << "network namespaces are not allowed here";
  }
  const qxtest::CommandResult result = qxtest::Run("unshare -rn " + qxtest::ShellQuote(QX_NETWORK_TYPE_PROBE));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "0\n");
}

}  // namespace
