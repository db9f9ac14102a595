#pragma once
// Conversions between the runtime's values and the bridge's dynamic values: valueToDynamic when
// script hands data to native code, dynamicToValue the other way. They keep no state and run on
// the thread that owns the runtime.

#include <cstddef>

#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace facebook::jsi {

// How deep script's values may nest to cross to native code: the value itself is level 1. Native
// code works on values recursively (copies, comparisons, the JSON writer with the same limit), and
// the JavaScript thread's stack is small, so what crosses is kept well within what it holds.
inline constexpr size_t kMaxDynamicDepth = 100;

// undefined and null become null, numbers always doubles, arrays and plain objects deeply; an
// object property whose value is undefined is left out and one that is a function becomes null.
// Raises JSError for a function at top level or in an array ("JS Functions are not convertible to
// dynamic"), for a structure that contains itself, and for one nested deeper than kMaxDynamicDepth
// ("Structures nested deeper than 100 levels are not convertible to dynamic"); passes on the
// JSError of a throwing getter.
qx::dyn::Value valueToDynamic(Runtime& runtime, const Value& value);

// Integers become doubles (precision may be lost); object keys that are numbers or strings name
// properties by their text, other keys are skipped. Any depth converts: the walk keeps its place
// on the heap, not on the stack.
Value dynamicToValue(Runtime& runtime, const qx::dyn::Value& value);

}  // namespace facebook::jsi
