#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ModuleQueue.h"
#include "cxxreact/QueuedMethodCall.h"
#include "engine/signal/task/QxPoolsTestSupport.h"
#include "support/QxLogCapture.h"

using facebook::react::QueuedMethodCall;
using facebook::xplat::module::CxxModule;
using qx::react::ModuleQueue;

namespace {

class ModuleQueueTest : public ::testing::Test {
 protected:
  qxtest::MainDispatcher dispatcher;
  std::shared_ptr<ModuleQueue> queue = std::make_shared<ModuleQueue>(UINT64_MAX);
  // Main thread only.
  std::vector<std::string> ran;
};

// What another thread queues waits for its flush, runs on the queue's thread in order, and wakes
// the loop once for the whole run; a task queued by a task waits for the next flush.
TEST_F(ModuleQueueTest, RunsAFlushedRunInOrderOnItsThreadWithOneWakeUp) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      queue->runOnQueue([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ran.push_back(std::to_string(i));
        if (i == 99) queue->runOnQueue([&] { ran.push_back("queued by a task"); });
      });
    }
  });
  producer.join();
  dispatcher->ProcessEvents();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the flush";
  std::thread flusher([&] { queue->Flush(); });
  flusher.join();
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 1u);
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return ran.size() == 100; }));
  dispatcher->ProcessEvents();
  EXPECT_EQ(ran.front(), "0");
  EXPECT_EQ(ran.back(), "99");
  queue->Flush();
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return ran.size() == 101; }));
  EXPECT_EQ(ran.back(), "queued by a task");
}

// A slice of 0 runs one flushed task a pass and posts the next pass itself; the queue has flushed
// tasks until the last of them ran, and one queued after the flush waits for the next.
TEST_F(ModuleQueueTest, RunsALongRunOverSeveralPassesInOrder) {
  queue = std::make_shared<ModuleQueue>(0);
  for (int i = 0; i < 3; ++i) queue->runOnQueue([&, i] { ran.push_back(std::to_string(i)); });
  queue->Flush();
  queue->runOnQueue([&] { ran.push_back("after the flush"); });
  std::vector<std::string> passes;
  for (int pass = 0; pass < 5; ++pass) {
    dispatcher->ProcessEvents();
    passes.push_back(std::to_string(ran.size()) + (queue->HasFlushedTasks() ? " more" : " done"));
  }
  EXPECT_EQ(passes, (std::vector<std::string>{"1 more", "2 more", "3 done", "3 done", "3 done"}));
  queue->Flush();
  dispatcher->ProcessEvents();
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "1", "2", "after the flush"}));
}

// A task that throws is logged, and the tasks behind it still run.
TEST_F(ModuleQueueTest, GoesOnAfterATaskThatThrows) {
  qxtest::LogCapture log;
  queue->runOnQueue([] { throw std::runtime_error("member failed"); });
  queue->runOnQueue([&] { ran.push_back("after"); });
  queue->Flush();
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return !ran.empty(); }));
  EXPECT_TRUE(log.Contains("member failed"));
}

// A module method's call waits in order with the tasks and runs its method with its arguments and
// callbacks; after one that throws the queue goes on; a stopped queue drops a call unrun.
TEST_F(ModuleQueueTest, KeepsAMethodCallInOrderWithTheTasks) {
  const auto method = std::make_shared<CxxModule::Method>(
      "paint",
      [&](qx::dyn::Value args, CxxModule::Callback done, CxxModule::Callback) {
        if (args[0] == "fail") throw std::runtime_error("no paint");
        ran.push_back("paint " + args[0].asString());
        if (done) done({});
      },
      1);
  const auto call = [&](const char* colour, bool withCallback) {
    QueuedMethodCall queued{method, qx::dyn::Value::makeArray(colour), nullptr};
    if (withCallback) {
      queued.callbacks = std::make_unique<std::pair<CxxModule::Callback, CxxModule::Callback>>(
          [&](std::vector<qx::dyn::Value>) { ran.push_back("answered"); }, nullptr);
    }
    queue->runMethodCall(std::move(queued));
  };
  queue->runOnQueue([&] { ran.push_back("task"); });
  call("red", true);
  call("fail", false);
  call("blue", false);
  queue->Flush();
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"task", "paint red", "answered", "paint blue"}));
  call("green", false);
  queue->Flush();
  queue->quitSynchronous();
  for (int pass = 0; pass < 5; ++pass) dispatcher->ProcessEvents();
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_EQ(method.use_count(), 1) << "the dropped call let its method go";
}

// Stopping drops what is queued, also behind a wake-up already posted, and takes nothing more; a
// synchronous caller of another thread is released either way.
TEST_F(ModuleQueueTest, AStoppedQueueDropsItsTasksAndReleasesSynchronousCallers) {
  queue->runOnQueue([&] { ran.push_back("dropped"); });
  queue->Flush();
  queue->quitSynchronous();
  queue->runOnQueue([&] { ran.push_back("too late"); });
  queue->Flush();
  for (int pass = 0; pass < 5; ++pass) dispatcher->ProcessEvents();
  EXPECT_TRUE(ran.empty());
  bool returned = false;
  std::thread caller([&] {
    queue->runOnQueueSync([&] { ran.push_back("never"); });
    returned = true;
  });
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(ran.empty());
}

// From another thread a synchronous task runs on the queue's thread, and what it raised reaches
// the caller; on the queue's own thread it runs at once.
TEST_F(ModuleQueueTest, RunsSynchronousTasks) {
  bool failed = false;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    queue->runOnQueueSync([&] { ran.push_back("sync"); });
    try {
      queue->runOnQueueSync([] { throw std::runtime_error("sync failure"); });
    } catch (const std::runtime_error&) {
      failed = true;
    }
    done = true;
  });
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return done.load(); }));
  caller.join();
  EXPECT_TRUE(failed);
  queue->runOnQueueSync([&] { ran.push_back("at once"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"sync", "at once"}));
}

}  // namespace
