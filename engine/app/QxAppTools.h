#pragma once
// The application's tools over its frame: they see key and pointer input before the application
// loop does, update before the frame's update and draw over the drawn frame. The developer panel
// and the statistics overlay are those tools; they live above the application and read it, so the
// program installs them (CQXApp::SetTools), and CQXApp's developer-tool operations forward here.
//
// Threads: the main thread only.

#include <cstdint>

#include "signal/event/QxEvent.h"

class CQXApp;
class CQXDevPanel;
class CQXHud;
class CQXKeyEvent;
class CQXSceneManager;

class IQXAppTools {
 public:
  virtual ~IQXAppTools() = default;

  // True when a tool took the input: the application loop does not see it then.
  virtual bool HandleKeyEvent(const CQXKeyEvent& event) = 0;
  virtual bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                  uint8_t pointerId, uint8_t modifiers) = 0;
  // Before the frame's update; true when the frame must be drawn. A tool that takes the frame over
  // sets stop, and the update pass ends there.
  virtual bool Update(bool* stop) = 0;
  // Over the drawn frame.
  virtual void Draw() = 0;

  // CQXApp's operations on its tools.
  virtual void InitializeDevPanel(CQXSceneManager* sceneManager, CQXApp* app) = 0;
  virtual void DestroyDevPanel() = 0;
  virtual CQXDevPanel* GetDevPanel() const = 0;
  virtual void SetHUDEnabled(bool enabled) = 0;
  virtual bool IsHUDEnabled() const = 0;
  virtual CQXHud* GetHUD() = 0;
  // The application's teardown: the panel goes, quietly, before the scene manager it keeps a scene
  // in shuts down; the overlay goes after the services.
  virtual void ReleaseDevPanel() = 0;
  virtual void ReleaseHUD() = 0;
};
