/*
 * Checks the panel entry that shows and flips two switches held elsewhere: draw skip in the scene
 * manager and throttling in the application. The fixture adds the widget to the panel itself, and
 * the tests click its items and compare the labels with the switches read back from their owners.
 * The last test goes beyond the flags and runs update passes, to show that draw skip decides
 * whether an unchanged scene asks for a frame.
 */
#include "devtools/widgets/QxRendererWidget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxDevWidgetTestSupport.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "scene/manager/QxSceneManager.h"

namespace {

using qxtest::devwidgets::ItemTitles;

class RendererToolsWidget : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<CQXRendererWidget>();
    // The pointer is taken before the move, because the panel owns the widget afterwards and this
    // fixture only borrows it.
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
  }

  CQXRendererWidget* widget = nullptr;
};

TEST_F(RendererToolsWidget, ItIsNeutralConfigurableAndNotCreatedByName) {
  EXPECT_EQ(widget->GetTitle(), CQXString("Renderer Tools"));
  EXPECT_EQ(widget->GetDescription(), CQXString("Rendering debugging tools."));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
  EXPECT_FALSE(widget->IsOnOrOff());
  EXPECT_TRUE(widget->IsConfigurable());
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("CQXRendererWidget"), &CQXRendererWidget::GetClassTypeInfo());
  EXPECT_EQ(QxCreateByName<CQXDevWidget>(CQXString("CQXRendererWidget")), nullptr);
  const auto items = widget->GetConfigurationItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].description, CQXString("Skip drawing when there are no changes."));
  EXPECT_EQ(items[1].description, CQXString("Sleep between frames to avoid exceeding 60fps."));
}

TEST_F(RendererToolsWidget, ARowClickOpensTheSwitchesWithTheirRealStates) {
  // As the program starts: draw skip on, the throttle switched off before the frame loop.
  ASSERT_TRUE(app->GetSceneManager()->IsDrawSkipEnabled());
  ASSERT_FALSE(app->IsRenderingThrottled());
  panel->Open();
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_TRUE(panel->IsSubPanelOpen());
  EXPECT_EQ(panel->GetConfiguringWidget(), widget);
  EXPECT_EQ(ItemTitles(*widget), (std::vector<std::string>{"Draw Skip [On]", "Throttle Rendering [Off]"}));
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
}

TEST_F(RendererToolsWidget, EachEntryFlipsItsSwitchBackAndForth) {
  panel->Open();
  panel->OnWidgetClicked(widget->GetIndex());
  struct Case {
    uint32_t item;
    bool drawSkip;
    bool throttled;
    std::vector<std::string> titles;
  };
  // The rows run in order on the same switches, so each expects the result of the clicks before it
  // too. From on and off, item 0 gives off and off, item 1 off and on, item 0 on and on, item 1 on
  // and off. Item 2 lies past the two entries and changes nothing.
  const Case cases[] = {
      {0, false, false, {"Draw Skip [Off]", "Throttle Rendering [Off]"}},
      {1, false, true, {"Draw Skip [Off]", "Throttle Rendering [On]"}},
      {0, true, true, {"Draw Skip [On]", "Throttle Rendering [On]"}},
      {1, true, false, {"Draw Skip [On]", "Throttle Rendering [Off]"}},
      {2, true, false, {"Draw Skip [On]", "Throttle Rendering [Off]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    panel->OnConfigurationItemClicked(widget->GetIndex(), c.item);
    EXPECT_EQ(app->GetSceneManager()->IsDrawSkipEnabled(), c.drawSkip);
    EXPECT_EQ(app->IsRenderingThrottled(), c.throttled);
    EXPECT_EQ(ItemTitles(*widget), c.titles);
    EXPECT_EQ(widget->GetState(), CQXDevWidget::Neutral);
    EXPECT_TRUE(panel->IsSubPanelOpen());
  }
}

TEST_F(RendererToolsWidget, WithDrawSkipOffAnUnchangedSceneIsStillDrawnEveryPass) {
  for (int i = 0; i < 5; ++i) Frame();
  // Nothing changes from here on: with draw skip the passes ask for no frame.
  bool skipped = true;
  // Update stands left of the && so that it runs on each of the three passes, even after one of
  // them has already made skipped false.
  for (int i = 0; i < 3; ++i) skipped = !app->Update(false, true) && skipped;
  EXPECT_TRUE(skipped);
  widget->OnConfigurationItemClicked(0);
  ASSERT_FALSE(app->GetSceneManager()->IsDrawSkipEnabled());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(app->Update(false, true)) << i;
}

}  // namespace
