/*
 * Keeps the modules in a vector whose positions serve as ids; addModules only appends, so ids
 * already given to JavaScript stay valid. JavaScript first asks moduleConfigFor by name and
 * receives the id and method positions, which the invoke methods then use. The name index is built
 * on first need and extended later, while names that were not found are remembered. The lock is
 * recursive, so the not-found callback, which runs with it held, can call addModules on the same
 * thread.
 */
#include "cxxreact/ModuleRegistry.h"

#include <glog/logging.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace facebook::react {

// Strips one prefix at most: "RCTRKFoo" becomes "RKFoo".
std::string normalizeModuleName(const std::string& name) {
  if (name.starts_with("RCT")) return name.substr(3);
  if (name.starts_with("RK")) return name.substr(2);
  return name;
}

ModuleRegistry::ModuleRegistry(std::vector<std::unique_ptr<NativeModule>> modules, ModuleNotFoundCallback callback)
    : modules_(std::move(modules)), onModuleNotFound_(std::move(callback)) {}

void ModuleRegistry::indexModuleNamesFrom(size_t index) const {
  for (size_t i = index; i < modules_.size(); ++i) moduleIndexByName_[normalizeModuleName(modules_[i]->name())] = i;
}

void ModuleRegistry::addModules(std::vector<std::unique_ptr<NativeModule>> modules) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // With no modules there is nothing indexed to extend, and with no missing names nothing to
  // check, so the vector is taken whole and indexed later.
  if (modules_.empty() && missingModuleNames_.empty()) {
    modules_ = std::move(modules);
    return;
  }
  const size_t oldCount = modules_.size();
  // An index that is still empty must stay so here. Entering just the new modules would make it
  // look complete, and moduleConfigFor would then never index the older ones.
  const bool indexed = !moduleIndexByName_.empty();
  modules_.reserve(oldCount + modules.size());
  for (auto& module : modules) modules_.push_back(std::move(module));

  if (!missingModuleNames_.empty()) {
    for (size_t i = oldCount; i < modules_.size(); ++i) {
      std::string name = normalizeModuleName(modules_[i]->name());
      if (missingModuleNames_.count(name) != 0) {
        throw std::runtime_error("module " + name +
                                 " was required without being registered and is now being registered.");
      }
      if (indexed) moduleIndexByName_[name] = i;
    }
  } else if (indexed) {
    indexModuleNamesFrom(oldCount);
  }
}

// Names come back in id order, duplicates included, and the index is filled on the way, with the
// last duplicate winning.
std::vector<std::string> ModuleRegistry::registeredModuleNames() const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> names;
  names.reserve(modules_.size());
  for (size_t i = 0; i < modules_.size(); ++i) {
    std::string name = normalizeModuleName(modules_[i]->name());
    moduleIndexByName_[name] = i;
    names.push_back(std::move(name));
  }
  return names;
}

// The name is looked up as given, without normalizing: "RCTFoo" does not find a module indexed as
// "Foo".
std::optional<ModuleConfigEntry> ModuleRegistry::moduleConfigFor(const std::string& name) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (moduleIndexByName_.empty() && !modules_.empty()) indexModuleNamesFrom(0);

  auto found = moduleIndexByName_.find(name);
  if (found == moduleIndexByName_.end()) {
    if (missingModuleNames_.count(name) != 0) return std::nullopt;
    // The name is not yet marked as missing while the callback runs; otherwise addModules would
    // raise when the callback registers that very module. The lookup is repeated because the index
    // may have changed.
    if (onModuleNotFound_ && onModuleNotFound_(name)) found = moduleIndexByName_.find(name);
    if (found == moduleIndexByName_.end()) {
      missingModuleNames_.insert(name);
      return std::nullopt;
    }
  }
  const size_t index = found->second;
  CHECK(index < modules_.size());
  NativeModule& module = *modules_[index];

  qx::dyn::Value config = qx::dyn::Value::makeArray(name);
  qx::dyn::Value constants = module.constants();
  // Must be worked out before the constants are moved into the configuration.
  const bool noConstants = constants.isNull() || (constants.isObject() && constants.empty());
  // Appended even when null, so that the method names keep position 2.
  config.append(std::move(constants));

  qx::dyn::Value methodNames = qx::dyn::Value::makeArray();
  qx::dyn::Value promiseMethodIds = qx::dyn::Value::makeArray();
  qx::dyn::Value syncMethodIds = qx::dyn::Value::makeArray();
  for (auto& method : module.methodInfos()) {
    methodNames.append(method.name);
    // The id is the name's position in the list just extended: 0 for the first method.
    const int64_t methodId = static_cast<int64_t>(methodNames.size()) - 1;
    if (method.type == "promise") {
      promiseMethodIds.append(methodId);
    } else if (method.type == "sync") {
      syncMethodIds.append(methodId);
    }
  }
  if (!methodNames.empty()) {
    config.append(std::move(methodNames));
    // The promise list goes in even when empty if there are sync methods, because readers go by
    // position. A module Foo with an async method a and a sync method b gives ["Foo", null, ["a",
    // "b"], [], [1]].
    if (!promiseMethodIds.empty() || !syncMethodIds.empty()) {
      const bool hasSync = !syncMethodIds.empty();
      config.append(std::move(promiseMethodIds));
      if (hasSync) config.append(std::move(syncMethodIds));
    }
  }

  // Size 2 means no methods were added. Such a module is not recorded as missing, so later
  // requests find it again.
  if (config.size() == 2 && noConstants) return std::nullopt;
  return ModuleConfigEntry{index, std::move(config)};
}

void ModuleRegistry::invokeMethod(unsigned int moduleId, unsigned int methodId, qx::dyn::Value&& params, int callId) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (moduleId >= modules_.size()) {
    throw std::runtime_error("moduleId " + std::to_string(moduleId) + " out of range [0.." +
                             std::to_string(modules_.size()) + ")");
  }
  modules_[moduleId]->invoke(methodId, std::move(params), callId);
}

std::optional<qx::dyn::Value> ModuleRegistry::invokeMethodSync(unsigned int moduleId, unsigned int methodId,
                                                               qx::dyn::Value&& params) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (moduleId >= modules_.size()) {
    throw std::runtime_error("moduleId " + std::to_string(moduleId) + "out of range [0.." +
                             std::to_string(modules_.size()) + ")");
  }
  // The method runs with the lock held, so a slow one keeps takeModules waiting, possibly until
  // its time-out.
  return modules_[moduleId]->invokeSync(methodId, std::move(params));
}

bool ModuleRegistry::refusesCall(unsigned int moduleId, unsigned int methodId, const qx::dyn::Value& params) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The range test comes first because an id out of range has no module to ask.
  return moduleId >= modules_.size() || modules_[moduleId]->refusesCall(methodId, params);
}

std::pair<std::string, std::string> ModuleRegistry::describeCall(int32_t moduleId, int32_t methodId) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto idText = [](int32_t id) { return id < 0 ? std::string("?") : std::to_string(id); };
  // Starts from the ids as text and replaces each one that resolves. With two modules, ids 2 and 5
  // stay "2" and "5".
  std::pair<std::string, std::string> names{idText(moduleId), idText(methodId)};
  if (moduleId < 0 || static_cast<size_t>(moduleId) >= modules_.size()) return names;
  NativeModule& module = *modules_[static_cast<size_t>(moduleId)];
  names.first = normalizeModuleName(module.name());
  if (methodId >= 0) {
    std::vector<MethodInfo> methods = module.methodInfos();
    if (static_cast<size_t>(methodId) < methods.size()) names.second = std::move(methods[methodId].name);
  }
  return names;
}

std::optional<std::vector<std::unique_ptr<NativeModule>>> ModuleRegistry::takeModules(
    std::chrono::milliseconds timeout) {
  // Tried again and again rather than waited for with a time-out: a timed wait on a mutex is made
  // of calls ThreadSanitizer does not follow, which made every later unlock a report.
  std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The lock is tried before the deadline is looked at, so even a zero time-out gets one attempt.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A leftover entry would point past the emptied vector, and moduleConfigFor would stop the
  // program at its CHECK instead of answering that the name is unknown.
  moduleIndexByName_.clear();
  return std::exchange(modules_, {});
}

}  // namespace facebook::react
