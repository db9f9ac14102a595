// The start-up heap against the live allocator and kernel: where a large block comes from (the
// allocator's count of separately mapped blocks) and whether the kernel flags the memory holding it
// for huge pages (/proc/self/smaps).

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/QxStartupHeapLinux.h"

namespace {

constexpr size_t kLargeBlock = size_t{4} << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

size_t MappedBlocks() { return mallinfo2().hblks; }

// The VmFlags line of the mapping that holds address.
std::string MappingFlags(const void* address) {
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2) {
      inside = begin <= wanted && wanted < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// Whether a large block is mapped on its own: the allocator's default for blocks this size.
bool LargeBlockMappedOnItsOwn() {
  const size_t before = MappedBlocks();
  void* block = malloc(kLargeBlock);
  const bool mapped = MappedBlocks() == before + 1;
  free(block);
  return mapped;
}

// What frames after start-up get: blocks of some megabytes from the heap and kept there when freed
// (a frame's buffers are not handed back to the kernel to be faulted in again by the next frame),
// while a block larger than any frame's is still mapped on its own.
void ExpectSteadySettings() {
  EXPECT_FALSE(LargeBlockMappedOnItsOwn()) << "a block of some megabytes comes from the heap";
  // Eight of them, freed last to first: the free space gathers at the top of the heap.
  constexpr int kBlocks = 8;
  void* blocks[kBlocks];
  for (void*& block : blocks) block = malloc(kLargeBlock);
  const void* grownEnd = sbrk(0);
  for (int i = kBlocks; i-- > 0;) free(blocks[i]);
  EXPECT_EQ(sbrk(0), grownEnd) << "32 MiB freed at the top of the heap stay there";
  const size_t before = MappedBlocks();
  void* huge = malloc(size_t{48} << 20);
  EXPECT_EQ(MappedBlocks(), before + 1) << "a block above 32 MiB is mapped on its own";
  free(huge);
  // Far more small blocks than the per-thread cache holds: none wait in the fast bins.
  constexpr int kSmallBlocks = 1000;
  void* small[kSmallBlocks];
  for (void*& block : small) block = malloc(48);
  for (void* block : small) free(block);
  EXPECT_EQ(mallinfo2().fsmblks, 0u) << "freed small blocks are merged as they are freed";
}

// A kernel built without transparent huge pages refuses the advice.
bool HugePagesBuiltIn() { return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"); }

TEST(StartupHeapTest, LargeBlocksLandInTheAdvisedStretchUntilReleased) {
  if (kSanitizerAllocator || !HugePagesBuiltIn()) {
    EXPECT_FALSE(QxReserveStartupHeap());
    // A sanitizer's allocator keeps glibc's counts out of it.
    if (!kSanitizerAllocator) {
      EXPECT_TRUE(LargeBlockMappedOnItsOwn()) << "a refused reservation changes nothing";
    }
    return;
  }
  ASSERT_TRUE(QxReserveStartupHeap());
  // A second call keeps the reservation it has.
  ASSERT_TRUE(QxReserveStartupHeap());

  const size_t mappedBefore = MappedBlocks();
  auto* large = static_cast<char*>(malloc(kLargeBlock));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(MappedBlocks(), mappedBefore) << "the large block comes from the heap";
  // Its start may lie below the stretch's first whole huge page; its end lies inside.
  EXPECT_NE(MappingFlags(large + kLargeBlock - 1).find(" hg"), std::string::npos)
      << MappingFlags(large + kLargeBlock - 1);
  free(large);

  QxReleaseStartupHeap();
  ExpectSteadySettings();
  // Releasing twice changes nothing.
  QxReleaseStartupHeap();
  ExpectSteadySettings();
}

}  // namespace
