#pragma once
// A bundle whose modules are loaded one at a time, by module id.

#include <cstdint>
#include <string>

namespace facebook::react {

class JSModulesUnbundle {
 public:
  struct ModuleSource {
    std::string name;
    std::string code;
  };

  JSModulesUnbundle() = default;
  JSModulesUnbundle(const JSModulesUnbundle&) = delete;
  JSModulesUnbundle& operator=(const JSModulesUnbundle&) = delete;
  virtual ~JSModulesUnbundle() = default;

  virtual ModuleSource loadModule(uint32_t moduleId) = 0;
};

}  // namespace facebook::react
