#pragma once
// The JavaScript queue as the core sees it: tasks run one at a time, in the order they were
// queued, on the queue's own thread. The bridge host supplies the implementation.

#include <chrono>
#include <functional>
#include <utility>

namespace facebook::react {

struct QueuedMethodCall;

class MessageQueueThread {
 public:
  MessageQueueThread() = default;
  MessageQueueThread(const MessageQueueThread&) = delete;
  MessageQueueThread& operator=(const MessageQueueThread&) = delete;
  virtual ~MessageQueueThread() = default;

  // Any thread: appends the task and returns at once.
  virtual void runOnQueue(std::function<void()>&& task) = 0;
  // Any thread: appends a module method's call, in order with the tasks. The default makes a task
  // of it; a queue may keep the call itself.
  virtual void runMethodCall(QueuedMethodCall&& call);
  // Any thread: returns when the task has run on the queue's thread. Called from a task on the
  // queue itself, runs the task at once.
  virtual void runOnQueueSync(std::function<void()>&& task) = 0;
  // Stops the loop without waiting for it; the core calls it from a task running on the queue.
  virtual void quitSynchronous() = 0;

  // Any thread but the queue's: as runOnQueueSync, waiting at most `timeout`. True when the task
  // has run; false when it had not run by then (it may still run later, so it must own what it
  // uses) or the queue dropped it. The default waits without a limit.
  virtual bool runOnQueueSyncWithin(std::function<void()>&& task, std::chrono::milliseconds timeout) {
    (void)timeout;
    runOnQueueSync(std::move(task));
    return true;
  }
  // Any thread: stops the loop after the task it is running, without waiting for that task, which
  // may never end (a script that does not return). The default is quitSynchronous.
  virtual void quitWithoutWaiting() { quitSynchronous(); }
};

}  // namespace facebook::react
