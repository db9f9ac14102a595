#pragma once
// Conversions between the runtime's values and the bridge's dynamic values: valueToDynamic when
// script hands data to native code, dynamicToValue the other way. They keep no state and run on
// the thread that owns the runtime.

#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace facebook::jsi {

// undefined and null become null, numbers always doubles, arrays and plain objects deeply; an
// object property whose value is undefined is left out and one that is a function becomes null.
// Raises JSError for a function at top level or in an array ("JS Functions are not convertible to
// dynamic") and for a structure that contains itself; passes on the JSError of a throwing getter.
qx::dyn::Value valueToDynamic(Runtime& runtime, const Value& value);

// Integers become doubles (precision may be lost); object keys that are numbers or strings name
// properties by their text, other keys are skipped.
Value dynamicToValue(Runtime& runtime, const qx::dyn::Value& value);

}  // namespace facebook::jsi
