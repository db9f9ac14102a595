#include "bridge/NativeModuleRegistry.h"

#include <utility>

namespace qx::react {

NativeModuleRegistry& NativeModuleRegistry::Get() {
  static NativeModuleRegistry registry;
  return registry;
}

void NativeModuleRegistry::Add(Registration registration) { m_registrations.push_back(std::move(registration)); }

void NativeModuleRegistry::RegisterModules(ReactBridge& bridge) const {
  // A registration may add further ones; those run from the next start on.
  const std::vector<Registration> registrations = m_registrations;
  for (const Registration& registration : registrations) {
    if (registration) registration(bridge);
  }
}

}  // namespace qx::react
