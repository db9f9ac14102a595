#include "device/QxStartupHeapLinux.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// glibc's defaults of the settings changed here (mallopt(3)).
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr int kDefaultTopPad = 128 * 1024;
// The largest mmap threshold a 64-bit glibc takes; blocks above it are always mapped on their own.
constexpr int kLargestHeapBlock = 32 << 20;
// After start-up. glibc adapts its thresholds to the program (a freed mapped block raises the mmap
// threshold to its size, and the trim threshold to twice that) only until a program sets one:
// from the reservation on they stay where they are set. Left at the defaults, every frame that
// allocates and frees a few megabytes gave them back to the kernel and faulted them in again:
// where faults are dear, most of a frame's time. These are where
// glibc's adaptation ends for a program that frees blocks of up to its ceiling: such blocks come
// from the heap, and the heap keeps twice as much free at its top before it shrinks.
constexpr int kSteadyMmapThreshold = kLargestHeapBlock;
constexpr int kSteadyTrimThreshold = 2 * kSteadyMmapThreshold;
// More than the heap's top can hold at the start of main, so that allocating it grows the heap.
constexpr size_t kGrowingBlock = size_t{1} << 20;
constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

bool g_reserved = false;

void RestoreDefaults() {
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
}

}  // namespace

bool QxReserveStartupHeap() {
  if (g_reserved) return true;
  // Start-up's large blocks (the atlas, textures, render targets) would each be a fresh mapping
  // faulted in 4 KiB pages; from the heap they land in the stretch. Trimming stays off while
  // start-up frees, or the stretch would be handed back before it is used.
  if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0) return false;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kQxStartupHeapBytes * 2));
  mallopt(M_TOP_PAD, static_cast<int>(kQxStartupHeapBytes));
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  void* const block = malloc(kGrowingBlock);
  const auto grownEnd = reinterpret_cast<uintptr_t>(sbrk(0));
  const auto begin = reinterpret_cast<uintptr_t>(block);
  // An allocator that does not grow the heap for it (a sanitizer's) has no stretch to advise. The
  // block starts in what was left of the heap's top, below the old end.
  bool reserved = block != nullptr && grownEnd - end >= kQxStartupHeapBytes && begin < grownEnd;
  if (reserved) {
    const uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t last = grownEnd & ~(kHugePageBytes - 1);
    reserved = madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
  }
  free(block);
  if (!reserved) {
    RestoreDefaults();
    return false;
  }
  mallopt(M_TOP_PAD, kDefaultTopPad);
  g_reserved = true;
  return true;
}

void QxReleaseStartupHeap() {
  if (!g_reserved) return;
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_MMAP_THRESHOLD, kSteadyMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kSteadyTrimThreshold);
  // Small blocks freed past the per-thread caches are merged with their neighbours as they are
  // freed instead of waiting in the fast bins: a large batch of JavaScript calls frees millions of
  // small blocks, and the allocator merged what the fast bins held in one pass at its next large
  // request, one frame of 60 to 90 ms at a million calls. Costs nothing measurable per frame.
  mallopt(M_MXFAST, 0);
  // What start-up left of the stretch would otherwise wait at the top of the heap for the next
  // large free, serving large blocks meanwhile.
  malloc_trim(0);
  g_reserved = false;
}
