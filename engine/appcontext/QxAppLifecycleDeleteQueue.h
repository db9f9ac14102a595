#pragma once
// Objects made on first use somewhere in the engine whose deletion belongs to the application's
// teardown rather than to static destruction. An accessor that creates such an object stores it in
// its process-wide holder and queues an item for the holder; the teardown deletes the items in
// the order they were queued, each deleting its object and clearing the holder, so an accessor
// called afterwards would make a new object.
//
// Threads: GetInstance may race on any thread (its lock is installed once); Add and Destroy
// belong to the main thread.

#include <cstdint>
#include <memory>
#include <vector>

class CQXAppLifecycleDeleteQueueItemBase {
 public:
  CQXAppLifecycleDeleteQueueItemBase();
  virtual ~CQXAppLifecycleDeleteQueueItemBase() = default;
  CQXAppLifecycleDeleteQueueItemBase(const CQXAppLifecycleDeleteQueueItemBase&) = delete;
  CQXAppLifecycleDeleteQueueItemBase& operator=(const CQXAppLifecycleDeleteQueueItemBase&) = delete;
  // Taken from a process-wide counter, so later items have larger ids.
  uint64_t GetId() const { return m_id; }

 private:
  uint64_t m_id;
};

// T must have a virtual destructor when the holder points to a base of the object.
template <typename T>
class CQXAppLifecycleDeleteQueueItem : public CQXAppLifecycleDeleteQueueItemBase {
 public:
  explicit CQXAppLifecycleDeleteQueueItem(T** holder) : m_holder(holder) {}
  ~CQXAppLifecycleDeleteQueueItem() override {
    if (m_holder == nullptr) return;
    delete *m_holder;
    *m_holder = nullptr;
  }
  // The item then deletes nothing: the object's owner takes it back.
  void Release() { m_holder = nullptr; }

 private:
  T** m_holder;
};

class CQXAppLifecycleDeleteQueue {
 public:
  // Created on the first call.
  static CQXAppLifecycleDeleteQueue* GetInstance();
  // Deletes the queue and so every queued object.
  static void Destroy();

  virtual ~CQXAppLifecycleDeleteQueue();
  CQXAppLifecycleDeleteQueue(const CQXAppLifecycleDeleteQueue&) = delete;
  CQXAppLifecycleDeleteQueue& operator=(const CQXAppLifecycleDeleteQueue&) = delete;

  void Add(std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> item);
  // Takes the item with the id out of the queue, keeping the others in order; null when no item
  // has it.
  std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> Take(uint64_t id);

 private:
  CQXAppLifecycleDeleteQueue() = default;
  std::vector<std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase>> m_items;
};
