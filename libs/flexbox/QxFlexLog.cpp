/*
 * Formats the library's warnings and errors and hands them to one process-wide hook, which is
 * never null because clearing it restores the standard error writer.
 */
#include "flexbox/QxFlexLog.h"

#include <cstdarg>
#include <cstdio>

namespace {

void WriteToStandardError(EQXFlexLogLevel level, const char* message) {
  std::fprintf(stderr, "flexbox %s: %s\n", level == EQXFlexLogLevel::Error ? "error" : "warning", message);
}

QxFlexLogHook g_hook = &WriteToStandardError;

}  // namespace

void QxFlexSetLogHook(QxFlexLogHook hook) { g_hook = hook ? hook : &WriteToStandardError; }

void QxFlexLog(EQXFlexLogLevel level, const char* format, ...) {
  // Longer messages are cut to 255 characters.
  char message[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  g_hook(level, message);
}
