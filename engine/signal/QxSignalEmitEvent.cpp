#include "signal/QxSignalEmitEvent.h"

#include "foundation/QxLog.h"
#include "signal/QxSignalPriv.h"

CQXSignalBaseEmitEvent::~CQXSignalBaseEmitEvent() {
  ReleaseEmitter();
  if (m_connection != nullptr) {
    m_connection->Release();
  }
}

void CQXSignalBaseEmitEvent::SetDelivery(CQXSignalAbstractConnection* connection) {
  if (m_connection != nullptr) {
    m_connection->Release();
  }
  m_connection = connection;
}

void CQXSignalBaseEmitEvent::RunDelivery(CallFunction call) {
  if (m_connection != nullptr) {
    if (CQXSignalDeliveryGuard* guard = m_connection->GetDeliveryGuard()) {
      guard->RunIfLive([&] { call(*m_connection, *this); });
    } else {
      call(*m_connection, *this);
    }
  }
  ReleaseEmitter();
}

void CQXSignalBaseEmitEvent::ReleaseEmitter() {
  CQXSignalBase* emitter = m_emitter;
  if (emitter == nullptr) {
    return;
  }
  m_emitter = nullptr;
  emitter->OnQueuedEmitDone(*m_wait);
}

bool CQXSignalEmitEventHandler::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  if (event == nullptr || event->GetType() != CQXEvent::SignalEmit) {
    return false;
  }
  auto* emitEvent = dynamic_cast<CQXSignalBaseEmitEvent*>(event);
  if (emitEvent == nullptr) {
    // A clone of an emit event carries nothing to deliver.
    return false;
  }
  try {
    emitEvent->Deliver();
  } catch (const std::exception& error) {
    QxLog("", "", 0, "CQXSignalEmitEventHandler::HandleEvent", CQXLogSeverity::Error,
          "A queued signal delivery ended by an exception: %s", error.what());
  }
  return true;
}
