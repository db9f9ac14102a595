#pragma once
// The most bytes the program takes in one answer body of an HTTP request (the HTTP service, the
// download helpers, JavaScript's fetch) and in one message a WebSocket receives, whatever the peer
// announces or sends; the program's --max-body-size sets it. 0 switches the limit off.
//
// Threads: any; the value is atomic.

#include <cstdint>

inline constexpr uint64_t kQxDefaultMaximumBodySize = uint64_t{64} * 1024 * 1024;

void QxSetMaximumBodySize(uint64_t bytes);
uint64_t QxGetMaximumBodySize();
// The limit of a request that sets one of its own (0: none of its own): the smaller of the two
// where both are set.
uint64_t QxGetMaximumBodySize(uint64_t own);
