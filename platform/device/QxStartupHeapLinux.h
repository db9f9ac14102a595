#pragma once
// Start-up's fresh memory in huge pages.
//
// Before its first frame the program touches some 40 MiB of memory it never touched before: the GL
// driver's and its code generator's set-up, the shader builds, the glyph atlas and its texture, the
// render targets of the first composition. Each first touch of a 4 KiB page is a page fault, and
// where faults are dear (a virtual machine traps every one) they are most of what the first frame
// waits for. Memory advised for transparent huge pages faults in 2 MiB at a time instead.
//
// QxReserveStartupHeap grows the heap by a stretch advised for huge pages and has the allocator
// serve start-up's allocations, large ones included, from it. QxReleaseStartupHeap gives what
// start-up left of the stretch back to the system and sets the allocator for the frames that
// follow: blocks of up to 32 MiB from the heap, and up to 64 MiB kept free at its top before it
// shrinks, where glibc's own adaptive thresholds end once a program frees large blocks (they
// adapt no more once a program sets them, as the reservation does). glibc's defaults instead
// (128 KiB each) handed a frame's few megabytes back to the kernel at its end, and the next frame
// faulted them in again. The fast bins are off after start-up: freed small blocks are merged at
// once rather than all together in one long pause. Nothing is touched ahead of use: a page that
// start-up never reaches costs no memory.
//
// Threads: the main thread; reserve before other threads start, release after the first frame.

#include <cstddef>

// The stretch the heap grows by: what start-up allocates on the main thread, with room to spare.
inline constexpr size_t kQxStartupHeapBytes = size_t{64} << 20;

// Grows the heap by the stretch and advises it for huge pages. False, with the allocator's settings
// untouched, when the C library or the kernel offers no way to (a sanitizer's allocator, a kernel
// without transparent huge pages); true when reserved, now or by an earlier call.
bool QxReserveStartupHeap();
// Sets the allocator's settings for after start-up and trims the heap; does nothing unless a
// reservation is in place.
void QxReleaseStartupHeap();
