#pragma once
// The batch of native calls that JavaScript hands over: [moduleIds, methodIds, params, callId?],
// three parallel arrays (one element per call) and the id of the first call, or null for no
// calls. Elements after the fourth are ignored.

#include <cstdint>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace facebook::react {

struct NativeCall {
  // -1 when the batch's id cannot be read (its error says why).
  int32_t moduleId;
  int32_t methodId;
  // An array, unless the call has an error.
  qx::dyn::Value arguments;
  // -1 when the batch carries no call ids.
  int32_t callId;
  // Why the call cannot be made (an id that is no whole number, arguments that are no array);
  // empty for a call that can. One bad call does not spoil the others of its batch.
  std::string error = {};
};

// The calls in batch order, bad ones included with their error. A batch whose shape is wrong (not
// an array of three arrays of one length, or a call id that is no number) has no calls to tell
// apart: it raises std::invalid_argument before anything is returned.
std::vector<NativeCall> parseNativeCalls(qx::dyn::Value&& calls);

}  // namespace facebook::react
