// Prints the network type the set-top network-information bridge detects (its number), so that a
// test can run it where the test process itself cannot go, such as a fresh network namespace.
#include <cstdio>

#include "netinfo/QxNetworkInformationBridgeLinux.h"

int main() {
  CQXNetworkInformationBridgeLinux bridge;
  std::printf("%d\n", static_cast<int>(bridge.DetectNetworkType()));
  return 0;
}
