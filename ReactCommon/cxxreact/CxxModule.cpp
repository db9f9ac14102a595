/*
 * Builds the entries of a module's method table. Each constructor fills either the asynchronous or
 * the synchronous function and leaves the other empty, and that emptiness is what later tells the
 * two kinds apart.
 */
#include "cxxreact/CxxModule.h"

namespace facebook::xplat::module {

// The wrapper ignores the arguments and both callbacks, and callbackCount stays 0, so no trailing
// argument is taken for a callback id.
CxxModule::Method::Method(std::string methodName, std::function<void()> function)
    : name(std::move(methodName)),
      asyncFunction([function = std::move(function)](qx::dyn::Value, Callback, Callback) { function(); }) {}

CxxModule::Method::Method(std::string methodName, AsyncFunction function, size_t callbacks, bool promise)
    : name(std::move(methodName)), callbackCount(callbacks), isPromise(promise), asyncFunction(std::move(function)) {}

CxxModule::Method::Method(std::string methodName, SyncFunction function)
    : name(std::move(methodName)), syncFunction(std::move(function)) {}

}  // namespace facebook::xplat::module
