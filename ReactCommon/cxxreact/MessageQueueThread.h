#pragma once
// The JavaScript queue as the core sees it: tasks run one at a time, in the order they were
// queued, on the queue's own thread. The bridge host supplies the implementation.

#include <functional>

namespace facebook::react {

class MessageQueueThread {
 public:
  MessageQueueThread() = default;
  MessageQueueThread(const MessageQueueThread&) = delete;
  MessageQueueThread& operator=(const MessageQueueThread&) = delete;
  virtual ~MessageQueueThread() = default;

  // Any thread: appends the task and returns at once.
  virtual void runOnQueue(std::function<void()>&& task) = 0;
  // Any thread: returns when the task has run on the queue's thread. Called from a task on the
  // queue itself, runs the task at once.
  virtual void runOnQueueSync(std::function<void()>&& task) = 0;
  // Stops the loop without waiting for it; the core calls it from a task running on the queue.
  virtual void quitSynchronous() = 0;
};

}  // namespace facebook::react
