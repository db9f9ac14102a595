#include "App.h"

#include "BuiltInScene.h"
#include "devtools/QxDevTools.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"

App::App() { SetTools(std::make_unique<CQXDevTools>()); }

App::~App() = default;

bool App::UserInit() {
  // Hidden until a developer opens it (F3, three quick taps in a corner, or a key sequence).
  InitializeDevPanel();
  return true;
}

bool App::UserStart() {
  if (GetSceneManager() == nullptr) return false;
  // Without its font the scene still shows, only without its line of text.
  int32_t font = -1;
  LoadFont(CQXString(BuiltInScene::kFontPath), font, false);
  m_builtInScene = std::make_unique<BuiltInScene>();
  if (!m_builtInScene->Stage(*GetSceneManager(), font)) return false;
  StageComposition();
  return true;
}

void App::StageComposition() {
  CQXSceneManager& manager = *GetSceneManager();
  std::unique_ptr<CQXSceneNode> scene =
      manager.LoadScene(CQXString(kCompositionName), CQXSceneManager::Stretch, CQXSceneManager::Center,
                        CQXSceneManager::Center, CQXSceneManager::SubstituteSceneView);
  // Without its composition the program still shows the built-in scene.
  if (scene == nullptr) return;
  // Drawn after the built-in scene, over it, without clearing it.
  if (manager.AddScene(CQXString("Composition"), scene, 1, true, nullptr)) manager.StageScene(CQXString("Composition"));
}

CQXApp* CreateApp() { return new App(); }
