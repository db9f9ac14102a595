/*
 * Holds defaults shared by executors: rejected native calls are logged, performance markers go to
 * a replaceable hook, and bundle ids are turned into paths.
 */
#include "cxxreact/JSExecutor.h"

#include <glog/logging.h>

namespace facebook::react {

void ExecutorDelegate::rejectNativeCall(JSExecutor& /*executor*/, NativeCall&& call) {
  LOG(ERROR) << "Native call to module " << call.moduleId << ", method " << call.methodId << " failed: " << call.error;
}

PerformanceMarkerHook performanceMarkerHook = nullptr;

void logPerformanceMarker(int markerId) { performanceMarkerHook(markerId, nullptr); }

// The main bundle keeps its real path; for others the path is ignored, so bundle 3 becomes
// "seg-3.js".
std::string JSExecutor::syntheticBundlePath(uint32_t bundleId, const std::string& bundlePath) {
  if (bundleId == RAMBundleRegistry::MAIN_BUNDLE_ID) return bundlePath;
  return "seg-" + std::to_string(bundleId) + ".js";
}

}  // namespace facebook::react
