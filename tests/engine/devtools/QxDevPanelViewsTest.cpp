// What the developer panel shows and how it moves: its "DevPanel" scene in a real scene manager,
// the list's slide on the engine clock, the rows with their shortcuts, states and configure tabs,
// clicks on rows, the backdrop and the header, and the configuration sub-panel: opening,
// refilling in place, keeping the focused row, and closing by tab, Escape and the back button.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxDevPanelTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevPanelViews.h"
#include "layout/QxStackLayout.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "overlay/geo/QxGeoView.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneView.h"

namespace {

using qxtest::panel::Key;
using qxtest::panel::RecordingWidget;

using DevPanelViews = qxtest::panel::PanelFixture;

// A press and release at the centre of a Geo view, as the application passes raw pointer input.
void ClickAt(CQXDevPanel& panel, const CQXGeoView& view) {
  const glm::vec2& position = view.GetWorldPosition();
  const float scale = view.GetWorldScale();
  const int32_t x = static_cast<int32_t>(position.x + view.size.x * scale / 2.0f);
  const int32_t y = static_cast<int32_t>(position.y + view.size.y * scale / 2.0f);
  EXPECT_TRUE(panel.HandlePointerInput(x, y, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_TRUE(panel.HandlePointerInput(x, y, 0, 0, CQXEvent::ActionUp, 0, 0));
}

std::shared_ptr<CQXDevPanelItemView> ConfigurationRow(const CQXDevPanel& panel, size_t item) {
  return std::dynamic_pointer_cast<CQXDevPanelItemView>(panel.GetConfigurationList()->GetChildren().at(item + 1));
}

// ---- Scene ----

TEST_F(DevPanelViews, TheFirstOpeningStagesTheDevPanelSceneOnTop) {
  EXPECT_EQ(m_manager->GetScene("DevPanel"), nullptr);
  OpenPanel();
  ASSERT_TRUE(m_manager->IsSceneStaged("DevPanel"));
  uint32_t layer = 0;
  ASSERT_TRUE(m_manager->GetSceneLayer("DevPanel", layer));
  EXPECT_EQ(layer, 10000000u);
  bool noClear = false;
  CQXViewport viewport;
  ASSERT_TRUE(m_manager->GetSceneRenderOptions("DevPanel", noClear, viewport));
  EXPECT_TRUE(noClear);

  CQXSceneNode* main = m_manager->GetScene("DevPanel");
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->GetName().GetCString(), "QorvexEngineDevPanelMainView");
  ASSERT_GE(main->GetChildCount(), 2u);
  EXPECT_STREQ(main->GetChild(0)->GetName().GetCString(), "MainView_GeneratedCamera");
  EXPECT_NE(dynamic_cast<CQXPerspectiveCameraSceneNode*>(main->GetChild(0)), nullptr);
  ASSERT_NE(main->GetRenderTarget(), nullptr);
  EXPECT_EQ(main->GetRenderTarget()->GetViewport(), CQXViewport(0, 0, 1280, 720));
  if (main->GetRenderTarget()->GetFramebuffer() != nullptr) {
    EXPECT_STREQ(main->GetRenderTarget()->GetFramebuffer()->GetName().GetCString(), "FrameBufferAsset[MainView]");
  }

  CQXSceneView* widgets = m_panel->GetWidgetsView();
  ASSERT_NE(widgets, nullptr);
  EXPECT_STREQ(widgets->GetName().GetCString(), "WidgetsView");
  ASSERT_NE(widgets->GetParent(), nullptr);
  EXPECT_STREQ(widgets->GetParent()->GetName().GetCString(), "SizingAnchor");
  EXPECT_EQ(widgets->GetParent()->GetParent(), main);
  EXPECT_NE(dynamic_cast<CQXStackLayout*>(widgets->GetLayout()), nullptr);
  // Staged: the widgets' scene views hang under the root of everything displayed.
  EXPECT_EQ(main->GetParent(), m_manager->GetLogicalRoot());

  // Built once: closing and opening again keeps the same scene.
  m_panel->Close();
  FinishSlides();
  OpenPanel();
  EXPECT_EQ(m_manager->GetScene("DevPanel"), main);

  // The panel's end takes its scene with it.
  m_panel.reset();
  EXPECT_EQ(m_manager->GetScene("DevPanel"), nullptr);
}

// ---- Slides ----

TEST_F(DevPanelViews, TheListSlidesInAndOutOverHalfASecond) {
  m_panel->Open();
  const std::shared_ptr<CQXGeoView> container = m_panel->GetSlidingContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(m_panel->IsOpen());
  EXPECT_TRUE(m_panel->GetRootScene()->visible);
  EXPECT_FLOAT_EQ(container->GetPosition().x, -550.0f);
  Step(25);
  EXPECT_GT(container->GetPosition().x, -550.0f);
  EXPECT_LT(container->GetPosition().x, 0.0f);
  Step(26);
  EXPECT_FLOAT_EQ(container->GetPosition().x, 0.0f);

  m_panel->Close();
  Step(25);
  EXPECT_TRUE(m_panel->IsOpen());
  EXPECT_TRUE(m_panel->GetRootScene()->visible);
  Step(26);
  EXPECT_FALSE(m_panel->IsOpen());
  EXPECT_FALSE(m_panel->GetRootScene()->visible);
  EXPECT_FLOAT_EQ(container->GetPosition().x, -550.0f);

  // The slides last half a second of real time whatever the clock's dilation.
  m_panel->Open();
  m_clock.SetTimeDilation(2.0f);
  m_panel->Draw();
  EXPECT_EQ(m_panel->GetAnimationDuration(), 1000u);
  m_clock.SetTimeDilation(1.0f);
  m_panel->Draw();
  EXPECT_EQ(m_panel->GetAnimationDuration(), 500u);
}

TEST_F(DevPanelViews, TheBackButtonClosesTheOpenPanelOnly) {
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
  OpenPanel();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
}

// ---- Rows ----

TEST_F(DevPanelViews, RowsShowTheirWidgetsWithShortcutsUpToTheThirtyFifth) {
  std::vector<RecordingWidget*> recorders;
  while (m_panel->GetWidgets().size() < 36) recorders.push_back(AddRecorder("w" + std::to_string(recorders.size())));
  OpenPanel();
  const auto& rows = m_panel->GetItemViews();
  const std::vector<CQXDevWidget*> widgets = m_panel->GetWidgets();
  ASSERT_EQ(rows.size(), widgets.size());
  // The header comes first in the list.
  EXPECT_EQ(m_panel->GetWidgetList()->GetChildren().size(), rows.size() + 1);
  EXPECT_NE(std::dynamic_pointer_cast<CQXDevPanelHeaderView>(m_panel->GetWidgetList()->GetChildren()[0]), nullptr);

  EXPECT_STREQ(rows[0]->GetItemButton()->shortcut.GetCString(), "[1]");
  EXPECT_STREQ(rows[8]->GetItemButton()->shortcut.GetCString(), "[9]");
  EXPECT_STREQ(rows[9]->GetItemButton()->shortcut.GetCString(), "[a]");
  EXPECT_STREQ(rows[34]->GetItemButton()->shortcut.GetCString(), "[z]");
  EXPECT_TRUE(rows[35]->GetItemButton()->shortcut.IsEmpty());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->GetItemButton()->title, widgets[i]->GetTitle()) << i;
    EXPECT_EQ(rows[i]->GetItemButton()->description, widgets[i]->GetDescription()) << i;
    EXPECT_EQ(rows[i]->GetItemButton()->state, widgets[i]->GetState()) << i;
  }

  // A disabled widget's row cannot take the focus; it can again once the widget is back.
  RecordingWidget* widget = recorders.front();
  const auto& button = rows[widget->GetIndex()]->GetItemButton();
  EXPECT_EQ(button->focusState, CQXGeoView::Focusable);
  widget->SetState(CQXDevWidget::Disabled);
  widget->RefreshItem();
  EXPECT_EQ(button->state, CQXDevWidget::Disabled);
  EXPECT_EQ(button->focusState, CQXGeoView::NotFocusable);
  widget->SetState(CQXDevWidget::Neutral);
  widget->RefreshItem();
  EXPECT_EQ(button->focusState, CQXGeoView::Focusable);
}

TEST_F(DevPanelViews, WidgetsAddedLaterGetRowsAndAWidgetPutFirstMovesTheOthersDown) {
  OpenPanel();
  const size_t before = m_panel->GetWidgets().size();
  RecordingWidget* last = AddRecorder("last");
  EXPECT_EQ(last->GetIndex(), before);
  ASSERT_EQ(m_panel->GetItemViews().size(), before + 1);
  EXPECT_STREQ(m_panel->GetItemViews().back()->GetItemButton()->title.GetCString(), "last");

  auto first = std::make_unique<RecordingWidget>("first", &m_trace);
  RecordingWidget* firstRaw = first.get();
  m_panel->AddWidget(std::move(first), false);
  EXPECT_EQ(firstRaw->GetIndex(), 0u);
  EXPECT_EQ(last->GetIndex(), before + 1);
  const auto& rows = m_panel->GetItemViews();
  ASSERT_EQ(rows.size(), before + 2);
  EXPECT_STREQ(rows[0]->GetItemButton()->title.GetCString(), "first");
  EXPECT_STREQ(rows[0]->GetItemButton()->shortcut.GetCString(), "[1]");
  EXPECT_EQ(rows[before + 1]->GetIndex(), static_cast<int32_t>(before + 1));
  EXPECT_EQ(m_panel->GetWidgetList()->GetChildren()[1], rows[0]);

  // A click on the moved row reaches the moved widget.
  m_trace.clear();
  rows[before + 1]->GetItemButton()->Clicked.Emit(rows[before + 1]->GetItemButton());
  EXPECT_EQ(m_trace, (std::vector<std::string>{"last: click"}));
}

TEST_F(DevPanelViews, PointerClicksReachRowsTheHeaderAndTheBackdrop) {
  // First, so that its row is on screen whatever the default widgets are.
  RecordingWidget* widget = AddRecorder("w", false);
  OpenPanel();
  m_panel->Draw();
  const auto& row = m_panel->GetItemViews()[widget->GetIndex()];
  m_trace.clear();
  ClickAt(*m_panel, *row->GetItemButton());
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: click"}));
  EXPECT_EQ(row->GetItemButton()->state, CQXDevWidget::On);
  EXPECT_TRUE(m_panel->IsOpen());

  // Outside the panel's views: the backdrop closes it.
  EXPECT_TRUE(m_panel->HandlePointerInput(1000, 360, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_TRUE(m_panel->HandlePointerInput(1000, 360, 0, 0, CQXEvent::ActionUp, 0, 0));
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());

  // The header's close button closes it too.
  OpenPanel();
  m_panel->Draw();
  auto header = std::dynamic_pointer_cast<CQXDevPanelHeaderView>(m_panel->GetWidgetList()->GetChildren()[0]);
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(header->GetText().GetCString(), "    Dev Panel");
  ClickAt(*m_panel, *header->GetCloseButton());
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
}

TEST_F(DevPanelViews, ARowThatSwitchesOnAWidgetTakingEveryInputClosesTheList) {
  RecordingWidget* plain = AddRecorder("plain", false);
  RecordingWidget* covering = AddRecorder("covering", false);
  covering->SetCapturesInput(true);
  OpenPanel();

  // A widget of its own size keeps the list open, so that more rows can be switched on.
  m_panel->OnWidgetClicked(plain->GetIndex());
  FinishSlides();
  EXPECT_TRUE(m_panel->IsOpen());

  // A widget that covers the screen and takes every input gets the screen and the keys.
  m_panel->OnWidgetClicked(covering->GetIndex());
  EXPECT_EQ(covering->GetState(), CQXDevWidget::On);
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  m_trace.clear();
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowDown)));
  // Put first, it is asked first and keeps the key from the widget after it.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"covering: key 80"}));

  // Switched off from the open list (its own close button), it leaves the list where it is.
  OpenPanel();
  m_panel->OnWidgetClicked(covering->GetIndex());
  FinishSlides();
  EXPECT_EQ(covering->GetState(), CQXDevWidget::Off);
  EXPECT_TRUE(m_panel->IsOpen());
}

// ---- Configuration sub-panel ----

class DevPanelSubPanel : public qxtest::panel::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_a = AddRecorder("a");
    m_b = AddRecorder("b");
    m_plain = AddRecorder("plain");
    for (RecordingWidget* widget : {m_a, m_b}) {
      widget->SetConfigurable(true);
      widget->items = {{CQXString("one"), CQXString("first")}, {CQXString("two"), CQXString("second")}};
    }
    OpenPanel();
    m_trace.clear();
  }

  bool TabVisible(const RecordingWidget* widget) const {
    return m_panel->GetItemViews()[widget->GetIndex()]->GetConfigButton()->visible;
  }
  void ClickTab(const RecordingWidget* widget) {
    const auto& tab = m_panel->GetItemViews()[widget->GetIndex()]->GetConfigButton();
    tab->Clicked.Emit(tab);
  }

  RecordingWidget* m_a = nullptr;
  RecordingWidget* m_b = nullptr;
  RecordingWidget* m_plain = nullptr;
};

TEST_F(DevPanelSubPanel, ATabOpensTheSubPanelWithOneRowPerItemAndOnlyItsTabStays) {
  EXPECT_TRUE(TabVisible(m_a));
  EXPECT_TRUE(TabVisible(m_b));
  EXPECT_FALSE(TabVisible(m_plain));

  ClickTab(m_a);
  EXPECT_TRUE(m_panel->IsSubPanelOpen());
  EXPECT_EQ(m_panel->GetConfiguringWidget(), m_a);
  EXPECT_TRUE(TabVisible(m_a));
  EXPECT_FALSE(TabVisible(m_b));
  const std::shared_ptr<CQXGeoView> container = m_panel->GetSubPanelContainer();
  EXPECT_TRUE(container->visible);
  EXPECT_FLOAT_EQ(container->GetPosition().x, 30.0f);
  FinishSlides();
  EXPECT_FLOAT_EQ(container->GetPosition().x, 550.0f);

  const auto& children = m_panel->GetConfigurationList()->GetChildren();
  ASSERT_EQ(children.size(), 3u);
  auto header = std::dynamic_pointer_cast<CQXDevPanelHeaderView>(children[0]);
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(header->GetText().GetCString(), "Configure Widget");
  auto row = ConfigurationRow(*m_panel, 1);
  EXPECT_STREQ(row->GetItemButton()->title.GetCString(), "two");
  EXPECT_STREQ(row->GetItemButton()->description.GetCString(), "second");
  EXPECT_TRUE(row->GetItemButton()->shortcut.IsEmpty());
  EXPECT_FALSE(row->GetConfigButton()->visible);

  // A row click goes to the widget's item handler with the item's index.
  m_panel->Draw();
  m_trace.clear();
  ClickAt(*m_panel, *row->GetItemButton());
  EXPECT_EQ(m_trace, (std::vector<std::string>{"a: item 1"}));

  // The tab clicked again closes the sub-panel; every configurable tab is back.
  m_trace.clear();
  ClickTab(m_a);
  EXPECT_EQ(m_trace, (std::vector<std::string>{"a: closed"}));
  EXPECT_TRUE(TabVisible(m_b));
  EXPECT_EQ(m_panel->GetConfiguringWidget(), nullptr);
  EXPECT_TRUE(m_panel->IsSubPanelOpen());
  FinishSlides();
  EXPECT_FALSE(m_panel->IsSubPanelOpen());
  EXPECT_FALSE(container->visible);
  EXPECT_FLOAT_EQ(container->GetPosition().x, 30.0f);
  EXPECT_TRUE(m_panel->IsOpen());
}

TEST_F(DevPanelSubPanel, AVisibleSubPanelIsRefilledInPlaceAndKeepsTheFocusedRow) {
  ClickTab(m_a);
  FinishSlides();
  auto second = ConfigurationRow(*m_panel, 1);
  m_panel->GetRootScene()->FocusView(second->GetItemButton());
  ASSERT_EQ(second->GetItemButton()->focusState, CQXGeoView::Focused);

  // The widget changes its texts and has the sub-panel rebuilt, as widgets do after a click.
  m_a->items[1].title = CQXString("two [ACTIVE]");
  m_panel->ConfigureWidget(m_a);
  const std::shared_ptr<CQXGeoView> container = m_panel->GetSubPanelContainer();
  EXPECT_FLOAT_EQ(container->GetPosition().x, 550.0f);
  Step(1);
  EXPECT_FLOAT_EQ(container->GetPosition().x, 550.0f);
  auto rebuilt = ConfigurationRow(*m_panel, 1);
  EXPECT_NE(rebuilt, second);
  EXPECT_STREQ(rebuilt->GetItemButton()->title.GetCString(), "two [ACTIVE]");
  EXPECT_EQ(rebuilt->GetItemButton()->focusState, CQXGeoView::Focused);
  EXPECT_NE(ConfigurationRow(*m_panel, 0)->GetItemButton()->focusState, CQXGeoView::Focused);
}

// A widget that changes its items and has its sub-panel rebuilt from inside the row's click.
class RebuildingWidget : public RecordingWidget {
 public:
  using RecordingWidget::RecordingWidget;
  void OnConfigurationItemClicked(uint32_t index) override {
    RecordingWidget::OnConfigurationItemClicked(index);
    items[index].title = items[index].title + CQXString(" [ACTIVE]");
    GetPanel()->ConfigureWidget(this);
  }
};

TEST_F(DevPanelSubPanel, AnItemClickThatRebuildsTheSubPanelFromItsOwnRowIsSafe) {
  auto owned = std::make_unique<RebuildingWidget>("r", &m_trace);
  RebuildingWidget* widget = owned.get();
  widget->SetConfigurable(true);
  widget->items = {{CQXString("x"), CQXString()}, {CQXString("y"), CQXString()}};
  m_panel->AddWidget(std::move(owned), true);
  m_panel->OnWidgetConfigureClicked(static_cast<int32_t>(widget->GetIndex()));
  FinishSlides();
  m_panel->Draw();
  auto row = ConfigurationRow(*m_panel, 0);
  m_trace.clear();
  ClickAt(*m_panel, *row->GetItemButton());
  row.reset();
  EXPECT_EQ(m_trace, (std::vector<std::string>{"r: item 0"}));
  EXPECT_STREQ(ConfigurationRow(*m_panel, 0)->GetItemButton()->title.GetCString(), "x [ACTIVE]");
  m_panel->Draw();
}

TEST_F(DevPanelSubPanel, EscapeAndTheBackButtonCloseTheSubPanelBeforeThePanel) {
  ClickTab(m_b);
  FinishSlides();
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Escape)));
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Escape, CQXEvent::KeyUp)));
  FinishSlides();
  EXPECT_FALSE(m_panel->IsSubPanelOpen());
  EXPECT_TRUE(m_panel->IsOpen());
  EXPECT_EQ(m_trace, (std::vector<std::string>{"b: closed"}));

  ClickTab(m_b);
  FinishSlides();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  FinishSlides();
  EXPECT_FALSE(m_panel->IsSubPanelOpen());
  EXPECT_TRUE(m_panel->IsOpen());

  // Closing the panel closes an open sub-panel with it.
  ClickTab(m_b);
  FinishSlides();
  m_panel->Close();
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  EXPECT_FALSE(m_panel->GetSubPanelContainer()->visible);
  EXPECT_EQ(m_panel->GetConfiguringWidget(), nullptr);
}

TEST_F(DevPanelSubPanel, WithoutItemsTheSubPanelStaysAsItWas) {
  qxtest::LogCapture log;
  m_a->items.clear();
  ClickTab(m_a);
  EXPECT_TRUE(log.Contains("No configuration items found! Cannot display configuration subpanel."));
  EXPECT_FALSE(m_panel->IsSubPanelOpen());
  EXPECT_FALSE(m_panel->GetSubPanelContainer()->visible);

  m_panel->OpenConfigurationSubPanel(m_b, {});
  EXPECT_TRUE(log.Contains("Cannot open a configuration subpanel when no items are provided."));
  EXPECT_FALSE(m_panel->IsSubPanelOpen());

  m_panel->OnWidgetConfigureClicked(-1);
  m_panel->OnWidgetConfigureClicked(1000);
  m_panel->OnWidgetClicked(1000);
  m_panel->OnConfigurationItemClicked(1000, 0);
  EXPECT_EQ(log.Count("Unknown widget index: -1"), 1u);
  EXPECT_EQ(log.Count("Unknown widget index: 1000"), 3u);
}

}  // namespace
