/*
 * Keeps one process-wide bridge and the last network types it was told or detected, and emits a
 * change signal when one differs from before. GetInstance creates the bridge on first use, while
 * PeekInstance may return null. RefreshNetworkState pulls both types from the port's Detect
 * methods; SetNetworkType lets a caller push one in.
 */
#include "network/connectivity/QxNetworkInformationBridge.h"

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "network/connectivity/QxConnectivity.h"

namespace {
CQXNetworkInformationBridgeBase* s_instance = nullptr;
}  // namespace

CQXNetworkInformationBridgeBase* CQXNetworkInformationBridgeBase::GetInstance() {
  if (s_instance == nullptr) {
    s_instance = QxCreateNetworkInformationBridge().release();
    // The queue gets the address of s_instance, not the object, since the released pointer now has
    // no other owner.
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXNetworkInformationBridgeBase>>(&s_instance));
  }
  return s_instance;
}

CQXNetworkInformationBridgeBase* CQXNetworkInformationBridgeBase::PeekInstance() { return s_instance; }

CQXNetworkInformationBridgeBase::CQXNetworkInformationBridgeBase()
    : m_connectivity(std::make_unique<CQXConnectivity>(*this)) {}

// The monitor was built on this bridge, so it goes while the signals and stored types still exist.
CQXNetworkInformationBridgeBase::~CQXNetworkInformationBridgeBase() { m_connectivity.reset(); }

CQXNetworkInformationBridgeBase::NetworkType CQXNetworkInformationBridgeBase::GetNetworkType() const {
  return m_networkType;
}

void CQXNetworkInformationBridgeBase::SetNetworkType(NetworkType type) {
  if (type == m_networkType) {
    return;
  }
  const NetworkType old = m_networkType;
  // Stored before emitting, so a receiver that calls GetNetworkType already reads the new type.
  m_networkType = type;
  NetworkTypeChanged.Emit(type, old);
}

CQXNetworkInformationBridgeBase::MobileNetworkType CQXNetworkInformationBridgeBase::GetMobileNetworkType() const {
  return m_mobileNetworkType;
}

void CQXNetworkInformationBridgeBase::RefreshNetworkState() {
  const NetworkType type = DetectNetworkType();
  const MobileNetworkType mobile = DetectMobileNetworkType();
  const NetworkType oldType = m_networkType;
  const MobileNetworkType oldMobile = m_mobileNetworkType;
  // Both are stored before either signal: on a change from WiFi to Cellular with G4, a
  // NetworkTypeChanged receiver already reads G4.
  m_networkType = type;
  m_mobileNetworkType = mobile;
  if (type != oldType) {
    NetworkTypeChanged.Emit(type, oldType);
  }
  if (mobile != oldMobile) {
    MobileNetworkTypeChanged.Emit(mobile, oldMobile);
  }
}

CQXConnectivity& CQXNetworkInformationBridgeBase::GetConnectivity() { return *m_connectivity; }

bool CQXNetworkInformationBridgeBase::IsListening() const { return m_listening; }
