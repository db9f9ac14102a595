#pragma once
// Shadow nodes with a tag, on a bridge that records the events dispatched through it.

#include <cstdint>
#include <memory>

#include "../../modules/core/NativeModuleTestSupport.h"
#include "component/ReactComponent.h"

namespace qxtest {

inline std::unique_ptr<qx::react::ReactComponent> MakeEventTarget(RecordingBridge& bridge, uint64_t tag) {
  auto node = std::make_unique<qx::react::ReactComponent>();
  node->Init(&bridge, tag, "RCTView");
  return node;
}

}  // namespace qxtest
