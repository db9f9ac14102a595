#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/MessageQueueThread.h"
#include "cxxreact/CxxModule.h"
#include "support/QxLogCapture.h"

using qx::react::MessageQueueThread;

namespace {

// What tasks noted, in the order they ran, from any thread.
class QueueTrace {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_entries;
};

// Holds the queue's thread inside a task until opened, so that what is queued meanwhile lands in
// one pass.
class QueueGate {
 public:
  // In a task: tells WaitEntered's caller, then holds the thread until Open.
  void Hold() {
    m_entered.set_value();
    m_opened.wait();
  }
  void WaitEntered() { m_enteredFuture.wait(); }
  void Open() { m_open.set_value(); }
  // Queues a task that holds the queue, and returns once it does.
  void Close(MessageQueueThread& queue) {
    queue.runOnQueue([this] { Hold(); });
    WaitEntered();
  }

 private:
  std::promise<void> m_entered;
  std::future<void> m_enteredFuture = m_entered.get_future();
  std::promise<void> m_open;
  std::shared_future<void> m_opened = m_open.get_future().share();
};

// Runs everything queued so far, and what those tasks queued in turn.
void DrainQueue(MessageQueueThread& queue) {
  queue.runOnQueueSync([] {});
  queue.runOnQueueSync([] {});
}

size_t QueueErrorLines(const qxtest::LogCapture& log) {
  size_t count = 0;
  for (const auto& line : log.Lines()) count += line.tag == "MessageQueueThread";
  return count;
}

TEST(MessageQueueThreadTest, RunsTasksInOrderAndATaskQueuedByATaskInTheNextPass) {
  auto queue = std::make_shared<MessageQueueThread>();
  QueueTrace trace;
  QueueGate gate;
  gate.Close(*queue);
  queue->runOnQueue([&] {
    trace.Add("a");
    queue->runOnQueue([&] { trace.Add("queued by a"); });
  });
  queue->runOnQueue([&] { trace.Add("b"); });
  std::thread other([&] { queue->runOnQueue([&] { trace.Add("c"); }); });
  other.join();
  gate.Open();
  DrainQueue(*queue);

  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"a", "b", "c", "queued by a"}));
  queue->quitSynchronous();
}

TEST(MessageQueueThreadTest, RunsOnAThreadNamedAfterItWithTheStackScriptNeeds) {
  auto queue = std::make_shared<MessageQueueThread>();
  char name[16] = {};
  size_t stackSize = 0;
  queue->runOnQueueSync([&] {
    pthread_getname_np(pthread_self(), name, sizeof(name));
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stackSize);
    pthread_attr_destroy(&attributes);
  });
  EXPECT_STREQ(name, "MessageQueueThr");
  // Not the 128 KB the thread is first made with: the size is set before the thread starts.
  EXPECT_GE(stackSize, 262144u);
  queue->quitSynchronous();
}

TEST(MessageQueueThreadTest, RunsASynchronousCallOnItsThreadAndReturnsWhenItHasFinished) {
  auto queue = std::make_shared<MessageQueueThread>();
  QueueTrace trace;
  bool onQueue = false;
  queue->runOnQueueSync([&] {
    onQueue = queue->IsOnQueue();
    // A caller that did not wait would read the trace before this entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    trace.Add("finished");
  });
  trace.Add("returned");
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->IsOnQueue());

  // From a task on the queue, the inner task runs at once instead of waiting behind its caller.
  queue->runOnQueueSync([&] {
    queue->runOnQueueSync([&] { trace.Add("inner"); });
    trace.Add("outer");
  });
  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"finished", "returned", "inner", "outer"}));
  queue->quitSynchronous();
}

TEST(MessageQueueThreadTest, QuitSkipsTheRestOfThePassDropsWhatIsPendingAndIgnoresLaterTasks) {
  qxtest::LogCapture log;
  auto held = std::make_shared<int>(0);
  QueueTrace trace;
  auto queue = std::make_shared<MessageQueueThread>();
  QueueGate first;
  QueueGate quitting;
  std::promise<void> quit;
  first.Close(*queue);
  queue->runOnQueue([&] {
    trace.Add("quitter");
    quitting.Hold();
    queue->quitSynchronous();
    quit.set_value();
  });
  queue->runOnQueue([&, held] { trace.Add("rest of the pass"); });
  first.Open();
  quitting.WaitEntered();
  queue->runOnQueue([&, held] { trace.Add("pending"); });
  quitting.Open();
  quit.get_future().wait();

  // Whether or not the thread has ended yet, nothing runs any more, and a synchronous caller is
  // not kept waiting for a queue that will never run its task.
  queue->runOnQueue([&, held] { trace.Add("after quit"); });
  queue->runOnQueueSync([&] { trace.Add("sync after quit"); });
  queue.reset();

  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"quitter"}));
  EXPECT_EQ(held.use_count(), 1) << "skipped and dropped tasks are destroyed";
  EXPECT_EQ(QueueErrorLines(log), 0u);
}

TEST(MessageQueueThreadTest, RefusesAnEmptyTaskAndNamesAQueueDestroyedWithoutQuit) {
  const std::string emptyTask = "Assertion failed: cannot run task on queue; task must be valid to be run";
  const std::string notQuit = "Assertion failed: m_running is true; quitSynchronous may not have been called";
  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<MessageQueueThread>&)> act;
    std::string line;
  } cases[] = {
      {"runOnQueue", [](auto& queue) { queue->runOnQueue({}); }, emptyTask},
      {"runOnQueueSync", [](auto& queue) { queue->runOnQueueSync({}); }, emptyTask},
      // Stopped and joined by the destructor: the test would hang, or a sanitizer would see the
      // thread run on into the destroyed object, otherwise.
      {"destroyed while running", [](auto& queue) { queue.reset(); }, notQuit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = std::make_shared<MessageQueueThread>();
    qxtest::LogCapture log;
    c.act(queue);
    if (queue) queue->quitSynchronous();
    queue.reset();
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "MessageQueueThread");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(lines[0].message, c.line);
  }
}

TEST(MessageQueueThreadTest, AThrowingTaskIsLoggedAndReportedAndTheQueueRunsOn) {
  qxtest::LogCapture log;
  auto queue = std::make_shared<MessageQueueThread>();
  QueueTrace trace;
  std::vector<std::string> reported;
  queue->SetTaskErrorHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const facebook::xplat::JsArgumentException& argumentError) {
      reported.push_back(std::string("argument: ") + argumentError.what());
    } catch (...) {
      reported.push_back("other");
    }
  });
  queue->runOnQueue([] { throw facebook::xplat::JsArgumentException("Expected a number"); });
  queue->runOnQueue([] { throw 7; });
  queue->runOnQueue([&] { trace.Add("ran on"); });
  DrainQueue(*queue);

  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"ran on"}));
  EXPECT_EQ(reported, (std::vector<std::string>{"argument: Expected a number", "other"}));
  EXPECT_EQ(QueueErrorLines(log), 2u);
  EXPECT_EQ(log.Count("Expected a number"), 1u);
  queue->quitSynchronous();
}

TEST(MessageQueueThreadTest, ASynchronousCallerGetsTheTaskExceptionAndTheQueueRunsOn) {
  qxtest::LogCapture log;
  auto queue = std::make_shared<MessageQueueThread>();
  bool reported = false;
  queue->SetTaskErrorHandler([&](std::exception_ptr) { reported = true; });
  try {
    queue->runOnQueueSync([] { throw std::runtime_error("bundle threw while loading"); });
    ADD_FAILURE() << "the task's exception did not reach its caller";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "bundle threw while loading");
  }
  bool ranOn = false;
  queue->runOnQueueSync([&] { ranOn = true; });
  EXPECT_TRUE(ranOn);
  // The failure belongs to the caller, not to the queue.
  EXPECT_FALSE(reported);
  EXPECT_EQ(QueueErrorLines(log), 0u);
  queue->quitSynchronous();
}

TEST(MessageQueueThreadTest, ASynchronousCallerIsReleasedWhenTheQueueStopsBeforeItsTask) {
  auto queue = std::make_shared<MessageQueueThread>();
  QueueGate gate;
  queue->runOnQueue([&] {
    gate.Hold();
    queue->quitSynchronous();
  });
  gate.WaitEntered();
  bool ran = false;
  std::thread caller([&] { queue->runOnQueueSync([&] { ran = true; }); });
  // Meant to let the call reach the pending list before the quit drops it; whichever way the two
  // threads meet, the caller must come back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.Open();
  caller.join();
  EXPECT_FALSE(ran);
}

}  // namespace
