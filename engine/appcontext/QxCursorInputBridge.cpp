/*
 * Stores a changed state before emitting it, so listeners calling GetCursorState already see it.
 */
#include "appcontext/QxCursorInputBridge.h"

void CQXCursorInputBridge::SetCursorState(CursorState state) {
  if (state == m_state) return;
  m_state = state;
  CursorStateChanged.Emit(state);
}
