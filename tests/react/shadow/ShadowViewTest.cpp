// The plain shadow view: its counterpart's name and ID, the failures of Init,
// the flexbox and scene trees kept in step with the shadow children, layout
// turned into position, size and transform, "onLayout" only for a new frame,
// zIndex draw order, pointerEvents, and the deferred release of the
// counterpart.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ShadowViewTestSupport.h"
#include "component/YogaNode.h"
#include "component/events/FocusEvent.h"
#include "component/events/TouchEvent.h"
#include "layout/QxLayoutConfig.h"

namespace {

using qx::dyn::Value;
using qx::react::ReactComponent;
using qx::react::ShadowView;
using qx::react::YogaNode;
using qxtest::ErrorsOf;
using qxtest::MadeShadowView;
using qxtest::NameOf;

// Make hands the test a view it owns and can destroy midway. Keep hands out a raw pointer the
// tests never delete, so those views belong to the fixture. The bridge, the scene and the event
// queue are inherited too.
class ShadowViewTest : public qxtest::ShadowViewFixture {};

// A node with a flexbox node but no engine view of its own, as the scroll
// content's data node.
class ShadowViewContentDataNode : public ReactComponent {
 public:
  std::string GetName() override { return "RCTScrollContentData"; }
  // A usable flexbox node leaves the absent counterpart as the thing a ShadowView parent can
  // object to.
  YogaNode* GetYogaNode() override { return &m_yogaNode; }

 private:
  YogaNode m_yogaNode;
};

// Absolute positioning takes the box out of the flex flow, so siblings and stretching cannot alter
// the numbers a test expects. This writes style alone; the counterpart does not move until a
// layout pass has run.
void PlaceShadowViewBox(ShadowView& view, float left, float top, float width, float height) {
  CQXFlexNode* node = view.GetYogaNode()->GetYGNode();
  node->SetPositionType(EQXFlexPositionType::Absolute);
  node->SetPosition(EQXFlexEdge::Left, left);
  node->SetPosition(EQXFlexEdge::Top, top);
  node->SetWidth(width);
  node->SetHeight(height);
}

// Must be called on the topmost view, since the pass works downwards from its flexbox node. A root
// without a size of its own fills the 1920 by 1080 offered here. Results reach the counterparts
// before the call returns, so tests read positions straight after it.
void LayOutShadowView(ShadowView& root) { root.GetYogaNode()->CalculateLayout(glm::vec2(1920.0f, 1080.0f)); }

TEST_F(ShadowViewTest, InitNamesTheCounterpartAndGivesItTheTagAsID) {
  // Capturing starts before Make, so that anything Init logs is included in the check for no
  // errors at the end.
  qxtest::LogCapture capture;
  std::unique_ptr<MadeShadowView> view = Make(12);
  CQXSceneNode* counterpart = view->GetCounterpart();
  ASSERT_NE(counterpart, nullptr);
  EXPECT_EQ(counterpart->GetUniqueNumber(), 12);
  EXPECT_EQ(counterpart->GetName().GetStdString(), "React:RCTView:12");
  EXPECT_EQ(view->GetViewController().GetCounterpart(), counterpart);
  EXPECT_EQ(view->GetViewController().GetOwner(), view.get());
  EXPECT_EQ(view->GetName(), "RCTView");
  EXPECT_EQ(view->GetManagerName(), "EmptyManager");
  // Comparing the serialised text pins the order of the props as well as their types, and an
  // additional prop fails it too. The two raw strings are adjacent literals that join into one.
  EXPECT_EQ(
      qx::dyn::toJson(view->GetNativeProps()),
      R"({"opacity":"number","pointerEvents":"string","isTVSelectable":"boolean","testID":"string",)" R"("accessible":"boolean"})");
  EXPECT_EQ(view->GetDirectEvents(), (std::vector<std::string>{"onLayout", "onTimelinesLoaded"}));
  EXPECT_EQ(view->GetYogaNode()->GetOwner(), view.get());
  EXPECT_TRUE(ErrorsOf(capture, "ShadowView").empty());
}

// Each case breaks a single precondition of Init and expects a false result plus one exact
// message. The makers are callables because the view asks for its counterpart during Init, not
// when it is constructed.
TEST_F(ShadowViewTest, InitFailsWithTheMatchingMessage) {
  struct Case {
    const char* name;
    uint64_t tag;
    qxtest::CounterpartMaker make;
    const char* message;
  };
  const Case cases[] = {
      {"tag 0", 0, [this] { return Counterpart(); },
       "Assertion failed: Failed to initialize ReactComponent with tag 0!"},
      {"no counterpart", 5, [] { return std::unique_ptr<CQXSceneNode>(); },
       "Assertion failed: Failed to create counterpart for ShadowView tag#5!"},
      {"named counterpart", 6,
       [this] {
         // The name is set before the node is handed over, as a subclass would do it. Init refuses
         // instead of silently replacing "mine" with its own "React:" name.
         auto node = Counterpart();
         node->SetName(CQXString("mine"));
         return node;
       },
       "Assertion failed: Custom view name 'mine' for instance of class " "'RCTView' will be overwritten! Avoid using " "CQXSceneNode::SetName() in your ShadowView subclass."},
      {"counterpart with an ID of 99999", 7,
       [this] {
         auto node = Counterpart();
         node->SetUniqueNumber(99999);
         return node;
       },
       "Assertion failed: Custom view ID '99999' for instance of class " "'RCTView' will be overwritten! Avoid using " "CQXSceneNode::SetID() in your ShadowView subclass. The view ID is " "assumed to be its React tag."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each round keeps the messages of earlier cases out. Comparing with a
    // one-element vector also shows that a failing Init logs nothing beyond the expected line.
    qxtest::LogCapture capture;
    MadeShadowView view(c.make);
    EXPECT_FALSE(view.Init(&bridge, c.tag, CQXString("RCTView")));
    EXPECT_EQ(ErrorsOf(capture, "ShadowView"), std::vector<std::string>{c.message});
  }
  // An ID of 100000 is an automatic one.
  qxtest::LogCapture capture;
  MadeShadowView view([this] {
    auto node = Counterpart();
    // Together with the 99999 case this pins the boundary: 99999 counts as chosen by hand and is
    // refused, while 100000 is accepted and then replaced by the tag, here 8.
    node->SetUniqueNumber(100000);
    return node;
  });
  EXPECT_TRUE(view.Init(&bridge, 8, CQXString("RCTView")));
  EXPECT_EQ(view.GetCounterpart()->GetUniqueNumber(), 8);
}

TEST_F(ShadowViewTest, ChildrenKeepTheFlexboxAndSceneTreesInStep) {
  qxtest::LogCapture capture;
  MadeShadowView* parent = Keep(1);
  MadeShadowView* a = Keep(2);
  MadeShadowView* b = Keep(3);
  MadeShadowView* c = Keep(4);
  parent->AddChild(a);
  parent->AddChild(c);
  // Adding a and c and then inserting b at index 1 gives the order 2, 3, 4, so insertion in the
  // middle is covered as well as appending.
  parent->InsertChild(b, 1);
  CQXSceneNode& scene = *parent->GetCounterpart();
  // Reads the flexbox order back as a string of tags by way of each node's owner. The cast holds
  // because the children here are ShadowViews, and running the tags together is unambiguous
  // because they are single digits.
  const auto yogaTags = [&] {
    std::string tags;
    const YogaNode* yoga = parent->GetYogaNode();
    for (size_t i = 0; i < yoga->GetChildCount(); ++i) {
      tags += std::to_string(static_cast<ShadowView*>(yoga->GetChild(i)->GetOwner())->GetTag());
    }
    return tags;
  };
  EXPECT_EQ(ChildNames(scene), "React:RCTView:2 React:RCTView:3 React:RCTView:4");
  // With no zIndex set, the draw order is simply the child order.
  EXPECT_EQ(DrawNames(scene), ChildNames(scene));
  EXPECT_EQ(yogaTags(), "234");

  // The second index is the place the child has after the move: taking tag 2 out of 2, 3, 4 and
  // putting it at index 2 gives 3, 4, 2.
  parent->ReorderChild(0, 2);
  EXPECT_EQ(ChildNames(scene), "React:RCTView:3 React:RCTView:4 React:RCTView:2");
  EXPECT_EQ(yogaTags(), "342");

  // A removed child owns its counterpart again; it is no longer in the
  // parent's.
  parent->RemoveChild(1);
  // Index 1 of 3, 4, 2 was tag 4, which is view c.
  EXPECT_EQ(ChildNames(scene), "React:RCTView:3 React:RCTView:2");
  EXPECT_EQ(yogaTags(), "32");
  EXPECT_EQ(c->GetCounterpart()->GetParent(), nullptr);
  EXPECT_EQ(c->GetYogaNode()->GetParent(), nullptr);
  // Reading the name proves that the detached counterpart is still alive and unchanged, which lets
  // c be added to another parent below.
  EXPECT_EQ(c->GetCounterpart()->GetName().GetStdString(), "React:RCTView:4");

  // Nested: the grandchild's counterpart hangs under the child's.
  b->AddChild(c);
  EXPECT_EQ(c->GetCounterpart()->GetParent(), b->GetCounterpart());
  EXPECT_TRUE(ErrorsOf(capture, "ShadowView").empty());
  // The engine's own complaints are checked separately, since a scene tree changed in the wrong
  // order could log there while ShadowView stays silent.
  EXPECT_TRUE(ErrorsOf(capture, "CQXSceneNode").empty());
}

TEST_F(ShadowViewTest, AChildWithoutCounterpartIsRefusedAndChangesNeitherTree) {
  qxtest::LogCapture capture;
  MadeShadowView* parent = Keep(1);
  ShadowViewContentDataNode data;
  ASSERT_TRUE(data.Init(&bridge, 2, CQXString("RCTScrollContentData")));
  parent->AddChild(&data);
  // The shadow tree does take the child, although neither of the other two does. From here on an
  // index among the shadow children need not match one in the flexbox or scene tree.
  EXPECT_EQ(parent->GetChildCount(), 1u);
  EXPECT_EQ(parent->GetYogaNode()->GetChildCount(), 0u);
  EXPECT_EQ(parent->GetCounterpart()->GetChildCount(), 0u);
  // Removal applies the same criteria as adding, hence the message appears twice below. It also
  // takes the local data node out of a parent that the fixture keeps.
  parent->RemoveChild(0);
  const std::string message =
      "Assertion failed: Child of type 'RCTScrollContentData' does not meet " "ShadowView child criteria!";
  EXPECT_EQ(ErrorsOf(capture, "ShadowView"), (std::vector<std::string>{message, message}));
}

TEST_F(ShadowViewTest, CheckStateReportsWhatDiverged) {
  MadeShadowView* parent = Keep(1);
  MadeShadowView* child = Keep(2);
  parent->AddChild(child);
  {
    // The inner scope ends this capture before the second one starts. This first check is the
    // control: an untouched pair must report nothing, whether asked as child or as parent.
    qxtest::LogCapture capture;
    child->CheckState();
    parent->CheckState();
    EXPECT_TRUE(ErrorsOf(capture, "ShadowView").empty());
  }
  // The counterpart moved behind the tree's back and its ID was changed.
  std::unique_ptr<CQXSceneNode> taken = parent->GetCounterpart()->RemoveChild(child->GetCounterpart());
  // Ownership travels through the unique_ptr, so the counterpart stays alive and merely hangs
  // under the scene instead of under the parent's counterpart.
  m_scene->AddChild(std::move(taken));
  child->GetCounterpart()->SetUniqueNumber(3);
  qxtest::LogCapture capture;
  child->CheckState();
  // Both faults are reported by one call, the ID (3 against tag 2) before the parentage; the first
  // does not cut the check short.
  EXPECT_EQ(
      ErrorsOf(capture, "ShadowView"),
      (std::vector<std::string>{"Assertion failed: State mismatch: counterpart ID and react " "tag have diverged!",
                                "Assertion failed: State invalid: parentage is not synced!"}));
  // Put back so that the tree comes apart cleanly.
  child->GetCounterpart()->SetUniqueNumber(2);
  taken = m_scene->RemoveChild(child->GetCounterpart());
  parent->GetCounterpart()->AddChild(std::move(taken));
}

// The handler a renderer sends for a view whose "onLayout" JavaScript listens to.
const Value kListensToLayout = Value::makeObject({{"onLayout", true}});

TEST_F(ShadowViewTest, LayoutIsRoundedHalvesAwayFromZeroAndReportedOnce) {
  MadeShadowView* root = Keep(1);
  MadeShadowView* view = Keep(2);
  root->UpdateProps(kListensToLayout);
  view->UpdateProps(kListensToLayout);
  root->AddChild(view);
  // Position and size are rounded separately: 10.5 becomes 11, -2.5 becomes -3, 99.5 becomes 100
  // and 20.4 becomes 20. The right edge is therefore not rounded itself: 10.5 + 99.5 is 110, while
  // the counterpart ends at 11 + 100 = 111.
  PlaceShadowViewBox(*view, 10.5f, -2.5f, 99.5f, 20.4f);
  LayOutShadowView(*root);
  CQXSceneNode* counterpart = view->GetCounterpart();
  EXPECT_EQ(counterpart->GetPosition(), glm::vec3(11.0f, -3.0f, 0.0f));
  // Layout is flat, yet the counterpart is given a depth of 0.1 rather than 0.
  EXPECT_EQ(counterpart->GetSize(), glm::vec3(100.0f, 20.0f, 0.1f));
  EXPECT_EQ(root->GetCounterpart()->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));

  // The root's first frame and the view's; a second pass with the same frame
  // sends nothing.
  const std::vector<std::string> expected = {R"([1,"onLayout",{"layout":{"x":0,"y":0,"width":1920,"height":1080}}])",
                                             R"([2,"onLayout",{"layout":{"x":11,"y":-3,"width":100,"height":20}}])"};
  EXPECT_EQ(EventArguments(), expected);
  // Emitting the signal by hand runs the layout handler again on the frame already computed. The
  // unchanged event list shows that the view compares frames and does not report each pass.
  view->GetYogaNode()->LayoutApplied.Emit(view->GetYogaNode());
  EXPECT_EQ(EventArguments(), expected);

  // A new frame is reported.
  view->GetYogaNode()->GetYGNode()->SetWidth(50.0f);
  LayOutShadowView(*root);
  // Three events and not four: the pass started at the root, but the root's own frame stayed the
  // same.
  ASSERT_EQ(bridge.events.size(), 3u);
  EXPECT_EQ(EventArguments().back(), R"([2,"onLayout",{"layout":{"x":11,"y":-3,"width":50,"height":20}}])");
}

// A still screen sends JavaScript no layout of a view without a handler, whatever its frame does;
// a handler added later hears of the next layout, and one taken away (null, or false) hears no
// more.
TEST_F(ShadowViewTest, OnLayoutGoesOnlyToAViewThatListens) {
  MadeShadowView* root = Keep(1);
  MadeShadowView* view = Keep(2);
  root->AddChild(view);
  PlaceShadowViewBox(*view, 10.0f, 20.0f, 100.0f, 50.0f);
  LayOutShadowView(*root);
  // A second, different frame, so that the silence below cannot be put down to an unchanged
  // layout.
  view->GetYogaNode()->GetYGNode()->SetWidth(60.0f);
  LayOutShadowView(*root);
  EXPECT_EQ(EventArguments(), std::vector<std::string>{});

  // Adding the handler does not replay the current frame. The list checked below holds the width
  // of 70 alone, not the earlier 100 or 60.
  view->UpdateProps(kListensToLayout);
  view->GetYogaNode()->GetYGNode()->SetWidth(70.0f);
  LayOutShadowView(*root);
  EXPECT_EQ(EventArguments(),
            std::vector<std::string>{R"([2,"onLayout",{"layout":{"x":10,"y":20,"width":70,"height":50}}])"});

  // The null round comes first and removes a handler that is present; the false round then starts
  // from a view that is already silent and must leave it so.
  for (const Value& off : {Value::makeObject({{"onLayout", Value()}}), Value::makeObject({{"onLayout", false}})}) {
    bridge.events.clear();
    view->UpdateProps(off);
    // Each round needs a width not used before, 80 and then 90. With a repeated frame no event
    // would be sent even to a listening view, and the check would prove nothing.
    view->GetYogaNode()->GetYGNode()->SetWidth(off["onLayout"].isNull() ? 80.0f : 90.0f);
    LayOutShadowView(*root);
    EXPECT_EQ(EventArguments(), std::vector<std::string>{});
  }
}

TEST_F(ShadowViewTest, TransformTurnsAboutTheCentreAndMovesByPivotAndTranslation) {
  MadeShadowView* root = Keep(1);
  MadeShadowView* view = Keep(2);
  view->UpdateProps(kListensToLayout);
  root->AddChild(view);
  PlaceShadowViewBox(*view, 10.0f, 20.0f, 100.0f, 50.0f);
  Value rotate = Value::makeObject();
  // The angle is given as a number in radians; the counterpart holds degrees, so pi / 2 is read
  // back as 90.
  rotate.insert("rotate", M_PI / 2.0);
  Value translate = Value::makeObject();
  translate.insert("translateX", 5);
  Value scale = Value::makeObject();
  scale.insert("scaleY", 2);
  Value props = Value::makeObject();
  props.insert("transform", Value::makeArray(rotate, translate, scale));
  // This second update carries no "onLayout" key, and the handler set above remains: a key that is
  // absent leaves its prop alone, unlike one that is null.
  view->UpdateProps(props);
  LayOutShadowView(*root);

  CQXSceneNode* counterpart = view->GetCounterpart();
  // Compared with a tolerance because converting from radians need not give exactly 90.
  EXPECT_NEAR(counterpart->GetRotation().z, 90.0f, 1e-4f);
  EXPECT_EQ(counterpart->GetRotation().x, 0.0f);
  EXPECT_EQ(counterpart->GetRotation().y, 0.0f);
  // The pivot is half the laid-out size, 100 by 50, and is not affected by the scale of 2.
  EXPECT_EQ(counterpart->GetPivot(), glm::vec3(50.0f, 25.0f, 0.0f));
  EXPECT_EQ(counterpart->GetScale(), glm::vec3(1.0f, 2.0f, 1.0f));
  // The position is that of the pivot, so half the size is added to the frame's origin and then
  // the translation: 10 + 50 + 5 = 65 and 20 + 25 = 45. The translation stays along x although
  // "rotate" precedes it in the list.
  EXPECT_EQ(counterpart->GetPosition(), glm::vec3(10.0f + 50.0f + 5.0f, 20.0f + 25.0f, 0.0f));
  // The reported frame is the moved one.
  EXPECT_EQ(EventArguments().back(), R"([2,"onLayout",{"layout":{"x":65,"y":45,"width":100,"height":50}}])");

  // A transform that does not convert is left out: the plain position.
  Value bad = Value::makeObject();
  // A string where the prop expects a list of operations.
  bad.insert("transform", "rotate(90deg)");
  view->UpdateProps(bad);
  // Called directly to apply the new props to the frame from the last pass, without computing
  // layout again. The position falls back to 10, 20, so the pivot offset has gone along with the
  // translation.
  view->OnLayoutApplied();
  EXPECT_EQ(counterpart->GetPosition(), glm::vec3(10.0f, 20.0f, 0.0f));
}

// What a view shows and keeps of its props: the counterpart's frame, transform, visibility,
// opacity, background, border, overflow, focusability and test id, the controller's record (but
// its opacity, which is 0 until the prop first arrives) and native id, and every field of the
// flexbox style.
std::string ShadowViewStateText(ShadowView& view) {
  // Two views are compared through this text, so it leaves out what differs between any two of
  // them, such as tag and name. A new prop whose effect is not written here would fail the check
  // that setting it changes something.
  std::ostringstream out;
  const auto vector = [&out](const char* name, const glm::vec3& v) {
    out << name << '=' << v.x << ',' << v.y << ',' << v.z << ' ';
  };
  const auto colour = [&out](const char* name, const CQXColor& c) {
    out << name << '=' << c.GetRed() << ',' << c.GetGreen() << ',' << c.GetBlue() << ',' << c.GetAlpha() << ' ';
  };
  // The unit is printed next to the number, since 50 points and 50 percent would otherwise read
  // the same.
  const auto length = [&out](const char* name, CQXFlexValue v) {
    out << name << '=' << v.value << '/' << int(v.unit) << ' ';
  };
  // A cast to a reference throws std::bad_cast on a mismatch, so the view passed in must have a
  // counterpart of this class.
  auto& node = dynamic_cast<qx::react::CQXDecoratedFocusView&>(*view.GetCounterpart());
  vector("position", node.GetPosition());
  vector("size", node.GetSize());
  vector("pivot", node.GetPivot());
  vector("rotation", node.GetRotation());
  vector("scale", node.GetScale());
  // Mesh and material are written as present or absent; their addresses would differ between two
  // otherwise equal views.
  out << "visible=" << node.IsVisible() << " opacity=" << node.GetOpacity() << " mesh=" << (node.GetMesh() != nullptr)
      << " material=" << (node.GetMaterial(0) != nullptr) << ' ';
  colour("background", node.GetBackgroundColor());
  colour("border", node.GetBorderColor());
  out << "thickness=" << node.GetBorderThickness() << " radius=" << node.GetCornerRadius()
      << " overflow=" << node.IsOverflowVisible() << " focusable=" << node.IsFocusable();
  CQXString testId;
  // GetProperty tells by its result whether the property exists, so a test id that was never set
  // reads "none" and not as an empty text.
  out << " testID=" << (node.GetProperty(CQXString("react-native-test-id"), &testId) ? testId.GetStdString() : "none");
  // The optional enumerations are asked for HasValue before ToString, and an unset one is written
  // as empty text. That keeps "never set" apart from a value that was set.
  const qx::react::ViewController::ViewProps& props = view.GetViewController().GetViewProps();
  out << "\nrecord: pointerEvents="
      << (props.pointerEvents.HasValue() ? props.pointerEvents.ToString().GetStdString() : "")
      << " focusable=" << props.focusable
      << " backface=" << (props.backfaceVisibility.HasValue() ? props.backfaceVisibility.ToString().GetStdString() : "")
      << ' ';
  colour("background", props.backgroundColor);
  out << "radius=" << props.borderRadius << " width=" << props.borderWidth << " zIndex=" << props.zIndex
      << " nativeID=" << view.GetViewController().GetNativeId().GetStdString() << "\nstyle: ";
  const CQXFlexNode& n = *view.GetYogaNode()->GetYGNode();
  out << "direction=" << int(n.GetDirection()) << " flexDirection=" << int(n.GetFlexDirection())
      << " justify=" << int(n.GetJustifyContent()) << " alignContent=" << int(n.GetAlignContent())
      << " alignItems=" << int(n.GetAlignItems()) << " alignSelf=" << int(n.GetAlignSelf())
      << " position=" << int(n.GetPositionType()) << " wrap=" << int(n.GetFlexWrap())
      << " overflow=" << int(n.GetOverflow()) << " display=" << int(n.GetDisplay()) << " flex=" << n.GetFlex()
      << " grow=" << n.GetFlexGrow() << " shrink=" << n.GetFlexShrink() << " ratio=" << n.GetAspectRatio() << ' ';
  length("basis", n.GetFlexBasis());
  length("width", n.GetWidth());
  length("height", n.GetHeight());
  length("minWidth", n.GetMinWidth());
  length("minHeight", n.GetMinHeight());
  length("maxWidth", n.GetMaxWidth());
  length("maxHeight", n.GetMaxHeight());
  // Runs up to and including All, so the shorthand edges are written next to the single ones.
  // "margin" and "marginLeft" can thus be told apart, and one left behind after a reset shows up.
  for (int e = 0; e <= int(EQXFlexEdge::All); ++e) {
    out << "\n edge " << e << ": ";
    length("position", n.GetPosition(EQXFlexEdge(e)));
    length("margin", n.GetMargin(EQXFlexEdge(e)));
    length("padding", n.GetPadding(EQXFlexEdge(e)));
    length("border", n.GetBorder(EQXFlexEdge(e)));
  }
  return out.str();
}

// React sends null for a style key that went away. One prop of each kind of value the view takes
// (every value type of its decorators: flexbox enumerations, numbers, lengths with and without
// "auto", colours with and without null, booleans, texts, the view's own enumerations, the
// transform, integers): set, the view differs from a fresh one; set to null, it is the fresh one
// again, frame included.
TEST_F(ShadowViewTest, ANullPropGivesTheViewBackWhatItHadBeforeAnyProp) {
  // Entries with two keys set both in one update and clear both in one update. Some pair a
  // shorthand with a single edge, such as "margin" with "marginLeft", so that each must be reset
  // on its own.
  const char* const kProps[] = {
      R"({"alignItems": "center"})",
      R"({"alignContent": "center"})",
      R"({"alignSelf": "center"})",
      R"({"aspectRatio": 2})",
      R"({"backfaceVisibility": "hidden"})",
      R"({"backgroundColor": "red"})",
      R"({"borderLeftWidth": 3})",
      R"({"borderWidth": 3})",
      R"({"borderColor": "blue"})",
      R"({"borderRadius": 8, "backgroundColor": "red"})",
      R"({"direction": "rtl"})",
      R"({"display": "none"})",
      R"({"flex": 1})",
      R"({"flexBasis": 50})",
      R"({"flexDirection": "row"})",
      R"({"flexGrow": 2, "flexShrink": 1})",
      R"({"flexWrap": "wrap"})",
      R"({"isTVSelectable": true})",
      R"({"accessible": true})",
      R"({"focusable": true})",
      R"({"width": 100})",
      R"({"height": "50%"})",
      R"({"justifyContent": "center"})",
      R"({"marginLeft": "auto", "margin": 4})",
      R"({"maxHeight": 10, "minWidth": "10%"})",
      R"({"nativeID": "n1"})",
      R"({"overflow": "hidden"})",
      R"({"paddingTop": 5, "padding": "5%"})",
      R"({"pointerEvents": "none"})",
      R"({"left": 5, "position": "absolute"})",
      R"({"opacity": 0.5})",
      R"({"transform": [{"scale": 2}, {"rotate": "45deg"}, {"translateX": 10}]})",
      R"({"testID": "t"})",
      R"({"visible": false})",
      R"({"zIndex": 3})",
  };
  // Starts at 1 because Init fails for tag 0, and goes up by four for each entry, so no two views
  // of this test share a tag.
  uint64_t tag = 1;
  for (const char* set : kProps) {
    SCOPED_TRACE(set);
    // The fresh view and the one that takes the props, each alone in a parent of its own.
    std::unique_ptr<MadeShadowView> freshParent = Make(tag++);
    std::unique_ptr<MadeShadowView> fresh = Make(tag++);
    std::unique_ptr<MadeShadowView> parent = Make(tag++);
    std::unique_ptr<MadeShadowView> view = Make(tag++);
    // Both parents get the same fixed size, so that percentages have something to resolve against:
    // a height of "50%" becomes 150 of the 300.
    for (MadeShadowView* box : {freshParent.get(), parent.get()}) {
      box->UpdateProps(Value::makeObject({{"width", 400.0}, {"height", 300.0}}));
    }
    freshParent->AddChild(fresh.get());
    parent->AddChild(view.get());
    LayOutShadowView(*freshParent);
    LayOutShadowView(*parent);
    const std::string before = ShadowViewStateText(*fresh);
    // Before any prop the two views must read the same; otherwise the comparison after the reset
    // would mean nothing. ASSERT ends the test here for that reason.
    ASSERT_EQ(ShadowViewStateText(*view), before);

    const Value props = qx::dyn::parseJson(set);
    view->UpdateProps(props);
    LayOutShadowView(*parent);
    // Guards against an empty success: a prop that was ignored, or does not show in the text,
    // would pass the reset check without testing anything.
    EXPECT_NE(ShadowViewStateText(*view), before);

    Value nulls = Value::makeObject();
    // Builds the reset from the keys that were just set, so the entry and its reset cannot drift
    // apart when the list is edited.
    for (const auto& member : props.members()) nulls.insert(member.key(), Value());
    view->UpdateProps(nulls);
    LayOutShadowView(*parent);
    EXPECT_EQ(ShadowViewStateText(*view), before);
    // Locals are destroyed in reverse order, so view would go before the parent that still lists
    // it. Detaching first leaves neither parent with a child when the scope ends.
    freshParent->RemoveAllChildren(nullptr, nullptr);
    parent->RemoveAllChildren(nullptr, nullptr);
  }
}

TEST_F(ShadowViewTest, ChildrenAreDrawnInZIndexOrder) {
  MadeShadowView* root = Keep(1);
  MadeShadowView* a = Keep(2);
  MadeShadowView* b = Keep(3);
  MadeShadowView* c = Keep(4);
  for (MadeShadowView* child : {a, b, c}) root->AddChild(child);
  const auto setZIndex = [](MadeShadowView* view, int zIndex) {
    Value props = Value::makeObject();
    props.insert("zIndex", zIndex);
    view->UpdateProps(props);
  };
  CQXSceneNode& scene = *root->GetCounterpart();

  // One shared zIndex: nothing moves.
  for (MadeShadowView* child : {a, b, c}) setZIndex(child, 3);
  LayOutShadowView(*root);
  EXPECT_EQ(DrawNames(scene), "React:RCTView:2 React:RCTView:3 React:RCTView:4");

  setZIndex(a, 2);
  setZIndex(b, 0);
  setZIndex(c, 1);
  // The parent's layout handler puts the children in draw order, so it is called on the root and
  // not on the views whose zIndex changed. Values 2, 0 and 1 for tags 2, 3 and 4 give 3, 4, 2.
  root->OnLayoutApplied();
  EXPECT_EQ(DrawNames(scene), "React:RCTView:3 React:RCTView:4 React:RCTView:2");
  // The child order, which the shadow tree mirrors, stays.
  EXPECT_EQ(ChildNames(scene), "React:RCTView:2 React:RCTView:3 React:RCTView:4");

  // Equal values keep child order among themselves.
  setZIndex(a, 1);
  setZIndex(b, 5);
  setZIndex(c, 1);
  root->OnLayoutApplied();
  EXPECT_EQ(DrawNames(scene), "React:RCTView:2 React:RCTView:4 React:RCTView:3");
}

TEST_F(ShadowViewTest, PointerEventsRefuseTouchesButNotFocus) {
  MadeShadowView* grandparent = Keep(1);
  MadeShadowView* parent = Keep(2);
  MadeShadowView* view = Keep(3);
  grandparent->AddChild(parent);
  parent->AddChild(view);
  const auto setPointerEvents = [](MadeShadowView* node, const char* value) {
    Value props = Value::makeObject();
    props.insert("pointerEvents", value);
    node->UpdateProps(props);
  };
  struct Case {
    const char* own;
    const char* parent;
    const char* grandparent;
    bool accepted;
  };
  // On the view itself "none" and "box-none" refuse the touch; on an ancestor "none" and
  // "box-only" do. The last case has an "auto" parent between the view and the refusing
  // grandparent, so looking at the direct parent alone would not be enough.
  const Case cases[] = {
      {"auto", "auto", "auto", true},     {"none", "auto", "auto", false},     {"box-none", "auto", "auto", false},
      {"box-only", "auto", "auto", true}, {"auto", "box-only", "auto", false}, {"auto", "none", "auto", false},
      {"auto", "box-none", "auto", true}, {"auto", "auto", "box-only", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " / " + c.parent + " / " + c.grandparent);
    setPointerEvents(view, c.own);
    setPointerEvents(parent, c.parent);
    setPointerEvents(grandparent, c.grandparent);
    const qx::react::TouchEvent touch(qx::react::TouchEvent::kTouchStart, view, 1, 2, 3);
    EXPECT_EQ(view->AcceptsEvent(touch), c.accepted);
    const qx::react::FocusEvent focus(0, view);
    // Checked in each case, so a view that refuses touches, even with "none", can still take
    // focus.
    EXPECT_TRUE(view->AcceptsEvent(focus));
  }
}

TEST_F(ShadowViewTest, TheCounterpartIsReleasedByDeferredDeletion) {
  std::unique_ptr<MadeShadowView> parent = Make(1);
  std::unique_ptr<MadeShadowView> child = Make(2);
  parent->AddChild(child.get());
  // The proxies are taken while the nodes exist. They outlive them, and GetNode turns null once
  // the node is gone, which lets the test watch a deletion without touching a dead pointer.
  const std::shared_ptr<CQXSceneNodeProxy> parentCounterpart = parent->GetCounterpart()->GetProxy();
  const std::shared_ptr<CQXSceneNodeProxy> childCounterpart = child->GetCounterpart()->GetProxy();

  // The parent goes first: the child keeps its counterpart, out of the
  // parent's.
  parent.reset();
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetYogaNode()->GetParent(), nullptr);
  EXPECT_EQ(child->GetCounterpart()->GetParent(), nullptr);
  // Destroying the shadow view merely schedules the deletion; the node lives until events are
  // processed.
  EXPECT_NE(parentCounterpart->GetNode(), nullptr);
  ProcessEvents();
  EXPECT_EQ(parentCounterpart->GetNode(), nullptr);
  // The child was taken out of the parent's counterpart beforehand, so it is not deleted along
  // with it.
  EXPECT_NE(childCounterpart->GetNode(), nullptr);

  child.reset();
  EXPECT_NE(childCounterpart->GetNode(), nullptr);
  ProcessEvents();
  EXPECT_EQ(childCounterpart->GetNode(), nullptr);
}

}  // namespace

namespace {

// Runs with an application in place, so that a view can build its counterpart by itself instead of
// being handed one by the test.
class ShadowViewInAppTest : public qxtest::ShadowViewAppFixture {};

TEST_F(ShadowViewInAppTest, TheViewBuilderMakesADecoratedFocusViewOnTheApplicationsSceneManager) {
  // A plain ShadowView is given no maker, so Init goes through the view's own way of building a
  // counterpart.
  auto view = std::make_unique<qx::react::ShadowView>();
  ASSERT_TRUE(view->Init(&bridge, 3, CQXString("RCTView")));
  CQXSceneNode* counterpart = view->GetCounterpart();
  ASSERT_NE(counterpart, nullptr);
  EXPECT_NE(dynamic_cast<qx::react::CQXDecoratedFocusView*>(counterpart), nullptr);
  EXPECT_EQ(counterpart->GetSceneManager(), m_app->GetSceneManager());
  EXPECT_EQ(counterpart->GetUniqueNumber(), 3);
  EXPECT_EQ(counterpart->GetName().GetStdString(), "React:RCTView:3");

  const std::shared_ptr<CQXSceneNodeProxy> proxy = counterpart->GetProxy();
  // The deferred release applies to a counterpart the view built itself as well: alive right after
  // the reset, gone once events have been processed.
  view.reset();
  EXPECT_NE(proxy->GetNode(), nullptr);
  ProcessEvents();
  EXPECT_EQ(proxy->GetNode(), nullptr);
}

}  // namespace
