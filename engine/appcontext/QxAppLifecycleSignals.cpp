/*
 * Keeps the installed record as a bare pointer, so call SetInstance(nullptr) before deleting that
 * record.
 */
#include "appcontext/QxAppLifecycleSignals.h"

namespace {

CQXAppLifecycleSignals* g_appLifecycleSignals = nullptr;

}  // namespace

CQXAppLifecycleSignals* CQXAppLifecycleSignals::Get() { return g_appLifecycleSignals; }

void CQXAppLifecycleSignals::SetInstance(CQXAppLifecycleSignals* signals) { g_appLifecycleSignals = signals; }
