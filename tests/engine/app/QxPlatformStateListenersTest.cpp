// Network and cursor state listeners on the real bridges and the real signal delivery, their sets'
// teardown, and the fronts' forwards to the platform bridges.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/QxPlatformStateListeners.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using NetworkType = CQXNetworkInformationBridge::NetworkType;
using CursorState = CQXCursorInputBridge::CursorState;

class StateListenerNetworkRecorder : public CQXNetworkStateListener {
 public:
  explicit StateListenerNetworkRecorder(int* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~StateListenerNetworkRecorder() override {
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  void OnNetworkTypeChanged(NetworkType newType, NetworkType oldType) override {
    changes.emplace_back(newType, oldType);
    threads.push_back(CQXThread::ThreadId());
  }
  std::vector<std::pair<NetworkType, NetworkType>> changes;
  std::vector<CQXThread::ThreadId> threads;

 private:
  int* m_destroyed;
};

class StateListenerCursorRecorder : public CQXCursorStateListener {
 public:
  void OnCursorStateChanged(CursorState state) override { states.push_back(static_cast<int32_t>(state)); }
  std::vector<int32_t> states;
};

// Each test starts and ends with the teardown's queue emptied, as after the application's end.
class StateListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { CQXAppLifecycleDeleteQueue::Destroy(); }
  void TearDown() override { CQXAppLifecycleDeleteQueue::Destroy(); }
};

TEST_F(StateListenerTest, AChangeEmittedOnAnotherThreadReachesTheListenerOnItsThread) {
  const std::shared_ptr<CQXEventDispatcher> previous =
      CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId());
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
  StateListenerNetworkRecorder listener;
  CQXNetworkInformation::AddNetworkStateListener(&listener);
  CQXNetworkInformation::AddNetworkStateListener(&listener);  // kept once, connected once
  CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance();
  ASSERT_NE(bridge, nullptr);

  std::thread([bridge] { bridge->NetworkTypeChanged.Emit(NetworkType::Wired, NetworkType::None); }).join();
  EXPECT_TRUE(listener.changes.empty());  // queued to this thread's dispatcher
  dispatcher->ProcessEvents();
  ASSERT_EQ(listener.changes.size(), 1u);
  EXPECT_EQ(listener.changes[0], std::make_pair(NetworkType::Wired, NetworkType::None));
  EXPECT_EQ(listener.threads[0], CQXThread::ThreadId());

  // The bridge's own change, on this thread, arrives at once.
  bridge->SetNetworkType(NetworkType::WiFi);
  ASSERT_EQ(listener.changes.size(), 2u);
  EXPECT_EQ(listener.changes[1].first, NetworkType::WiFi);

  CQXNetworkInformation::RemoveNetworkStateListener(&listener);
  EXPECT_FALSE(CQXNetworkInformation::HasNetworkStateListener(&listener));
  bridge->NetworkTypeChanged.Emit(NetworkType::None, NetworkType::WiFi);
  EXPECT_EQ(listener.changes.size(), 2u);
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), previous);
}

// The set does not own its listeners: at teardown it disconnects them, and their owners delete
// them once, later.
TEST_F(StateListenerTest, ListenersOutliveTheTeardownAndAreDeletedOnceByTheirOwners) {
  int destroyed = 0;
  struct Owner {
    explicit Owner(int* destroyed) : member(destroyed) {}
    StateListenerNetworkRecorder member;
  };
  auto owner = std::make_unique<Owner>(&destroyed);
  auto heap = std::make_unique<StateListenerNetworkRecorder>(&destroyed);
  // A bridge made before the set goes before it, taking the connections along.
  ASSERT_NE(CQXNetworkInformationBridge::GetInstance(), nullptr);
  CQXNetworkInformation::AddNetworkStateListener(&owner->member);
  CQXNetworkInformation::AddNetworkStateListener(heap.get());
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(destroyed, 0);
  EXPECT_FALSE(CQXNetworkInformation::HasNetworkStateListener(heap.get()));

  // After the teardown a new set is made; made before the bridge, it disconnects from it.
  CQXNetworkInformation::AddNetworkStateListener(heap.get());
  EXPECT_TRUE(CQXNetworkInformation::HasNetworkStateListener(heap.get()));
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(destroyed, 0);

  // Destroying a listener never added leaves the others alone.
  CQXNetworkInformation::AddNetworkStateListener(&owner->member);
  {
    StateListenerNetworkRecorder stranger;
  }
  EXPECT_TRUE(CQXNetworkInformation::HasNetworkStateListener(&owner->member));
  CQXAppLifecycleDeleteQueue::Destroy();

  owner.reset();
  heap.reset();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(StateListenerTest, CursorStateChangesReachCursorListeners) {
  StateListenerCursorRecorder listener;
  CQXCursorInput::AddCursorStateListener(&listener);
  EXPECT_TRUE(CQXCursorInput::HasCursorStateListener(&listener));
  CQXCursorInputBridge* bridge = CQXPlatformBridgeLocator::GetCursorInputBridge();
  EXPECT_EQ(static_cast<int32_t>(CQXCursorInput::GetCursorState()), 0);
  bridge->SetCursorState(CursorState{2});
  bridge->SetCursorState(CursorState{2});  // unchanged: nothing
  bridge->SetCursorState(CursorState{0});
  EXPECT_EQ(listener.states, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(static_cast<int32_t>(CQXCursorInput::GetCursorState()), 0);

  // Teardown disconnects; the next bridge and set start empty.
  CQXAppLifecycleDeleteQueue::Destroy();
  CQXPlatformBridgeLocator::GetCursorInputBridge()->SetCursorState(CursorState{1});
  EXPECT_EQ(listener.states.size(), 2u);
  EXPECT_FALSE(CQXCursorInput::HasCursorStateListener(&listener));
}

class BridgeFrontOrientation : public CQXApplicationOrientationBridge {
 public:
  explicit BridgeFrontOrientation(std::vector<uint32_t>* modes) : m_modes(modes) {}
  void SetRotationMode(uint32_t mode) override { m_modes->push_back(mode); }

 private:
  std::vector<uint32_t>* m_modes;
};

// What each front answers on this port, where every bridge but the orientation one exists; each
// forward gives the bridge's own answer.
TEST_F(StateListenerTest, BridgeFrontsForwardToThePortsBridges) {
  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  struct TextCase {
    const char* name;
    CQXString front;
    CQXString bridge;
  };
  const TextCase texts[] = {
      {"manufacturer", CQXDeviceInformation::GetDeviceManufacturer(), device->GetDeviceManufacturer()},
      {"unique id", CQXDeviceInformation::GetDeviceUniqueID(), device->GetDeviceUniqueID()},
      {"OS name", CQXDeviceInformation::GetOSName(), device->GetOSName()},
      {"OS version", CQXDeviceInformation::GetOSVersion(), device->GetOSVersion()},
  };
  for (const TextCase& c : texts) EXPECT_EQ(c.front.GetStdString(), c.bridge.GetStdString()) << c.name;
  EXPECT_EQ(CQXDeviceInformation::GetDeviceManufacturer().GetStdString(), "Veltran");
  EXPECT_TRUE(CQXDeviceInformation::HasHardwareBackButton());

  CQXString language("a");
  CQXString country("b");
  CQXString bridgeLanguage("a");
  CQXString bridgeCountry("b");
  EXPECT_EQ(CQXDeviceLocale::GetLocale(language, country),
            CQXPlatformBridgeLocator::GetLocaleBridge()->GetLocale(bridgeLanguage, bridgeCountry));
  EXPECT_EQ(language.GetStdString(), bridgeLanguage.GetStdString());
  EXPECT_EQ(country.GetStdString(), bridgeCountry.GetStdString());

  EXPECT_FALSE(CQXNetworkInformation::IsNetworkStateListenerRunning());
  CQXNetworkInformation::StartNetworkStateListener();
  EXPECT_TRUE(CQXNetworkInformation::IsNetworkStateListenerRunning());
  CQXNetworkInformation::StopNetworkStateListener();
  EXPECT_FALSE(CQXNetworkInformation::IsNetworkStateListenerRunning());
  EXPECT_EQ(CQXNetworkInformation::GetNetworkType(), NetworkType::Unknown);  // before the first refresh
  CQXNetworkInformation::RefreshNetworkState();
  EXPECT_EQ(CQXNetworkInformation::GetNetworkType(), CQXNetworkInformationBridge::GetInstance()->GetNetworkType());

  // No orientation bridge on this port: nothing happens; a given one hears the mode.
  CQXApplicationOrientation::SetRotationMode(3);
  std::vector<uint32_t> modes;
  ASSERT_TRUE(
      CQXPlatformBridgeLocator::SetApplicationOrientationBridge(std::make_unique<BridgeFrontOrientation>(&modes)));
  CQXApplicationOrientation::SetRotationMode(3);
  EXPECT_EQ(modes, std::vector<uint32_t>{3});
}

// The bars and power management: platform layers give these bridges; the fronts hand them what
// they are told, one call each.
class BridgeFrontBars : public CQXApplicationStatusBarBridge,
                        public CQXApplicationNavigationBarBridge,
                        public CQXDevicePowerManagementBridge {
 public:
  explicit BridgeFrontBars(std::vector<std::string>* calls) : m_calls(calls) {}
  void SetStatusBarHidden(bool hidden) override { m_calls->push_back(hidden ? "status hidden" : "status shown"); }
  void SetNavigationBarHidden(bool hidden) override {
    m_calls->push_back(hidden ? "navigation hidden" : "navigation shown");
  }
  void SetKeepAwake(bool awake) override { m_calls->push_back(awake ? "awake" : "may sleep"); }

 private:
  std::vector<std::string>* m_calls;
};

// This port has none of the status-bar, navigation-bar, audio-volume, telephony and
// power-management bridges: each getter answers null on every call and each front does nothing;
// a bridge a platform layer gives is what the getter answers and the front reaches.
TEST_F(StateListenerTest, BridgesThisPortLacksAreNullAndTheirFrontsDoNothing) {
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(CQXPlatformBridgeLocator::GetApplicationStatusBarBridge(), nullptr);
    EXPECT_EQ(CQXPlatformBridgeLocator::GetApplicationNavigationBarBridge(), nullptr);
    EXPECT_EQ(CQXPlatformBridgeLocator::GetAudioVolumeBridge(), nullptr);
    EXPECT_EQ(CQXPlatformBridgeLocator::GetTelephonyInformationBridge(), nullptr);
    EXPECT_EQ(CQXPlatformBridgeLocator::GetDevicePowerManagementBridge(), nullptr);
  }
  CQXApplicationStatusBar::SetStatusBarHidden(true);
  CQXApplicationNavigationBar::SetNavigationBarHidden(true);
  CQXDevicePowerManagement::SetKeepAwake(true);

  std::vector<std::string> statusCalls;
  std::vector<std::string> navigationCalls;
  std::vector<std::string> powerCalls;
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetApplicationStatusBarBridge(std::make_unique<BridgeFrontBars>(&statusCalls)));
  ASSERT_TRUE(
      CQXPlatformBridgeLocator::SetApplicationNavigationBarBridge(std::make_unique<BridgeFrontBars>(&navigationCalls)));
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetDevicePowerManagementBridge(std::make_unique<BridgeFrontBars>(&powerCalls)));
  CQXApplicationStatusBar::SetStatusBarHidden(true);
  CQXApplicationNavigationBar::SetNavigationBarHidden(false);
  CQXDevicePowerManagement::SetKeepAwake(true);
  EXPECT_EQ(statusCalls, std::vector<std::string>{"status hidden"});
  EXPECT_EQ(navigationCalls, std::vector<std::string>{"navigation shown"});
  EXPECT_EQ(powerCalls, std::vector<std::string>{"awake"});
  // The application's teardown deletes them; the getters answer null again.
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::GetApplicationStatusBarBridge(), nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetApplicationNavigationBarBridge(), nullptr);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDevicePowerManagementBridge(), nullptr);
}

}  // namespace
