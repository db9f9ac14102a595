/*
 * Classifies an address by its leading bits. Both public overloads reduce their input, a socket
 * address or numeric text, to an IPv4 number in host order or to sixteen IPv6 bytes, and anything
 * they cannot read that way is Elsewhere.
 */
#include "network/QxAddressReach.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// The IPv4 address in host order.
EQXAddressReach ReachOfIPv4(uint32_t address) {
  if ((address >> 24) == 127) return EQXAddressReach::Loopback;
  if ((address >> 16) == 0xA9FE) return EQXAddressReach::LinkLocal;
  if (address == 0) return EQXAddressReach::Unspecified;
  return EQXAddressReach::Elsewhere;
}

EQXAddressReach ReachOfIPv6(const in6_addr& address) {
  const uint8_t* bytes = address.s6_addr;
  static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, kMappedPrefix, sizeof(kMappedPrefix)) == 0) {
    return ReachOfIPv4((uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) | (uint32_t{bytes[14]} << 8) |
                       bytes[15]);
  }
  // A /10 prefix covers the first byte and two bits of the second, so fe80 to febf match and fec0
  // does not.
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return EQXAddressReach::LinkLocal;
  static constexpr uint8_t kZero[15] = {};
  if (std::memcmp(bytes, kZero, sizeof(kZero)) == 0) {
    if (bytes[15] == 1) return EQXAddressReach::Loopback;
    if (bytes[15] == 0) return EQXAddressReach::Unspecified;
  }
  return EQXAddressReach::Elsewhere;
}

}  // namespace

EQXAddressReach QxGetAddressReach(const sockaddr* address) {
  if (address == nullptr) return EQXAddressReach::Elsewhere;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copied out because the caller's sockaddr need not be aligned for the larger type; the caller
    // must supply the full structure for its family.
    std::memcpy(&in, address, sizeof(in));
    return ReachOfIPv4(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof(in6));
    return ReachOfIPv6(in6.sin6_addr);
  }
  return EQXAddressReach::Elsewhere;
}

EQXAddressReach QxGetAddressReach(const char* numeric) {
  if (numeric == nullptr) return EQXAddressReach::Elsewhere;
  in_addr v4{};
  if (inet_pton(AF_INET, numeric, &v4) == 1) return ReachOfIPv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, numeric, &v6) == 1) return ReachOfIPv6(v6);
  return EQXAddressReach::Elsewhere;
}
