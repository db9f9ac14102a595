// Timeline references under compositions: binding by marker name with the props gathered before,
// the error report for a name no marker carries, placement under a node that takes no references,
// waiting under a view reference that did not bind, unbinding, and moving to the new view's
// timeline when the composition's source changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowTimelineRef.h"
#include "shadow/ShadowViewRef.h"
#include "view/QxSceneView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowTimelineRef;
using TimelineRefLines = std::vector<std::string>;

// Each test builds a composition and its references, changes the tree or the props, then compares
// the reference's timeline with the one the scene view itself gives for that marker. The bridge's
// events and error reports are checked as exact lists, so an extra or repeated message fails a
// test as surely as a missing one.
class TimelineRefTest : public ComponentsScene {
 protected:
  void SetUp() override {
    // Both compositions are in place before a test names one as its source; react_timelines is
    // needed only by the test that changes the source.
    ComponentsScene::SetUp();
    InstallReactRefs();
    InstallComposition("react_timelines");
  }
  ShadowTimelineRef* MakeTimelineRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowTimelineRef>("TimelineRef", props);
  }
  // Looks the marker up on the scene view without going through the reference, which gives the
  // tests an independent answer to compare with. The scene view is dereferenced unchecked, so the
  // composition must have loaded its source first.
  static CQXAbstractTimeline* MarkerTimeline(ShadowComposition* composition, const char* marker) {
    return composition->GetSceneView()->GetTimeline(CQXString(marker), CQXSceneView::Auto);
  }
  // Recorded events read as tag, name and payload in one string, so expected lines start with
  // this.
  static std::string TagOf(const qx::react::ReactComponent* node) { return std::to_string(node->GetTag()); }
};

TEST_F(TimelineRefTest, BindsWhenTheCompositionLoadsWithEveryPropSentBefore) {
  // Made without a source, the composition has no timeline to offer when the reference is added.
  // One prop comes at creation and one by a later update, so both ways of sending have to survive
  // until binding.
  auto* composition = Make<ShadowComposition>("Composition");
  auto* intro = MakeTimelineRef("Intro", Value::makeObject({{"direction", "reverse"}}));
  composition->AddChild(intro);
  intro->UpdateProps(Value::makeObject({{"loop", true}}));
  EXPECT_EQ(intro->GetTimeline(), nullptr);
  EXPECT_TRUE(bridge.TakeEvents().empty());

  composition->UpdateProps(Value::makeObject({{"source", "react_refs"}}));
  ASSERT_NE(intro->GetTimeline(), nullptr);
  EXPECT_EQ(intro->GetTimeline(), MarkerTimeline(composition, "Intro"));
  EXPECT_TRUE(intro->GetTimeline()->IsReversed()) << "an earlier update's prop is not lost";
  EXPECT_TRUE(intro->GetTimeline()->IsLooping());
  // Order matters here: the composition announces its timelines before the reference reports that
  // it is bound.
  EXPECT_EQ(bridge.TakeEvents(),
            (TimelineRefLines{TagOf(composition) + R"( onTimelinesLoaded {"timelines":["Intro","Outro"]})",
                              TagOf(intro) + " onCompositionDidLoad {}"}));

  // Bound, props go to the timeline at once; the layer moves when the timeline plays.
  intro->UpdateProps(Value::makeObject({{"direction", "forward"}}));
  EXPECT_FALSE(intro->GetTimeline()->IsReversed());
  EXPECT_TRUE(bridge.TakeErrorReports().empty());
}

TEST_F(TimelineRefTest, AddedToALoadedCompositionItBindsAtOnce) {
  auto* composition = MakeComposition("react_refs");
  // Drops the composition's own load event, leaving only what the reference sends.
  bridge.TakeEvents();
  auto* outro = MakeTimelineRef("Outro");
  composition->AddChild(outro);
  EXPECT_EQ(outro->GetTimeline(), MarkerTimeline(composition, "Outro"));
  EXPECT_EQ(bridge.TakeEvents(), TimelineRefLines{TagOf(outro) + " onCompositionDidLoad {}"});
  EXPECT_EQ(outro->GetRootNode(), composition->GetRootNode());
  EXPECT_EQ(outro->GetSceneView(), composition->GetSceneView());
  // The cast selects the const overload, which gives null even on a bound reference, while the
  // non-const call above gives the composition's view.
  EXPECT_EQ(static_cast<const ShadowTimelineRef*>(outro)->GetSceneView(), nullptr);
}

TEST_F(TimelineRefTest, ANameNoMarkerCarriesIsReportedInTwoLinesNamingTheRootView) {
  auto* composition = MakeComposition("react_refs");
  auto* missing = MakeTimelineRef("Nowhere");
  composition->AddChild(missing);
  EXPECT_EQ(missing->GetTimeline(), nullptr);
  // The report identifies the root view by its unique number, not by the composition's source
  // name, so the expected text is built at run time.
  const std::string rootId = std::to_string(composition->GetSceneView()->GetUniqueNumber());
  EXPECT_EQ(bridge.TakeErrorReports(),
            (std::vector<TimelineRefLines>{
                {"Timeline 'Nowhere' was not found in root view " + rootId + "!",
                 "Make sure the TimelineRefs 'name' prop is defined as an animation in After Effects."}}));
  // The load event of the composition was not drained earlier, so it appears here; the unbound
  // reference adds no onCompositionDidLoad.
  EXPECT_EQ(bridge.TakeEvents(),
            TimelineRefLines{TagOf(composition) + R"( onTimelinesLoaded {"timelines":["Intro","Outro"]})"});
}

TEST_F(TimelineRefTest, UnderAPlainViewItIsLoggedAndNeverBinds) {
  // The capture has to exist before AddChild, which is where the message is logged.
  LogCapture log;
  auto* view = MakeView();
  auto* intro = MakeTimelineRef("Intro");
  view->AddChild(intro);
  EXPECT_EQ(intro->GetParentRef(), nullptr);
  EXPECT_EQ(ErrorsOf(log, "ShadowTimelineRef"),
            TimelineRefLines{"Assertion failed: TimelineRef may only be added under <Composition> or <-Ref>!"});
  // Called by hand to show that a load notice reaching a reference without a parent neither binds
  // it nor produces a report.
  intro->OnCompositionLoaded(nullptr);
  EXPECT_EQ(intro->GetTimeline(), nullptr);
  EXPECT_TRUE(bridge.TakeErrorReports().empty());
}

TEST_F(TimelineRefTest, UnderAViewReferenceThatDidNotBindItWaitsWithoutAReportOfItsOwn) {
  auto* composition = MakeComposition("react_refs");
  auto* ghost = Make<qx::react::ShadowViewRef>("ViewRef", Value::makeObject({{"name", "Ghost"}}));
  auto* intro = MakeTimelineRef("Intro");
  // The timeline reference goes under the view reference first, so both enter the composition
  // together in one AddChild.
  ghost->AddChild(intro);
  composition->AddChild(ghost);
  EXPECT_EQ(intro->GetTimeline(), nullptr);
  const std::vector<TimelineRefLines> reports = bridge.TakeErrorReports();
  // Exactly one report, the view reference's: a second would mean the child complained about the
  // same cause. The assertion also guards the indexing below.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][0], "ViewRef with name 'Ghost' was not found in parent ref 'react_refs'!");
}

TEST_F(TimelineRefTest, RemovedItLeavesTheTimelineAloneAndHearsNothing) {
  auto* composition = MakeComposition("react_refs");
  auto* intro = MakeTimelineRef("Intro");
  composition->AddChild(intro);
  CQXAbstractTimeline* timeline = intro->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  bridge.TakeEvents();

  // Index 0 is the reference, the composition's only child here. Removal detaches it without
  // destroying it, since the same pointer is queried and added back below.
  composition->RemoveChild(0);
  EXPECT_EQ(intro->GetTimeline(), nullptr);
  EXPECT_EQ(intro->GetParentRef(), nullptr);
  EXPECT_EQ(intro->GetRootNode(), nullptr);
  EXPECT_EQ(MarkerTimeline(composition, "Intro"), timeline) << "the timeline stays the view's";
  // Playing the timeline for a few frames gives a listener left behind by the removed reference
  // the chance to send something.
  timeline->Start();
  Frames(3, 50);
  EXPECT_TRUE(bridge.TakeEvents().empty());

  timeline->Stop();
  // Adding it again finds the same timeline by name and reports the load once more, so a removed
  // reference can be reused.
  composition->AddChild(intro);
  EXPECT_EQ(intro->GetTimeline(), timeline);
  EXPECT_EQ(bridge.TakeEvents(), TimelineRefLines{TagOf(intro) + " onCompositionDidLoad {}"});
}

TEST_F(TimelineRefTest, ANewSourceMovesItToTheNewViewsTimelineWithItsProps) {
  auto* composition = MakeComposition("react_refs");
  auto* intro = MakeTimelineRef("Intro", Value::makeObject({{"loop", true}}));
  composition->AddChild(intro);
  CQXAbstractTimeline* old = intro->GetTimeline();
  ASSERT_NE(old, nullptr);
  bridge.TakeEvents();

  // Both compositions carry an "Intro" marker, so the name still resolves after the change. From
  // here on the old pointer is only compared, never dereferenced.
  composition->UpdateProps(Value::makeObject({{"source", "react_timelines"}}));
  ASSERT_NE(intro->GetTimeline(), nullptr);
  EXPECT_NE(intro->GetTimeline(), old);
  EXPECT_EQ(intro->GetTimeline(), MarkerTimeline(composition, "Intro"));
  // The length of "Intro" in react_timelines, which ties the binding to the new source.
  EXPECT_EQ(intro->GetTimeline()->GetDuration(), 200u);
  EXPECT_TRUE(intro->GetTimeline()->IsLooping()) << "the new timeline gets the props sent for the old one";
  const TimelineRefLines events = bridge.TakeEvents();
  ASSERT_FALSE(events.empty());
  // Only the last event is pinned down, as the reload may send others first; the check above keeps
  // back() off an empty list.
  EXPECT_EQ(events.back(), TagOf(intro) + " onCompositionDidLoad {}");
}

}  // namespace
}  // namespace qxtest
