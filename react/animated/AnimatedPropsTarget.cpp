#include "animated/AnimatedPropsTarget.h"

namespace qx::react {

void BridgeAnimatedPropsTarget::UpdateViewProps(uint64_t, const qx::dyn::Value&) {
  // SKELETON
}

AnimatedPropsTarget* FindAnimatedPropsTarget(IBridge*) {
  return nullptr;  // SKELETON
}

}  // namespace qx::react
