// Composition nodes: loading the template under a CompositionView counterpart, the markers
// reported, the measure function's sizes and scales, loading again only for a new source (the new
// view replacing the old one, references binding to it), nested compositions, relayout after the
// counterpart's arrange pass, and references letting go when the composition goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "scene/node/QxNodeLayout.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowViewRef.h"
#include "utility/CompositionView.h"
#include "view/QxSceneView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::CompositionView;
using qx::react::ShadowComposition;
using qx::react::ShadowViewRef;
using Lines = std::vector<std::string>;

// Tests here load "react_refs", "react_refs_button" and "react_flat"; the last is installed by
// name in SetUp. Each test makes its own nodes, so loads and events do not carry over from one
// test to the next.
class ShadowCompositionTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallReactRefs();
    InstallComposition("react_flat");
  }
  // Lines taken from the bridge begin with the tag of the node that sent the event, so expected
  // lines are built from the live tag instead of a fixed number.
  static std::string Tag(const qx::react::ReactComponent* node) { return std::to_string(node->GetTag()); }
  // The scale is set on the loaded view, child 0 of the counterpart, and not on the counterpart
  // itself. Call it only after a successful load: a composition whose template failed to load has
  // no child 0.
  static glm::vec3 ContentScale(ShadowComposition* composition) {
    return composition->GetCounterpart()->GetChild(0)->GetScale();
  }
};

TEST_F(ShadowCompositionTest, LoadsItsSourceUnderItsCounterpartAndReportsTheMarkers) {
  auto* composition = MakeComposition("react_refs");
  CQXSceneNode* counterpart = composition->GetCounterpart();
  ASSERT_NE(QxRuntimeCast<CompositionView>(counterpart), nullptr);
  ASSERT_EQ(counterpart->GetChildCount(), 1u);
  auto* root = QxRuntimeCast<CQXSceneView>(counterpart->GetChild(0));
  ASSERT_NE(root, nullptr);
  // The loaded view can be asked for as root node, as scene view and through a const composition.
  // All three must give the counterpart's only child, not a copy or a wrapper.
  EXPECT_EQ(composition->GetRootNode(), root);
  EXPECT_EQ(composition->GetSceneView(), root);
  EXPECT_EQ(static_cast<const ShadowComposition*>(composition)->GetSceneView(), root);
  EXPECT_EQ(composition->GetRefName().GetStdString(), "react_refs");
  EXPECT_NE(root->FindNode(CQXString("Panel")), nullptr);
  // Not laid out yet: the counterpart takes the composition's size.
  EXPECT_EQ(counterpart->GetSize().x, 640.0f);
  EXPECT_EQ(counterpart->GetSize().y, 360.0f);
  // Exactly one line is expected, so loading sends a single event, with all markers in one list.
  EXPECT_EQ(bridge.TakeEvents(), Lines{Tag(composition) + R"( onTimelinesLoaded {"timelines":["Intro","Outro"]})"});

  // This update names no source. The loaded view stays, and the test id still travels on to the
  // counterpart, where it is kept under another property name.
  composition->UpdateProps(Value::makeObject({{"testID", "hero"}}));
  CQXString testId;
  EXPECT_TRUE(counterpart->GetProperty(CQXString("react-native-test-id"), &testId));
  EXPECT_EQ(testId.GetStdString(), "hero");
  EXPECT_EQ(composition->GetNativeProps(), Value::makeObject({{"source", "string"}, {"testID", "string"}}));
}

TEST_F(ShadowCompositionTest, AMissingTemplateIsLoggedAtEveryUpdateAndLoadsNothing) {
  LogCapture log;
  auto* composition = MakeComposition("nowhere");
  composition->UpdateProps(Value::makeObject({{"testID", "a"}}));
  // One error comes from making the node and one from the testID update, although that update
  // names no source. A failed load is therefore not remembered as done: while no view is there,
  // each update tries again.
  EXPECT_EQ(ErrorsOf(log, "ShadowComposition"),
            (Lines{"Assertion failed: Failed to load composition!", "Assertion failed: Failed to load composition!"}));
  EXPECT_EQ(composition->GetRootNode(), nullptr);
  EXPECT_EQ(composition->GetCounterpart()->GetChildCount(), 0u);
  EXPECT_TRUE(bridge.TakeEvents().empty());
  using Mode = EQXFlexMeasureMode;
  // Without a loaded view there is nothing to scale, so even an exact offer of 100 x 100 measures
  // to 0 x 0.
  const CQXFlexSize size = composition->Measure(nullptr, 100, Mode::Exactly, 100, Mode::Exactly);
  EXPECT_EQ(size.width, 0.0f);
  EXPECT_EQ(size.height, 0.0f);

  // A source that exists later loads; it has no markers.
  composition->UpdateProps(Value::makeObject({{"source", "react_flat"}}));
  EXPECT_NE(composition->GetRootNode(), nullptr);
  // The event is sent for a template without markers too, with an empty list, so a listener still
  // learns that the load has happened.
  EXPECT_EQ(bridge.TakeEvents(), Lines{Tag(composition) + R"( onTimelinesLoaded {"timelines":[]})"});
}

TEST_F(ShadowCompositionTest, MeasuresToTheOfferedSpaceAndScalesItsContent) {
  using Mode = EQXFlexMeasureMode;
  // One offer and what must come of it. The 0 that goes with Undefined only fills the place of a
  // side without a limit. The expected scale keeps z at 1 in every case, as only x and y are
  // fitted.
  struct Case {
    float width;
    Mode widthMode;
    float height;
    Mode heightMode;
    float expectedWidth, expectedHeight;
    glm::vec3 scale;
  };
  // The scale is the measured size over the template's 640 x 360. In the first case 1280 / 640 = 2
  // and 180 / 360 = 0.5. With only the height given, 180 / 360 = 0.5 serves both axes and the
  // width becomes 640 x 0.5 = 320. AtMost counts as given, just like Exactly: the composition
  // takes the whole offer instead of staying at its smaller own size.
  const Case cases[] = {
      // Both sides given: stretched to fill.
      {1280, Mode::Exactly, 180, Mode::Exactly, 1280, 180, {2.0f, 0.5f, 1.0f}},
      {320, Mode::AtMost, 720, Mode::Exactly, 320, 720, {0.5f, 2.0f, 1.0f}},
      // One side given: the other follows the aspect ratio.
      {0, Mode::Undefined, 180, Mode::Exactly, 320, 180, {0.5f, 0.5f, 1.0f}},
      {1280, Mode::AtMost, 0, Mode::Undefined, 1280, 720, {2.0f, 2.0f, 1.0f}},
      // Nothing given: nothing shown.
      {0, Mode::Undefined, 0, Mode::Undefined, 0, 0, {0.0f, 0.0f, 1.0f}},
  };
  // One composition runs through all the cases, so each measure has to start from the template's
  // own size. Working from the scale left by the case before would make the results pile up.
  auto* composition = MakeComposition("react_refs");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const CQXFlexSize size = composition->Measure(nullptr, c.width, c.widthMode, c.height, c.heightMode);
    EXPECT_FLOAT_EQ(size.width, c.expectedWidth);
    EXPECT_FLOAT_EQ(size.height, c.expectedHeight);
    EXPECT_EQ(ContentScale(composition), c.scale);
    // True for a composition that stands on its own; one nested in another composition answers
    // false.
    EXPECT_TRUE(composition->IsSizedByLayout());
  }

  // A template without height measures nothing and leaves its content's scale alone.
  auto* flat = MakeComposition("react_flat");
  // A width is given here, yet both sides come out 0. The scale stays 1, unlike in the last case
  // above, where x and y are set to 0.
  const CQXFlexSize size = flat->Measure(nullptr, 300, Mode::Exactly, 0, Mode::Undefined);
  EXPECT_EQ(size.width, 0.0f);
  EXPECT_EQ(size.height, 0.0f);
  EXPECT_EQ(ContentScale(flat), glm::vec3(1.0f));
}

TEST_F(ShadowCompositionTest, InAFlexBoxItTakesTheBoxAndScalesItsContentIntoIt) {
  auto* root = MakeView(Value::makeObject({{"width", 1280}, {"height", 720}}));
  auto* composition = MakeComposition("react_refs");
  root->AddChild(composition);
  Layout(root, 1280, 720);
  // The height of 720 fits in two ways: it is the height of the box, and it is also 1280 x 360 /
  // 640. Both axes therefore get the same scale of 2.
  EXPECT_EQ(composition->GetYogaNode()->GetLayoutSize(), glm::vec2(1280.0f, 720.0f));
  EXPECT_EQ(ContentScale(composition), glm::vec3(2.0f, 2.0f, 1.0f));
  EXPECT_EQ(composition->GetCounterpart()->GetSize().x, 1280.0f);

  // A row 180 high stretches it to its cross size and gives it the width it has: the content is
  // stretched unevenly.
  auto* row = MakeView(Value::makeObject({{"width", 1280}, {"height", 180}, {"flexDirection", "row"}}));
  auto* second = MakeComposition("react_refs");
  row->AddChild(second);
  Layout(row, 1280, 180);
  EXPECT_EQ(second->GetYogaNode()->GetLayoutSize(), glm::vec2(1280.0f, 180.0f));
  // 1280 / 640 = 2 across and 180 / 360 = 0.5 down, the numbers of the first measure case, reached
  // this time through a yoga layout.
  EXPECT_EQ(ContentScale(second), glm::vec3(2.0f, 0.5f, 1.0f));

  // A row without a width: the height is given, the width follows the aspect ratio.
  auto* open = MakeView(Value::makeObject({{"height", 180}, {"flexDirection", "row"}}));
  auto* third = MakeComposition("react_refs");
  open->AddChild(third);
  // Neither side is given to the layout, so the 180 comes from the row's own style, and the width
  // is 640 x 180 / 360 = 320.
  Layout(open, QxFlexUndefined, QxFlexUndefined);
  EXPECT_EQ(third->GetYogaNode()->GetLayoutSize(), glm::vec2(320.0f, 180.0f));
  EXPECT_EQ(ContentScale(third), glm::vec3(0.5f, 0.5f, 1.0f));
}

TEST_F(ShadowCompositionTest, LoadsAgainOnlyForANewSourceWhoseViewReplacesTheOldOne) {
  auto* composition = MakeComposition("react_refs");
  auto* text = Make<ShadowViewRef>("ViewRef", Value::makeObject({{"name", "Text"}, {"opacity", 0.5}}));
  // The composition has already loaded at this point, so the reference binds while it is being
  // added and has a node right afterwards.
  composition->AddChild(text);
  CQXSceneNode* firstText = text->GetBoundNode();
  ASSERT_NE(firstText, nullptr);
  CQXSceneNode* counterpart = composition->GetCounterpart();
  CQXSceneNode* firstRoot = counterpart->GetChild(0);
  // Drops what loading and binding have sent, so that the checks below see only the events the
  // updates cause.
  bridge.TakeEvents();

  // The same source again: nothing is built.
  composition->UpdateProps(Value::makeObject({{"testID", "same"}}));
  composition->UpdateProps(Value::makeObject({{"source", "react_refs"}, {"testID", "again"}}));
  EXPECT_EQ(counterpart->GetChildCount(), 1u);
  // The same pointer shows that the view was kept, not rebuilt into an equal one.
  EXPECT_EQ(counterpart->GetChild(0), firstRoot);
  EXPECT_TRUE(bridge.TakeEvents().empty());

  // A new one replaces the view; the reference finds its name in the new one.
  composition->UpdateProps(Value::makeObject({{"source", "react_refs_button"}}));
  // Pending events are handled before the checks. From then on the counterpart must hold one
  // child, not the old view beside the new one.
  ProcessEvents();
  ASSERT_EQ(counterpart->GetChildCount(), 1u);
  EXPECT_NE(counterpart->GetChild(0), firstRoot);
  EXPECT_EQ(composition->GetRootNode(), counterpart->GetChild(0));
  ASSERT_NE(text->GetBoundNode(), nullptr);
  // The parent tells which "Text" is bound: a direct child of the new view cannot be the node of
  // the view that was replaced.
  EXPECT_EQ(text->GetBoundNode()->GetParent(), counterpart->GetChild(0));
  EXPECT_EQ(text->GetParentRef(), composition);
  // The order matters: the composition reports its timelines first, then the reference is told of
  // the load. The second event carries the reference's own tag, not that of the composition.
  EXPECT_EQ(bridge.TakeEvents(), (Lines{Tag(composition) + R"( onTimelinesLoaded {"timelines":["Press","Release"]})",
                                        Tag(text) + R"( onCompositionDidLoad {"tag":)" + Tag(text) + "}"}));
  EXPECT_TRUE(bridge.TakeErrorReports().empty());
}

TEST_F(ShadowCompositionTest, ANestedCompositionKeepsItsSizeAndIsToldLoadedOnce) {
  LogCapture log;
  auto* outer = MakeComposition("react_refs");
  auto* inner = MakeComposition("react_refs_button");
  auto* text = Make<ShadowViewRef>("ViewRef", Value::makeObject({{"name", "Text"}}));
  inner->AddChild(text);
  CQXSceneNode* innerText = text->GetBoundNode();
  ASSERT_NE(innerText, nullptr);
  bridge.TakeEvents();

  // The inner composition loaded and its reference bound before this call. Joining the outer one
  // must not load it again, bind again or send a second event.
  outer->AddChild(inner);
  EXPECT_EQ(inner->GetCounterpart()->GetChildCount(), 1u);
  EXPECT_EQ(text->GetBoundNode(), innerText);
  EXPECT_TRUE(bridge.TakeEvents().empty());
  using Mode = EQXFlexMeasureMode;
  // The exact offer of 1000 x 1000 is passed over: a nested composition answers with its own 160 x
  // 80, whatever the layout has to give.
  const CQXFlexSize size = inner->Measure(nullptr, 1000, Mode::Exactly, 1000, Mode::Exactly);
  EXPECT_EQ(size.width, 160.0f);
  EXPECT_EQ(size.height, 80.0f);
  EXPECT_FALSE(inner->IsSizedByLayout());

  // Taken out, it logs that it cannot be unloaded, and keeps its content.
  outer->RemoveChild(0);
  // The capture has run since the start of the test, so this single line also shows that making
  // and nesting the two compositions logged no such error.
  EXPECT_EQ(ErrorsOf(log, "ShadowComposition"),
            Lines{"Assertion failed: Unexpected call to OnCompositionUnloaded! This is not implemented!"});
  EXPECT_EQ(inner->GetCounterpart()->GetChildCount(), 1u);
}

TEST_F(ShadowCompositionTest, TheArrangePassAfterARelayoutRequestMarksTheYogaNodeDirty) {
  auto* root = MakeView(Value::makeObject({{"width", 1280}, {"height", 720}}));
  auto* composition = MakeComposition("react_refs");
  root->AddChild(composition);
  Layout(root, 1280, 720);
  // The layout has just measured the node. It has to start clean here, or the dirty mark checked
  // below would prove nothing.
  ASSERT_FALSE(composition->GetYogaNode()->IsDirty());
  CQXSceneNode* counterpart = composition->GetCounterpart();
  const CQXMeasureSpec exactly{CQXMeasureSpec::Exactly, 100.0f};
  // Runs one pass by hand in the order it needs: invalidate, so that there is something to do,
  // then begin, measure and arrange. The exact 100 on each axis merely gives the measure step a
  // valid size.
  const auto arrange = [&] {
    counterpart->InvalidateLayout(CQXSceneNode::LayoutMeasure);
    counterpart->BeginLayoutPass();
    counterpart->Measure(exactly, exactly, exactly);
    counterpart->Arrange();
  };

  // Requested from the start: the first arrange pass asks yoga for a new measure.
  EXPECT_TRUE(composition->IsRelayoutRequested());
  arrange();
  EXPECT_FALSE(composition->IsRelayoutRequested());
  EXPECT_TRUE(composition->GetYogaNode()->IsDirty());
  // This layout clears the dirty mark. With no request pending, the next pass must leave it clear,
  // or each layout would call for another one without end.
  Layout(root, 1280, 720);
  arrange();
  EXPECT_FALSE(composition->GetYogaNode()->IsDirty());
  // A request serves one pass only, so it has to be made again before a pass marks the node dirty
  // once more.
  composition->RequestRelayout();
  arrange();
  EXPECT_TRUE(composition->GetYogaNode()->IsDirty());
}

TEST_F(ShadowCompositionTest, ASurfaceResizeAsksEveryCompositionInTheTreeForARelayout) {
  qx::react::ShadowTree tree(&bridge, nullptr);
  tree.SetShadowClassNames(
      {{CQXString("Composition"), CQXString("ShadowComposition")}, {CQXString("RCTView"), CQXString("ShadowView")}});
  tree.CreateView(2, CQXString("RCTView"), qx::react::ShadowTree::kRootTag, Value::makeObject());
  tree.CreateView(3, CQXString("Composition"), qx::react::ShadowTree::kRootTag,
                  Value::makeObject({{"source", "react_refs"}}));
  tree.CreateView(4, CQXString("Composition"), qx::react::ShadowTree::kRootTag,
                  Value::makeObject({{"source", "react_refs_button"}}));
  // The result is a chain: the root holds view 2, which holds composition 3, which holds
  // composition 4. One composition is below a plain view and the other is nested, so the resize
  // has to reach both depths.
  tree.SetChildren(qx::react::ShadowTree::kRootTag, {2});
  tree.SetChildren(2, {3});
  tree.SetChildren(3, {4});
  std::vector<ShadowComposition*> compositions;
  // A new composition starts with a relayout request pending. Left in place, it would satisfy the
  // checks at the end without any resize, so it is cleared on each composition first.
  for (uint64_t tag : {3, 4}) {
    compositions.push_back(dynamic_cast<ShadowComposition*>(tree.GetShadowRegistry().Get(tag)));
    ASSERT_NE(compositions.back(), nullptr);
    // Cleared as by a first arrange pass.
    compositions.back()->GetCounterpart()->InvalidateLayout(CQXSceneNode::LayoutMeasure);
    compositions.back()->GetCounterpart()->BeginLayoutPass();
    compositions.back()->GetCounterpart()->Measure({}, {}, {});
    compositions.back()->GetCounterpart()->Arrange();
    ASSERT_FALSE(compositions.back()->IsRelayoutRequested());
  }
  // The signal is emitted on the application and no node is called directly, so both requests can
  // only come from the signal.
  app->SurfaceSizeChanged.Emit(1920, 1080);
  EXPECT_TRUE(compositions[0]->IsRelayoutRequested());
  EXPECT_TRUE(compositions[1]->IsRelayoutRequested());
}

TEST_F(ShadowCompositionTest, ReferencesLetGoWhenTheCompositionGoes) {
  auto* composition = MakeComposition("react_refs");
  auto* panel = Make<ShadowViewRef>("ViewRef", Value::makeObject({{"name", "Panel"}}));
  composition->AddChild(panel);
  ASSERT_NE(panel->GetBoundNode(), nullptr);
  // The reference is still a child when its composition is destroyed, and it outlives it. Its
  // bound node, parent reference and parent must all become null, or they would point at freed
  // nodes.
  Destroy(composition);
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
  EXPECT_EQ(panel->GetParentRef(), nullptr);
  EXPECT_EQ(panel->GetParent(), nullptr);
  // Any events still pending are handled now, with the composition gone and the reference alive.
  ProcessEvents();
}

}  // namespace
}  // namespace qxtest
