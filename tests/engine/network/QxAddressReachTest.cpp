// Where addresses lead, in text and as socket addresses: the loopback, link-local and unspecified
// ranges of both families, IPv4 addresses mapped into IPv6, and their neighbours just outside.
#include "network/QxAddressReach.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

using Reach = EQXAddressReach;

// The same answer for the text and for the socket address made from it.
Reach ReachOfSocketAddress(const std::string& text) {
  sockaddr_in v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return QxGetAddressReach(reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return QxGetAddressReach(reinterpret_cast<const sockaddr*>(&v6));
  }
  ADD_FAILURE() << text << " is not numeric";
  return Reach::Elsewhere;
}

TEST(AddressReachTest, LocalRangesOfBothFamiliesAndTheirMappedFormsAreTold) {
  const struct {
    const char* address;
    Reach reach;
  } cases[] = {
      {"127.0.0.1", Reach::Loopback},
      {"127.255.255.254", Reach::Loopback},
      {"126.255.255.255", Reach::Elsewhere},
      {"128.0.0.1", Reach::Elsewhere},
      {"169.254.0.1", Reach::LinkLocal},
      {"169.254.169.254", Reach::LinkLocal},
      {"169.253.255.255", Reach::Elsewhere},
      {"169.255.0.0", Reach::Elsewhere},
      {"0.0.0.0", Reach::Unspecified},
      {"0.0.0.1", Reach::Elsewhere},
      {"192.0.2.1", Reach::Elsewhere},
      {"10.0.0.1", Reach::Elsewhere},
      {"::1", Reach::Loopback},
      {"::", Reach::Unspecified},
      {"::2", Reach::Elsewhere},
      {"fe80::1", Reach::LinkLocal},
      {"febf:ffff::1", Reach::LinkLocal},
      {"fec0::1", Reach::Elsewhere},
      {"fe7f::1", Reach::Elsewhere},
      {"::ffff:127.0.0.1", Reach::Loopback},
      {"::ffff:7f00:2", Reach::Loopback},
      {"::ffff:169.254.1.1", Reach::LinkLocal},
      {"::ffff:0.0.0.0", Reach::Unspecified},
      {"::ffff:192.0.2.1", Reach::Elsewhere},
      // Not the mapped prefix: the IPv4-compatible form is no longer routed to the IPv4 address.
      {"::127.0.0.1", Reach::Elsewhere},
      {"2001:db8::1", Reach::Elsewhere},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(QxGetAddressReach(entry.address), entry.reach) << entry.address;
    EXPECT_EQ(ReachOfSocketAddress(entry.address), entry.reach) << entry.address;
  }
}

TEST(AddressReachTest, NamesMalformedTextAndOtherFamiliesLeadElsewhere) {
  for (const char* text : {"localhost", "127.0.0.1.", "127.1", "", "::ffff:127.0.0.1:80", "[::1]"}) {
    EXPECT_EQ(QxGetAddressReach(text), Reach::Elsewhere) << text;
  }
  EXPECT_EQ(QxGetAddressReach(static_cast<const char*>(nullptr)), Reach::Elsewhere);
  EXPECT_EQ(QxGetAddressReach(static_cast<const sockaddr*>(nullptr)), Reach::Elsewhere);
  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ(QxGetAddressReach(&other), Reach::Elsewhere);
}

}  // namespace
