#pragma once
// The program's own application: the CQXApp that main makes, initialises and drives.
//
// Threads: the main thread only, like CQXApp.

#include "app/QxApp.h"

class App : public CQXApp {
 public:
  bool UserInit() override;
  bool UserStart() override;
};

// A new App, owned by the caller.
CQXApp* CreateApp();
