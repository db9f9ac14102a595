#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives. It stages the
// built-in scene, and over it the composition kCompositionName of the default asset folder; it
// installs the developer tools, and its user initialisation starts the UI-automation server and
// makes the developer panel.
//
// Threads: the main thread only, like CQXApp.

#include <cstdint>
#include <memory>
#include <string>

#include "app/QxApp.h"
#include "network/socket/QxAppiumTCPServer.h"

class BuiltInScene;

// Where the UI-automation server listens; port 0 leaves it off.
struct AutomationSettings {
  static constexpr int32_t kDefaultPort = 12345;
  int32_t port = kDefaultPort;
  std::string address = CQXAppiumTCPServer::kDefaultBindAddress;
};

class App : public CQXApp {
 public:
  explicit App(const AutomationSettings& automation);
  ~App() override;

  bool UserInit() override;
  bool UserStart() override;

 private:
  static constexpr const char* kCompositionName = "builtin_composition.layout";

  // Loads the composition through the scene manager and stages it over the built-in scene.
  void StageComposition();

  AutomationSettings m_automation;
  std::unique_ptr<BuiltInScene> m_builtInScene;
};

// A new App, owned by the caller.
CQXApp* CreateApp(const AutomationSettings& automation);
