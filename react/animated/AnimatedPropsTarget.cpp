#include "animated/AnimatedPropsTarget.h"

#include <vector>

#include "modules/IBridge.h"
#include "modules/NativeModuleBase.h"

namespace qx::react {

void BridgeAnimatedPropsTarget::UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) {
  AnimatedPropsTarget* target = FindAnimatedPropsTarget(m_bridge);
  if (target != nullptr) target->UpdateViewProps(viewTag, props);
}

AnimatedPropsTarget* FindAnimatedPropsTarget(IBridge* bridge) {
  if (bridge == nullptr) return nullptr;
  const std::vector<NativeModuleBase*>* modules = bridge->GetNativeModules();
  if (modules == nullptr) return nullptr;
  for (NativeModuleBase* module : *modules) {
    if (auto* target = dynamic_cast<AnimatedPropsTarget*>(module)) return target;
  }
  return nullptr;
}

}  // namespace qx::react
