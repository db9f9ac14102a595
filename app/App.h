#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives. It stages the
// built-in scene, and over it the composition kCompositionName of the default asset folder; it
// installs the developer tools, and its user initialisation makes the developer panel.
//
// Threads: the main thread only, like CQXApp.

#include <memory>

#include "app/QxApp.h"

class BuiltInScene;

class App : public CQXApp {
 public:
  App();
  ~App() override;

  bool UserInit() override;
  bool UserStart() override;

 private:
  static constexpr const char* kCompositionName = "builtin_composition.layout";

  // Loads the composition through the scene manager and stages it over the built-in scene.
  void StageComposition();

  std::unique_ptr<BuiltInScene> m_builtInScene;
};

// A new App, owned by the caller.
CQXApp* CreateApp();
