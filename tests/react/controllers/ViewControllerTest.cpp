// The common view props applied through the view controller to real counterparts (plain scene nodes
// and decorated focus views in a staged scene, with the real asset manager), its yoga node, and the
// direct events it raises from the counterpart's focus signals on a recording bridge.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxViewFocusTestSupport.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "component/DecoratedFocusView.h"
#include "component/YogaNode.h"
#include "component/events/Event.h"
#include "controllers/ViewController.h"
#include "dynamic/QxDynJson.h"
#include "renderer/QxMaterial.h"

namespace {

using qx::react::CQXDecoratedFocusView;
using qx::react::ReactComponent;
using qx::react::ViewController;
using qx::react::YogaNode;

// A controller with its own yoga node, as a shadow node holds them.
struct ViewControllerRig {
  // The yoga node is handed over before the counterpart, so layout props given to Apply reach this
  // node and not the controller's placeholder.
  explicit ViewControllerRig(CQXSceneNode* counterpart) {
    controller.SetYogaNode(&yoga);
    controller.SetCounterpart(counterpart);
  }
  void Apply(const char* json) { controller.ApplyProps(qx::dyn::parseJson(json)); }
  const ViewController::ViewProps& Props() const { return controller.GetViewProps(); }

  // Declared before the controller, which keeps a pointer to it. Members are destroyed in reverse
  // order, so the node outlives the controller.
  YogaNode yoga;
  ViewController controller;
};

// A node that registered the four focus events, on a bridge that keeps what it is given.
struct ViewControllerFocusOwner {
  // The tag 7 comes back as the first argument of an event, where Raised() checks it.
  ViewControllerFocusOwner() { node.Init(&bridge, 7, CQXString("RCTView")); }
  // The result points into this owner, so the owner has to outlive the controller that receives
  // it. The tests declare the owner first for that reason.
  qx::react::ViewDirectEvents Events() {
    qx::react::ViewDirectEvents events;
    events.onFocus = &onFocus;
    events.onBlur = &onBlur;
    events.onFocusInDescendants = &onFocusInDescendants;
    events.onBlurInDescendants = &onBlurInDescendants;
    return events;
  }
  // "name payload" per event, in order.
  std::vector<std::string> Raised() const {
    // The payload is the third argument, printed as JSON, so an empty object reads "onFocus {}".
    // The tag check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<std::string> raised;
    for (const auto& event : bridge.events) {
      const qx::dyn::Value arguments = event->GetArguments("top");
      EXPECT_EQ(arguments[0].asInt(), 7);
      raised.push_back(event->GetEventName() + " " + qx::dyn::toJson(arguments[2]));
    }
    return raised;
  }

  qxtest::RecordingBridge bridge;
  ReactComponent node;
  // The events keep the address of the node above, so they are declared after it, and a copy of
  // this struct would still point at the old node.
  ReactComponent::EventBase<0u> onFocus{&node, "onFocus"};
  ReactComponent::EventBase<0u> onBlur{&node, "onBlur"};
  ReactComponent::EventBase<0u> onFocusInDescendants{&node, "onFocusInDescendants"};
  ReactComponent::EventBase<0u> onBlurInDescendants{&node, "onBlurInDescendants"};
};

class ViewControllerTest : public qxtest::ViewFocusFixture {
 protected:
  // A plain w × h node at (x, y) in the scene.
  CQXSceneNode* Plain(const char* name, float w = 100.0f, float h = 50.0f) {
    // The scene takes ownership. The returned raw pointer is for use while the node stays in the
    // scene.
    auto node = std::make_unique<CQXSceneNode>(CQXString(name));
    node->SetSceneManager(m_manager.get());
    node->SetSize(glm::vec3(w, h, 0.0f));
    return m_scene->AddChild(std::move(node));
  }
  CQXDecoratedFocusView* Decorated(const char* name, bool focusable = false) {
    return Box<CQXDecoratedFocusView>(name, 100.0f, 100.0f, 200.0f, 100.0f, focusable);
  }
  // The texture of a plain background is named after its colour as #RRGGBBAA, so "red" gives
  // "#FF0000FF". A missing material or texture gives "none", which lets a comparison fail with a
  // readable message instead of dereferencing null.
  static std::string TextureName(const CQXSceneNode& node) {
    std::shared_ptr<CQXMaterial> material = node.GetMaterial(0);
    if (material == nullptr || material->GetTexture(0) == nullptr) return "none";
    return material->GetTexture(0)->GetName().GetStdString();
  }
  static CQXColor Colour(const char* text) { return CQXColor::FromString(CQXString(text)); }
};

TEST_F(ViewControllerTest, ABackgroundColourOnAPlainNodeIsAPlainMeshUntilItTurnsTransparent) {
  CQXSceneNode* node = Plain("plain");
  ViewControllerRig rig(node);
  rig.Apply(R"({"backgroundColor": "red"})");
  EXPECT_EQ(rig.Props().backgroundColor, Colour("red"));
  EXPECT_NE(node->GetMesh(), nullptr);
  EXPECT_EQ(TextureName(*node), "#FF0000FF");

  // An alpha of 0.02 is not zero but already counts as transparent, so both mesh and material go.
  // The raw string needs the delimiter j because the colour ends in a parenthesis followed by a
  // quote, which would close a plain raw string early.
  rig.Apply(R"j({"backgroundColor": "rgba(255, 0, 0, 0.02)"})j");
  EXPECT_EQ(node->GetMesh(), nullptr);
  EXPECT_EQ(node->GetMaterial(0), nullptr);

  // An opaque colour after a transparent one has to build the background again from nothing.
  rig.Apply(R"({"backgroundColor": "blue"})");
  EXPECT_EQ(TextureName(*node), "#0000FFFF");
  // Null is transparent.
  rig.Apply(R"({"backgroundColor": null})");
  EXPECT_EQ(rig.Props().backgroundColor, CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(node->GetMesh(), nullptr);
}

TEST_F(ViewControllerTest, ARoundedDecoratedViewDrawsItsOwnBackgroundAndGivesThePlainOneBackAfter) {
  CQXDecoratedFocusView* view = Decorated("decorated");
  ViewControllerRig rig(view);
  rig.Apply(R"({"backgroundColor": "#D8225E"})");
  // Kept to check identity later: the same material object must be remembered while the view is
  // rounded and put back afterwards.
  std::shared_ptr<CQXMaterial> plain = view->GetMaterial(0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(TextureName(*view), "#D8225EFF");
  // While the plain material draws the colour, the view's own background stays transparent, so the
  // colour is held in one place at a time.
  EXPECT_EQ(view->GetBackgroundColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));

  rig.Apply(R"({"borderRadius": 8})");
  // Rounding moves the colour from material slot 0 to the decorated view, and the emptied slot's
  // material is held in rememberedMaterial.
  EXPECT_EQ(view->GetMaterial(0), nullptr);
  EXPECT_EQ(view->GetBackgroundColor(), Colour("#D8225E"));
  EXPECT_EQ(view->GetCornerRadius(), 8.0f);
  EXPECT_EQ(view->GetBottomRightCornerRadius(), 8.0f);
  EXPECT_EQ(rig.Props().rememberedMaterial, plain);

  // A new colour while rounded stays with the decorated view.
  rig.Apply(R"({"backgroundColor": "blue"})");
  EXPECT_EQ(view->GetMaterial(0), nullptr);
  EXPECT_EQ(view->GetBackgroundColor(), Colour("blue"));

  rig.Apply(R"({"borderRadius": 0})");
  // The original material object returns, yet its texture is now blue: the colour set while
  // rounded must reach the remembered material too, or the old #D8225E would reappear.
  EXPECT_EQ(view->GetMaterial(0), plain);
  EXPECT_EQ(view->GetBackgroundColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(TextureName(*view), "#0000FFFF");
  EXPECT_NE(view->GetMesh(), nullptr);
}

TEST_F(ViewControllerTest, ColourAndRadiusInOneUpdateRoundAtOnce) {
  CQXDecoratedFocusView* view = Decorated("decorated");
  ViewControllerRig rig(view);
  // With both props in one update the result must equal the two-step case, with no plain material
  // left behind under the rounded background.
  rig.Apply(R"({"backgroundColor": "red", "borderRadius": 8})");
  EXPECT_EQ(view->GetMaterial(0), nullptr);
  EXPECT_EQ(view->GetBackgroundColor(), Colour("red"));
  EXPECT_EQ(view->GetCornerRadius(), 8.0f);
  EXPECT_EQ(rig.Props().borderRadius, 8.0f);
}

TEST_F(ViewControllerTest, ANullBorderRadiusTakesTheRoundingAway) {
  CQXDecoratedFocusView* view = Decorated("decorated");
  ViewControllerRig rig(view);
  rig.Apply(R"({"backgroundColor": "red", "borderRadius": 8})");
  // Null acts like a radius of 0, so the colour goes back from the view to the plain material.
  rig.Apply(R"({"borderRadius": null})");
  EXPECT_EQ(rig.Props().borderRadius, 0.0f);
  EXPECT_EQ(view->GetCornerRadius(), 0.0f);
  EXPECT_EQ(view->GetBackgroundColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(TextureName(*view), "#FF0000FF");
}

TEST_F(ViewControllerTest, AnUpdateThatChangesNeitherColourNorRoundingLeavesTheBackgroundAlone) {
  CQXSceneNode* node = Plain("plain");
  ViewControllerRig rig(node);
  rig.Apply(R"({"backgroundColor": "red"})");
  // The foreign material serves as a marker. If the controller rebuilt the background, slot 0
  // would no longer hold it.
  auto stranger = std::make_shared<CQXMaterial>();
  node->SetMaterial(stranger, 0);
  // Red and radius 0 repeat the current state. Opacity does change, which shows that an unrelated
  // prop does not trigger a rebuild either.
  rig.Apply(R"({"backgroundColor": "red", "opacity": 0.5, "borderRadius": 0})");
  EXPECT_EQ(node->GetMaterial(0), stranger);
}

TEST_F(ViewControllerTest, CommonPropsReachTheDecoratedViewOrAreStored) {
  CQXDecoratedFocusView* view = Decorated("decorated");
  ViewControllerRig rig(view);
  // A reference, so the later checks read the current values without fetching the props again.
  const ViewController::ViewProps& props = rig.Props();
  EXPECT_EQ(props.pointerEvents.ToString(), CQXString("auto"));
  // The stored opacity starts at 0 until the prop first arrives, whereas an explicit null further
  // down stores 1.
  EXPECT_EQ(props.opacity, 0.0f);

  rig.Apply(R"({"opacity": 0.5, "zIndex": 3, "pointerEvents": "box-none", "nativeID": "n1", "testID": "a"})");
  EXPECT_EQ(props.opacity, 0.5f);
  EXPECT_EQ(view->GetOpacity(), 0.5f);
  EXPECT_EQ(props.zIndex, 3);
  EXPECT_EQ(props.pointerEvents.ToString(), CQXString("box-none"));
  EXPECT_EQ(rig.controller.GetNativeId(), CQXString("n1"));

  {
    // Unknown names and values that do not convert change nothing, and nulls give back what the
    // view had at first (here what it has); none of them is logged.
    qxtest::LogCapture log;
    // The valid testID sits among the bad values on purpose: a value that is rejected must not
    // stop the rest of the update.
    rig.Apply(
        R"({"pointerEvents": "all", "testID": "b", "bogus": 1, "opacity": "half", "zIndex": "x",
                  "visible": null, "borderColor": null, "backfaceVisibility": "sideways"})");
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front().message;
  }
  EXPECT_EQ(props.pointerEvents.ToString(), CQXString("box-none"));
  EXPECT_EQ(props.opacity, 0.5f);
  EXPECT_EQ(props.zIndex, 3);
  EXPECT_TRUE(view->IsVisible());
  CQXString testId;
  // The test ID is kept as a named property on the view itself.
  ASSERT_TRUE(view->GetProperty(CQXString("react-native-test-id"), &testId));
  EXPECT_EQ(testId, CQXString("b"));

  rig.Apply(
      R"({"opacity": null, "zIndex": null, "borderWidth": 3, "borderColor": "blue", "overflow": "hidden",
                "focusable": true})");
  EXPECT_EQ(props.opacity, 1.0f);
  EXPECT_EQ(view->GetOpacity(), 1.0f);
  EXPECT_EQ(props.zIndex, 0);
  EXPECT_EQ(props.borderWidth, 3.0f);
  EXPECT_EQ(view->GetBorderThickness(), 3.0f);
  EXPECT_EQ(view->GetBorderColor(), Colour("blue"));
  EXPECT_EQ(view->IsOverflowVisible(), 0);
  // Overflow goes to two places, the view for drawing and the yoga node for layout.
  EXPECT_EQ(rig.yoga.GetYGNode()->GetOverflow(), EQXFlexOverflow::Hidden);
  EXPECT_TRUE(view->IsFocusable());
  EXPECT_TRUE(props.focusable);

  // isTVSelectable and accessible drive the same focusable state of the view as the focusable prop
  // does.
  rig.Apply(R"({"borderWidth": null, "overflow": "visible", "isTVSelectable": false})");
  EXPECT_EQ(view->GetBorderThickness(), 0.0f);
  EXPECT_EQ(view->IsOverflowVisible(), 1);
  EXPECT_FALSE(view->IsFocusable());
  rig.Apply(R"({"accessible": true})");
  EXPECT_TRUE(view->IsFocusable());

  rig.Apply(R"({"visible": false})");
  EXPECT_FALSE(view->IsVisible());
  // The view shows only if both props allow it: a hidden backface wins over visible being true,
  // and lifting it brings the view back without sending visible again.
  rig.Apply(R"({"visible": true, "backfaceVisibility": "hidden"})");
  EXPECT_FALSE(view->IsVisible());
  EXPECT_EQ(props.backfaceVisibility.ToString(), CQXString("hidden"));
  rig.Apply(R"({"backfaceVisibility": "visible"})");
  EXPECT_TRUE(view->IsVisible());
}

TEST_F(ViewControllerTest, PropsOfDecoratedViewsOnlyAreStoredOnAPlainNode) {
  CQXSceneNode* node = Plain("plain");
  ViewControllerRig rig(node);
  // A plain node has no border or rounding to set, so those values stay in the props. Overflow
  // still reaches the yoga node.
  rig.Apply(R"({"focusable": true, "borderWidth": 2, "borderRadius": 4, "overflow": "scroll"})");
  EXPECT_TRUE(rig.Props().focusable);
  EXPECT_EQ(rig.Props().borderWidth, 2.0f);
  EXPECT_EQ(rig.Props().borderRadius, 4.0f);
  EXPECT_EQ(rig.yoga.GetYGNode()->GetOverflow(), EQXFlexOverflow::Scroll);
}

TEST_F(ViewControllerTest, LayoutPropsGoToTheYogaNodeOnceTheOwnerHandedItOver) {
  ViewController early;
  YogaNode own;
  // Never touched, so it supplies the default width unit to compare with.
  const YogaNode fresh;
  // Before the owner's node arrives, layout props land in the placeholder and are lost.
  ASSERT_NE(early.GetYogaNode(), nullptr);
  early.ApplyProps(qx::dyn::parseJson(R"({"width": 30})"));
  EXPECT_EQ(own.GetYGNode()->GetWidth().unit, fresh.GetYGNode()->GetWidth().unit);
  EXPECT_NE(early.GetYogaNode(), &own);

  early.SetYogaNode(&own);
  early.ApplyProps(qx::dyn::parseJson(
      R"({"width": 100, "height": "50%", "flexDirection": "row", "margin": 4, "aspectRatio": 2, "flex": 1,
          "borderLeftWidth": 3, "borderWidth": 9, "flexGrow": 2, "flexShrink": null})"));
  const CQXFlexNode& style = *own.GetYGNode();
  EXPECT_EQ(style.GetWidth().value, 100.0f);
  EXPECT_EQ(style.GetHeight().unit, EQXFlexUnit::Percent);
  EXPECT_EQ(style.GetFlexDirection(), EQXFlexDirection::Row);
  EXPECT_EQ(style.GetMargin(EQXFlexEdge::All).value, 4.0f);
  EXPECT_EQ(style.GetAspectRatio(), 2.0f);
  EXPECT_EQ(style.GetFlex(), 1.0f);
  // flexGrow is kept apart from the flex value of 1 sent in the same update.
  EXPECT_EQ(style.GetFlexGrow(), 2.0f);
  // "borderWidth" is the drawn border only.
  EXPECT_EQ(style.GetBorder(EQXFlexEdge::Left).value, 3.0f);
  // The borderWidth of 9 must not show up here, or the drawn border would also take space in the
  // layout.
  EXPECT_EQ(style.GetBorder(EQXFlexEdge::All).unit, EQXFlexUnit::Undefined);
  // This controller is declared before the node and so outlives it. Clearing the pointer keeps it
  // from referring to a destroyed node.
  early.SetYogaNode(nullptr);
}

class ViewControllerTransformTest : public ViewControllerTest {
 protected:
  void SetUp() override {
    ViewControllerTest::SetUp();
    m_rig = std::make_unique<ViewControllerRig>(Plain("turned"));
    // The layout is calculated before a transform is applied, because pivot and position are
    // derived from the resulting box, 100 x 50 at (10, 20).
    m_root.InsertChild(&m_rig->yoga, 0);
    m_rig->Apply(R"({"position": "absolute", "left": 10, "top": 20, "width": 100, "height": 50})");
    m_root.CalculateLayout(glm::vec2(QxFlexUndefined, QxFlexUndefined));
  }
  void TearDown() override {
    // The root refers to a yoga node owned by the rig, so the child is taken out before the rig is
    // destroyed.
    m_root.RemoveChild(&m_rig->yoga);
    m_rig.reset();
    ViewControllerTest::TearDown();
  }
  CQXSceneNode& Node() { return *m_rig->controller.GetCounterpart(); }

  YogaNode m_root;
  std::unique_ptr<ViewControllerRig> m_rig;
};

TEST_F(ViewControllerTransformTest, TurnsAboutTheCentreOfTheLayoutBox) {
  // The device here is not "RokuOS" (uname's name), so the pivot is the centre.
  m_rig->Apply(R"({"transform": [{"rotate": "90deg"}, {"scale": 2}]})");
  // The pivot is half the box, (50, 25). The position is that of the pivot, so (10 + 50, 20 + 25)
  // gives (60, 45), and neither turn nor scale shifts it.
  EXPECT_EQ(Node().GetPivot(), glm::vec3(50.0f, 25.0f, 0.0f));
  EXPECT_NEAR(Node().GetRotation().z, 90.0f, 1e-3f);
  EXPECT_EQ(Node().GetRotation().x, 0.0f);
  EXPECT_EQ(Node().GetPosition(), glm::vec3(60.0f, 45.0f, 0.0f));
  EXPECT_EQ(Node().GetScale(), glm::vec3(2.0f));

  // A new transform replaces the whole record: no turn, scale 1, moved by the translation.
  m_rig->Apply(R"({"transform": [{"translateX": 5}, {"translateY": -4}, {"translateZ": 7}]})");
  EXPECT_EQ(Node().GetRotation(), glm::vec3(0.0f));
  EXPECT_EQ(Node().GetScale(), glm::vec3(1.0f));
  // This comes to (65, 41, 0). The translateZ of 7 does not reach the position.
  EXPECT_EQ(Node().GetPosition(), glm::vec3(10.0f + 5.0f + 50.0f, 20.0f - 4.0f + 25.0f, 0.0f));
}

class ViewControllerFocusTest : public ViewControllerTest {};

TEST_F(ViewControllerFocusTest, TheViewsFocusRaisesOnFocusAndOnBlurWithAnEmptyObject) {
  CQXDecoratedFocusView* item = Decorated("item", true);
  // A second focus target, needed because the blur is produced by moving the focus elsewhere.
  CQXSceneView* other = Box("other", 700.0f, 100.0f, 100.0f, 100.0f);
  ViewControllerFocusOwner owner;
  ViewController controller;
  controller.SetDirectEvents(owner.Events());
  controller.SetCounterpart(item);
  // The focusable state is read from the view.
  EXPECT_TRUE(controller.GetViewProps().focusable);
  Frame();

  ASSERT_TRUE(Request(item));
  ASSERT_TRUE(Request(other));
  // The whole list is compared, so this also shows that the view's own focus raises no descendant
  // events.
  EXPECT_EQ(owner.Raised(), (std::vector<std::string>{"onFocus {}", "onBlur {}"}));

  // Detached: the view's signals no longer reach the controller.
  controller.SetCounterpart(nullptr);
  // The view does take the focus again, so the unchanged count of 2 comes from the detachment and
  // not from a refused request.
  ASSERT_TRUE(Request(item));
  EXPECT_EQ(owner.bridge.events.size(), 2u);
}

TEST_F(ViewControllerFocusTest, FocusEnteringAndLeavingTheSubtreeRaisesTheDescendantEvents) {
  CQXDecoratedFocusView* container = Decorated("container");
  // The container is not focusable itself, but its child is, so the focus lands inside the
  // subtree.
  CQXSceneView* inner = Box("inner", 20.0f, 20.0f, 100.0f, 50.0f, true, container);
  CQXSceneView* other = Box("other", 700.0f, 100.0f, 100.0f, 100.0f);
  ViewControllerFocusOwner owner;
  ViewController controller;
  controller.SetDirectEvents(owner.Events());
  controller.SetCounterpart(container);
  Frame();

  ASSERT_TRUE(Request(inner));
  ASSERT_TRUE(Request(other));
  // The container raises neither onFocus nor onBlur for a focus that belongs to its child.
  EXPECT_EQ(owner.Raised(), (std::vector<std::string>{"onFocusInDescendants {}", "onBlurInDescendants {}"}));
}

TEST_F(ViewControllerFocusTest, ANodeWithoutFocusEventsRaisesNothing) {
  CQXDecoratedFocusView* item = Decorated("item", true);
  CQXSceneView* other = Box("other", 700.0f, 100.0f, 100.0f, 100.0f);
  ViewControllerFocusOwner owner;
  ViewController controller;
  qx::react::ViewDirectEvents layoutOnly;
  // A working event on the recording bridge, so raising it by mistake on a focus change would be
  // recorded and fail the test.
  layoutOnly.onLayout = &owner.onFocus;
  controller.SetDirectEvents(layoutOnly);
  controller.SetCounterpart(item);
  Frame();
  ASSERT_TRUE(Request(item));
  ASSERT_TRUE(Request(other));
  EXPECT_TRUE(owner.bridge.events.empty());
}

}  // namespace
