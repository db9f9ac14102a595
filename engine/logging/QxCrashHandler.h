#pragma once
// Fatal signals handed to an application's handler object, and the handler that writes the
// queued log lines before the process ends.
//
// QxInstallCrashHandler catches SIGABRT, SIGFPE, SIGILL, SIGSEGV and SIGTERM. On such a signal the
// installed handler's OnCrash runs once, with the signal number, on the thread that received the
// signal; then the handler is destroyed and the process ends by SIGABRT, whatever the signal was.
// The port defines the two functions (platform/device). Nothing in the engine installs a handler.
//
// Threads: install and remove from one thread, not while a crash is being handled. OnCrash runs
// inside a signal handler: it may find any lock held by the thread it interrupted.

#include <memory>

class IQXCrashHandler {
 public:
  virtual ~IQXCrashHandler() = default;
  virtual void OnCrash(int signal) = 0;
};

// Writes the lines still queued for the logging thread (QxLogFlush), so that what was logged
// before the crash reaches the console.
//
// Not async-signal-safe, by the nature of the job: writing a line copies it (the heap) and goes
// through stdio, so a crash inside the heap or inside stdio on the same thread can stop the
// flush. The log's own locks are only waited for a bounded time (see CQXLogPolicy::Flush).
class CQXLoggerCrashHandler : public IQXCrashHandler {
 public:
  void OnCrash(int signal) override;
};

// Takes the handler (a handler installed earlier is destroyed) and catches the five signals;
// a signal that cannot be caught is logged with the tag "CrashHandler" and the others still are.
void QxInstallCrashHandler(std::unique_ptr<IQXCrashHandler> handler);
// Destroys the installed handler and gives the five signals their default actions again.
void QxRemoveCrashHandler();
