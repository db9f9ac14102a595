#pragma once
// Small handlers, filters, a registry guard and the heap measure shared by the event tests.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "signal/event/QxEvent.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"

namespace qxtest {

// Bytes the allocator has handed out and not yet had back.
inline size_t HeapInUse() { return mallinfo2().uordblks; }

// Gives a test the process-wide registry empty, whatever an earlier test of its process left, and
// leaves it so: no default or draw dispatcher and nothing registered for the test's thread.
class RegistryGuard {
 public:
  RegistryGuard() { Clear(); }
  ~RegistryGuard() { Clear(); }
  RegistryGuard(const RegistryGuard&) = delete;
  RegistryGuard& operator=(const RegistryGuard&) = delete;

 private:
  static void Clear() {
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    CQXEventDispatcher::SetDrawDispatcher(nullptr);
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  }
};

// Records what it receives (under a lock: the loop may run on another thread) and answers with
// the result it was given.
class RecordingHandler : public CQXEventHandler {
 public:
  explicit RecordingHandler(bool answer = true, std::function<void(CQXEvent*)> action = nullptr)
      : m_answer(answer), m_action(std::move(action)) {}

  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_types.push_back(event->GetType());
      m_timestamps.push_back(event->GetTimestamp());
    }
    if (m_action) {
      m_action(event);
    }
    return m_answer;
  }

  std::vector<CQXEvent::Type> Types() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_types;
  }
  // The timestamps double as labels for the order tests.
  std::vector<uint64_t> Labels() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timestamps;
  }

 private:
  bool m_answer;
  std::function<void(CQXEvent*)> m_action;
  mutable std::mutex m_mutex;
  std::vector<CQXEvent::Type> m_types;
  std::vector<uint64_t> m_timestamps;
};

// Consumes before or after the handler as told and counts its calls.
class CountingFilter : public CQXEventFilter {
 public:
  CountingFilter(bool consumeBefore, bool consumeAfter) : m_before(consumeBefore), m_after(consumeAfter) {}
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler* handler) override {
    ++preCalls;
    lastHandler = handler;
    return m_before;
  }
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) override {
    ++postCalls;
    return m_after;
  }

  std::atomic<int> preCalls{0};
  std::atomic<int> postCalls{0};
  CQXEventHandler* lastHandler = nullptr;

 private:
  bool m_before;
  bool m_after;
};

// An event labelled through its timestamp.
inline std::unique_ptr<CQXEvent> Labelled(CQXEvent::Type type, uint64_t label) {
  auto event = std::make_unique<CQXEvent>(type);
  event->SetTimestamp(label);
  return event;
}

}  // namespace qxtest
