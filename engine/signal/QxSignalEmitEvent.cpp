#include "signal/QxSignalEmitEvent.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/QxLog.h"
#include "signal/QxSignalPriv.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Emit events are carved in allocation order from slabs that belong to the emitting thread, so
// that an emission allocates by moving a pointer and the delivering thread reads one thread's
// events from consecutive memory. A slab counts its live events and goes back once its thread has
// moved on to another and the last of them is destroyed (on whichever thread that is): into a
// small shared stock of spare slabs, or to the heap, so what stays allocated after a burst is the
// stock and each emitting thread's current slab.
constexpr size_t kSlabBytes = 16 * 1024;
// Blocks are laid out on this grid; events larger than kLargestCarved come from the heap.
constexpr size_t kGrain = 16;
constexpr size_t kLargestCarved = 1024;
constexpr size_t kStockSlabs = 2;
// Added to a slab's count while its thread carves from it, so that deliveries freeing every event
// carved so far do not let it go.
constexpr uint64_t kOpenBias = uint64_t{1} << 40;

// At the start of every slab. On a line of its own: the freeing thread counts here while the
// emitting thread writes the next events.
struct alignas(64) SlabHeader {
  std::atomic<uint64_t> live{kOpenBias};
};
constexpr size_t kFirstOffset = sizeof(SlabHeader);

// In front of every event: its slab, null for an event from the heap. A whole grain, so that the
// event keeps the heap's alignment.
struct BlockPrefix {
  SlabHeader* slab;
};
constexpr size_t kPrefixBytes = kGrain;
static_assert(sizeof(BlockPrefix) <= kPrefixBytes && kFirstOffset % kGrain == 0);

size_t BlockSize(size_t eventSize) { return kPrefixBytes + (eventSize + kGrain - 1) / kGrain * kGrain; }

BlockPrefix& PrefixOf(void* event) {
  return *reinterpret_cast<BlockPrefix*>(static_cast<char*>(event) - kPrefixBytes);
}

// A slab's carving area is off limits except for live events, which AddressSanitizer then checks.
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

// Never destroyed: static destructors at exit may still free events.
struct SlabStock {
  std::mutex mutex;
  size_t count = 0;
  void* slabs[kStockSlabs];
};

SlabStock& TheSlabStock() {
  static SlabStock* const stock = new SlabStock;
  return *stock;
}

SlabHeader* OpenSlab() {
  void* memory = nullptr;
  {
    SlabStock& stock = TheSlabStock();
    std::lock_guard<std::mutex> lock(stock.mutex);
    if (stock.count > 0) {
      memory = stock.slabs[--stock.count];
    }
  }
  if (memory == nullptr) {
    memory = ::operator new(kSlabBytes);
    Poison(static_cast<char*>(memory) + kFirstOffset, kSlabBytes - kFirstOffset);
  }
  return new (memory) SlabHeader;
}

// The slab's last event is gone and its thread carves from another one.
void CloseSlab(SlabHeader* slab) {
  slab->~SlabHeader();
  SlabStock& stock = TheSlabStock();
  {
    std::lock_guard<std::mutex> lock(stock.mutex);
    if (stock.count < kStockSlabs) {
      stock.slabs[stock.count++] = slab;
      return;
    }
  }
  Unpoison(slab, kSlabBytes);
  ::operator delete(slab);
}

void ReleaseFromSlab(SlabHeader* slab, uint64_t count) {
  if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    CloseSlab(slab);
  }
}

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
  // Freed events' counts not yet given back to their slab: deliveries of one emitter come in runs
  // from one slab.
  SlabHeader* slab;
  uint64_t freed;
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


void ReleaseHeldSlabCount() {
  if (t_held.slab != nullptr) {
    SlabHeader* slab = std::exchange(t_held.slab, nullptr);
    ReleaseFromSlab(slab, std::exchange(t_held.freed, 0));
  }
}

// The calling thread's current slab. Plain data, so it stays readable while the thread's other
// objects are destroyed at its exit; events allocated after the slab was handed back get a slab
// each.
struct CarvingState {
  SlabHeader* slab;
  size_t offset;
  uint64_t carved;
  bool exited;
};
thread_local CarvingState t_carving{};

void HandBackCurrentSlab() {
  CarvingState& state = t_carving;
  if (state.slab != nullptr) {
    SlabHeader* slab = std::exchange(state.slab, nullptr);
    ReleaseFromSlab(slab, kOpenBias - state.carved);
  }
}

// Hands the current slab back when the thread ends.
struct SlabReturnAtExit {
  ~SlabReturnAtExit() {
    t_carving.exited = true;
    HandBackCurrentSlab();
  }
};
thread_local SlabReturnAtExit t_slabReturn;

}  // namespace

void* CQXSignalBaseEmitEvent::operator new(size_t size) {
  const size_t blockSize = BlockSize(size);
  if (blockSize > kLargestCarved) {
    void* block = ::operator new(kPrefixBytes + size);
    void* event = static_cast<char*>(block) + kPrefixBytes;
    PrefixOf(event).slab = nullptr;
    return event;
  }
  CarvingState& state = t_carving;
  if (state.slab == nullptr || state.offset + blockSize > kSlabBytes) {
    HandBackCurrentSlab();
    if (!state.exited) {
      // Registers the hand-back at the thread's exit.
      static_cast<void>(&t_slabReturn);
    }
    state.slab = OpenSlab();
    state.offset = kFirstOffset;
    state.carved = 0;
  }
  char* block = reinterpret_cast<char*>(state.slab) + state.offset;
  state.offset += blockSize;
  ++state.carved;
  // The lines of the events to come may still sit with the thread that freed them last time
  // round: fetch them meanwhile.
  if (state.offset + 4 * blockSize <= kSlabBytes) {
    for (size_t line = 0; line < blockSize; line += 64) {
      __builtin_prefetch(block + 4 * blockSize + line, 1);
    }
  }
  Unpoison(block, blockSize);
  void* event = block + kPrefixBytes;
  PrefixOf(event).slab = state.slab;
  if (state.exited) {
    HandBackCurrentSlab();
  }
  return event;
}

void CQXSignalBaseEmitEvent::operator delete(void* event, size_t size) {
  if (event == nullptr) {
    return;
  }
  SlabHeader* slab = PrefixOf(event).slab;
  if (slab == nullptr) {
    ::operator delete(static_cast<char*>(event) - kPrefixBytes);
    return;
  }
  // Before the count goes down: from then on the slab may be carving for another thread.
  Poison(static_cast<char*>(event) - kPrefixBytes, BlockSize(size));
  if (t_held.batchDepth == 0) {
    ReleaseFromSlab(slab, 1);
    return;
  }
  if (slab != t_held.slab) {
    ReleaseHeldSlabCount();
    t_held.slab = slab;
  }
  ++t_held.freed;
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
  if (m_wait == nullptr) {
    return;
  }
  // Once woken, the emitter may return and take its wait record with it.
  CQXSignalQueuedWait& wait = *std::exchange(m_wait, nullptr);
  wait.signal->OnQueuedEmitDone(wait);
}


void CQXSignalEmitEventHandler::OpenBatch() { ++t_held.batchDepth; }

void CQXSignalEmitEventHandler::CloseBatch() {
  if (t_held.batchDepth > 0 && --t_held.batchDepth == 0) {
    ReleaseHeld();
    ReleaseHeldSlabCount();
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
