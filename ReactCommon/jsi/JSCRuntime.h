#pragma once
// The JavaScript runtime over JavaScriptCore's public C interface: one global context per runtime.
// `engineContext` answers its JSGlobalContextRef.
//
// Threads: a runtime and everything made by it is used by one thread at a time. The engine classes
// behind host objects and host functions are made once per process and shared by all runtimes.

#include <memory>
#include <optional>

#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace facebook::jsc {

std::unique_ptr<jsi::Runtime> makeJSCRuntime();

// jsi::valueToDynamic for a runtime made by makeJSCRuntime, reading the engine's values directly
// rather than through handles; nullopt for any other runtime.
std::optional<qx::dyn::Value> valueToDynamicDirect(jsi::Runtime& runtime, const jsi::Value& value);

}  // namespace facebook::jsc
