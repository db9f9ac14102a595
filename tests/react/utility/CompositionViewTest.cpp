// The composition view made by class name, and its toggle taking over the In and Out timelines of
// the view placed inside it, over plain range timelines on a fixed-step clock.
#include <gtest/gtest.h>

#include <memory>

#include "animation/QxRangeTimeline.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "signal/time/QxTime.h"
#include "utility/CompositionView.h"

namespace qx::react {
namespace compositionviewtest {

class CompositionViewTest : public ::testing::Test {
 protected:
  CompositionViewTest() { QxSetFrameworkTime(&m_clock); }
  ~CompositionViewTest() override { QxSetFrameworkTime(nullptr); }

  CQXTime m_clock{[] { return uint64_t{0}; }};
  CQXRangeTimeline m_in{100};
  CQXRangeTimeline m_out{100};
};

TEST_F(CompositionViewTest, IsMadeByItsClassName) {
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CompositionView");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->IsInstantiable());
  ASSERT_EQ(type->GetBasesTypeInfos().size(), 1u);
  EXPECT_EQ(type->GetBasesTypeInfos()[0], &CQXSceneView::GetClassTypeInfo());
  std::unique_ptr<CompositionView> view(static_cast<CompositionView*>(type->CreateInstance()));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->GetToggle().IsOff());
  EXPECT_FALSE(view->GetToggle().IsAnimating());
}

TEST_F(CompositionViewTest, TheToggleTakesTheChildViewsTimelinesUntilAChildGoes) {
  CompositionView composition;
  auto child = std::make_unique<CQXSceneView>();
  child->SetInTimeline(&m_in);
  child->SetOutTimeline(&m_out);
  CQXSceneNode* added = composition.AddChild(std::move(child));
  // A node that is no view leaves the toggle as it is.
  CQXSceneNode* plain = composition.AddChild(std::make_unique<CQXSceneNode>());

  composition.GetToggle().ToggleOn();
  EXPECT_TRUE(m_in.IsRunning());
  m_clock.SetFixedTimeStep(100000);
  m_clock.Update();
  EXPECT_TRUE(composition.GetToggle().IsOn());
  composition.GetToggle().ToggleOff();
  EXPECT_TRUE(m_out.IsRunning());
  m_clock.Update();

  // Whichever child goes, the toggle keeps no timeline.
  composition.RemoveChild(plain);
  composition.GetToggle().ToggleOn();
  EXPECT_FALSE(m_in.IsRunning());
  EXPECT_FALSE(composition.GetToggle().IsAnimating());
  composition.RemoveChild(added);
}

TEST_F(CompositionViewTest, AChildWithoutAnOutTimelineGivesOnlyTheOnTimeline) {
  CompositionView composition;
  auto child = std::make_unique<CQXSceneView>();
  child->SetInTimeline(&m_in);
  CQXSceneNode* added = composition.AddChild(std::move(child));
  composition.GetToggle().ToggleOn();
  EXPECT_TRUE(m_in.IsRunning());
  EXPECT_FALSE(m_out.IsRunning());
  composition.RemoveChild(added);
  EXPECT_FALSE(composition.GetToggle().IsAnimating());
}

}  // namespace compositionviewtest
}  // namespace qx::react
