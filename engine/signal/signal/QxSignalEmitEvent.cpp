#include "signal/signal/QxSignalEmitEvent.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "signal/signal/QxSignalPriv.h"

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

BlockPrefix& PrefixOf(void* event) { return *reinterpret_cast<BlockPrefix*>(static_cast<char*>(event) - kPrefixBytes); }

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

// Counts that the calling thread's open batches collect to give back in one go when the last one
// closes: a few keys at once, for the emissions of several threads interleaved in one queue. A key
// that finds every slot taken pushes out the oldest, whose count is then given back. A slot is
// emptied before its count goes back, since giving back may run code that delivers again on this
// thread (deleting a connection destroys its callable).
template <class Key>
class HeldCounts {
 public:
  // Counts one for key; give(key, count) for the slot pushed out, if any.
  template <class Give>
  void Add(Key* key, Give&& give) {
    Slot* free = nullptr;
    for (Slot& slot : m_slots) {
      if (slot.key == key) {
        ++slot.count;
        return;
      }
      if (slot.key == nullptr && free == nullptr) {
        free = &slot;
      }
    }
    if (free != nullptr) {
      *free = Slot{key, 1};
      return;
    }
    const Slot oldest = m_slots[0];
    std::move(m_slots + 1, m_slots + kSlots, m_slots);
    m_slots[kSlots - 1] = Slot{key, 1};
    give(oldest.key, oldest.count);
  }

  template <class Give>
  void GiveBackAll(Give&& give) {
    for (Slot& slot : m_slots) {
      const Slot taken = std::exchange(slot, Slot{nullptr, 0});
      if (taken.key != nullptr) {
        give(taken.key, taken.count);
      }
    }
  }

 private:
  static constexpr size_t kSlots = 4;
  struct Slot {
    Key* key;
    uint64_t count;
  };
  Slot m_slots[kSlots];
};

// What the deliveries of the calling thread's open batches keep: their connection references, and
// the counts of the events they freed, per slab.
struct HeldReferences {
  size_t batchDepth;
  HeldCounts<CQXSignalAbstractConnection> connections;
  HeldCounts<SlabHeader> slabs;
};
thread_local HeldReferences t_held{};

void GiveBackReferences(CQXSignalAbstractConnection* connection, uint64_t count) {
  connection->Release(static_cast<uint32_t>(count));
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
  t_held.slabs.Add(slab, &ReleaseFromSlab);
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
    t_held.connections.GiveBackAll(&GiveBackReferences);
    t_held.slabs.GiveBackAll(&ReleaseFromSlab);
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
    QX_LOG("CQXSignalEmitEventHandler::HandleEvent", CQXLogSeverity::Error,
           "A queued signal delivery ended by an exception: %s", error.what());
  }
  if (t_held.batchDepth > 0) {
    if (CQXSignalAbstractConnection* connection = event.TakeConnection()) {
      t_held.connections.Add(connection, &GiveBackReferences);
    }
  }
  return true;
}
