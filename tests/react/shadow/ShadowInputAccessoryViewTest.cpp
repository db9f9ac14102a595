// "RCTInputAccessoryView" nodes on the composition scene: a hidden counterpart whatever the props,
// children kept out of the flexbox tree and the scene, the accessory controller's two props, and
// the lookup a text input makes of its accessory view by native id in a real shadow tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "controllers/InputAccessoryViewController.h"
#include "shadow/ShadowImage.h"
#include "shadow/ShadowInputAccessoryView.h"
#include "shadow/ShadowTextInput.h"
#include "shadow/ShadowTree.h"
#include "view/QxSceneView.h"
#include "view/image/QxImageView.h"

namespace qxtest {
namespace shadowinputaccessoryviewtest {

using qx::dyn::Value;
using qx::react::InputAccessoryViewController;
using qx::react::ShadowInputAccessoryView;
using Lines = std::vector<std::string>;

// The ERROR lines among the captured ones, as "tag: message".
Lines AccessoryErrors(const LogCapture& log) {
  Lines errors;
  for (const CapturedLine& line : log.Lines()) {
    if (line.severity == CQXLogSeverity::Error) errors.push_back(line.tag + ": " + line.message);
  }
  return errors;
}

// These tests work on nodes made one by one, without a ShadowTree. The lookup by native id needs a
// tree and has a fixture of its own further down.
class ShadowInputAccessoryViewTest : public ComponentsScene {
 protected:
  ShadowInputAccessoryView* MakeAccessory(const Value& props = Value::makeObject()) {
    return Make<ShadowInputAccessoryView>("RCTInputAccessoryView", props);
  }
};

TEST_F(ShadowInputAccessoryViewTest, ItsPlainCounterpartIsHiddenWhateverItsProps) {
  // The sets try props that bear on whether a view can be seen: a colour with full opacity, a
  // visible back face, and a real size. None of them may bring the counterpart into view.
  const Value cases[] = {
      Value::makeObject(),
      Value::makeObject({{"backgroundColor", int64_t{0xFF00FF00}}, {"opacity", 1.0}}),
      Value::makeObject({{"backfaceVisibility", "visible"}}),
      Value::makeObject({{"nativeID", "keys"}, {"width", 300}, {"height", 50}}),
  };
  for (const Value& props : cases) {
    ShadowInputAccessoryView* accessory = MakeAccessory(props);
    CQXSceneNode* counterpart = accessory->GetCounterpart();
    ASSERT_NE(counterpart, nullptr) << qx::dyn::toJson(props);
    // The type info is compared for identity. A cast would also accept a derived view, while the
    // counterpart has to be a plain CQXSceneView.
    EXPECT_EQ(&CQXSceneView::GetClassTypeInfo(), counterpart->GetRuntimeTypeInfo()) << qx::dyn::toJson(props);
    EXPECT_FALSE(counterpart->IsVisible()) << qx::dyn::toJson(props);
    // The accessory controller must know both the node and its counterpart as soon as the node is
    // made, whichever props came with it.
    EXPECT_EQ(accessory->GetAccessoryController().GetCounterpart(), counterpart);
    EXPECT_EQ(accessory->GetAccessoryController().GetOwner(), accessory);
  }

  ShadowInputAccessoryView* accessory = MakeAccessory();
  EXPECT_EQ(accessory->GetName(), "RCTInputAccessoryView");
  EXPECT_EQ(accessory->GetManagerName(), "EmptyManager");
  // The declared props are compared as one JSON text, so a prop added, dropped or given another
  // type fails here.
  EXPECT_EQ(qx::dyn::toJson(accessory->GetNativeProps()),
            R"({"backgroundColor":"color","nativeID":"string","style":"style"})");
  EXPECT_EQ(accessory->GetDirectEvents(), (Lines{"onLayout", "onTimelinesLoaded"}));
}

TEST_F(ShadowInputAccessoryViewTest, ChildrenStayOutOfTheFlexboxTreeAndTheScene) {
  LogCapture log;
  qx::react::ShadowView* root = MakeView(Value::makeObject({{"width", 500}, {"height", 500}}));
  ShadowInputAccessoryView* accessory = MakeAccessory(Value::makeObject({{"height", 40}}));
  root->AddChild(accessory);
  auto* image = Make<qx::react::ShadowImage>("RCTImageView", Value::makeObject({{"width", 20}, {"height", 20}}));
  qx::react::ShadowView* view = MakeView(Value::makeObject({{"width", 30}, {"height", 30}}));
  // Counted before any child is added, so that the later checks compare with what the counterpart
  // starts with instead of assuming it is empty.
  const size_t sceneChildren = accessory->GetCounterpart()->GetChildCount();

  accessory->AddChild(image);
  // Inserting at 0 puts the view before the image added first, so both ways of taking a child are
  // covered and the expected order is view, image.
  accessory->InsertChild(view, 0);
  EXPECT_EQ(accessory->GetChildrenTags(), (std::vector<uint64_t>{view->GetTag(), image->GetTag()}));
  // Parentage exists among the shadow nodes only: neither the yoga node nor the counterpart of a
  // child gets a parent.
  for (qx::react::ShadowView* child : {static_cast<qx::react::ShadowView*>(image), view}) {
    EXPECT_EQ(child->GetYogaNode()->GetParent(), nullptr);
    EXPECT_EQ(child->GetCounterpart()->GetParent(), nullptr);
  }
  EXPECT_EQ(accessory->GetYogaNode()->GetChildCount(), 0u);
  EXPECT_EQ(accessory->GetCounterpart()->GetChildCount(), sceneChildren);
  Layout(root, 500.0f, 500.0f);
  // The accessory itself does take part in the layout: it is stretched to the root's width of 500,
  // and its height of 40 is from its own style.
  EXPECT_EQ(accessory->GetYogaNode()->GetLayoutSize(), glm::vec2(500.0f, 40.0f));

  // Reordering and removing leave both trees alone too.
  accessory->ReorderChild(0, 1);
  EXPECT_EQ(accessory->GetChildrenTags(), (std::vector<uint64_t>{image->GetTag(), view->GetTag()}));
  EXPECT_EQ(view->GetYogaNode()->GetParent(), nullptr);
  EXPECT_EQ(accessory->GetYogaNode()->GetChildCount(), 0u);
  // The reorder has moved the view from index 0 to 1, so this takes out the view and leaves the
  // image. The node comes back alive and still has its counterpart.
  EXPECT_EQ(accessory->RemoveChild(1), view);
  EXPECT_EQ(view->GetParent(), nullptr);
  EXPECT_NE(view->GetCounterpart(), nullptr);
  EXPECT_EQ(view->GetCounterpart()->GetParent(), nullptr);
  EXPECT_EQ(accessory->GetCounterpart()->GetChildCount(), sceneChildren);
  // A child kept to the end goes with the view without complaint.
  Destroy(accessory);
  // The image was never removed, so destroying the accessory has to clear the image's parent,
  // which would otherwise point at a deleted node.
  EXPECT_EQ(image->GetParent(), nullptr);
  // The capture covers the whole test, so adding, reordering, removing and destroying must all
  // pass without an error line.
  EXPECT_EQ(AccessoryErrors(log), Lines{});
}

TEST_F(ShadowInputAccessoryViewTest, PropsReachTheAccessoryControllerAndTheViewController) {
  ShadowInputAccessoryView* accessory =
      MakeAccessory(Value::makeObject({{"nativeID", "keys"}, {"backgroundColor", int64_t{0xFFFF0000}}}));
  // The id goes to two controllers, the accessory's own and the general view controller checked
  // last. Handling it in one must not keep it from the other.
  EXPECT_EQ(accessory->GetAccessoryController().GetNativeId(), CQXString("keys"));
  // The packed number is read as ARGB: 0xFF alpha, 0xFF red, then zero green and blue, which gives
  // opaque red.
  EXPECT_EQ(accessory->GetAccessoryController().GetBackgroundColor(), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(accessory->GetViewController().GetNativeId(), CQXString("keys"));
}

// The controller is tested alone here, without node, counterpart or scene, so this suite does not
// need the setup of ComponentsScene.
class InputAccessoryViewControllerTest : public ::testing::Test {};

TEST_F(InputAccessoryViewControllerTest, KeepsTheLastNativeIdAndAColourOnlyWhenItConverts) {
  InputAccessoryViewController controller;
  // Before any props arrive the colour is fully transparent black and the id is empty.
  EXPECT_EQ(controller.GetBackgroundColor(), CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(controller.GetNativeId().IsEmpty());

  controller.ApplyProps(Value::makeObject({{"nativeID", "first"}, {"backgroundColor", int64_t{0x800000FF}}}));
  // Only the id is named here. It replaces the first one, while the colour of the earlier update
  // has to stay: a prop that is absent is not reset.
  controller.ApplyProps(Value::makeObject({{"nativeID", "second"}}));
  EXPECT_EQ(controller.GetNativeId(), CQXString("second"));
  // As ARGB this is blue with alpha 0x80, or 128 / 255. The expected colour is made by the same
  // packed conversion, which avoids writing that fraction by hand.
  const CQXColor blue = CQXColor::FromPacked(0x800000FF, CQXColor::ARGB);
  EXPECT_EQ(controller.GetBackgroundColor(), blue);

  LogCapture log;
  // An object cannot be turned into a colour, so the old blue stays and one warning is logged. The
  // "zIndex" beside it is not a prop this controller keeps, and it must add no warning of its own.
  controller.ApplyProps(Value::makeObject({{"backgroundColor", Value::makeObject({{"r", 1}})}, {"zIndex", 3}}));
  EXPECT_EQ(controller.GetBackgroundColor(), blue);
  const Lines expected{
      "DecoratorMap: Failed to parse value for property 'backgroundColor' into intended type ()! " "Args: {\"r\":1}"};
  Lines warnings;
  for (const CapturedLine& line : log.Lines()) {
    if (line.severity == CQXLogSeverity::Warning) warnings.push_back(line.tag + ": " + line.message);
  }
  EXPECT_EQ(warnings, expected);
}

// The accessory views a text input names, made by a real shadow tree from the React class names.
class ShadowInputAccessoryViewLookupTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("clear_button");
    InstallComposition("TextInput_Text-Edit");
    InstallImage("keys.png", 16, 8, "orange");
    tree = std::make_unique<qx::react::ShadowTree>(&bridge, nullptr);
    // The lookup is given only the bridge and reaches the nodes through this pointer. The bridge
    // does not own the tree; the fixture does.
    bridge.tree = tree.get();
    tree->SetShadowClassNames({{"RCTInputAccessoryView", "ShadowInputAccessoryView"},
                               {"RCTImageView", "ShadowImage"},
                               {"RCTView", "ShadowView"},
                               {"RCTSinglelineTextInputView", "ShadowTextInput"}});
  }
  // The bridge lets go of the tree before it is destroyed, so nothing can reach a dying tree
  // through it. The base comes last because the tree was built on the base's bridge.
  void TearDown() override {
    bridge.tree = nullptr;
    tree.reset();
    ComponentsScene::TearDown();
  }
  // Makes a node under the given tag without placing it anywhere. It joins the tree only when a
  // later SetChildren call names its tag.
  void Create(uint64_t tag, const char* reactClassName, Value props = Value::makeObject()) {
    tree->CreateView(tag, CQXString(reactClassName), qx::react::ShadowTree::kRootTag, std::move(props));
  }
  static Value Native(const char* id) { return Value::makeObject({{"nativeID", id}}); }

  // Owns the nodes: those the tests get from its registry are borrowed and must not be used after
  // the tree is reset.
  std::unique_ptr<qx::react::ShadowTree> tree;
};

TEST_F(ShadowInputAccessoryViewLookupTest, FindsTheViewByNativeIdAndThePictureOfItsFirstChild) {
  const std::string picture = "file://" + AssetsPath() + "drawable/default/keys.png";
  Create(10, "RCTInputAccessoryView", Native("keys"));
  Create(11, "RCTImageView", Value::makeObject({{"source", Value::makeObject({{"uri", picture}})}}));
  Create(12, "RCTView");
  tree->SetChildren(10, {11, 12});
  Create(20, "RCTInputAccessoryView", Native("bare"));
  Create(21, "RCTView");
  Create(22, "RCTImageView", Value::makeObject({{"source", Value::makeObject({{"uri", picture}})}}));
  // The same picture as under 10, but as the second child. Only the first child counts, so this
  // accessory must be found without an image.
  tree->SetChildren(20, {21, 22});
  Create(30, "RCTInputAccessoryView", Native("empty"));
  Create(40, "RCTView", Native("plain"));
  Create(50, "RCTSinglelineTextInputView", Value::makeObject({{"inputAccessoryViewID", "keys"}}));
  tree->SetChildren(qx::react::ShadowTree::kRootTag, {10, 20, 30, 40, 50});
  // Let the pictures arrive, so that the tree goes without loads in flight.
  ASSERT_TRUE(PumpReactHostApp(*app, [&] {
    // Counts afresh over all recorded events at each call. Two ends are expected, one for image 11
    // and one for image 22.
    size_t ends = 0;
    for (const auto& event : bridge.events) ends += event->GetEventName() == "onLoadEnd" ? 1 : 0;
    return ends == 2;
  }));

  const auto keys = qx::react::FindInputAccessoryView(&bridge, CQXString("keys"));
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->tag, 10u);
  ASSERT_TRUE(keys->imageUrl.has_value());
  auto* image = dynamic_cast<qx::react::ShadowImage*>(tree->GetShadowRegistry().Get(11));
  ASSERT_NE(image, nullptr);
  // The address has to match the one the image's counterpart holds, so it is compared with that
  // and not with the raw "uri" prop.
  EXPECT_EQ(keys->imageUrl->ToString(), image->GetCounterpart()->GetImageUrl().ToString());
  // Two empty addresses would also compare equal above; this makes sure there is a real one.
  EXPECT_NE(keys->imageUrl->ToString().GetStdString().find("keys.png"), std::string::npos);

  // A view whose first child is no image, one without children, and any view with the id.
  const struct {
    const char* id;
    uint64_t tag;
  } found[] = {{"bare", 20}, {"empty", 30}, {"plain", 40}};
  for (const auto& c : found) {
    const auto view = qx::react::FindInputAccessoryView(&bridge, CQXString(c.id));
    ASSERT_TRUE(view.has_value()) << c.id;
    EXPECT_EQ(view->tag, c.tag) << c.id;
    // A missing picture does not make the lookup fail: the tag is still given and only the address
    // is left out.
    EXPECT_FALSE(view->imageUrl.has_value()) << c.id;
  }
  // Every view without "nativeID" has the empty one: the empty id names nothing.
  for (const char* id : {"nowhere", "KEYS", ""}) {
    // "KEYS" differs from an existing id only in case, so ids are matched exactly.
    EXPECT_FALSE(qx::react::FindInputAccessoryView(&bridge, CQXString(id)).has_value()) << id;
  }

  // The text input's finder looks in its own bridge's tree, and finds nothing without one.
  auto* input = dynamic_cast<qx::react::ShadowTextInput*>(tree->GetShadowRegistry().Get(50));
  ASSERT_NE(input, nullptr);
  // The finder is made from the input alone and is later called with just an id, so it has to get
  // to the bridge through that input.
  const qx::react::TextInputController::AccessoryViewFinder finder = qx::react::MakeInputAccessoryViewFinder(*input);
  const auto byInput = finder(CQXString("keys"));
  ASSERT_TRUE(byInput.has_value());
  EXPECT_EQ(byInput->tag, 10u);
  EXPECT_EQ(byInput->imageUrl->ToString(), keys->imageUrl->ToString());
  // The tree itself is still alive; only the bridge's pointer is cleared. The finder was made
  // earlier and still finds nothing now, so it asks the bridge for the tree at each call instead
  // of keeping it.
  bridge.tree = nullptr;
  EXPECT_FALSE(finder(CQXString("keys")).has_value());
}

}  // namespace shadowinputaccessoryviewtest
}  // namespace qxtest
