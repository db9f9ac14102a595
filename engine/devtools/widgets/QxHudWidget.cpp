/*
 * Turns clicks in the developer panel into changes on the statistics overlay. A click on the row
 * flips the HUD switch of the panel's application, and RefreshState reads that switch back into
 * the widget's state. The configuration entries work on the sections of the overlay that belongs
 * to the application context: entry 0 steps the preset and writes its sections, while a section
 * entry toggles one section and then has DetectPreset work out which preset the result amounts to.
 * m_currentPreset links the two paths and supplies the title of entry 0.
 */
#include "devtools/widgets/QxHudWidget.h"

#include <memory>
#include <set>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanel.h"
#include "overlay/hud/QxHud.h"

namespace {

// Coupled sections: a dependent is never shown without its main section.
struct SectionPair {
  HudSection main;
  HudSection dependent;
};

constexpr SectionPair kPairs[] = {
    {HudSection::FrameTimeMaxSection, HudSection::FrameTimeMinAvgSection},
    {HudSection::UpdateTimeMaxSection, HudSection::UpdateTimeMinAvgSection},
    {HudSection::DrawTimeMaxSection, HudSection::DrawTimeMinAvgSection},
    {HudSection::SwapTimeMaxSection, HudSection::SwapTimeMinAvgSection},
    {HudSection::ToolsTimeMaxSection, HudSection::ToolsTimeMinAvgSection},
    {HudSection::FPSMinSection, HudSection::FPSAvgMaxSection},
    {HudSection::UsedSystemMemorySection, HudSection::TotalSystemMemorySection},
    {HudSection::UsedGPUMemorySection, HudSection::TotalGPUMemorySection},
};

// Presets set and test these; the user-defined sections (40) stay the application's.
constexpr int32_t kFirstPresetSection = 1;
constexpr int32_t kLastPresetSection = 39;

const char kOnMarker[] = " [ON]";

}  // namespace

QX_RTTI_REGISTER(CQXHudWidget);

CQXHudWidget::CQXHudWidget()
    : CQXDevWidget(CQXString("Toggle HUD"), CQXString("Displays statistics and other information.")) {
  SetConfigurable(true);
}

CQXHudWidget::~CQXHudWidget() = default;

CQXApp* CQXHudWidget::GetPanelApp() const {
  CQXDevPanel* panel = GetPanel();
  return panel != nullptr ? panel->GetApp() : nullptr;
}

CQXHud* CQXHudWidget::GetHud(CQXApp* app) { return app != nullptr ? app->GetHUD() : nullptr; }

void CQXHudWidget::OnClicked() {
  if (CQXApp* app = GetPanelApp()) {
    app->SetHUDEnabled(GetState() != On);
  }
}

// The state is derived from the application's switch, so a HUD turned on or off elsewhere shows up
// here too.
void CQXHudWidget::RefreshState() {
  CQXApp* app = GetPanelApp();
  SetState(app != nullptr && app->IsHUDEnabled() ? On : Off);
}

std::vector<CQXDevWidget::ConfigurationItem> CQXHudWidget::GetConfigurationItems() {
  CQXHud* hud = GetHud(CQXAppContext::GetInstance()->GetApp());
  const PresetDescriptor& preset = GetPresetDescriptor(m_currentPreset);
  std::vector<ConfigurationItem> items;
  const std::vector<SectionDescriptor> sections = GetSectionDescriptors();
  items.reserve(sections.size() + 1);
  items.push_back({preset.title, preset.description});
  for (const SectionDescriptor& section : sections) {
    ConfigurationItem item{section.name, section.description};
    if (hud != nullptr && hud->IsSectionEnabled(section.id)) {
      item.title.Append(kOnMarker);
    }
    items.push_back(std::move(item));
  }
  return items;
}

void CQXHudWidget::OnConfigurationItemClicked(uint32_t index) {
  if (GetState() == Off) {
    NotifyClicked();
  }
  // Indices follow GetConfigurationItems: 0 is the preset, so entry n stands for sections[n - 1],
  // and index == sections.size() is the last valid one.
  if (index == 0) {
    SelectPreset(m_currentPreset + 1);
  } else {
    const std::vector<SectionDescriptor> sections = GetSectionDescriptors();
    CQXHud* hud = GetHud(CQXAppContext::GetInstance()->GetApp());
    if (index <= sections.size() && hud != nullptr) {
      const HudSection id = sections[index - 1].id;
      const bool enable = !hud->IsSectionEnabled(id);
      hud->SetSectionEnabled(id, enable);
      // Enabling FrameTimeMinAvgSection also enables FrameTimeMaxSection; disabling
      // FrameTimeMaxSection also clears FrameTimeMinAvgSection. Enabling a main section or
      // disabling a dependent one leaves its partner alone.
      for (const SectionPair& pair : kPairs) {
        if (enable && id == pair.dependent) {
          hud->SetSectionEnabled(pair.main, true);
        } else if (!enable && id == pair.main) {
          hud->SetSectionEnabled(pair.dependent, false);
        }
      }
    }
    DetectPreset();
  }
  if (CQXDevPanel* panel = GetPanel()) {
    panel->ConfigureWidget(this);
  }
}

void CQXHudWidget::SelectPreset(uint32_t preset) {
  // Custom has no sections of its own to apply, so stepping skips it: the step that lands on
  // Custom and the step from Custom to Custom + 1 both wrap to Default.
  if (preset == Custom || preset == Custom + 1) {
    preset = Default;
  }
  if (preset == m_currentPreset) {
    return;
  }
  m_currentPreset = preset;
  CQXHud* hud = GetHud(CQXAppContext::GetInstance()->GetApp());
  if (hud == nullptr) {
    return;
  }
  const std::set<HudSection> enabled = GetPresetSections(preset);
  // Each section in the range is written, not just the preset's own, so sections left on by the
  // previous preset go off.
  for (int32_t value = kFirstPresetSection; value <= kLastPresetSection; ++value) {
    hud->SetSectionEnabled(value, enabled.count(static_cast<HudSection>(value)) != 0);
  }
}

void CQXHudWidget::DetectPreset() {
  CQXHud* hud = GetHud(CQXAppContext::GetInstance()->GetApp());
  if (hud == nullptr) {
    return;
  }
  std::set<HudSection> enabled;
  for (int32_t value = kFirstPresetSection; value <= kLastPresetSection; ++value) {
    if (hud->IsSectionEnabled(value)) {
      enabled.insert(static_cast<HudSection>(value));
    }
  }
  // Presets are tried in ascending order, so the lowest one wins if two have equal sets.
  for (uint32_t preset = Default; preset <= Custom; ++preset) {
    if (GetPresetSections(preset) == enabled) {
      m_currentPreset = preset;
      return;
    }
  }
  m_currentPreset = Custom;
}
