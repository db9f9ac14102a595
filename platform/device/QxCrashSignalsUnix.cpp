#include "device/QxCrashSignalsUnix.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "foundation/diagnostics/QxLog.h"
#include "logging/QxCrashHandler.h"

namespace {

constexpr const char* kCrashSignalsUnixTag = "CrashHandler";

struct CrashSignal {
  int number;
  const char* format;
};
const CrashSignal kCrashSignals[] = {{SIGABRT, "%s - SIGABRT"},
                                     {SIGFPE, "%s - SIGFPE"},
                                     {SIGILL, "%s - SIGILL"},
                                     {SIGSEGV, "%s - SIGSEGV"},
                                     {SIGTERM, "%s - SIGTERM"}};

// The crash function takes the handler with one exchange, so that it runs once even when two
// threads crash together.
std::atomic<IQXCrashHandler*> g_handler{nullptr};
// The thread that handles a crash (its kernel thread id), 0 before any.
std::atomic<pid_t> g_crashingThread{0};

// How long a second crashing thread lets the first one's handler run before it ends the process.
constexpr int kOtherCrashPatienceSeconds = 5;

// Runs in a signal handler. Only async-signal-safe calls except the handler's OnCrash and its
// deletion (operator delete), which the handler's owner accepted by installing it.
void CrashFunction(int signal, siginfo_t*, void*) {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t first = 0;
  if (!g_crashingThread.compare_exchange_strong(first, self) && first != self) {
    // Another thread crashed first and its handler runs; ending the process now would cut it
    // short. That thread ends the process when its handler returns; this one only does so when
    // the handler hangs. (A signal raised again on the handling thread itself does not wait.)
    struct timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < kOtherCrashPatienceSeconds * 100; ++i) nanosleep(&pause, nullptr);
  }
  if (IQXCrashHandler* handler = g_handler.exchange(nullptr)) {
    handler->OnCrash(signal);
    delete handler;
  }
  struct sigaction defaultAction{};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(SIGABRT, &defaultAction, nullptr);
  kill(getpid(), SIGABRT);
  abort();
}

void SetActions(QxSignalActionSetter setAction, const struct sigaction& action, const char* failure) {
  for (const CrashSignal& crashSignal : kCrashSignals) {
    if (setAction(crashSignal.number, &action, nullptr) != 0) {
      QX_LOG(kCrashSignalsUnixTag, CQXLogSeverity::Error, crashSignal.format, failure);
    }
  }
}

}  // namespace

void QxInstallCrashHandlerWith(std::unique_ptr<IQXCrashHandler> handler, QxSignalActionSetter setAction) {
  // The new handler is in place before the old one goes, so a signal never finds a destroyed one.
  delete g_handler.exchange(handler.release());
  struct sigaction action{};
  action.sa_sigaction = CrashFunction;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  SetActions(setAction, action, "Error setting signal");
}

void QxRemoveCrashHandlerWith(QxSignalActionSetter setAction) {
  delete g_handler.exchange(nullptr);
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  SetActions(setAction, action, "Error resetting signal");
}

void QxInstallCrashHandler(std::unique_ptr<IQXCrashHandler> handler) {
  QxInstallCrashHandlerWith(std::move(handler), sigaction);
}

void QxRemoveCrashHandler() { QxRemoveCrashHandlerWith(sigaction); }
