/*
 * Hands JavaScript its native module objects by name: lookupModule answers from a cache and, on a
 * miss, has generateModule ask the registry for the configuration and the bundle's generator
 * function for the object. The cache is filled only after generateModule has succeeded, so an
 * unknown name is asked of the registry again at each read.
 */
#include "jsireact/JSINativeModules.h"

#include <glog/logging.h>

#include "jsi/JSIDynamic.h"

namespace facebook::react {

JSINativeModules::JSINativeModules(std::shared_ptr<ModuleRegistry> moduleRegistry)
    : m_moduleRegistry(std::move(moduleRegistry)) {}

jsi::Value JSINativeModules::lookupModule(jsi::Runtime& runtime, const jsi::PropertyName& name) {
  if (!m_moduleRegistry) return nullptr;
  std::string moduleName = runtime.propertyNameUtf8(name);

  auto found = m_objects.find(moduleName);
  // A jsi::Object can only be moved, so the caller gets a second reference to the same JavaScript
  // object and the cache keeps its own.
  if (found != m_objects.end()) return jsi::Value(runtime, found->second);

  std::optional<jsi::Object> module = generateModule(runtime, moduleName);
  if (!module) return nullptr;
  auto stored = m_objects.emplace(std::move(moduleName), std::move(*module)).first;
  return jsi::Value(runtime, stored->second);
}

std::optional<jsi::Object> JSINativeModules::generateModule(jsi::Runtime& runtime, const std::string& name) {
  // Fetched at the first miss rather than in the constructor: the bundle must have defined the
  // global by then, or the property read throws.
  if (!m_genNativeModuleJS) {
    m_genNativeModuleJS = runtime.globalObject().getPropertyAsFunction(runtime, "__fbGenNativeModule");
  }
  std::optional<ModuleConfigEntry> entry = m_moduleRegistry->moduleConfigFor(name);
  if (!entry) return std::nullopt;

  jsi::Value moduleInfo = m_genNativeModuleJS->call(runtime, jsi::dynamicToValue(runtime, entry->config),
                                                    static_cast<double>(entry->index));
  CHECK(!moduleInfo.isNull()) << "Module returned from genNativeModule is null";
  return moduleInfo.asObject(runtime).getPropertyAsObject(runtime, "module");
}

}  // namespace facebook::react
