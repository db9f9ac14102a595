#pragma once
// The JavaScript runtime over JavaScriptCore's public C interface: one global context per runtime.
// `engineContext` answers its JSGlobalContextRef.
//
// Threads: a runtime and everything made by it is used by one thread at a time. The engine classes
// behind host objects and host functions are made once per process and shared by all runtimes.

#include <chrono>
#include <memory>
#include <optional>

#include "dynamic/QxDynValue.h"
#include "jsi/jsi.h"

namespace facebook::jsc {

std::unique_ptr<jsi::Runtime> makeJSCRuntime();

// Limits how long script may run in one entry from native code (a bundle's evaluation, a call, a
// callback); 0 for no limit, which is JavaScriptCore's default. A script past the limit stops with
// an exception that script cannot catch ("JavaScript execution terminated."); the runtime stays
// usable. The engine counts the limit in its own time (the thread's processor time, roughly) and
// takes it for every runtime of the process, fixed once the first one exists: false when a
// runtime has been made already, and nothing changes. The engine has no way to limit script's
// memory, nor to stop script on request from another thread.
bool setExecutionTimeLimit(std::chrono::milliseconds limit);

// jsi::valueToDynamic for a runtime made by makeJSCRuntime, reading the engine's values directly
// rather than through handles; nullopt for any other runtime.
std::optional<qx::dyn::Value> valueToDynamicDirect(jsi::Runtime& runtime, const jsi::Value& value);

}  // namespace facebook::jsc
