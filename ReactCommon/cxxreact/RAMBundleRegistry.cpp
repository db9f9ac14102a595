/*
 * Finds modules across RAM bundles: loadModule gets the owning bundle from bundle(), which returns
 * one already open or has the factory open it from the path that registerBundle stored, then keeps
 * it for later requests. Such a path must be registered before the bundle's first module is
 * requested.
 */
#include "cxxreact/RAMBundleRegistry.h"

#include <stdexcept>

namespace facebook::react {

std::unique_ptr<RAMBundleRegistry> RAMBundleRegistry::singleBundleRegistry(
    std::unique_ptr<JSModulesUnbundle> mainBundle) {
  return std::make_unique<RAMBundleRegistry>(std::move(mainBundle));
}

std::unique_ptr<RAMBundleRegistry> RAMBundleRegistry::multipleBundlesRegistry(
    std::unique_ptr<JSModulesUnbundle> mainBundle, BundleFactory factory) {
  return std::make_unique<RAMBundleRegistry>(std::move(mainBundle), std::move(factory));
}

RAMBundleRegistry::RAMBundleRegistry(std::unique_ptr<JSModulesUnbundle> mainBundle, BundleFactory factory)
    : m_bundleFactory(std::move(factory)) {
  m_bundlesById[MAIN_BUNDLE_ID] = std::move(mainBundle);
}

void RAMBundleRegistry::registerBundle(uint32_t bundleId, std::string bundlePath) {
  m_pathsById.emplace(bundleId, std::move(bundlePath));
}

JSModulesUnbundle::ModuleSource RAMBundleRegistry::loadModule(uint32_t bundleId, uint32_t moduleId) {
  JSModulesUnbundle::ModuleSource module = bundle(bundleId).loadModule(moduleId);
  // For example, module "12.js" of bundle 3 comes back as "seg-3_12.js".
  if (bundleId != MAIN_BUNDLE_ID) module.name = "seg-" + std::to_string(bundleId) + "_" + module.name;
  return module;
}

JSModulesUnbundle& RAMBundleRegistry::bundle(uint32_t bundleId) {
  auto loaded = m_bundlesById.find(bundleId);
  // A null entry, such as a null main bundle, counts as not loaded and goes on to the factory.
  if (loaded != m_bundlesById.end() && loaded->second) return *loaded->second;
  if (!m_bundleFactory) {
    throw std::runtime_error("You need to register factory function in order to support multiple RAM bundles.");
  }
  auto path = m_pathsById.find(bundleId);
  if (path == m_pathsById.end()) {
    throw std::runtime_error(
        "In order to fetch RAM bundle from the registry, its file path needs to be registered first.");
  }
  std::unique_ptr<JSModulesUnbundle> opened = m_bundleFactory(path->second);
  // Thrown before anything is stored, so a later request tries to open the bundle again.
  if (!opened) throw std::runtime_error("The RAM bundle at " + path->second + " could not be opened");
  // Taken before the move empties opened; the bundle itself stays at the same address.
  JSModulesUnbundle& result = *opened;
  m_bundlesById[bundleId] = std::move(opened);
  return result;
}

}  // namespace facebook::react
