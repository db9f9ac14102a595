#pragma once
// Where a numeric network address leads: to this machine's loopback, to the local link, to no host
// at all (the unspecified address, which a connect takes to this machine), or elsewhere. An
// IPv4-mapped IPv6 address (::ffff:127.0.0.1) leads where its IPv4 address does. The HTTP service
// refuses a redirect from a host elsewhere to an address of this machine or its link by these.
//
// Threads: any; no state.

#include <sys/socket.h>

#include <cstdint>

enum class EQXAddressReach : int32_t {
  Loopback,     // 127.0.0.0/8, ::1
  LinkLocal,    // 169.254.0.0/16, fe80::/10
  Unspecified,  // 0.0.0.0, ::
  Elsewhere,
};

// Elsewhere for a family other than IPv4 and IPv6, and for a null address.
EQXAddressReach QxGetAddressReach(const sockaddr* address);
// The same for an address in text ("127.0.0.1", "::ffff:10.0.0.1"); a name or a malformed text is
// Elsewhere.
EQXAddressReach QxGetAddressReach(const char* numeric);
