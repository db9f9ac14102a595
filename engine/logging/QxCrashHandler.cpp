#include "logging/QxCrashHandler.h"

#include "foundation/QxLog.h"

void CQXLoggerCrashHandler::OnCrash(int) { QxLogFlush(); }
