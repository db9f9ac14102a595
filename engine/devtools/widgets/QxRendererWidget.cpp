/*
 * Builds a list of switches, each a pair of lambdas that read and write one setting through the
 * panel, and shows them as rows in the configuration sub-panel. A click finds the switch by row
 * index, writes the opposite of what it reads and asks the panel to configure the widget again.
 * The settings live in the scene manager and the application; no copy is kept here.
 */
#include "devtools/widgets/QxRendererWidget.h"

#include "app/QxApp.h"
#include "devtools/QxDevPanel.h"
#include "scene/manager/QxSceneManager.h"

QX_RTTI_REGISTER(CQXRendererWidget);

CQXRendererWidget::CQXRendererWidget()
    : CQXDevWidget(CQXString("Renderer Tools"), CQXString("Rendering debugging tools.")) {
  SetState(Neutral);
  SetConfigurable(true);
  // Without a panel (or before it has a scene manager or an application) a switch reads as off
  // and setting it does nothing.
  m_items.push_back({CQXString("Draw Skip"), CQXString("Skip drawing when there are no changes."),
                     [this] {
                       // The panel and its scene manager are looked up on each call and not in the
                       // constructor, so a switch follows whatever panel the widget has at that
                       // moment.
                       CQXDevPanel* panel = GetPanel();
                       CQXSceneManager* manager = panel != nullptr ? panel->GetSceneManager() : nullptr;
                       return manager != nullptr && manager->IsDrawSkipEnabled();
                     },
                     [this](bool enabled) {
                       CQXDevPanel* panel = GetPanel();
                       if (CQXSceneManager* manager = panel != nullptr ? panel->GetSceneManager() : nullptr)
                         manager->SetDrawSkipEnabled(enabled);
                     }});
  m_items.push_back({CQXString("Throttle Rendering"), CQXString("Sleep between frames to avoid exceeding 60fps."),
                     [this] {
                       CQXDevPanel* panel = GetPanel();
                       CQXApp* app = panel != nullptr ? panel->GetApp() : nullptr;
                       return app != nullptr && app->IsRenderingThrottled();
                     },
                     [this](bool throttled) {
                       CQXDevPanel* panel = GetPanel();
                       if (CQXApp* app = panel != nullptr ? panel->GetApp() : nullptr)
                         app->SetRenderingThrottled(throttled);
                     }});
}

CQXRendererWidget::~CQXRendererWidget() = default;

void CQXRendererWidget::OnClicked() { OpenConfiguration(); }

std::vector<CQXDevWidget::ConfigurationItem> CQXRendererWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  items.reserve(m_items.size());
  for (const ToggleItem& toggle : m_items) {
    ConfigurationItem item{toggle.title, toggle.description};
    // The getter runs for each build of the rows, so a setting changed elsewhere shows correctly
    // the next time they are built.
    item.title.Append(toggle.getter() ? " [On]" : " [Off]");
    items.push_back(std::move(item));
  }
  return items;
}

void CQXRendererWidget::OnConfigurationItemClicked(uint32_t index) {
  if (index >= m_items.size()) {
    return;
  }
  const ToggleItem& toggle = m_items[index];
  // Reads the state at the click and not from the row's text. With no scene manager or application
  // the getter gives false, the setter gets true and drops it, and the row still reads " [Off]".
  toggle.setter(!toggle.getter());
  if (CQXDevPanel* panel = GetPanel()) {
    panel->ConfigureWidget(this);
  }
}
