#pragma once
// "Toggle HUD": a click on the row switches the application's statistics overlay on or off. The
// configuration sub-panel lists a preset entry, which steps to the next preset, and one entry per
// overlay section, which switches that section (and its coupled partner) on or off.
//
// The section and preset tables are the overlay's (CQXHudSectionTable), reached here as the
// widget's own static members.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "devtools/QxDevWidget.h"
#include "overlay/hud/QxHudSectionTable.h"

class CQXApp;
class CQXHud;

class CQXHudWidget : public CQXDevWidget, public CQXHudSectionTable {
  QX_RTTI_SCRIPTABLE_CLASS(CQXHudWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXHudWidget();
  ~CQXHudWidget() override;

  // Switches the overlay: off when the widget is On, on otherwise. The state follows in
  // RefreshState.
  void OnClicked() override;
  // On while the application's HUD switch is on, else Off.
  void RefreshState() override;
  void OnConfigurationItemClicked(uint32_t index) override;
  // The current preset's entry, then one entry per section in table order, " [ON]" marking the
  // enabled ones. Makes the overlay (switched off) when there is none yet.
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // Applies a preset to sections 1 to 39; Custom and anything past it select Default.
  void SelectPreset(uint32_t preset);
  // The first preset whose section set equals the enabled sections, else Custom.
  void DetectPreset();
  uint32_t GetCurrentPreset() const { return m_currentPreset; }

 protected:
  // The overlay of the application, made when it has none yet; null without an application.
  virtual CQXHud* GetHud(CQXApp* app);

 private:
  CQXApp* GetPanelApp() const;

  uint32_t m_currentPreset = Default;
};
