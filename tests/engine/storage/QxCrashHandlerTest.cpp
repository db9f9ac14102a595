#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "device/QxCrashSignalsUnix.h"
#include "foundation/diagnostics/QxLog.h"
#include "logging/QxConsoleLogPolicy.h"
#include "logging/QxCrashHandler.h"

namespace {

constexpr int kCrashSignals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM};

class CountingHandler : public CQXLoggerCrashHandler {
 public:
  explicit CountingHandler(int* destroyed) : m_destroyed(destroyed) {}
  ~CountingHandler() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

// Puts back the actions the test binary had (the sanitizers catch some of these signals).
class SavedActions {
 public:
  SavedActions() {
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], nullptr, &m_actions[i]);
  }
  ~SavedActions() {
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &m_actions[i], nullptr);
  }

 private:
  struct sigaction m_actions[std::size(kCrashSignals)];
};

std::vector<int> g_attempted;

// Plays a kernel that refuses SIGFPE and SIGTERM.
int RefusingSetter(int signal, const struct sigaction*, struct sigaction*) {
  g_attempted.push_back(signal);
  return signal == SIGFPE || signal == SIGTERM ? -1 : 0;
}

}  // namespace

TEST(CrashHandler, InstallCatchesTheFiveSignalsAndRemoveRestoresTheirDefaults) {
  SavedActions saved;
  int firstDestroyed = 0;
  int secondDestroyed = 0;
  QxInstallCrashHandler(std::make_unique<CountingHandler>(&firstDestroyed));
  QxInstallCrashHandler(std::make_unique<CountingHandler>(&secondDestroyed));
  EXPECT_EQ(firstDestroyed, 1);
  EXPECT_EQ(secondDestroyed, 0);
  for (const int signal : kCrashSignals) {
    struct sigaction action{};
    sigaction(signal, nullptr, &action);
    EXPECT_TRUE(action.sa_flags & SA_SIGINFO) << signal;
    EXPECT_NE(action.sa_sigaction, nullptr) << signal;
  }

  QxRemoveCrashHandler();
  EXPECT_EQ(secondDestroyed, 1);
  for (const int signal : kCrashSignals) {
    struct sigaction action{};
    sigaction(signal, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
  }
  QxRemoveCrashHandler();
  EXPECT_EQ(secondDestroyed, 1);
}

TEST(CrashHandler, SignalsThatCannotBeSetAreLoggedAndTheOthersStillAre) {
  qxtest::LogCapture log;
  int destroyed = 0;
  const struct {
    bool install;
    const char* failure;
  } cases[] = {{true, "Error setting signal"}, {false, "Error resetting signal"}};
  for (const auto& c : cases) {
    g_attempted.clear();
    log.Clear();
    if (c.install)
      QxInstallCrashHandlerWith(std::make_unique<CountingHandler>(&destroyed), RefusingSetter);
    else
      QxRemoveCrashHandlerWith(RefusingSetter);
    EXPECT_EQ(g_attempted, std::vector<int>(std::begin(kCrashSignals), std::end(kCrashSignals)));
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u) << c.failure;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lines[i].tag, "CrashHandler");
      EXPECT_EQ(lines[i].severity, CQXLogSeverity::Error);
      EXPECT_EQ(lines[i].message, std::string(c.failure) + (i == 0 ? " - SIGFPE" : " - SIGTERM"));
    }
  }
  EXPECT_EQ(destroyed, 1);
}

namespace {

// Installing it starts it under the global log lock, and starting crashes.
class CrashingPolicy : public CQXLogPolicy {
 public:
  bool Start() override {
    raise(SIGSEGV);
    return false;
  }
  void Stop() override {}
  bool IsStarted() const override { return false; }
};

}  // namespace

TEST(CrashHandler, ACrashInsideALogCallStillEndsTheProcess) {
  // The handler's flush must not wait for the global log lock that the crashed call holds.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A hang ends by SIGALRM instead, and fails.
        alarm(30);
        QxInstallCrashHandler(std::make_unique<CQXLoggerCrashHandler>());
        QxLogSetPolicy(std::make_shared<CrashingPolicy>());
      },
      testing::KilledBySignal(SIGABRT), "");
}

namespace {

// Writes nothing, slowly: four threads that keep logging outrun it.
class SlowSilentPolicy : public CQXConsoleLogPolicy {
 public:
  void Write(const CQXLogRecord&) override { std::this_thread::sleep_for(std::chrono::microseconds(200)); }
  void WriteNow(const CQXLogRecord&) override {}
};

}  // namespace

TEST(CrashHandler, ACrashWhileOtherThreadsKeepLoggingStillEndsTheProcess) {
  // The handler's flush writes what was queued when the crash began; the lines that keep coming
  // must not keep it, and so the process, going.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);
        QxLogSetPolicy(std::make_shared<SlowSilentPolicy>());
        QxInstallCrashHandler(std::make_unique<CQXLoggerCrashHandler>());
        for (int t = 0; t < 4; ++t) {
          const char* const function = __func__;
          std::thread([function] {
            for (int i = 0;; ++i) {
              QX_LOG_FROM(function, "Busy", CQXLogSeverity::Error, "line %d", i);
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
          }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGABRT), "");
}
