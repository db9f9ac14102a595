#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives.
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
  std::unique_ptr<BuiltInScene> m_builtInScene;
};

// A new App, owned by the caller.
CQXApp* CreateApp();
