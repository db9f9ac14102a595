#include "App.h"

#include "BuiltInScene.h"

App::App() = default;

App::~App() = default;

bool App::UserInit() { return true; }

bool App::UserStart() {
  if (GetSceneManager() == nullptr) return false;
  m_builtInScene = std::make_unique<BuiltInScene>();
  return m_builtInScene->Stage(*GetSceneManager());
}

CQXApp* CreateApp() { return new App(); }
