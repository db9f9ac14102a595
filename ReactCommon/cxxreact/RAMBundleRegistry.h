#pragma once
// The RAM bundles of one application by bundle id: the main bundle (id 0) and, when a factory is
// given, further bundles opened from their registered paths on their first module request.
//
// Threads: one thread at a time (the JavaScript thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "cxxreact/JSModulesUnbundle.h"

namespace facebook::react {

class RAMBundleRegistry {
 public:
  using BundleFactory = std::function<std::unique_ptr<JSModulesUnbundle>(std::string)>;

  static constexpr uint32_t MAIN_BUNDLE_ID = 0;

  static std::unique_ptr<RAMBundleRegistry> singleBundleRegistry(std::unique_ptr<JSModulesUnbundle> mainBundle);
  static std::unique_ptr<RAMBundleRegistry> multipleBundlesRegistry(std::unique_ptr<JSModulesUnbundle> mainBundle,
                                                                    BundleFactory factory);

  RAMBundleRegistry(std::unique_ptr<JSModulesUnbundle> mainBundle, BundleFactory factory = {});
  RAMBundleRegistry(const RAMBundleRegistry&) = delete;
  RAMBundleRegistry& operator=(const RAMBundleRegistry&) = delete;
  virtual ~RAMBundleRegistry() = default;

  // Remembers where bundle `bundleId` lives; the first path registered for an id stays.
  void registerBundle(uint32_t bundleId, std::string bundlePath);
  // Module `moduleId` of bundle `bundleId`. Modules of bundles other than the main one are named
  // "seg-<bundle id>_<module name>". Raises std::runtime_error when the bundle cannot be had, and
  // passes on the bundle's own errors.
  JSModulesUnbundle::ModuleSource loadModule(uint32_t bundleId, uint32_t moduleId);

 private:
  JSModulesUnbundle& bundle(uint32_t bundleId);

  BundleFactory m_bundleFactory;
  std::unordered_map<uint32_t, std::string> m_pathsById;
  std::unordered_map<uint32_t, std::unique_ptr<JSModulesUnbundle>> m_bundlesById;
};

}  // namespace facebook::react
