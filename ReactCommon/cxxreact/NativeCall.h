#pragma once
// The batch of native calls that JavaScript hands over: [moduleIds, methodIds, params, callId?],
// three parallel arrays (one element per call) and the id of the first call, or null for no
// calls. Elements after the fourth are ignored.

#include <cstdint>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace facebook::react {

struct NativeCall {
  int32_t moduleId;
  int32_t methodId;
  // Always an array.
  qx::dyn::Value arguments;
  // -1 when the batch carries no call ids.
  int32_t callId;
};

// The calls in batch order. The whole batch is checked before anything is returned: a malformed
// batch raises std::invalid_argument, a bad id qx::dyn's TypeError or ConversionError.
std::vector<NativeCall> parseNativeCalls(qx::dyn::Value&& calls);

}  // namespace facebook::react
