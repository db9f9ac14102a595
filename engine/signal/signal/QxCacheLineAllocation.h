#pragma once
// The allocation of objects that keep members on cache lines of their own (alignas(64)): a base
// whose operator new over-allocates a plain malloc block by the alignment and keeps the block's
// address just before the object. The allocator's own aligned path (memalign) is served without
// its per-thread cache and splits a chunk for every call, several times slower than malloc; signals
// and their connections are made in numbers (several for every view).
//
// Threads: any, as malloc.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

class CQXCacheLineAllocation {
 public:
  static void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // malloc's blocks are aligned to at least 16, so rounding up past the block's start leaves at
    // least 16 bytes ahead of the object for the block's address.
    void* block = std::malloc(size + align);
    if (block == nullptr) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    auto* object = reinterpret_cast<void*>((start + align) & ~(static_cast<std::uintptr_t>(align) - 1));
    static_cast<void**>(object)[-1] = block;
    return object;
  }
  static void operator delete(void* object, std::align_val_t) noexcept {
    if (object != nullptr) std::free(static_cast<void**>(object)[-1]);
  }

 protected:
  CQXCacheLineAllocation() = default;
  ~CQXCacheLineAllocation() = default;
};
