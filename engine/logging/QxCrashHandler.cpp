/*
 * Flushes the queued log lines whichever fatal signal arrived, since the number is ignored.
 */
#include "logging/QxCrashHandler.h"

#include "foundation/diagnostics/QxLog.h"

void CQXLoggerCrashHandler::OnCrash(int) { QxLogFlush(); }
