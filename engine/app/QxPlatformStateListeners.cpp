/*
 * Connects listeners to the network and cursor bridges' signals and remembers them in one set per
 * front, so that teardown can disconnect those still registered. Adding makes the set and
 * connects, removing disconnects and erases, and a listener's destructor removes it by itself. The
 * remaining functions look a bridge up at each call and fall back to a fixed answer, or do
 * nothing, when there is none. The sets are plain globals without a lock, so they rely on use from
 * one thread.
 */
#include "app/QxPlatformStateListeners.h"

#include <memory>
#include <set>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"

namespace {

// The listeners of one front, ordered by address. Destroyed at teardown, it cuts their
// connections to the bridge (when the bridge has not gone first, taking them along) and leaves
// the listeners to their owners.
template <class Listener, class Signal>
class ListenersSet {
 public:
  using FindSignal = Signal* (*)();
  explicit ListenersSet(FindSignal findSignal) : m_findSignal(findSignal) {}
  ~ListenersSet() {
    // The signal is looked up now and not kept as a pointer, since it is a member of the bridge
    // and would dangle once the bridge is gone.
    if (Signal* signal = m_findSignal()) {
      // Every pointer in the set is still alive here, because a listener's destructor erases it
      // from the set.
      for (Listener* listener : m_listeners) listener->DisconnectFromSignal(signal);
    }
  }
  ListenersSet(const ListenersSet&) = delete;
  ListenersSet& operator=(const ListenersSet&) = delete;

  std::set<Listener*>& Listeners() { return m_listeners; }

 private:
  FindSignal m_findSignal;
  std::set<Listener*> m_listeners;
};

// Goes through PeekInstance, where adding a listener uses GetInstance. A null answer tells the
// callers that there is nothing to disconnect from.
CQXSignalBase* HeldNetworkTypeSignal() {
  CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::PeekInstance();
  return bridge != nullptr ? &bridge->NetworkTypeChanged : nullptr;
}

CQXSignalBase* HeldCursorStateSignal() {
  CQXCursorInputBridge* bridge = CQXPlatformBridgeLocator::PeekCursorInputBridge();
  return bridge != nullptr ? &bridge->CursorStateChanged : nullptr;
}

}  // namespace

// Completes the class that the header only declares. The inherited constructor takes the signal
// finder, which lets MadeOnFirstUse build either front's set.
class CQXNetworkInformation::ListenersContainer : public ListenersSet<CQXNetworkStateListener, CQXSignalBase> {
 public:
  using ListenersSet::ListenersSet;
};

class CQXCursorInput::ListenersContainer : public ListenersSet<CQXCursorStateListener, CQXSignalBase> {
 public:
  using ListenersSet::ListenersSet;
};

namespace {

using NetworkListeners = CQXNetworkInformation::ListenersContainer;
using CursorListeners = CQXCursorInput::ListenersContainer;

// Null means that no set exists; removing and asking treat that as an empty set and do not make
// one.
NetworkListeners* g_networkListeners = nullptr;
CursorListeners* g_cursorListeners = nullptr;

// Makes the set and queues it for teardown in the same step, so each set is queued once. The queue
// item gets the slot's address, not the set's, because the slot is what later calls test.
template <class Set>
Set& MadeOnFirstUse(Set** slot, typename Set::FindSignal findSignal) {
  if (*slot == nullptr) {
    *slot = new Set(findSignal);
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<Set>>(slot));
  }
  return **slot;
}

}  // namespace

// Runs after the derived part is gone but while the signal-handler base still stands, so it can
// still be disconnected. A listener that was never registered passes through without effect on the
// set.
CQXNetworkStateListener::~CQXNetworkStateListener() { CQXNetworkInformation::RemoveNetworkStateListener(this); }

CQXCursorStateListener::~CQXCursorStateListener() { CQXCursorInput::RemoveCursorStateListener(this); }

void CQXNetworkInformation::AddNetworkStateListener(CQXNetworkStateListener* listener) {
  if (listener == nullptr) return;
  NetworkListeners& listeners = MadeOnFirstUse(&g_networkListeners, &HeldNetworkTypeSignal);
  if (CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance()) {
    bridge->NetworkTypeChanged.Connect(*listener, &CQXNetworkStateListener::OnNetworkTypeChanged);
  }
  // Done with or without a bridge. A listener added without one counts as registered but is not
  // connected, and these functions connect it only if it is added again. The set ignores a
  // repeated address.
  listeners.Listeners().insert(listener);
}

// Unlike adding, this needs a non-null listener, which is dereferenced when there is a signal. The
// two steps are independent, so the disconnect also happens when the set is already gone.
void CQXNetworkInformation::RemoveNetworkStateListener(CQXNetworkStateListener* listener) {
  if (CQXSignalBase* signal = HeldNetworkTypeSignal()) listener->DisconnectFromSignal(signal);
  if (g_networkListeners != nullptr) g_networkListeners->Listeners().erase(listener);
}

bool CQXNetworkInformation::HasNetworkStateListener(const CQXNetworkStateListener* listener) {
  // The cast only matches the set's key type; the listener is compared by address and neither read
  // nor changed. Null is never inserted, so asking for it gives false.
  return g_networkListeners != nullptr &&
         g_networkListeners->Listeners().count(const_cast<CQXNetworkStateListener*>(listener)) != 0;
}

// A step of its own: adding a listener does not call this, and removing the last one does not call
// the stop below.
void CQXNetworkInformation::StartNetworkStateListener() {
  if (CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance())
    bridge->StartNetworkStateListener();
}

void CQXNetworkInformation::StopNetworkStateListener() {
  if (CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance())
    bridge->StopNetworkStateListener();
}

bool CQXNetworkInformation::IsNetworkStateListenerRunning() {
  CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance();
  return bridge != nullptr && bridge->IsListening();
}

CQXNetworkInformationBridge::NetworkType CQXNetworkInformation::GetNetworkType() {
  CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance();
  return bridge != nullptr ? bridge->GetNetworkType() : CQXNetworkInformationBridge::NetworkType::Unknown;
}

void CQXNetworkInformation::RefreshNetworkState() {
  if (CQXNetworkInformationBridge* bridge = CQXNetworkInformationBridge::GetInstance()) bridge->RefreshNetworkState();
}

// Works as the network front does, but takes its bridge from the locator. Null is ignored, and
// without a bridge the listener is registered but not connected.
void CQXCursorInput::AddCursorStateListener(CQXCursorStateListener* listener) {
  if (listener == nullptr) return;
  CursorListeners& listeners = MadeOnFirstUse(&g_cursorListeners, &HeldCursorStateSignal);
  if (CQXCursorInputBridge* bridge = CQXPlatformBridgeLocator::GetCursorInputBridge()) {
    bridge->CursorStateChanged.Connect(*listener, &CQXCursorStateListener::OnCursorStateChanged);
  }
  listeners.Listeners().insert(listener);
}

// The listener must not be null, as with the network front.
void CQXCursorInput::RemoveCursorStateListener(CQXCursorStateListener* listener) {
  if (CQXSignalBase* signal = HeldCursorStateSignal()) listener->DisconnectFromSignal(signal);
  if (g_cursorListeners != nullptr) g_cursorListeners->Listeners().erase(listener);
}

bool CQXCursorInput::HasCursorStateListener(const CQXCursorStateListener* listener) {
  return g_cursorListeners != nullptr &&
         g_cursorListeners->Listeners().count(const_cast<CQXCursorStateListener*>(listener)) != 0;
}

CQXCursorInputBridge::CursorState CQXCursorInput::GetCursorState() {
  CQXCursorInputBridge* bridge = CQXPlatformBridgeLocator::GetCursorInputBridge();
  // The empty braces value-initialise the state, which gives 0.
  return bridge != nullptr ? bridge->GetCursorState() : CQXCursorInputBridge::CursorState{};
}

// An empty text can mean that there is no bridge or that the bridge answered with one; the caller
// cannot tell which. The same holds for the three texts below.
CQXString CQXDeviceInformation::GetDeviceManufacturer() {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr ? bridge->GetDeviceManufacturer() : CQXString();
}

CQXString CQXDeviceInformation::GetDeviceUniqueID() {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr ? bridge->GetDeviceUniqueID() : CQXString();
}

CQXString CQXDeviceInformation::GetOSName() {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr ? bridge->GetOSName() : CQXString();
}

CQXString CQXDeviceInformation::GetOSVersion() {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr ? bridge->GetOSVersion() : CQXString();
}

bool CQXDeviceInformation::HasHardwareBackButton() {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr && bridge->HasHardwareBackButton();
}

// The mode is passed on unchecked. Without a bridge the request is dropped and not remembered, so
// it has to be made again once a bridge exists; the setters below behave the same way.
void CQXApplicationOrientation::SetRotationMode(uint32_t mode) {
  if (CQXApplicationOrientationBridge* bridge = CQXPlatformBridgeLocator::GetApplicationOrientationBridge())
    bridge->SetRotationMode(mode);
}

void CQXApplicationStatusBar::SetStatusBarHidden(bool hidden) {
  if (CQXApplicationStatusBarBridge* bridge = CQXPlatformBridgeLocator::GetApplicationStatusBarBridge())
    bridge->SetStatusBarHidden(hidden);
}

void CQXApplicationNavigationBar::SetNavigationBarHidden(bool hidden) {
  if (CQXApplicationNavigationBarBridge* bridge = CQXPlatformBridgeLocator::GetApplicationNavigationBarBridge())
    bridge->SetNavigationBarHidden(hidden);
}

void CQXDevicePowerManagement::SetKeepAwake(bool awake) {
  if (CQXDevicePowerManagementBridge* bridge = CQXPlatformBridgeLocator::GetDevicePowerManagementBridge())
    bridge->SetKeepAwake(awake);
}

bool CQXDeviceLocale::GetLocale(CQXString& language, CQXString& country) {
  CQXLocaleBridge* bridge = CQXPlatformBridgeLocator::GetLocaleBridge();
  // Without a bridge the && stops before the call, so both texts keep what the caller put there.
  // Check the result before using them, or fill in defaults first.
  return bridge != nullptr && bridge->GetLocale(language, country);
}
