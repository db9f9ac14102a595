#pragma once
// The pointer cursor's state as the platform reports it; listeners hear each change. The values of
// CursorState are the platform layer's; this port never sets one, so the state stays 0.
//
// Threads: the main thread; listeners on other threads get CursorStateChanged queued.

#include <cstdint>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXCursorInputBridge : public CQXScriptableObject {
 public:
  enum CursorState : int32_t {};

  CQXCursorInputBridge() = default;
  ~CQXCursorInputBridge() override = default;
  CQXCursorInputBridge(const CQXCursorInputBridge&) = delete;
  CQXCursorInputBridge& operator=(const CQXCursorInputBridge&) = delete;

  CursorState GetCursorState() const { return m_state; }
  // Emits CursorStateChanged when the state is new.
  void SetCursorState(CursorState state);

  CQXSignal<CursorState> CursorStateChanged;

 private:
  CursorState m_state = CursorState(0);
};
