#pragma once
// Reporting of misuse through the hook set with QxFlexSetLogHook (private to the library).

#include "flexbox/QxFlexTypes.h"

void QxFlexLog(EQXFlexLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
