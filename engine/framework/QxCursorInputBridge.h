#pragma once
// The pointer cursor's state as the platform reports it, announced when it changes. The states are
// the platform's to define; this port never sets one, so the state stays 0.
//
// Threads: the main thread; receivers on other threads get the signal queued.

#include <cstdint>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXCursorInputBridge : public CQXScriptableObject {
 public:
  enum class CursorState : int32_t {};

  ~CQXCursorInputBridge() override = default;

  CursorState GetCursorState() const { return m_state; }
  // Stores a different state and emits CursorStateChanged with it; the same state does nothing.
  void SetCursorState(CursorState state) {
    if (state == m_state) return;
    m_state = state;
    CursorStateChanged.Emit(state);
  }

  CQXSignal<CursorState> CursorStateChanged;

 private:
  CursorState m_state{};
};
