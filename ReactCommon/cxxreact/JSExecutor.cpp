#include "cxxreact/JSExecutor.h"

namespace facebook::react {

PerformanceMarkerHook performanceMarkerHook = nullptr;

void logPerformanceMarker(int markerId) { performanceMarkerHook(markerId, nullptr); }

std::string JSExecutor::syntheticBundlePath(uint32_t bundleId, const std::string& bundlePath) {
  if (bundleId == RAMBundleRegistry::MAIN_BUNDLE_ID) return bundlePath;
  return "seg-" + std::to_string(bundleId) + ".js";
}

}  // namespace facebook::react
