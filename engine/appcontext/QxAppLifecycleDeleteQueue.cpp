#include "appcontext/QxAppLifecycleDeleteQueue.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<uint64_t> g_nextItemId{0};
std::atomic<std::mutex*> g_queueMutex{nullptr};
CQXAppLifecycleDeleteQueue* g_queue = nullptr;

// Installed once by whoever gets there first; never deleted, so it outlives every user.
std::mutex& QueueMutex() {
  std::mutex* mutex = g_queueMutex.load(std::memory_order_acquire);
  if (mutex == nullptr) {
    auto* created = new std::mutex;
    if (g_queueMutex.compare_exchange_strong(mutex, created, std::memory_order_acq_rel)) {
      mutex = created;
    } else {
      delete created;
    }
  }
  return *mutex;
}

}  // namespace

CQXAppLifecycleDeleteQueueItemBase::CQXAppLifecycleDeleteQueueItemBase()
    : m_id(g_nextItemId.fetch_add(1, std::memory_order_relaxed) + 1) {}

CQXAppLifecycleDeleteQueue* CQXAppLifecycleDeleteQueue::GetInstance() {
  std::lock_guard<std::mutex> lock(QueueMutex());
  if (g_queue == nullptr) {
    g_queue = new CQXAppLifecycleDeleteQueue;
  }
  return g_queue;
}

void CQXAppLifecycleDeleteQueue::Destroy() {
  CQXAppLifecycleDeleteQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> lock(QueueMutex());
    queue = g_queue;
    g_queue = nullptr;
  }
  // Outside the lock: a deleted object may reach for another queued service's accessor.
  delete queue;
}

CQXAppLifecycleDeleteQueue::~CQXAppLifecycleDeleteQueue() {
  // In the order queued; the vector would destroy them backwards.
  for (std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase>& item : m_items) {
    item.reset();
  }
}

void CQXAppLifecycleDeleteQueue::Add(std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> item) {
  if (item) {
    m_items.push_back(std::move(item));
  }
}

std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> CQXAppLifecycleDeleteQueue::Take(uint64_t id) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if ((*it)->GetId() != id) continue;
    std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> item = std::move(*it);
    m_items.erase(it);
    return item;
  }
  return nullptr;
}
