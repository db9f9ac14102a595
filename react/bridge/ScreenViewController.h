#pragma once
// The screen that holds the React user interface. Its view is the React root scene (a surface-sized
// scene view with a camera and the CQXReactNativeView), added to the scene manager as the root
// scene "React"; the screen stages and unstages that scene as it is shown and hidden, and keeps the
// scene's viewport, the screen view's size and the React view's logical size and scale in step with
// the surface.
//
//   qx::react::ScreenViewController screen(app.GetSceneManager(), &app);
//   screen.Init();                                    // builds and adds the "React" scene
//   controller.Init(screen.GetReactNativeView(), std::move(loader));
//
// Threads: main thread only.

#include <memory>

#include "viewcontroller/QxAbstractScreenViewController.h"

class CQXApp;
class CQXReactNativeView;
class CQXSceneManager;
class CQXSceneView;

namespace qx::react {

class ScreenViewController : public CQXAbstractScreenViewController {
 public:
  ScreenViewController(CQXSceneManager* sceneManager, CQXApp* app);
  ~ScreenViewController() override;

  // Builds the screen view, fits it to its size, finds the React view in it and hands the view to
  // the scene manager as "React"; null (the view destroyed, logged) without a React view.
  CQXSceneView* CreateView();
  // The scene manager's answer for the "React" scene.
  bool StageView();
  bool UnstageView();
  // Null until CreateView succeeds, and after it fails.
  CQXReactNativeView* GetReactNativeView() const { return m_reactNativeView; }

  // Slot of the application's surface-size signal.
  void OnSurfaceSizeChanged(int width, int height);

 protected:
  CQXSceneView* BuildView() override { return CreateView(); }
  void StageScreen() override { StageView(); }
  void UnstageScreen() override { UnstageView(); }
  // The screen view before it is fitted and searched: the React root scene.
  virtual std::unique_ptr<CQXSceneView> BuildScreenView();

 private:
  CQXApp* m_app;
  CQXReactNativeView* m_reactNativeView = nullptr;
};

}  // namespace qx::react
