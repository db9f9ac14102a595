#include "App.h"

#include "BuiltInScene.h"

App::App() = default;

App::~App() = default;

bool App::UserInit() { return true; }

bool App::UserStart() {
  if (GetSceneManager() == nullptr) return false;
  // Without its font the scene still shows, only without its line of text.
  int32_t font = -1;
  LoadFont(CQXString(BuiltInScene::kFontPath), font, false);
  m_builtInScene = std::make_unique<BuiltInScene>();
  return m_builtInScene->Stage(*GetSceneManager(), font);
}

CQXApp* CreateApp() { return new App(); }
