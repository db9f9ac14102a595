// The stack view: one child view shown at a time, switched with the outgoing child's Out animation
// followed by the incoming child's In animation on a fixed-step clock, and switches that arrive
// while one runs. Also the screen view's class.

#include <gtest/gtest.h>

#include <memory>

#include "../QxWidgetTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "animation/QxSerialTimelineGroup.h"
#include "view/screen/QxScreenView.h"
#include "view/screen/QxStackView.h"

namespace {

using qxtest::StoreBuilder;
using qxtest::WidgetChild;
using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;

class StackViewTest : public qxtest::WidgetFixture {
 protected:
  // Children "a" and "b" fade in over 100 ms ("In") and out over 100 ms ("Out"); "c" has
  // neither. A plain node "label" stands among them.
  void SetUp() override {
    WidgetFixture::SetUp();
    auto description = Widget(400.0f, 300.0f);
    const auto child = [this](bool animated) {
      return [this, animated](CQXSceneManager* manager) -> std::unique_ptr<CQXSceneNode> {
        auto view = std::make_unique<CQXSceneView>();
        auto childTemplate = Widget(400.0f, 300.0f);
        if (animated) {
          childTemplate->store =
              StoreBuilder()
                  .Track(CQXTimelineTrack::Opacity, "self",
                         Keys{{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}, {200, CQXVariant(0.0f)}})
                  .Marker("In", 0, 100)
                  .Marker("Out", 100, 100)
                  .Build();
        }
        auto asset = std::make_shared<CQXAssetViewTemplate>();
        asset->SetTemplate(childTemplate);
        view->BuildTree(manager, asset, 0);
        return view;
      };
    };
    description->children = {WidgetChild{"a", {}, {}, child(true)}, WidgetChild{"b", {}, {}, child(true)},
                             WidgetChild{"label", {}, {}, {}}, WidgetChild{"c", {}, {}, child(false)}};
    std::unique_ptr<CQXStackView> stack = BuildWidget<CQXStackView>(description, "stack");
    ASSERT_TRUE(stack->Init());
    m_stack = stack.get();
    Stage(std::move(stack));
    a = static_cast<CQXSceneView*>(m_stack->FindNode("a"));
    b = static_cast<CQXSceneView*>(m_stack->FindNode("b"));
    c = static_cast<CQXSceneView*>(m_stack->FindNode("c"));
  }

  CQXStackView* m_stack = nullptr;
  CQXSceneView* a = nullptr;
  CQXSceneView* b = nullptr;
  CQXSceneView* c = nullptr;
};

TEST_F(StackViewTest, StartsWithEveryChildViewHiddenAndShowsTheFirstThroughItsInAnimation) {
  EXPECT_EQ(m_stack->GetCurrentView(), nullptr);
  for (CQXSceneView* view : {a, b, c}) EXPECT_FALSE(view->IsVisible());
  EXPECT_TRUE(m_stack->FindNode("label")->IsVisible());

  ASSERT_TRUE(m_stack->SetCurrentView(a));
  EXPECT_EQ(m_stack->GetCurrentView(), a);
  EXPECT_EQ(m_stack->GetPreviousView(), nullptr);
  EXPECT_TRUE(a->IsVisible());
  Advance(10, 5);
  EXPECT_NEAR(a->GetOpacity(), 0.5f, 1e-5f);
  Advance(10, 5);
  EXPECT_FLOAT_EQ(a->GetOpacity(), 1.0f);
  EXPECT_FALSE(m_stack->GetTransition()->IsRunning());
  // The current view again is no switch.
  EXPECT_FALSE(m_stack->SetCurrentView(a));
}

TEST_F(StackViewTest, PlaysTheOutgoingOutAnimationThenTheIncomingInAnimation) {
  m_stack->SetCurrentView(a);
  Advance(10, 10);
  ASSERT_TRUE(m_stack->SetCurrentView(b));
  EXPECT_EQ(m_stack->GetPreviousView(), a);
  EXPECT_TRUE(b->IsVisible());
  // b waits at its first frame while a fades out.
  Advance(10, 5);
  EXPECT_NEAR(a->GetOpacity(), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.0f);
  Advance(10, 5);
  EXPECT_FALSE(a->IsVisible());
  Advance(10, 5);
  EXPECT_NEAR(b->GetOpacity(), 0.5f, 1e-5f);
  Advance(10, 5);
  EXPECT_FLOAT_EQ(b->GetOpacity(), 1.0f);

  // A child without animations comes at once, and goes at once.
  ASSERT_TRUE(m_stack->SetCurrentView(c));
  EXPECT_TRUE(c->IsVisible());
  Advance(10, 10);
  EXPECT_FALSE(b->IsVisible());
  ASSERT_TRUE(m_stack->SetCurrentView(a));
  EXPECT_FALSE(c->IsVisible());

  // None: the current child leaves through its Out animation.
  Advance(10, 10);
  ASSERT_TRUE(m_stack->SetCurrentView(nullptr));
  EXPECT_EQ(m_stack->GetCurrentView(), nullptr);
  EXPECT_TRUE(a->IsVisible());
  Advance(10, 10);
  EXPECT_FALSE(a->IsVisible());
}

TEST_F(StackViewTest, ASwitchDuringASwitchFinishesTheRunningOneFirst) {
  m_stack->SetCurrentView(a);
  Advance(10, 10);
  m_stack->SetCurrentView(b);
  Advance(10, 5);
  ASSERT_TRUE(m_stack->GetTransition()->IsRunning());
  // The running switch jumps to its end: a hidden, b fully in; then b leaves for c.
  ASSERT_TRUE(m_stack->SetCurrentView(c));
  EXPECT_FALSE(a->IsVisible());
  EXPECT_EQ(m_stack->GetPreviousView(), b);
  EXPECT_TRUE(c->IsVisible());
  Advance(10, 5);
  EXPECT_NEAR(b->GetOpacity(), 0.5f, 1e-5f);
  Advance(10, 5);
  EXPECT_FALSE(b->IsVisible());
  EXPECT_EQ(m_stack->GetCurrentView(), c);
}

TEST_F(StackViewTest, AViewThatIsNoDirectChildIsRefusedButStopsARunningSwitch) {
  m_stack->SetCurrentView(a);
  Advance(10, 10);
  m_stack->SetCurrentView(b);
  Advance(10, 3);
  std::unique_ptr<CQXSceneView> stranger = BuildWidget<CQXSceneView>(Widget(10.0f, 10.0f));
  EXPECT_FALSE(m_stack->SetCurrentView(stranger.get()));
  EXPECT_FALSE(m_stack->GetTransition()->IsRunning());
  EXPECT_FALSE(a->IsVisible());
  EXPECT_FLOAT_EQ(b->GetOpacity(), 1.0f);
  EXPECT_EQ(m_stack->GetCurrentView(), b);
  // A view deeper down is no direct child either.
  auto* nested = static_cast<CQXSceneView*>(b->AddChild(BuildWidget<CQXSceneView>(Widget(10.0f, 10.0f))));
  EXPECT_FALSE(m_stack->SetCurrentView(nested));
}

TEST(ScreenView, IsCreatedByItsClassName) {
  CQXSceneView::RegisterStandardViewTypes();
  for (const char* name :
       {"CQXScreenView", "CQXStackView", "CQXDrawerView", "CQXProgressBarView", "CQXActivityIndicatorView",
        "CQXScrollBarView", "CQXPageIndicatorView", "CQXScrollingTextView"}) {
    std::unique_ptr<CQXSceneView> view = QxCreateByName<CQXSceneView>(name);
    ASSERT_NE(view, nullptr) << name;
    EXPECT_EQ(view->GetTypedObject().typeInfo->GetName(), CQXString(name));
  }
}

}  // namespace
