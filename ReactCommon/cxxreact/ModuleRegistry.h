#pragma once
// The native modules of one bridge start, by module id (= position). Builds the configuration
// that tells JavaScript each module's name, constants and methods, and routes calls by id.
//
// Threads: used on the host's thread while the bridge starts, then on the JavaScript thread; the
// host takes the modules back with takeModules. Every operation holds the registry's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cxxreact/NativeModule.h"
#include "dynamic/QxDynValue.h"

namespace facebook::react {

struct ModuleConfigEntry {
  size_t index;
  // [name, constants, methodNames?, promiseMethodIds?, syncMethodIds?]
  qx::dyn::Value config;
};

// "RCTFoo" and "RKFoo" are known to JavaScript as "Foo".
std::string normalizeModuleName(const std::string& name);

class ModuleRegistry {
 public:
  // Asked once per unknown name; answers whether it may have registered the module since.
  using ModuleNotFoundCallback = std::function<bool(const std::string& name)>;

  explicit ModuleRegistry(std::vector<std::unique_ptr<NativeModule>> modules,
                          ModuleNotFoundCallback callback = nullptr);
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // Raises std::runtime_error when a new module bears a name JavaScript already asked for in vain.
  void addModules(std::vector<std::unique_ptr<NativeModule>> modules);
  std::vector<std::string> registeredModuleNames() const;
  // Empty for an unknown name and for a module with neither constants nor methods.
  std::optional<ModuleConfigEntry> moduleConfigFor(const std::string& name);

  // Raise std::runtime_error for a module id out of range, and pass on the module's errors.
  void invokeMethod(unsigned int moduleId, unsigned int methodId, qx::dyn::Value&& params, int callId);
  std::optional<qx::dyn::Value> invokeMethodSync(unsigned int moduleId, unsigned int methodId, qx::dyn::Value&& params);
  // True when invokeMethod would raise for the ids or the arguments' shape (NativeModule::refusesCall),
  // found without raising.
  bool refusesCall(unsigned int moduleId, unsigned int methodId, const qx::dyn::Value& params) const;

  // For reports of a call: the module's name as script knows it and the method's name, or each id
  // in decimal where it names none ("?" for -1, an id that could not be read).
  std::pair<std::string, std::string> describeCall(int32_t moduleId, int32_t methodId);

  // Hands every module over to the caller, who destroys them on its own thread; the registry then
  // has none, and later calls fail as for unknown ids. Waits at most `timeout` for a call in
  // progress on another thread (a synchronous method may take long): nullopt when that call had
  // not ended by then, and the modules stay.
  std::optional<std::vector<std::unique_ptr<NativeModule>>> takeModules(std::chrono::milliseconds timeout);

 private:
  // Records name → id for the modules from `index` on; a later module wins over an earlier one.
  void indexModuleNamesFrom(size_t index) const;

  // Held by every operation, so that takeModules never takes a module out from under a call: the
  // JavaScript thread may go on calling after its host has stopped waiting for it.
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<NativeModule>> modules_;
  mutable std::unordered_map<std::string, size_t> moduleIndexByName_;
  std::unordered_set<std::string> missingModuleNames_;
  ModuleNotFoundCallback onModuleNotFound_;
};

}  // namespace facebook::react
