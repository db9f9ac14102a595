/*
 * Checks the HUD row of the developer panel against an overlay that the fixture owns. Clicks enter
 * through the panel, the widget turns them into section or preset changes on that overlay, and the
 * tests read the outcome back from the overlay, the item titles and the current preset. Whether
 * the HUD is shown at all is separate state kept by the application, so switching tests look at
 * the application and section tests look at the overlay.
 */
#include "devtools/widgets/QxHudWidget.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"

namespace {

// The widget on an overlay the test made: one area with a label section for every id 1..40, the
// Default preset's sections enabled.
class OverlayHudWidget : public CQXHudWidget {
 public:
  explicit OverlayHudWidget(CQXHud* overlay) : m_overlay(overlay) {}

 protected:
  // The application argument is ignored: sections are read and switched on the test's overlay,
  // while the on/off switch still goes through the application.
  CQXHud* GetHud(CQXApp*) override { return m_overlay; }

 private:
  CQXHud* m_overlay;
};

// Plain numbers let a preset's set be compared directly with EnabledValues, which walks ids and
// not enumerators.
std::set<int32_t> Values(const std::set<HudSection>& sections) {
  std::set<int32_t> values;
  for (HudSection section : sections) values.insert(static_cast<int32_t>(section));
  return values;
}

class HudWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    CQXHud::Area* area = overlay.AddArea(CQXHud::TopLeft);
    const std::set<HudSection> defaults = CQXHudSectionTable::GetPresetSections(CQXHudSectionTable::Default);
    for (int32_t id = 1; id <= 40; ++id) {
      const bool enabled = defaults.count(static_cast<HudSection>(id)) != 0;
      area->AddSection(CQXHud::MakeLabel(CQXString("S"), id, CQXHud::kWhite), enabled, 9.0f);
    }
    // The raw pointer is taken before the move, because afterwards the panel owns the widget and
    // owned is null.
    auto owned = std::make_unique<OverlayHudWidget>(&overlay);
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    panel->Open();
  }

  // The configuration item that stands for the named section.
  uint32_t ItemOf(const char* name) {
    // Item 0 is the preset entry, so the search starts at 1. Both title forms are accepted because
    // the mark comes and goes with the section's state.
    const auto items = widget->GetConfigurationItems();
    for (uint32_t i = 1; i < items.size(); ++i) {
      std::string title = items[i].title.GetCString();
      if (title == name || title == std::string(name) + " [ON]") return i;
    }
    // The 0 returned below is the preset entry, so a click on an unknown name steps the preset;
    // the failure recorded here explains the mismatches that follow.
    ADD_FAILURE() << "no item " << name;
    return 0;
  }
  bool Enabled(HudSection section) { return overlay.IsSectionEnabled(section); }
  std::string PresetTitle() { return widget->GetConfigurationItems()[0].title.GetCString(); }
  std::set<int32_t> EnabledValues() {
    std::set<int32_t> values;
    for (int32_t id = 1; id <= 40; ++id) {
      if (overlay.IsSectionEnabled(id)) values.insert(id);
    }
    return values;
  }
  void Click(const char* name) { panel->OnConfigurationItemClicked(widget->GetIndex(), ItemOf(name)); }
  void ClickPreset() { panel->OnConfigurationItemClicked(widget->GetIndex(), 0); }

  CQXHud overlay;
  OverlayHudWidget* widget = nullptr;
};

TEST_F(HudWidget, TheItemsAreThePresetThenEverySectionInTableOrderWithOnMarks) {
  EXPECT_EQ(widget->GetTitle(), CQXString("Toggle HUD"));
  EXPECT_EQ(widget->GetDescription(), CQXString("Displays statistics and other information."));
  EXPECT_TRUE(widget->IsConfigurable());
  const auto items = widget->GetConfigurationItems();
  const auto rows = CQXHudWidget::GetSectionDescriptors();
  // One preset entry and 40 sections make 41 items, so item k stands for descriptor row k - 1.
  ASSERT_EQ(items.size(), 41u);
  EXPECT_EQ(items[0].title, CQXString("Preset: Default"));
  EXPECT_EQ(items[0].description, CQXString("The default HUD configuration."));
  for (size_t k = 1; k < items.size(); ++k) {
    const bool on = Enabled(rows[k - 1].id);
    EXPECT_EQ(items[k].title, on ? rows[k - 1].name + " [ON]" : rows[k - 1].name) << k;
    EXPECT_EQ(items[k].description, rows[k - 1].description) << k;
  }
  EXPECT_EQ(items[1].title, CQXString("Draw Indicator [ON]"));
  EXPECT_EQ(items[2].title, CQXString("Frame Time (Min/Avg)"));
  EXPECT_EQ(items[3].title, CQXString("Frame Time (Max) [ON]"));
}

TEST_F(HudWidget, ARowClickSwitchesTheApplicationsHudAndTheStateFollows) {
  EXPECT_FALSE(app->IsHUDEnabled());
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_TRUE(app->IsHUDEnabled());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_FALSE(app->IsHUDEnabled());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // Switched elsewhere, the row follows at its next refresh.
  app->SetHUDEnabled(true);
  widget->RefreshState();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
}

TEST_F(HudWidget, AnItemClickedWhileTheOverlayIsOffSwitchesItOnFirst) {
  app->SetHUDEnabled(false);
  // The refresh brings the application's switch into the widget's state, which is the precondition
  // asserted next.
  widget->RefreshState();
  ASSERT_EQ(widget->GetState(), CQXDevWidget::Off);
  Click("Overdraw");
  EXPECT_TRUE(app->IsHUDEnabled());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_TRUE(Enabled(HudSection::OverdrawSection));
  // Once On, an item click leaves the switch alone.
  Click("Overdraw");
  EXPECT_TRUE(app->IsHUDEnabled());
  EXPECT_FALSE(Enabled(HudSection::OverdrawSection));
}

TEST_F(HudWidget, CoupledSectionsFollowTheirPartner) {
  // Max is on by default, so it is switched off directly on the overlay, past the widget's
  // coupling. Both partners then start off, and the click on Min/Avg has to bring Max along.
  overlay.SetSectionEnabled(HudSection::FrameTimeMaxSection, false);
  Click("Frame Time (Min/Avg)");
  EXPECT_TRUE(Enabled(HudSection::FrameTimeMinAvgSection));
  EXPECT_TRUE(Enabled(HudSection::FrameTimeMaxSection));
  Click("Frame Time (Max)");
  EXPECT_FALSE(Enabled(HudSection::FrameTimeMinAvgSection));
  EXPECT_FALSE(Enabled(HudSection::FrameTimeMaxSection));
  // Max goes on alone, then Min/Avg on and off again: switching the dependent section off must
  // leave its main section on.
  Click("Frame Time (Max)");
  Click("Frame Time (Min/Avg)");
  Click("Frame Time (Min/Avg)");
  EXPECT_FALSE(Enabled(HudSection::FrameTimeMinAvgSection));
  EXPECT_TRUE(Enabled(HudSection::FrameTimeMaxSection));

  Click("Total GPU Memory");
  EXPECT_TRUE(Enabled(HudSection::TotalGPUMemorySection));
  EXPECT_TRUE(Enabled(HudSection::UsedGPUMemorySection));
  // The same pair rule for system memory, from the other end: Total brings Used on, and switching
  // Used off takes Total with it.
  Click("Total System Memory");
  ASSERT_TRUE(Enabled(HudSection::UsedSystemMemorySection));
  Click("Used System Memory");
  EXPECT_FALSE(Enabled(HudSection::UsedSystemMemorySection));
  EXPECT_FALSE(Enabled(HudSection::TotalSystemMemorySection));
  // Enabling a main section touches nothing else.
  Click("FPS (Min)");
  // Two clicks switch the section off and on again, so the last one is an enabling click, and its
  // partner has to stay off.
  Click("FPS (Min)");
  EXPECT_TRUE(Enabled(HudSection::FPSMinSection));
  EXPECT_FALSE(Enabled(HudSection::FPSAvgMaxSection));
}

TEST_F(HudWidget, ASectionClickDetectsThePresetAgain) {
  Click("Overdraw");
  EXPECT_EQ(PresetTitle(), "Preset: Custom");
  EXPECT_EQ(widget->GetCurrentPreset(), CQXHudSectionTable::Custom);
  // The second click restores the exact Default set, so the title returns without a click on the
  // preset entry.
  Click("Overdraw");
  EXPECT_EQ(PresetTitle(), "Preset: Default");
  // The user-defined sections never decide the preset.
  Click("User-defined Sections");
  EXPECT_TRUE(Enabled(HudSection::UserSection));
  EXPECT_EQ(PresetTitle(), "Preset: Default");
}

TEST_F(HudWidget, ThePresetEntryStepsThroughThePresetsAndAppliesTheirSections) {
  overlay.SetSectionEnabled(HudSection::UserSection, true);
  const char* titles[] = {"Preset: Detailed", "Preset: Resources", "Preset: Text", "Preset: Legacy", "Preset: Default"};
  // Runs parallel to titles. The widget starts at preset 0, so five clicks give 1, 2, 3, 4 and
  // then wrap to 0.
  const uint32_t presets[] = {1, 2, 3, 4, 0};
  for (size_t i = 0; i < 5; ++i) {
    ClickPreset();
    EXPECT_EQ(PresetTitle(), titles[i]);
    std::set<int32_t> expected = Values(CQXHudSectionTable::GetPresetSections(presets[i]));
    // Id 40 is added to the preset's own set because the user section, switched on before the
    // loop, must survive each step.
    expected.insert(40);
    EXPECT_EQ(EnabledValues(), expected) << titles[i];
  }
  EXPECT_FALSE(Enabled(HudSection::OverdrawSection));
  // From Custom the entry also lands on Default.
  Click("Overdraw");
  ASSERT_EQ(PresetTitle(), "Preset: Custom");
  ClickPreset();
  EXPECT_EQ(PresetTitle(), "Preset: Default");
  EXPECT_FALSE(Enabled(HudSection::OverdrawSection));
  EXPECT_TRUE(Enabled(HudSection::UserSection));
}

TEST_F(HudWidget, DetectionTakesTheFirstMatchingPreset) {
  widget->SelectPreset(CQXHudSectionTable::Legacy);
  // Detection works from the enabled sections and not from the selection just made. Legacy coming
  // back shows that no earlier preset has the same sections.
  widget->DetectPreset();
  EXPECT_EQ(widget->GetCurrentPreset(), CQXHudSectionTable::Legacy);
  widget->SelectPreset(CQXHudSectionTable::Default);
  widget->DetectPreset();
  // The Custom set equals the Default set; Default comes first.
  EXPECT_EQ(widget->GetCurrentPreset(), CQXHudSectionTable::Default);
}

TEST_F(HudWidget, WithoutAnOverlayTheItemsMakeOneSwitchedOffWithTheDefaultSections) {
  // This widget is not in the panel and does not override GetHud, so asking for its items goes
  // through the widget's own way of getting an overlay.
  CQXHudWidget plain;
  const auto items = plain.GetConfigurationItems();
  ASSERT_EQ(items.size(), 41u);
  EXPECT_EQ(items[0].title, CQXString("Preset: Default"));
  const std::set<int32_t> defaults = Values(CQXHudSectionTable::GetPresetSections(CQXHudSectionTable::Default));
  const auto rows = CQXHudWidget::GetSectionDescriptors();
  for (size_t k = 1; k < items.size(); ++k) {
    const bool on = defaults.count(static_cast<int32_t>(rows[k - 1].id)) != 0;
    EXPECT_EQ(items[k].title, on ? rows[k - 1].name + " [ON]" : rows[k - 1].name) << k;
  }
  // Building the item list must not switch the application's HUD on as a side effect.
  EXPECT_FALSE(app->IsHUDEnabled());
}

TEST(HudWidgetRecord, TheWidgetIsRegisteredAsAnInstantiableDevWidget) {
  // Records are compared by address, so the lookup by name, the static accessor and the virtual
  // call on an instance must all lead to the same object.
  const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName("CQXHudWidget");
  ASSERT_EQ(record, &CQXHudWidget::GetClassTypeInfo());
  EXPECT_TRUE(record->IsInstantiable());
  ASSERT_EQ(record->GetBasesTypeInfos().size(), 1u);
  EXPECT_EQ(record->GetBasesTypeInfos()[0], &CQXDevWidget::GetClassTypeInfo());
  CQXHudWidget widget;
  // No panel or application is involved here, so the state is still Neutral, neither On nor Off.
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Neutral);
  EXPECT_EQ(widget.GetCurrentPreset(), CQXHudSectionTable::Default);
  EXPECT_EQ(widget.GetRuntimeTypeInfo(), record);
}

}  // namespace
