/*
 * Serializes storage work on one background thread and carries the answers back through a signal.
 * A request is wrapped with its callback and a share of the module's storage, queued under a
 * mutex, then run outside the lock. Its answer is packed with the callback and emitted, and the
 * slot connected in the StorageRequests constructor calls the callback. Queued work holds its own
 * share of the storage, so it does not depend on the StorageRequests object that posted it.
 */
#include "modules/storage/StorageWorker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "signal/signal/QxSignal.h"
#include "signal/thread/QxThread.h"

namespace qx::react {

namespace {

constexpr const char* kStorageWorkerTag = "StorageWorker";

// Travels by shared_ptr: the slot gets a const reference to the pointer but can still move the
// arguments out.
struct StoragePendingAnswer {
  StorageRequests::Callback callback;
  std::vector<qx::dyn::Value> arguments;
};

}  // namespace

class StorageWorker::Thread : public CQXThread {
 public:
  Thread() : CQXThread(CQXString("StorageWorker")) {}
  // Finishes what was posted, then stops.
  ~Thread() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    Join();
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(std::move(work));
      ++m_posted;
    }
    m_wake.notify_all();
  }

  void WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is fixed on entry: with 5 posted and 3 finished it waits for 2 more, even if a
    // sixth arrives meanwhile. Work calling this on the storage thread would wait for itself, as
    // it is posted but not yet finished.
    const uint64_t posted = m_posted;
    m_done.wait(lock, [&] { return m_finished >= posted; });
  }

 protected:
  void Run() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
      // An empty queue here means stopping; while work remains, a stop request does not end the
      // loop.
      if (m_queue.empty()) return;
      std::function<void()> work = std::move(m_queue.front());
      m_queue.pop_front();
      // Unlocked while the work runs, so other threads can post without waiting for its disk
      // access.
      lock.unlock();
      try {
        work();
      } catch (const std::exception& error) {
        QX_LOG(kStorageWorkerTag, CQXLogSeverity::Error, "A storage request failed: %s", error.what());
      } catch (...) {
        QX_LOG(kStorageWorkerTag, CQXLogSeverity::Error, "A storage request failed");
      }
      // The work and what it captured go before the request counts as done.
      work = nullptr;
      lock.lock();
      ++m_finished;
      m_done.notify_all();
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::deque<std::function<void()>> m_queue;
  // Both counts change under m_mutex; their difference is the queued work plus the piece now
  // running.
  uint64_t m_posted = 0;
  uint64_t m_finished = 0;
  bool m_stopping = false;
};

StorageWorker& StorageWorker::GetInstance() {
  static StorageWorker worker;
  return worker;
}

StorageWorker::StorageWorker() : m_thread(std::make_unique<Thread>()) { m_thread->StartThread(true); }

StorageWorker::~StorageWorker() = default;

void StorageWorker::Post(std::function<void()> work) { m_thread->Post(std::move(work)); }

void StorageWorker::WaitUntilIdle() { m_thread->WaitUntilIdle(); }

struct StorageRequests::Shared {
  StorageModuleImplementation storage;
  // Emitted on the storage thread; served on the module's thread.
  CQXSignal<std::shared_ptr<StoragePendingAnswer>> answered;
};

StorageRequests::StorageRequests() : m_shared(std::make_shared<Shared>()) {
  m_shared->answered.Connect(*this, [](const std::shared_ptr<StoragePendingAnswer>& answer) {
    if (answer->callback) answer->callback(std::move(answer->arguments));
  });
}

StorageRequests::~StorageRequests() { DisconnectAll(); }

void StorageRequests::Run(Request request, Callback callback) {
  StorageWorker::GetInstance().Post(
      [shared = m_shared, request = std::move(request), callback = std::move(callback)]() mutable {
        // The answer function borrows shared and callback from the posted work, so the request has
        // to call it before returning, and once, since the callback is moved out.
        request(shared->storage, [&shared, &callback](std::vector<qx::dyn::Value> arguments) {
          shared->answered.Emit(
              std::make_shared<StoragePendingAnswer>(StoragePendingAnswer{std::move(callback), std::move(arguments)}));
        });
      });
}

void StorageRequests::Run(std::function<void(StorageModuleImplementation& storage)> work) {
  StorageWorker::GetInstance().Post([shared = m_shared, work = std::move(work)]() { work(shared->storage); });
}

void StorageRequests::Answer(Callback callback, std::vector<qx::dyn::Value> arguments) {
  StorageWorker::GetInstance().Post(
      [shared = m_shared, callback = std::move(callback), arguments = std::move(arguments)]() mutable {
        shared->answered.Emit(
            std::make_shared<StoragePendingAnswer>(StoragePendingAnswer{std::move(callback), std::move(arguments)}));
      });
}

}  // namespace qx::react
