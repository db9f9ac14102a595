#include "signal/QxSignalEmitEvent.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/QxLog.h"
#include "signal/QxSignalPriv.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Blocks are recycled by size in steps of kStep bytes, up to kClassCount steps; larger events
// come from the heap every time.
constexpr size_t kStep = 16;
constexpr size_t kClassCount = 16;
// Blocks one thread keeps per size, and full caches of them the shared stock keeps per size: what
// stays allocated after a burst is bounded by these.
constexpr size_t kCacheBlocks = 32;
constexpr size_t kStockCaches = 4;

// A cached block is off limits until it is handed out again, which AddressSanitizer then checks.
void Poison([[maybe_unused]] void* block, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

void Unpoison([[maybe_unused]] void* block, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

struct BlockCache {
  size_t count = 0;
  void* blocks[kCacheBlocks];
};

// Takes full caches from the threads that free events (the dispatchers' threads) to those that
// allocate them (the emitters). Never destroyed: static destructors at exit may still free events.
struct BlockStock {
  std::mutex mutex;
  size_t count = 0;
  BlockCache caches[kStockCaches];
};

BlockStock& StockFor(size_t sizeClass) {
  static BlockStock* const stocks = new BlockStock[kClassCount];
  return stocks[sizeClass];
}

size_t ClassSize(size_t sizeClass) { return (sizeClass + 1) * kStep; }

// Set once the calling thread's caches are gone: events its exit still frees use the heap.
thread_local bool t_cachesGone = false;

class ThreadBlockCaches {
 public:
  ThreadBlockCaches() = default;
  ThreadBlockCaches(const ThreadBlockCaches&) = delete;
  ThreadBlockCaches& operator=(const ThreadBlockCaches&) = delete;
  ~ThreadBlockCaches() {
    t_cachesGone = true;
    for (size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
      BlockCache& cache = m_caches[sizeClass];
      for (size_t index = 0; index < cache.count; ++index) {
        Unpoison(cache.blocks[index], ClassSize(sizeClass));
        ::operator delete(cache.blocks[index]);
      }
      cache.count = 0;
    }
  }

  BlockCache& operator[](size_t sizeClass) { return m_caches[sizeClass]; }

 private:
  BlockCache m_caches[kClassCount];
};

thread_local ThreadBlockCaches t_caches;

}  // namespace

void* CQXSignalBaseEmitEvent::operator new(size_t size) {
  const size_t sizeClass = (size - 1) / kStep;
  if (sizeClass >= kClassCount) {
    return ::operator new(size);
  }
  if (!t_cachesGone) {
    BlockCache& cache = t_caches[sizeClass];
    if (cache.count == 0) {
      BlockStock& stock = StockFor(sizeClass);
      std::lock_guard<std::mutex> lock(stock.mutex);
      if (stock.count > 0) {
        cache = stock.caches[--stock.count];
      }
    }
    if (cache.count > 0) {
      void* block = cache.blocks[--cache.count];
      Unpoison(block, ClassSize(sizeClass));
      return block;
    }
  }
  // Whole class sizes, so that any block of a class serves any event of it.
  return ::operator new(ClassSize(sizeClass));
}

void CQXSignalBaseEmitEvent::operator delete(void* block, size_t size) {
  if (block == nullptr) {
    return;
  }
  const size_t sizeClass = (size - 1) / kStep;
  if (sizeClass >= kClassCount || t_cachesGone) {
    ::operator delete(block);
    return;
  }
  BlockCache& cache = t_caches[sizeClass];
  if (cache.count == kCacheBlocks) {
    BlockStock& stock = StockFor(sizeClass);
    std::unique_lock<std::mutex> lock(stock.mutex);
    if (stock.count == kStockCaches) {
      lock.unlock();
      ::operator delete(block);
      return;
    }
    stock.caches[stock.count++] = cache;
    cache.count = 0;
  }
  Poison(block, ClassSize(sizeClass));
  cache.blocks[cache.count++] = block;
}

CQXSignalBaseEmitEvent::~CQXSignalBaseEmitEvent() {
  ReleaseEmitter();
  if (m_connection != nullptr) {
    m_connection->Release();
  }
}

void CQXSignalBaseEmitEvent::SetDelivery(CQXSignalAbstractConnection* connection, CQXSignalDeliveryGuard* guard) {
  if (m_connection != nullptr) {
    m_connection->Release();
  }
  m_connection = connection;
  m_guard = guard;
}

void CQXSignalBaseEmitEvent::RunDelivery(CallFunction call) {
  if (m_connection != nullptr) {
    if (m_guard != nullptr) {
      m_guard->RunIfLive([&] { call(*m_connection, *this); });
    } else {
      call(*m_connection, *this);
    }
  }
  ReleaseEmitter();
}

void CQXSignalBaseEmitEvent::ReleaseEmitter() {
  CQXSignalBase* emitter = m_emitter;
  if (emitter == nullptr) {
    return;
  }
  m_emitter = nullptr;
  emitter->OnQueuedEmitDone(*m_wait);
}

namespace {

// The connection references kept by the deliveries of the calling thread's open batches: a few
// connections at once, for the emissions of several threads interleaved in one queue.
struct HeldConnection {
  CQXSignalAbstractConnection* connection;
  uint32_t count;
};
constexpr size_t kHeldSlots = 4;
struct HeldReferences {
  size_t batchDepth;
  HeldConnection slots[kHeldSlots];
};
thread_local HeldReferences t_held{};

void Hold(CQXSignalAbstractConnection* connection) {
  HeldConnection* free = nullptr;
  for (HeldConnection& held : t_held.slots) {
    if (held.connection == connection) {
      ++held.count;
      return;
    }
    if (held.connection == nullptr && free == nullptr) {
      free = &held;
    }
  }
  if (free == nullptr) {
    // Every slot is taken: the oldest gives its references back. Taken out first, since deleting a
    // connection destroys its callable, which may deliver again on this thread.
    const HeldConnection oldest = t_held.slots[0];
    std::move(t_held.slots + 1, t_held.slots + kHeldSlots, t_held.slots);
    t_held.slots[kHeldSlots - 1] = HeldConnection{connection, 1};
    oldest.connection->Release(oldest.count);
    return;
  }
  *free = HeldConnection{connection, 1};
}

void ReleaseHeld() {
  for (HeldConnection& held : t_held.slots) {
    const HeldConnection released = std::exchange(held, HeldConnection{nullptr, 0});
    if (released.connection != nullptr) {
      released.connection->Release(released.count);
    }
  }
}

}  // namespace

void CQXSignalEmitEventHandler::OpenBatch() { ++t_held.batchDepth; }

void CQXSignalEmitEventHandler::CloseBatch() {
  if (t_held.batchDepth > 0 && --t_held.batchDepth == 0) {
    ReleaseHeld();
  }
}

bool CQXSignalEmitEventHandler::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  if (event == nullptr || event->GetType() != CQXEvent::SignalEmit) {
    return false;
  }
  auto* emitEvent = dynamic_cast<CQXSignalBaseEmitEvent*>(event);
  if (emitEvent == nullptr) {
    // A clone of an emit event carries nothing to deliver.
    return false;
  }
  return HandleEmitEvent(*emitEvent);
}

bool CQXSignalEmitEventHandler::HandleEmitEvent(CQXSignalBaseEmitEvent& event) {
  try {
    event.Deliver();
  } catch (const std::exception& error) {
    QxLog("", "", 0, "CQXSignalEmitEventHandler::HandleEvent", CQXLogSeverity::Error,
          "A queued signal delivery ended by an exception: %s", error.what());
  }
  if (t_held.batchDepth > 0) {
    if (CQXSignalAbstractConnection* connection = event.TakeConnection()) {
      Hold(connection);
    }
  }
  return true;
}
