// View references under compositions: binding by name when the composition loads or at once,
// pending props merged under the layer's own look, the error report for a name that is not there,
// placement under a node that takes no references, unbinding and binding again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowViewRef.h"
#include "view/decorated/QxDecoratedView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowViewRef;
using Lines = std::vector<std::string>;

class ViewRef : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallReactRefs();
  }
  ShadowViewRef* MakeRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowViewRef>("ViewRef", props);
  }
  static std::string Tag(const qx::react::ReactComponent* node) { return std::to_string(node->GetTag()); }
};

TEST_F(ViewRef, BindsWhenTheCompositionLoadsWithTheLatestPropsOverTheLayersLook) {
  auto* composition = Make<ShadowComposition>("Composition");
  auto* panel = MakeRef("Panel", Value::makeObject({{"opacity", 0.5}}));
  composition->AddChild(panel);
  // Updates before the binding wait; a later one does not lose what an earlier one said.
  panel->UpdateProps(Value::makeObject({{"borderRadius", 4}}));
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
  EXPECT_TRUE(bridge.TakeEvents().empty());

  composition->UpdateProps(Value::makeObject({{"source", "react_refs"}}));
  ASSERT_NE(panel->GetBoundNode(), nullptr);
  EXPECT_EQ(panel->GetBoundNode()->GetName().GetStdString(), "Panel");
  EXPECT_EQ(panel->GetCounterpart(), panel->GetBoundNode());
  EXPECT_EQ(panel->GetViewController().GetCounterpart(), panel->GetBoundNode());
  EXPECT_EQ(bridge.TakeEvents(), (Lines{Tag(composition) + R"( onTimelinesLoaded {"timelines":["Intro","Outro"]})",
                                        Tag(panel) + R"( onTimelinesLoaded {"timelines":[]})",
                                        Tag(panel) + R"( onCompositionDidLoad {"tag":)" + Tag(panel) + "}"}));

  // The pending radius wins over the layer's 12; the layer's own background colour is applied.
  auto* decorated = QxRuntimeCast<CQXDecoratedView>(panel->GetBoundNode());
  ASSERT_NE(decorated, nullptr);
  EXPECT_FLOAT_EQ(decorated->GetCornerRadius(), 4.0f);
  EXPECT_FLOAT_EQ(panel->GetBoundNode()->GetOpacity(), 0.5f);
  EXPECT_EQ(panel->GetViewController().GetViewProps().backgroundColor, decorated->GetBackgroundColor());
  EXPECT_NEAR(decorated->GetBackgroundColor().GetBlue(), 0x99 / 255.0f, 0.01f);
  EXPECT_FLOAT_EQ(panel->GetViewController().GetViewProps().borderRadius, 4.0f);

  // Bound, props go to the layer at once.
  panel->UpdateProps(Value::makeObject({{"opacity", 0.25}}));
  EXPECT_FLOAT_EQ(panel->GetBoundNode()->GetOpacity(), 0.25f);
  EXPECT_TRUE(bridge.TakeErrorReports().empty());
}

TEST_F(ViewRef, TheLayersLookComesBackAsProps) {
  auto* composition = MakeComposition("react_refs");
  auto* panel = MakeRef("Panel");
  auto* caption = MakeRef("Caption");
  composition->AddChild(panel);
  composition->AddChild(caption);
  // #336699 at full alpha: each channel back to the byte it came from.
  EXPECT_EQ(panel->GetDecoratedViewProps(),
            Value::makeObject({{"backgroundColor", int64_t{0xFF336699}}, {"borderRadius", 12.0}}));
  // A text node is no decorated view: nothing.
  ASSERT_NE(caption->GetBoundNode(), nullptr);
  EXPECT_EQ(caption->GetDecoratedViewProps(), Value::makeObject());
  EXPECT_EQ(caption->GetSceneView(), nullptr);
}

TEST_F(ViewRef, AddedToALoadedCompositionItBindsAtOnceAndNestedReferencesLookInsideTheirParent) {
  auto* composition = MakeComposition("react_refs");
  bridge.TakeEvents();
  auto* button = MakeRef("Button");
  auto* text = MakeRef("Text");
  button->AddChild(text);
  composition->AddChild(button);
  ASSERT_NE(button->GetBoundNode(), nullptr);
  ASSERT_NE(text->GetBoundNode(), nullptr);
  EXPECT_EQ(text->GetBoundNode()->GetParent(), button->GetBoundNode());
  // The parent binds (the button is built from a template of its own, whose markers it reports),
  // then its references (a text node has no timelines), then it reports its own load.
  EXPECT_EQ(bridge.TakeEvents(), (Lines{Tag(button) + R"( onTimelinesLoaded {"timelines":["Press","Release"]})",
                                        Tag(text) + R"( onCompositionDidLoad {"tag":)" + Tag(text) + "}",
                                        Tag(button) + R"( onCompositionDidLoad {"tag":)" + Tag(button) + "}"}));
}

TEST_F(ViewRef, ANameTheCompositionDoesNotHaveIsReportedInTwoLines) {
  auto* composition = MakeComposition("react_refs");
  auto* missing = MakeRef("Nowhere");
  composition->AddChild(missing);
  EXPECT_EQ(missing->GetBoundNode(), nullptr);
  EXPECT_EQ(
      bridge.TakeErrorReports(),
      (std::vector<Lines>{
          {"ViewRef with name 'Nowhere' was not found in parent ref 'react_refs'!",
           "Make sure the ViewRef's 'name' prop exists as a layer in After Effects and is a " "descendant of the parent ref."}}));

  // Under a reference that is no view, the chain is reported up to the first parent that is one.
  auto* caption = MakeRef("Caption");
  composition->AddChild(caption);
  auto* below = MakeRef("Deeper");
  caption->AddChild(below);
  EXPECT_EQ(below->GetBoundNode(), nullptr);
  const std::vector<Lines> reports = bridge.TakeErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(
      reports[0],
      (Lines{
          "ViewRef with name 'Deeper' has invalid parent ref with name 'Caption'!",
          "ViewRef with name 'Caption' was not found in parent ref 'react_refs'!",
          "Make sure the ViewRef's 'name' prop exists as a layer in After Effects and is a " "descendant of the parent ref."}));
}

TEST_F(ViewRef, WithoutATextNameNothingIsBound) {
  auto* composition = MakeComposition("react_refs");
  auto* unnamed = Make<ShadowViewRef>("ViewRef", Value::makeObject({{"name", 7}}));
  composition->AddChild(unnamed);
  EXPECT_EQ(unnamed->GetBoundNode(), nullptr);
  EXPECT_EQ(bridge.TakeErrorReports().size(), 1u);
}

TEST_F(ViewRef, UnderAPlainViewItIsLoggedAndNeverBinds) {
  LogCapture log;
  auto* view = MakeView();
  auto* panel = MakeRef("Panel");
  view->AddChild(panel);
  EXPECT_EQ(panel->GetParentRef(), nullptr);
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
  EXPECT_EQ(ErrorsOf(log, "ShadowViewRef"),
            Lines{"Assertion failed: ShadowViewRefs may only be added under <Composition> or another <-Ref>!"});
  panel->OnCompositionLoaded(nullptr);
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
}

TEST_F(ViewRef, RemovedItUnbindsAndAddedAgainItBindsAgain) {
  auto* composition = MakeComposition("react_refs");
  auto* panel = MakeRef("Panel");
  composition->AddChild(panel);
  CQXSceneNode* layer = panel->GetBoundNode();
  ASSERT_NE(layer, nullptr);
  bridge.TakeEvents();

  composition->RemoveChild(0);
  EXPECT_EQ(panel->GetBoundNode(), nullptr);
  EXPECT_EQ(panel->GetParentRef(), nullptr);
  EXPECT_EQ(panel->GetViewController().GetCounterpart(), nullptr);
  // Unbound, props wait again.
  panel->UpdateProps(Value::makeObject({{"opacity", 0.75}}));
  EXPECT_FLOAT_EQ(layer->GetOpacity(), 1.0f);

  composition->AddChild(panel);
  EXPECT_EQ(panel->GetBoundNode(), layer);
  EXPECT_FLOAT_EQ(layer->GetOpacity(), 0.75f);
  EXPECT_EQ(bridge.TakeEvents().size(), 2u);
}

}  // namespace
}  // namespace qxtest
