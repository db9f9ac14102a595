/*
 * Clicks a widget through its panel and checks the life of the view it creates, from being shown
 * to being gone. The probe widget builds that view on request and counts creations and shown and
 * hidden callbacks, while its settings pick the close button or make creation fail. CreateView
 * reads those settings during the click, so a test has to change them first. The probe also owns
 * both timelines, which lets a test watch the same objects that the view plays.
 */
#include "devtools/widgets/QxDevWidgetWithView.h"

#include <gtest/gtest.h>

#include "QxDevWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxRangeTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"
#include "view/button/QxPushButtonView.h"

namespace {

// Shows an empty scene view with 100 ms in and out timelines and, when asked, a child named
// "Btn-Close" of the given kind.
class ViewProbe : public CQXDevWidgetWithView {
 public:
  enum CloseButton { NoButton, PushButton, PlainNode };

  ViewProbe() : CQXDevWidgetWithView(CQXString("View Probe"), CQXString("Shows a view.")) {}

  std::unique_ptr<CQXSceneView> CreateView() override {
    // Counted before the failure check, so a refused creation counts as well.
    ++creations;
    if (failCreation) return nullptr;
    auto view = Built<CQXSceneView>("ProbeView");
    view->SetInTimeline(&in);
    view->SetOutTimeline(&out);
    if (closeButton == PushButton) {
      auto button = Built<CQXPushButtonView>("Btn-Close");
      button->SetFocusable(true);
      // The button has been moved into the view by now, so this plain pointer is the test's way to
      // reach it, and only while that view lives.
      close = static_cast<CQXPushButtonView*>(view->AddChild(std::move(button)));
    } else if (closeButton == PlainNode) {
      view->AddChild(std::make_unique<CQXSceneNode>(CQXString("Btn-Close")));
    }
    return view;
  }
  void OnViewShown() override { ++shown; }
  void OnViewHidden() override { ++hidden; }

  template <class T>
  std::unique_ptr<T> Built(const char* name) {
    auto view = std::make_unique<T>();
    // The scene manager comes from the panel, so views can be built only after the widget has been
    // added to one.
    EXPECT_TRUE(view->BuildTree(GetPanel()->GetSceneManager(), CQXEmptyViewTemplate::CreateAsset(), 0));
    EXPECT_TRUE(view->Init());
    view->SetName(CQXString(name));
    return view;
  }

  CQXRangeTimeline in{100};
  CQXRangeTimeline out{100};
  CloseButton closeButton = PushButton;
  bool failCreation = false;
  CQXPushButtonView* close = nullptr;
  int creations = 0;
  int shown = 0;
  int hidden = 0;
};

class DevWidgetView : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    auto owned = std::make_unique<ViewProbe>();
    // Taken before the move, since the panel owns the widget afterwards.
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    OpenAndClosePanel();
  }
  void Click() { panel->OnWidgetClicked(widget->GetIndex()); }

  ViewProbe* widget = nullptr;
};

TEST_F(DevWidgetView, AClickShowsTheViewInTheWidgetsViewAndASecondPlaysItOut) {
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  Click();
  CQXSceneView* view = widget->GetView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetParent(), panel->GetWidgetsView());
  EXPECT_TRUE(view->IsFocusRoot());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::On);
  EXPECT_EQ(widget->shown, 1);
  EXPECT_TRUE(widget->in.IsRunning());

  // 150 ms outlasts the 100 ms in timeline, so the second click meets a view that has fully
  // arrived.
  Run(150);
  Click();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // The view stays while its way out plays.
  EXPECT_EQ(widget->GetView(), view);
  EXPECT_EQ(widget->hidden, 0);
  Run(150);
  EXPECT_EQ(widget->GetView(), nullptr);
  EXPECT_EQ(widget->hidden, 1);
  // The old view must also have left the panel's node tree, not just the widget.
  EXPECT_EQ(panel->GetWidgetsView()->GetChildCount(), 0u);

  // Shown again with a new view.
  Click();
  EXPECT_NE(widget->GetView(), nullptr);
  EXPECT_EQ(widget->creations, 2);
}

TEST_F(DevWidgetView, TheViewsCloseButtonSwitchesTheWidgetOff) {
  Click();
  ASSERT_NE(widget->close, nullptr);
  Run(150);
  // Shown, the close button holds the focus inside the view.
  EXPECT_TRUE(widget->close->IsFocused());
  widget->close->ButtonClicked.Emit(0);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  Run(150);
  EXPECT_EQ(widget->GetView(), nullptr);
}

TEST_F(DevWidgetView, ACloseNodeThatIsNoPushButtonIsReported) {
  // Has to exist before the click, because the message is logged while the view is being shown.
  qxtest::LogCapture capture;
  widget->closeButton = ViewProbe::PlainNode;
  Click();
  EXPECT_NE(widget->GetView(), nullptr);
  EXPECT_TRUE(capture.Contains(
      "Node found by the name \"Btn-Close\" but failed to be dynamically cast to \"CQXPushButtonView\"."));
}

TEST_F(DevWidgetView, WithoutAViewTheWidgetStaysOff) {
  widget->failCreation = true;
  Click();
  EXPECT_EQ(widget->GetView(), nullptr);
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  EXPECT_EQ(widget->shown, 0);
}

}  // namespace
