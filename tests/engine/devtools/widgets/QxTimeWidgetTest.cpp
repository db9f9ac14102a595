/*
 * Checks the row that changes the speed of the app's clock: choosing a configuration item switches
 * the row On, sets the time dilation or toggles a fixed step, and moves the [ACTIVE] marker in the
 * item titles. TimeWidget drives the widget alone and reads the outcome from a clock it advances
 * with Step. The widget remembers its choice apart from the clock, so several tests change the
 * clock directly and check when the choice is applied again. TimeWidgetPanel sends the clicks
 * through the panel and its sub-panel.
 */
#include "devtools/widgets/QxTimeWidget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

using qxtest::devwidgets::ItemTitles;

class TimeWidget : public ::testing::Test {
 protected:
  CQXTime& Clock() { return clock.Get(); }

  // Declared before widget, so it is constructed first and destroyed last and exists for the
  // widget's whole life.
  qxtest::devwidgets::ManualClock clock;
  CQXTimeWidget widget;
};

TEST_F(TimeWidget, AFreshWidgetIsOffConfigurableAndMarksRealTime) {
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(widget.IsConfigurable());
  EXPECT_EQ(widget.GetTitle(), CQXString("Time Dilation"));
  EXPECT_EQ(widget.GetDescription(), CQXString("Run the app in slow-motion."));
  // Items 0 to 6 are the speeds, with real time at 3, and item 7 is the fixed step. The other
  // tests use these positions as item numbers.
  EXPECT_EQ(ItemTitles(widget), (std::vector<std::string>{"Slowest", "Slower", "Slow", "Real Time [ACTIVE]", "Fast",
                                                          "Faster", "Fastest", "Fixed Time"}));
  const auto items = widget.GetConfigurationItems();
  EXPECT_EQ(items[0].description, CQXString("Update time in the app 15x slower"));
  EXPECT_EQ(items[3].description, CQXString("Update time in the app at normal speed"));
  EXPECT_EQ(items[6].description, CQXString("Update time in the app 15x faster"));
  EXPECT_EQ(items[7].description, CQXString("Run with static 16ms time deltas"));
}

TEST_F(TimeWidget, EachSpeedItemSwitchesOnSetsItsFactorAndCarriesTheMarker) {
  // Indexed by item number. Item 3 leaves the clock at 1.0 but still switches the row On.
  const float factors[] = {1.0f / 15.0f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 15.0f};
  for (uint32_t item = 0; item < 7; ++item) {
    // Back to Off and real time.
    if (widget.GetState() == CQXDevWidget::On) widget.OnClicked();
    // Starting from Off makes the On below the work of this item's click, not a remnant of the
    // round before.
    ASSERT_EQ(widget.GetState(), CQXDevWidget::Off);
    widget.OnConfigurationItemClicked(item);
    EXPECT_EQ(widget.GetState(), CQXDevWidget::On) << item;
    EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), factors[item]) << item;
    EXPECT_FALSE(Clock().HasFixedTimeStep()) << item;
    const auto titles = ItemTitles(widget);
    for (uint32_t other = 0; other < 7; ++other) {
      const bool marked = titles[other].find(" [ACTIVE]") != std::string::npos;
      EXPECT_EQ(marked, other == item) << item << " " << other;
    }
  }
}

TEST_F(TimeWidget, TheClockRunsAtTheChosenSpeed) {
  // Item 6 is the factor 15, so 100 ms of real time become 1500 ms on the clock.
  widget.OnConfigurationItemClicked(6);
  const uint64_t before = Clock().GetCurrentTimeMs();
  clock.Step(100);
  EXPECT_EQ(Clock().GetCurrentTimeMs() - before, 1500u);
}

TEST_F(TimeWidget, FixedTimeTogglesTheSixteenMillisecondStepAndReappliesTheFactor) {
  widget.OnConfigurationItemClicked(1);
  widget.OnConfigurationItemClicked(7);
  EXPECT_TRUE(Clock().HasFixedTimeStep());
  EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), 0.2f);
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time [ACTIVE]");
  // 16 ms per pass, dilated, whatever the real time.
  const uint64_t before = Clock().GetCurrentTimeMs();
  // Ten passes of 16 ms at 0.2 are 10 * 3.2 = 32 ms. Cutting each pass to whole milliseconds would
  // give only 30.
  clock.Step(10);
  EXPECT_EQ(Clock().GetCurrentTimeMs() - before, 32u);

  // Set without the widget's knowledge: ending the fixed step has to bring back the 0.2 of item 1,
  // which the widget remembered.
  Clock().SetTimeDilation(3.0f);
  widget.OnConfigurationItemClicked(7);
  EXPECT_FALSE(Clock().HasFixedTimeStep());
  EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), 0.2f);
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time");
}

TEST_F(TimeWidget, AFixedStepSetElsewhereIsMarkedAfterTheNextRowRefresh) {
  // No click tells the widget of this step. The marker rests on what RefreshState last saw, so the
  // first check still finds none.
  Clock().SetFixedTimeStep(40000);
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time");
  widget.RefreshState();
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time [ACTIVE]");
  Clock().ClearFixedTimeStep();
  widget.RefreshState();
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time");
}

TEST_F(TimeWidget, ARowClickWhileOnRestoresRealTime) {
  // Speed and fixed step are both changed, so that a single row click is shown to undo the two.
  widget.OnConfigurationItemClicked(0);
  widget.OnConfigurationItemClicked(7);
  ASSERT_EQ(widget.GetState(), CQXDevWidget::On);
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Off);
  EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), 1.0f);
  EXPECT_FALSE(Clock().HasFixedTimeStep());
  widget.RefreshState();
  EXPECT_EQ(ItemTitles(widget)[3], "Real Time [ACTIVE]");
  EXPECT_EQ(ItemTitles(widget).back(), "Fixed Time");
  // A row click while Off only switches on; the clock is left alone until an item is chosen.
  Clock().SetTimeDilation(4.0f);
  widget.OnClicked();
  EXPECT_EQ(widget.GetState(), CQXDevWidget::On);
  EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), 4.0f);
  // The marker follows the widget's remembered choice, not the clock, which stands at 4.0 and
  // matches no item.
  EXPECT_EQ(ItemTitles(widget)[3], "Real Time [ACTIVE]");
}

TEST_F(TimeWidget, AnUnknownItemSwitchesOnAndReappliesWithoutChangingTheChoice) {
  widget.OnConfigurationItemClicked(2);
  Clock().SetTimeDilation(9.0f);
  // The last item is 7, so 8 is one past the end. The remembered 0.5 of item 2 still replaces the
  // 9.0.
  widget.OnConfigurationItemClicked(8);
  EXPECT_FLOAT_EQ(Clock().GetTimeDilation(), 0.5f);
  // The speed index is not the item number: item 2 has index 4.
  EXPECT_EQ(widget.GetSpeedIndex(), 4);
}

TEST_F(TimeWidget, CreatedByNameItHasTheSameDefaults) {
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXTimeWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetTitle(), CQXString("Time Dilation"));
  EXPECT_EQ(created->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(created->IsConfigurable());
  // Compares addresses: the object is held as a CQXDevWidget but has to report the type info of
  // the concrete class.
  EXPECT_EQ(created->GetRuntimeTypeInfo(), &CQXTimeWidget::GetClassTypeInfo());
}

class TimeWidgetPanel : public qxtest::devwidgets::WidgetPanelFixture {};

TEST_F(TimeWidgetPanel, AnItemClickRebuildsTheSubPanelWithTheMarkerMoved) {
  auto owned = std::make_unique<CQXTimeWidget>();
  CQXTimeWidget* widget = owned.get();
  panel->AddWidget(std::move(owned), true);
  panel->Open();
  panel->OnWidgetConfigureClicked(static_cast<int32_t>(widget->GetIndex()));
  ASSERT_TRUE(panel->IsSubPanelOpen());
  ASSERT_EQ(panel->GetConfiguringWidget(), widget);
  panel->OnConfigurationItemClicked(widget->GetIndex(), 6);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_TRUE(panel->IsSubPanelOpen());
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_FLOAT_EQ(QxGetFrameworkTime().GetTimeDilation(), 15.0f);
  // The row click switches the widget Off, which also puts the framework clock back to normal
  // speed.
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_FLOAT_EQ(QxGetFrameworkTime().GetTimeDilation(), 1.0f);
}

}  // namespace
