#pragma once
// The developer panel and the statistics overlay as the application's tools; the program installs
// them with CQXApp::SetTools. The panel sees input first, updates first (and may take the frame
// over) and draws first; the overlay updates and draws after it while switched on.
//
// Threads: the main thread only.

#include <memory>

#include "app/QxAppTools.h"

class CQXDevTools : public IQXAppTools {
 public:
  CQXDevTools();
  ~CQXDevTools() override;
  CQXDevTools(const CQXDevTools&) = delete;
  CQXDevTools& operator=(const CQXDevTools&) = delete;

  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t modifiers) override;
  bool Update(bool* stop) override;
  void Draw() override;

  // Made once (a second call logs an error); destroying it also drops the log's line history.
  void InitializeDevPanel(CQXSceneManager* sceneManager, CQXApp* app) override;
  void DestroyDevPanel() override;
  CQXDevPanel* GetDevPanel() const override;
  // Switching the overlay on makes it when it does not exist yet.
  void SetHUDEnabled(bool enabled) override;
  bool IsHUDEnabled() const override;
  // Made when it does not exist yet (switched on or not).
  CQXHud* GetHUD() override;
  void ReleaseDevPanel() override;
  void ReleaseHUD() override;

 private:
  // The panel keeps a scene in the scene manager and goes last of the two.
  std::unique_ptr<CQXDevPanel> m_devPanel;
  std::unique_ptr<CQXHud> m_hud;
  bool m_hudEnabled = false;
};
