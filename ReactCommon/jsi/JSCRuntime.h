#pragma once
// The JavaScript runtime over JavaScriptCore's public C interface: one global context per runtime.
// `engineContext` answers its JSGlobalContextRef.
//
// Threads: a runtime and everything made by it is used by one thread at a time. The engine classes
// behind host objects and host functions are made once per process and shared by all runtimes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace facebook::jsc {

std::unique_ptr<jsi::Runtime> makeJSCRuntime();

// Limits of the script of the runtimes made from now on; 0 for no limit, which is the default.
// Script that runs longer than the time limit in one entry from native code (a bundle's
// evaluation, a call, a callback), or whose runtime's heap reaches the heap limit, stops with an
// exception that script cannot catch; the error says which limit it reached ("JavaScript execution
// terminated: ..."), a full collection then gives back what the script kept, and the runtime stays
// usable. Time is the thread's processor time. The heap is looked at every 25 ms of script's time
// in one go, so script that allocates as it runs passes the limit by what it allocates in that
// time, and one allocation larger than the limit is not stopped before it is made. The engine has
// no way to stop script on request from another thread.
void setExecutionTimeLimit(std::chrono::milliseconds limit);
void setHeapLimit(uint64_t bytes);

// jsi::valueToDynamic for a runtime made by makeJSCRuntime, reading the engine's values directly
// rather than through handles; nullopt for any other runtime.
std::optional<qx::dyn::Value> valueToDynamicDirect(jsi::Runtime& runtime, const jsi::Value& value);

}  // namespace facebook::jsc
