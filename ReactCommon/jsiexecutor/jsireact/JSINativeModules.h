#pragma once
// The JavaScript objects of the native modules, made on first read through "nativeModuleProxy":
// the registry gives a module's configuration, and the bundle's own "__fbGenNativeModule" turns it
// into the object whose methods queue native calls. Each object is made once per executor.
//
// Threads: the JavaScript thread only.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "cxxreact/ModuleRegistry.h"
#include "jsi/jsi.h"

namespace facebook::react {

class JSINativeModules {
 public:
  // A null registry gives null for every name.
  explicit JSINativeModules(std::shared_ptr<ModuleRegistry> moduleRegistry);

  // The module object, or null when the registry does not expose the name. Passes on the
  // generator's and the registry's errors; nothing is kept then, so a later read tries again.
  jsi::Value lookupModule(jsi::Runtime& runtime, const jsi::PropertyName& name);

 private:
  std::optional<jsi::Object> generateModule(jsi::Runtime& runtime, const std::string& name);

  std::optional<jsi::Function> m_genNativeModuleJS;
  std::shared_ptr<ModuleRegistry> m_moduleRegistry;
  std::unordered_map<std::string, jsi::Object> m_objects;
};

}  // namespace facebook::react
