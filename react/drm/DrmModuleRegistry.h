#pragma once
// How a DRM configuration that relays its licence exchange through JavaScript meets its handler
// module: the module keeps a map from a video component's React tag to the component's live
// configuration (DrmConfigurationModuleRegistry), and the configuration finds the module on its
// component's bridge by the module's JavaScript name and registers there (RegisteredDrmConfiguration).
// JavaScript names the component by its tag in its answers.
//
// A component that gets a new protected source registers the new configuration before the player
// releases the old one, so registering replaces the tag's entry and the old configuration's
// unregistering removes the entry only while it still points at that configuration.
// Configurations hold their component and module by weak handles: a component or a module that
// goes first is never reached afterwards.
//
// Threads: main thread only, where configurations are made and destroyed and answers arrive.

#include <cstdint>
#include <map>
#include <memory>

#include "component/ReactComponent.h"
#include "modules/core/IBridge.h"
#include "modules/core/NativeModuleBase.h"

namespace qx::react {

// What the registry holds of a configuration: the entry is made while the configuration is still
// being built, so the registry keeps this base and views it as TConfig only when it is found.
template <class TConfig>
class DrmRegistryEntry {
 public:
  virtual ~DrmRegistryEntry() = default;
};

template <class TConfig>
class DrmConfigurationModuleRegistry {
 public:
  // What a configuration keeps of the registry it registered with: empty once the module is gone.
  using Handle = std::weak_ptr<DrmConfigurationModuleRegistry*>;

  DrmConfigurationModuleRegistry() : m_self(std::make_shared<DrmConfigurationModuleRegistry*>(this)) {}
  DrmConfigurationModuleRegistry(const DrmConfigurationModuleRegistry&) = delete;
  DrmConfigurationModuleRegistry& operator=(const DrmConfigurationModuleRegistry&) = delete;

  // Enters configuration under tag, replacing the tag's earlier entry.
  void Register(uint64_t tag, DrmRegistryEntry<TConfig>* configuration) { m_configurations[tag] = configuration; }
  // Removes the tag's entry.
  void Unregister(uint64_t tag) { m_configurations.erase(tag); }
  // Removes the tag's entry only while it is configuration.
  void Unregister(uint64_t tag, const DrmRegistryEntry<TConfig>* configuration) {
    const auto found = m_configurations.find(tag);
    if (found != m_configurations.end() && found->second == configuration) m_configurations.erase(found);
  }
  // The configuration registered under tag, or null.
  TConfig* Find(uint64_t tag) const {
    const auto found = m_configurations.find(tag);
    return found != m_configurations.end() ? static_cast<TConfig*>(found->second) : nullptr;
  }
  size_t GetRegisteredCount() const { return m_configurations.size(); }
  Handle GetHandle() const { return m_self; }

 private:
  std::map<uint64_t, DrmRegistryEntry<TConfig>*> m_configurations;
  std::shared_ptr<DrmConfigurationModuleRegistry*> m_self;
};

// The first base of a configuration TConfig whose handler module TModule derives from
// DrmConfigurationModuleRegistry<TConfig> and names itself with a static GetStaticName.
template <class TConfig, class TModule>
class RegisteredDrmConfiguration : public DrmRegistryEntry<TConfig> {
 public:
  // Registers under the component's tag when the component's bridge has the module; without a
  // component nothing is looked for.
  explicit RegisteredDrmConfiguration(ReactComponent* component)
      : m_component(component != nullptr ? component->GetProxy() : nullptr) {
    if (TModule* module = FindModule()) {
      m_registeredTag = component->GetTag();
      module->Register(m_registeredTag, this);
      m_registry = module->GetHandle();
    }
  }
  RegisteredDrmConfiguration(const RegisteredDrmConfiguration&) = delete;
  RegisteredDrmConfiguration& operator=(const RegisteredDrmConfiguration&) = delete;
  ~RegisteredDrmConfiguration() override {
    if (const auto registry = m_registry.lock()) (*registry)->Unregister(m_registeredTag, this);
  }

  // The component, or null once it is gone (or when there was none).
  ReactComponent* GetComponent() const { return m_component != nullptr ? m_component->GetNode() : nullptr; }

  // The first module of the component's bridge named TModule::GetStaticName(), when it is a
  // TModule; null without a component, bridge, module list or such a module.
  TModule* FindModule() const {
    ReactComponent* component = GetComponent();
    IBridge* bridge = component != nullptr ? component->GetBridge() : nullptr;
    const std::vector<NativeModuleBase*>* modules = bridge != nullptr ? bridge->GetNativeModules() : nullptr;
    if (modules == nullptr) return nullptr;
    for (NativeModuleBase* module : *modules) {
      if (module == nullptr) return nullptr;
      if (module->moduleName() == TModule::GetStaticName()) return dynamic_cast<TModule*>(module);
    }
    return nullptr;
  }

 private:
  std::shared_ptr<ReactComponentProxy> m_component;
  typename DrmConfigurationModuleRegistry<TConfig>::Handle m_registry;
  uint64_t m_registeredTag = 0;
};

}  // namespace qx::react
