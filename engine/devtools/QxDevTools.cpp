/*
 * Owns the developer panel and the statistics overlay and passes the application's input, updates
 * and draws on to them. Either may be absent: without a panel input is reported as not handled,
 * and the overlay runs when it exists and is switched on. The panel also decides whether the log
 * keeps its line history, which goes on with InitializeDevPanel and off with DestroyDevPanel.
 */
#include "devtools/QxDevTools.h"

#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "overlay/hud/QxHud.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"

CQXDevTools::CQXDevTools() = default;
// Defined here because unique_ptr needs the complete panel and overlay types to delete them.
CQXDevTools::~CQXDevTools() = default;

bool CQXDevTools::HandleKeyEvent(const CQXKeyEvent& event) { return m_devPanel && m_devPanel->HandleKeyEvent(event); }

bool CQXDevTools::HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                     uint8_t pointerId, uint8_t modifiers) {
  return m_devPanel && m_devPanel->HandlePointerInput(x, y, z, button, type, pointerId, modifiers);
}

bool CQXDevTools::Update(bool* stop) {
  bool redraw = false;
  if (m_devPanel) {
    QX_PROFILER_BLOCK("Dev Panel Updating");
    redraw = m_devPanel->Update(stop);
    // Read after the panel's update, so the caller must pass a valid pointer.
    if (*stop) {
      // A developer widget takes the frame over.
      return redraw;
    }
  }
  if (m_hudEnabled && m_hud) {
    QX_PROFILER_BLOCK("HUD Updating");
    // Update stands left of the ||, so the overlay is updated even when the panel has already
    // asked for a redraw.
    redraw = m_hud->Update() || redraw;
  }
  return redraw;
}

void CQXDevTools::Draw() {
  // The tools draw over the frame outside its draw list, so that frame, and the one that takes
  // them away, are drawn whole.
  if ((m_devPanel && m_devPanel->DrawsOverFrame()) || (m_hudEnabled && m_hud)) {
    if (CQXRenderSystem* renderSystem = CQXRenderSystem::GetInstance()) {
      if (IQXRenderer* renderer = renderSystem->GetRenderer()) renderer->DamageWholeFrame();
    }
  }
  if (m_devPanel) {
    QX_PROFILER_BLOCK("Dev Panel Drawing");
    m_devPanel->Draw();
  }
  if (m_hudEnabled && m_hud) {
    QX_PROFILER_BLOCK("HUD Drawing");
    m_hud->Draw();
  }
}

void CQXDevTools::InitializeDevPanel(CQXSceneManager* sceneManager, CQXApp* app) {
  if (m_devPanel) {
    QX_LOG("CQXAppPriv::InitializeDevPanel", CQXLogSeverity::Error, "The dev panel is already initialized.");
    return;
  }
  m_devPanel = std::make_unique<CQXDevPanel>(sceneManager, app);
  // The panel's log console shows the most recent lines.
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) {
    policy->SetHistoryEnabled(true);
  }
}

void CQXDevTools::DestroyDevPanel() {
  if (!m_devPanel) {
    QX_LOG("CQXAppPriv::DestroyDevPanel", CQXLogSeverity::Warning, "No dev panel instance currently exists.");
    return;
  }
  // The panel goes before the history that its console shows.
  m_devPanel.reset();
  if (std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy()) {
    policy->SetHistoryEnabled(false);
  }
}

CQXDevPanel* CQXDevTools::GetDevPanel() const { return m_devPanel.get(); }

void CQXDevTools::SetHUDEnabled(bool enabled) {
  if (enabled) {
    // Switching off keeps the overlay, and switching on again finds the same one.
    GetHUD();
  }
  m_hudEnabled = enabled;
}

bool CQXDevTools::IsHUDEnabled() const { return m_hudEnabled; }

CQXHud* CQXDevTools::GetHUD() {
  if (!m_hud) {
    m_hud = CQXHud::BuildSections();
  }
  return m_hud.get();
}

// Unlike DestroyDevPanel, this leaves the log history as it is and accepts a missing panel
// silently.
void CQXDevTools::ReleaseDevPanel() { m_devPanel.reset(); }
// The switch keeps its value: if it is on, an overlay made later by GetHUD runs at once.
void CQXDevTools::ReleaseHUD() { m_hud.reset(); }
