#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives. It installs
// the developer tools, and its user initialisation starts the UI-automation server and makes the
// developer panel. With the JavaScript bundle kBundleName in the asset folder it runs that React
// application on its own screen (the React platform application); without it, it logs so and
// stages the built-in scene, and over it the composition kCompositionName of the asset folder.
// The React application takes the place of the built-in scene rather than drawing over it: the
// arrow keys then move the focus among its views alone.
//
// Threads: the main thread only, like CQXApp.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/PlatformApp.h"
#include "network/socket/QxAppiumTCPServer.h"

class BuiltInScene;

// Where the UI-automation server listens; port 0 leaves it off.
struct AutomationSettings {
  static constexpr int32_t kDefaultPort = 12345;
  int32_t port = kDefaultPort;
  std::string address = CQXAppiumTCPServer::kDefaultBindAddress;
};

class App : public qx::react::PlatformApp {
 public:
  explicit App(const AutomationSettings& automation);
  ~App() override;

  // The application bundle, relative to the asset folder.
  static constexpr const char* kBundleName = "jsbundles/index.qorvex.bundle";

  bool UserInit() override;
  bool UserStart() override;

 protected:
  // The program's own choice: a handset gives "Handset", every other device type (a tablet too)
  // "TV", and so does a missing device-type bridge.
  void SetUpFormFactor() override;

 private:
  static constexpr const char* kCompositionName = "builtin_composition.layout";

  // Loads the composition through the scene manager and stages it over the built-in scene.
  void StageComposition();

  AutomationSettings m_automation;
  // Whether the bundle was found and the React application runs.
  bool m_runsReact = false;
  std::unique_ptr<BuiltInScene> m_builtInScene;
};

// A new App, owned by the caller.
CQXApp* CreateApp(const AutomationSettings& automation);
