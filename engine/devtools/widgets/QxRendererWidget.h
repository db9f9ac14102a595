#pragma once
// "Renderer Tools": no window and no on/off state of its own, only switches that change how the
// engine produces frames. A click on the row opens the configuration sub-panel, where each entry
// shows its switch's state and a click flips it: draw skipping (a frame in which nothing changed
// builds no new draw list) and the 60 fps frame throttle.
//
// Threads: the main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "devtools/QxDevWidget.h"

class CQXRendererWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXRendererWidget, QX_RTTI_NON_INSTANTIABLE, CQXDevWidget)

 public:
  struct ToggleItem {
    CQXString title;
    CQXString description;
    // The switch's current state, read through the panel.
    std::function<bool()> getter;
    std::function<void(bool)> setter;
  };

  CQXRendererWidget();
  ~CQXRendererWidget() override;

  // Opens the configuration sub-panel.
  void OnClicked() override;
  // Flips the switch at the index and has the panel rebuild the sub-panel.
  void OnConfigurationItemClicked(uint32_t index) override;
  // One entry per switch, its title followed by " [On]" or " [Off]".
  std::vector<ConfigurationItem> GetConfigurationItems() override;

 private:
  std::vector<ToggleItem> m_items;
};
