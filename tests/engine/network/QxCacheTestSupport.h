#pragma once
// An event loop for the test's thread, which receives the queued reports of the trickle writer and
// the persistent cache.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"

namespace qxtest {

class TestThreadLoop {
 public:
  TestThreadLoop() : m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  ~TestThreadLoop() {
    m_dispatcher->ClearEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  }
  TestThreadLoop(const TestThreadLoop&) = delete;
  TestThreadLoop& operator=(const TestThreadLoop&) = delete;

  // Dispatches until done() holds; false when it still does not after a limit meant only to end a
  // hung test.
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) {
        return false;
      }
      m_dispatcher->ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Dispatches until nothing is queued, reports relayed from one queued slot to the next included.
  void Drain() {
    while (m_dispatcher->GetQueuedEventCount() != 0) {
      m_dispatcher->ProcessEvents();
    }
  }

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

}  // namespace qxtest
