/*
 * Drives the thread class through its life: start, naming, join, termination, restart and
 * destruction. A small subclass runs a body supplied by the test, a gate holds that body in place
 * while the test looks at the running thread, and a listener records the events in order. Names
 * are compared with what the kernel reports under /proc, and warnings are read from a log capture.
 * Every started thread has to be joined before its object goes, which the death test at the end
 * confirms from the other side.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "signal/thread/QxThread.h"

namespace {

// A thread whose body is given by the test; joins in its destructor as every subclass must.
class TestThread : public CQXThread {
 public:
  // The body receives the thread itself, so it can ask for its own id, join or termination state.
  explicit TestThread(std::function<void(TestThread&)> body, const CQXString& name = "TestThread",
                      int32_t priority = Inherit, size_t stackSize = 0)
      : CQXThread(name, priority, stackSize), m_body(std::move(body)) {}
  // Joining here, and not in the base class, keeps m_body and the Run override alive until the
  // body has returned.
  ~TestThread() override { Join(); }

 protected:
  void Run() override { m_body(*this); }

 private:
  std::function<void(TestThread&)> m_body;
};

// A gate the test opens to let a thread's body go on.
class Gate {
 public:
  // The gate stays open once opened, so a Wait that comes after Open returns at once. The flag is
  // set under the mutex so that no waiter can miss the change between its test and its sleep.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_condition.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_open = false;
};

// Keeps the events in the order of the callbacks. These can come from the worker while the test
// reads, so both sides take the mutex and Events returns a copy.
class RecordingListener : public CQXThread::Listener {
 public:
  void OnThreadStarted(CQXThread* thread) override { Record("started", thread); }
  void OnThreadAborted(CQXThread* thread) override { Record("aborted", thread); }
  void OnThreadFinished(CQXThread* thread) override { Record("finished", thread); }
  void OnThreadDestroyed(CQXThread* thread) override { Record("destroyed", thread); }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  CQXThread* LastThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastThread;
  }

 private:
  void Record(const char* event, CQXThread* thread) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_lastThread = thread;
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
  // For comparing addresses; after "destroyed" it points to an object that is gone.
  CQXThread* m_lastThread = nullptr;
};

// The comm file ends with a newline, which is cut off so that the result compares equal to a plain
// name.
std::string KernelNameOf(pid_t tid) {
  std::string name = qxtest::ReadFile("/proc/self/task/" + std::to_string(tid) + "/comm");
  if (!name.empty() && name.back() == '\n') {
    name.pop_back();
  }
  return name;
}

std::vector<std::string> AllKernelThreadNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = qxtest::ReadFile(entry.path() / "comm");
    if (!name.empty() && name.back() == '\n') {
      name.pop_back();
    }
    names.push_back(name);
  }
  return names;
}

// The kernel's thread id names the directory under /proc/self/task; a pthread_t would not find it.
pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

TEST(ThreadTest, StartWithWaitReturnsAfterListenersHeardTheStart) {
  RecordingListener listener;
  Gate gate;
  // The gate holds the body back, so "finished" cannot slip into the list before the first check.
  TestThread thread([&](TestThread&) { gate.Wait(); });
  EXPECT_TRUE(thread.AddListener(&listener));
  EXPECT_TRUE(thread.AddListener(&listener));  // added once
  ASSERT_TRUE(thread.StartThread(true));
  EXPECT_EQ(listener.Events(), std::vector<std::string>{"started"});
  EXPECT_EQ(listener.LastThread(), &thread);
  EXPECT_TRUE(thread.IsRunning());
  {
    qxtest::LogCapture capture;
    // Starting a running thread is refused with a warning and does not disturb the run: the events
    // below still show a single start.
    EXPECT_FALSE(thread.StartThread(true));
    EXPECT_TRUE(capture.Contains("Thread 'TestThread' (0x"));
    EXPECT_TRUE(capture.Contains(") is already running."));
  }
  gate.Open();
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"started", "finished"}));
  EXPECT_TRUE(thread.RemoveListener(&listener));
}

TEST(ThreadTest, KernelSeesTheNameCutTo15Bytes) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Linux holds a thread name in 16 bytes including the terminating zero. The 15-byte name stays
  // whole, and the 16-byte one loses its final "2".
  const std::vector<Case> cases = {
      {"Fifteen-bytes-1", "Fifteen-bytes-1"},
      {"Sixteen-bytes-12", "Sixteen-bytes-1"},
      {"A-rather-long-worker-name", "A-rather-long-w"},
  };
  for (const Case& test : cases) {
    Gate gate;
    std::atomic<pid_t> tid{0};
    TestThread thread(
        [&](TestThread&) {
          tid = CurrentTid();
          gate.Wait();
        },
        CQXString(test.name));
    ASSERT_TRUE(thread.StartThread(true));
    // StartThread can return before the body has stored its id, so the test spins until it is
    // there.
    while (tid.load() == 0) {
      CQXThread::Yield();
    }
    EXPECT_EQ(KernelNameOf(tid), test.expected) << test.name;
    const std::vector<std::string> names = AllKernelThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), test.expected), names.end());
    gate.Open();
    thread.Join();
  }
}

TEST(ThreadTest, EmptyNameKeepsTheInheritedNameAndRenamingARunningThreadReachesTheKernel) {
  Gate renamed;
  Gate done;
  std::atomic<pid_t> tid{0};
  // A new Linux thread takes over the name of its creator, which is what an empty name should
  // leave in place.
  const std::string creatorName = KernelNameOf(CurrentTid());
  TestThread thread(
      [&](TestThread&) {
        tid = CurrentTid();
        renamed.Wait();
        done.Wait();
      },
      CQXString(""));
  ASSERT_TRUE(thread.StartThread(true));
  while (tid.load() == 0) {
    CQXThread::Yield();
  }
  EXPECT_EQ(KernelNameOf(tid), creatorName);
  thread.SetName("Renamed");
  EXPECT_EQ(KernelNameOf(tid), "Renamed");
  EXPECT_EQ(thread.GetName(), CQXString("Renamed"));
  // The body waits on both gates in turn, so both must be opened before Join can return.
  renamed.Open();
  done.Open();
  thread.Join();
}

TEST(ThreadTest, FinishedThreadStartsAgainOnANewThread) {
  std::atomic<int> runs{0};
  std::vector<pthread_t> handles;
  std::mutex mutex;
  TestThread thread([&](TestThread& self) {
    std::lock_guard<std::mutex> lock(mutex);
    handles.push_back(pthread_self());
    // Already valid inside the body, on the first run and on the second.
    EXPECT_EQ(self.GetThreadId(), CQXThread::ThreadId());
    ++runs;
  });
  ASSERT_TRUE(thread.StartThread(true));
  ASSERT_TRUE(thread.Join());
  ASSERT_TRUE(thread.StartThread(true));
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(runs.load(), 2);
  ASSERT_EQ(handles.size(), 2u);
  // After Join the object still reports the id of its latest run. The two handles are not compared
  // with each other, since the system may reuse a pthread_t once its thread is joined.
  EXPECT_EQ(thread.GetThreadId(), CQXThread::ThreadId(handles[1]));
}

TEST(ThreadTest, IdentityBeforeStartIsNullWithAWarning) {
  TestThread thread([](TestThread&) {}, "Idle");
  qxtest::LogCapture capture;
  // Asking for the id of a thread that was not started gives the null id and a warning, not a
  // failure.
  EXPECT_TRUE(thread.GetThreadId().IsNull());
  EXPECT_EQ(thread.GetThreadId(), CQXThread::ThreadId::Null());
  EXPECT_TRUE(capture.Contains("Thread 'Idle' (0x"));
  EXPECT_TRUE(capture.Contains(") Not started."));
  EXPECT_FALSE(thread.RemoveListener(nullptr));

  // Records the calling thread as the main one.
  CQXThread::SetMainThreadId();
  EXPECT_EQ(CQXThread::GetMainThreadId(), CQXThread::ThreadId());
  EXPECT_FALSE(CQXThread::GetMainThreadId().IsNull());
}

TEST(ThreadTest, RequestedTerminationWithCancellationDisabledEndsAsAborted) {
  RecordingListener listener;
  qxtest::LogCapture capture;
  TestThread thread(
      [](TestThread& self) {
        // With cancellation disabled, Terminate just raises the request; the body has to poll it
        // and return by itself.
        while (!self.IsTerminationRequested()) {
          CQXThread::Sleep(1);
        }
      },
      "Polling");
  thread.AddListener(&listener);
  thread.DisableTermination();
  EXPECT_FALSE(thread.IsTerminationEnabled());
  ASSERT_TRUE(thread.StartThread(true));
  thread.Terminate();
  EXPECT_TRUE(thread.Join());
  // The body returned normally, yet the run counts as aborted because termination had been
  // requested.
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"started", "aborted"}));
  EXPECT_TRUE(capture.Contains("thread 'Polling' (0x"));
  EXPECT_TRUE(capture.Contains(") execution was aborted."));
  thread.RemoveListener(&listener);
}

TEST(ThreadTest, TerminateCancelsARunningThread) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer loses track of a thread cancelled inside an intercepted call.
  GTEST_SKIP() << "cancellation is not supported under ThreadSanitizer";
#endif
  RecordingListener listener;
  qxtest::LogCapture capture;
  TestThread thread(
      [](TestThread&) {
        // This body does not look at the request, so cancellation during the loop is what has to
        // end it; otherwise Join would hang.
        for (;;) {
          CQXThread::Sleep(5);
        }
      },
      "Endless");
  thread.AddListener(&listener);
  ASSERT_TRUE(thread.StartThread(true));
  thread.Terminate();
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"started", "aborted"}));
  thread.RemoveListener(&listener);
}

TEST(ThreadTest, TerminationRequestBeforeStartIsClearedByTheStart) {
  TestThread thread([](TestThread&) {});
  thread.Terminate();
  EXPECT_TRUE(thread.IsTerminationRequested());
  ASSERT_TRUE(thread.StartThread(true));
  // Starting drops the old request. Without that, a polling body would quit on its first check.
  EXPECT_FALSE(thread.IsTerminationRequested());
  thread.Join();
  thread.Terminate();
  // A request made after the thread has ended stands, as nothing has started it again.
  EXPECT_TRUE(thread.IsTerminationRequested());
}

TEST(ThreadTest, JoinFromTheThreadItselfFails) {
  std::atomic<int> result{-1};
  // A thread waiting for its own end would block forever, so Join has to report failure. The
  // initial -1 shows whether the body ran.
  TestThread thread([&](TestThread& self) { result = self.Join() ? 1 : 0; });
  ASSERT_TRUE(thread.StartThread(true));
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(result.load(), 0);
}

TEST(ThreadTest, TimedJoinWaitsOnTheMonotonicClockUntilTheDeadline) {
  Gate gate;
  TestThread thread([&](TestThread&) { gate.Wait(); });
  ASSERT_TRUE(thread.StartThread(true));
  // A timeout of zero just asks whether the thread has ended.
  EXPECT_FALSE(thread.Join(0u));
  // A wait that ends early (a spurious wake-up taken as the end, or a wall-clock jump) would come
  // back before its deadline had passed on the steady clock.
  for (const uint32_t timeoutMs : {1u, 20u, 60u}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.Join(timeoutMs));
    // Tests the lower bound alone; a busy machine may come back later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeoutMs));
  }
  gate.Open();
  // The minute is a limit for slow machines, since Join returns as soon as the body ends.
  EXPECT_TRUE(thread.Join(60000u));
  // Joining again after a successful join succeeds, even without time to wait.
  EXPECT_TRUE(thread.Join(0u));
}

TEST(ThreadTest, AttributesChangeAsStoredForTheNextStart) {
  Gate gate;
  TestThread thread([&](TestThread&) { gate.Wait(); }, "Attributes", CQXThread::Normal, CQXThread::kServiceStackSize);
  EXPECT_EQ(thread.GetPriority(), CQXThread::Normal);
  EXPECT_EQ(thread.GetStackSize(), CQXThread::kServiceStackSize);
  EXPECT_TRUE(thread.SetStackSize(0x40000));
  ASSERT_TRUE(thread.StartThread(true));
  {
    qxtest::LogCapture capture;
    // Setting the priority that the thread already has is silent.
    thread.SetPriority(CQXThread::Normal);
    EXPECT_TRUE(capture.Lines().empty());
    thread.SetPriority(CQXThread::Inherit);
    EXPECT_TRUE(capture.Contains("to make your thread priority inherit from a parent thread priority."));
    EXPECT_EQ(thread.GetPriority(), CQXThread::Inherit);
    thread.SetPriority(CQXThread::Lowest);
    // On a running thread the call returns false, but the value is stored for the next start, as
    // the getter shows. Before the start, the same call returned true.
    EXPECT_FALSE(thread.SetStackSize(0x20000));
    EXPECT_TRUE(capture.Contains(") to apply the new stack size."));
    EXPECT_EQ(thread.GetStackSize(), 0x20000u);
  }
  gate.Open();
  thread.Join();
}

TEST(ThreadTest, EveryPriorityLevelStarts) {
  // Walks the levels as consecutive integers and relies on Inherit being the last of them.
  for (int32_t level = CQXThread::Lowest; level <= CQXThread::Inherit; ++level) {
    std::atomic<bool> ran{false};
    TestThread thread([&](TestThread&) { ran = true; }, "Level", level, CQXThread::kServiceStackSize);
    ASSERT_TRUE(thread.StartThread(true)) << level;
    thread.Join();
    EXPECT_TRUE(ran.load()) << level;
  }
}

TEST(ThreadTest, ListenersHearDestructionAndAThrowingRunEndsTheThread) {
  // Declared before the thread, so it is still alive when the thread's destruction is reported to
  // it.
  RecordingListener listener;
  qxtest::LogCapture capture;
  {
    TestThread thread([](TestThread&) { throw std::runtime_error("broken body"); }, "Thrower");
    thread.AddListener(&listener);
    ASSERT_TRUE(thread.StartThread(true));
    EXPECT_TRUE(thread.Join());
  }
  // An exception leaving Run is caught and logged, and the run ends as "finished", not "aborted".
  // The last event comes from the end of the block above.
  EXPECT_EQ(listener.Events(), (std::vector<std::string>{"started", "finished", "destroyed"}));
  EXPECT_TRUE(capture.Contains("broken body"));
}

TEST(ThreadTest, ReportDefaultsDescribesTheServiceThreadAttributes) {
  qxtest::LogCapture capture;
  CQXThread::ReportDefaults();
  EXPECT_TRUE(capture.Contains("\tDetach state        = PTHREAD_CREATE_JOINABLE"));
  EXPECT_TRUE(capture.Contains("\tStack size          = 0x20000 bytes"));
  EXPECT_EQ(capture.Count("\tScheduling"), 2u);
}

TEST(ThreadDeathTest, DestroyingAStartedUnjoinedThreadAborts) {
  // In this style the child process runs the test binary again up to the statement, instead of
  // continuing from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Run has returned before the object goes, so only the missing Join can end the process.
  static std::atomic<bool> ran{false};
  // Unlike TestThread, this class does not join in its destructor. The flag it sets is static
  // because a local class cannot use the function's automatic variables.
  class Unjoined : public CQXThread {
   public:
    Unjoined() : CQXThread("Unjoined") {}

   protected:
    void Run() override { ran = true; }
  };
  // The expected text is a regular expression, hence the escaped parentheses; the address after 0x
  // is left open.
  EXPECT_DEATH(
      {
        QxLogEnable();
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        auto* thread = new Unjoined;
        thread->StartThread(true);
        while (!ran.load()) {
          CQXThread::Yield();
        }
        delete thread;
      },
      "Thread 'Unjoined' \\(0x.*\\) has not been Join\\(\\)'ed prior to destruction");
}

TEST(ThreadDeathTest, DestroyingAJoinedOrNeverStartedThreadDoesNotAbort) {
  auto neverStarted = std::make_unique<TestThread>([](TestThread&) {});
  neverStarted.reset();
  auto joined = std::make_unique<TestThread>([](TestThread&) {});
  ASSERT_TRUE(joined->StartThread(true));
  ASSERT_TRUE(joined->Join());
  // TestThread's destructor joins again here, which must be harmless on a thread already joined.
  joined.reset();
  SUCCEED();
}
