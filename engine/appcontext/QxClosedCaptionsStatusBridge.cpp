#include "appcontext/QxDeviceBridges.h"

CQXClosedCaptionsStatusBridgeBase::~CQXClosedCaptionsStatusBridgeBase() {
  CQXClosedCaptionsStatusBridgeBase::StopMonitoring();
}

void CQXClosedCaptionsStatusBridgeBase::StartMonitoring() {
  m_lastStatus = IsClosedCaptionsEnabled();
  QxGetFrameworkTime().AddUpdateListener(this);
}

void CQXClosedCaptionsStatusBridgeBase::StopMonitoring() {
  // The clock it registered with, which need not be the framework's of now.
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
}

bool CQXClosedCaptionsStatusBridgeBase::OnUpdate(uint64_t /*elapsedMicroseconds*/) {
  const bool status = IsClosedCaptionsEnabled();
  if (status != m_lastStatus) {
    // Kept before the emission: a receiver may stop monitoring or delete the bridge.
    m_lastStatus = status;
    ClosedCaptionsStatusChanged.Emit(status);
  }
  return true;
}
