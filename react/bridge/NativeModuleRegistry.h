#pragma once
// The process-wide list of module registrations an application adds to every React platform
// application's bridge: each registration function runs once per application start, after the
// default modules, with the bridge, so the modules it adds take the ids after the defaults.
//
//   qx::react::NativeModuleRegistry::Get().Add([](qx::react::ReactBridge& bridge) {
//     bridge.AddModule<MyModule>();
//   });
//
// Threads: main thread only.

#include <functional>
#include <vector>

namespace qx::react {

class ReactBridge;

class NativeModuleRegistry {
 public:
  using Registration = std::function<void(ReactBridge&)>;

  static NativeModuleRegistry& Get();

  // Appended; nothing checks for a registration given twice.
  void Add(Registration registration);
  // Every registration, in the order added, with the bridge.
  void RegisterModules(ReactBridge& bridge) const;
  // Forgets every registration (for a program that builds its list again).
  void Clear() { m_registrations.clear(); }
  size_t GetCount() const { return m_registrations.size(); }

 private:
  std::vector<Registration> m_registrations;
};

}  // namespace qx::react
