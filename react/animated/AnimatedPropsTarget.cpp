#include "animated/AnimatedPropsTarget.h"

#include "modules/core/NativeModuleBase.h"

namespace qx::react {

void BridgeAnimatedPropsTarget::UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) {
  // Looked up once found: the modules of a start live as long as the manager that owns this.
  if (m_target == nullptr) m_target = FindNativeModule<AnimatedPropsTarget>(m_bridge);
  if (m_target != nullptr) m_target->UpdateViewProps(viewTag, props);
}

}  // namespace qx::react
