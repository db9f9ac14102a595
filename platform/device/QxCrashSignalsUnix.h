#pragma once
// The set-top port's crash signals, with the system call that sets a signal's action passed in,
// so that a failing call can be played in tests. QxInstallCrashHandler and QxRemoveCrashHandler
// (logging/QxCrashHandler.h) are these with sigaction.
//
// Threads: as QxInstallCrashHandler.

#include <signal.h>

#include <memory>

class IQXCrashHandler;

using QxSignalActionSetter = int (*)(int signal, const struct sigaction* action, struct sigaction* old);

void QxInstallCrashHandlerWith(std::unique_ptr<IQXCrashHandler> handler, QxSignalActionSetter setAction);
void QxRemoveCrashHandlerWith(QxSignalActionSetter setAction);
