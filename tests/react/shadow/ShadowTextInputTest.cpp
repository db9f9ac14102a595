// "RCTSinglelineTextInputView" nodes on the composition scene, with the field built from the
// protoc-made "TextInput_Text-Edit" (or a variant with a shorter clear button installed under its
// name): defaults and props tables, measuring, the parts a layout fits into the box, the scale
// observer; and "TextInputRef" references into the text-field form "text_fields".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowTextInput.h"
#include "view/button/QxPushButtonView.h"
#include "view/text/QxPasswordTextEditView.h"

namespace qxtest {
namespace shadowtextinputtest {

using qx::dyn::Value;
using qx::react::ShadowTextInput;
using qx::react::ShadowTextInputRef;
using Lines = std::vector<std::string>;

// Builds text inputs and references to text inputs on a composition scene and checks how the
// shadow node, its controller and the engine field agree. One fixture makes whole inputs from an
// installed field composition; the other binds references by name to fields inside an installed
// form. Props and sizes go in through the shadow node, a layout pass carries them to the field,
// and the tests read the field's parts back. The compositions have to be installed before a node
// is made, since an input without its composition fails to initialise.
Lines TextInputPropNames(const Value& props) {
  Lines names;
  for (const qx::dyn::Member& member : props.members()) names.emplace_back(member.key().getString());
  return names;
}

class ShadowTextInputTest : public ComponentsScene {
 protected:
  // The base scene comes up before the compositions are installed. Tests that want another field
  // layout replace the file afterwards, before they make an input.
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("clear_button");
    InstallComposition("TextInput_Text-Edit");
  }
  // The protoc-made <stem>.layout in place of the field's own composition.
  void InstallFieldVariant(const std::string& stem) {
    InstallComposition("clear_button_short");
    // SetUp has already put a layout under this name, so the copy has to overwrite; without that
    // option copy_file reports an error for the existing target.
    std::filesystem::copy_file(CompositionFixtures::Get().Path(stem + ".layout"),
                               AssetsPath() + "layout/default/TextInput_Text-Edit.layout",
                               std::filesystem::copy_options::overwrite_existing);
    // The layout file was changed directly on disk, so the assets are scanned again before an
    // input is made from it. The test that removes the file does the same.
    Rescan();
  }
  // A text input of the given style under a root view.
  ShadowTextInput* InputUnder(qx::react::ShadowView* root, const Value& style) {
    // The input takes its style before it gets a parent. The returned pointer is for looking at
    // the node and carries no ownership.
    auto* input = Make<ShadowTextInput>("RCTSinglelineTextInputView", style);
    root->AddChild(input);
    return input;
  }
  // Puts the field into editing with a text, so that it shows its clear button.
  static void EditWithText(CQXPasswordTextEditView& field) {
    // Editing starts before the text is set. An idle field has no "Clear" node to find, so a test
    // that needs the button's geometry has to come through here or do the same steps.
    field.BeginEditing();
    field.SetText(CQXString("abc"), false);
    // A fatal assertion in a helper leaves only the helper, not the test that called it. The
    // callers therefore check the button again before they use it.
    ASSERT_NE(field.FindNode("Clear"), nullptr);
  }
};

TEST_F(ShadowTextInputTest, ANewInputHasItsDefaultsAndAFieldFromTheComposition) {
  // Comparing the JSON text pins the names, the values and the order of the defaults all at once,
  // so adding or reordering a default has to be matched here.
  EXPECT_EQ(
      qx::dyn::toJson(ShadowTextInput().GetDefaultProps()),
      R"({"placeholderTextColor":4292072403,"color":4278190080,"fontSize":12,"mostRecentEventCount":0,)" R"("keyboardType":"default","returnKey":"default","caretHidden":false,"editable":true,)" R"("secureTextEntry":false,"clearTextOnFocus":false,"placeholder":""})");
  const Value defaults = ShadowTextInput().GetDefaultProps();
  // Asks for the stored type as well as the printed value. Both colours are above 2147483647, for
  // example 4278190080, so they need an integer wider than signed 32 bits.
  for (const char* number : {"placeholderTextColor", "color", "fontSize", "mostRecentEventCount"}) {
    EXPECT_TRUE(defaults[number].isInt()) << number;
  }

  ShadowTextInput* input =
      Make<ShadowTextInput>("RCTSinglelineTextInputView", Value::makeObject({{"nativeID", "name"}}));
  // Every props object also reaches the view's own controller.
  EXPECT_EQ(input->GetViewController().GetNativeId(), CQXString("name"));
  EXPECT_EQ(input->GetName(), "RCTSinglelineTextInputView");
  EXPECT_EQ(input->GetManagerName(), "EmptyManager");
  // The vectors are compared element by element, so the order of the native props counts as well
  // as the set of names. The same goes for the events below.
  EXPECT_EQ(TextInputPropNames(input->GetNativeProps()),
            (Lines{"mostRecentEventCount", "placeholder", "placeholderTextColor", "value", "keyboardType", "returnKey",
                   "defaultValue", "caretHidden", "editable", "maxLength", "secureTextEntry", "clearTextOnFocus",
                   "text", "testID", "height", "inputAccessoryViewID"}));
  EXPECT_EQ(input->GetDirectEvents(), (Lines{"onBlur", "onChange", "onChangeText", "onEndEditing", "onFocus",
                                             "onKeyPress", "onLayout", "onSubmitEditing", "onTimelinesLoaded"}));

  CQXPasswordTextEditView* field = input->GetCounterpart();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(glm::vec2(field->GetInitialSize()), glm::vec2(400.0f, 60.0f));
  EXPECT_EQ(field->GetName().GetStdString(), "React:RCTSinglelineTextInputView:" + std::to_string(input->GetTag()));
  EXPECT_TRUE(field->IsEditable());
  EXPECT_FALSE(field->IsEditing());
  // The observer is the field's last child.
  ASSERT_GT(field->GetChildCount(), 0u);
  // The last child is at count - 1, which is a valid index only when there is a child; the
  // assertion above makes sure of that.
  EXPECT_EQ(field->GetChild(static_cast<int32_t>(field->GetChildCount() - 1))->GetName().GetStdString(),
            "WorldSurfaceScaleObserver");
  EXPECT_EQ(input->GetTextInputController().GetCounterpart(), field);
  EXPECT_EQ(input->GetTextInputController().GetOwner(), input);
  // An input of its own fills every event slot of its controller. A reference leaves the blur and
  // focus slots null, as the reference test further down shows.
  const auto& events = input->GetTextInputController().GetDirectEvents().events;
  for (size_t i = 0; i < events.size(); ++i) EXPECT_NE(events[i], nullptr) << i;
}

// SetUp has installed the composition, so the test takes it away again to reach the failure path
// of Init.
TEST_F(ShadowTextInputTest, WithoutItsCompositionTheInputCannotBeMade) {
  std::filesystem::remove(AssetsPath() + "layout/default/TextInput_Text-Edit.layout");
  Rescan();
  LogCapture log;
  // Made by hand so that the test can call Init itself and see its false result, with the node
  // still alive to be asked for its counterpart.
  auto input = std::make_unique<ShadowTextInput>();
  EXPECT_FALSE(input->Init(&bridge, 9, CQXString("RCTSinglelineTextInputView")));
  EXPECT_EQ(input->GetCounterpart(), nullptr);
  // The log has to name the missing composition, since the false result alone does not tell what
  // was missing.
  EXPECT_TRUE(log.Contains("TextInput_Text-Edit"));
}

TEST_F(ShadowTextInputTest, MeasuresTheOfferedSizeAndTheFieldsNaturalSizeOnAnOpenAxis) {
  ShadowTextInput* input = Make<ShadowTextInput>("RCTSinglelineTextInputView");
  // Each axis is decided on its own. A finite size offered as Exactly or AtMost is taken whole,
  // even 500 for a field 60 high. An Undefined mode, an infinite size or one as huge as 1e21
  // counts as open and gives the natural 400 or 60. So 1e21 AtMost by 80 Exactly measures 400 x
  // 80, and 120 x 10 with Undefined modes is ignored and measures 400 x 60.
  const struct {
    float width;
    EQXFlexMeasureMode widthMode;
    float height;
    EQXFlexMeasureMode heightMode;
    CQXFlexSize expected;
  } cases[] = {
      {300.0f, EQXFlexMeasureMode::Exactly, 50.0f, EQXFlexMeasureMode::Exactly, {300.0f, 50.0f}},
      {300.0f, EQXFlexMeasureMode::AtMost, 500.0f, EQXFlexMeasureMode::AtMost, {300.0f, 500.0f}},
      {NAN, EQXFlexMeasureMode::Undefined, NAN, EQXFlexMeasureMode::Undefined, {400.0f, 60.0f}},
      {1e21f, EQXFlexMeasureMode::AtMost, 80.0f, EQXFlexMeasureMode::Exactly, {400.0f, 80.0f}},
      {250.0f, EQXFlexMeasureMode::Exactly, INFINITY, EQXFlexMeasureMode::AtMost, {250.0f, 60.0f}},
      {120.0f, EQXFlexMeasureMode::Undefined, 10.0f, EQXFlexMeasureMode::Undefined, {400.0f, 60.0f}},
  };
  for (const auto& c : cases) {
    const CQXFlexSize size = input->MeasureField(c.width, c.widthMode, c.height, c.heightMode);
    EXPECT_EQ(size.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(size.height, c.expected.height) << c.width << " x " << c.height;
  }

  // In a row without sizes the flexbox engine leaves both axes open: the field keeps its own size.
  qx::react::ShadowView* row = MakeView(Value::makeObject({{"flexDirection", "row"}, {"alignItems", "flex-start"}}));
  ShadowTextInput* free = InputUnder(row, Value::makeObject());
  // NAN on both axes means that the root offers no size either, so nothing above the field can
  // supply a width.
  Layout(row, NAN, NAN);
  EXPECT_EQ(free->GetYogaNode()->GetLayoutSize(), glm::vec2(400.0f, 60.0f));
  // The measured size must also arrive at the engine field, not just in the flexbox node.
  EXPECT_EQ(free->GetCounterpart()->GetSize().x, 400.0f);
}

// With a 40 x 30 button and text starting at 10, the expected numbers follow from the field's
// size. The button's centre is 20 from the right edge and at half the height, its vertical scale
// is height / 30, and the text box is the width less 50. For 600 x 90 that gives position (580,
// 45), scale 3 and a box of 550.
TEST_F(ShadowTextInputTest, ALayoutFitsTheClearButtonTheGroundAndTheTextBoxIntoTheBox) {
  InstallFieldVariant("text_input_short_clear");
  qx::react::ShadowView* root = MakeView(Value::makeObject({{"alignItems", "flex-start"}}));
  ShadowTextInput* input = InputUnder(root, Value::makeObject({{"width", 400}, {"height", 60}}));
  CQXPasswordTextEditView& field = *input->GetCounterpart();
  EditWithText(field);
  auto* clear = field.FindNode<CQXPushButtonView>("Clear");
  ASSERT_NE(clear, nullptr);
  // The table below is worked out from this button size and the text's left edge, so a changed
  // layout file stops the test here instead of failing every row.
  ASSERT_EQ(clear->GetSize().x, 40.0f);
  ASSERT_EQ(clear->GetSize().y, 30.0f);
  CQXTextSceneNode* text = field.FindNode<CQXTextSceneNode>("Text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->GetPosition().x, 10.0f);

  const struct {
    float width;
    float height;
    float clearScaleY;
    glm::vec2 clearPosition;
    float boxWidth;
  } cases[] = {
      {400.0f, 60.0f, 2.0f, {380.0f, 30.0f}, 350.0f},
      {600.0f, 90.0f, 3.0f, {580.0f, 45.0f}, 550.0f},
      {300.0f, 15.0f, 0.5f, {280.0f, 7.5f}, 250.0f},
  };
  // One input goes through all the rows, growing and then shrinking. A scale worked out from the
  // already scaled button would show up in the later rows: the last one must be 15 / 30 = 0.5
  // whatever scale came before.
  for (const auto& c : cases) {
    input->UpdateProps(Value::makeObject({{"width", double{c.width}}, {"height", double{c.height}}}));
    Layout(root, 1280.0f, 720.0f);
    const glm::vec3 size = field.GetSize();
    // The checks that follow are all relative to the field's size, so a wrong size ends the test.
    ASSERT_EQ(glm::vec2(size), glm::vec2(c.width, c.height));
    EXPECT_EQ(clear->GetScale(), glm::vec3(1.0f, c.clearScaleY, 1.0f)) << c.width;
    EXPECT_EQ(glm::vec2(clear->GetPosition()), c.clearPosition) << c.width;
    EXPECT_EQ(field.GetBoxWidth(), c.boxWidth) << c.width;
    // The ground always ends the field's size.
    EXPECT_EQ(field.FindNode("Text-BG")->GetSize(), size) << c.width;
    EXPECT_EQ(text->GetPosition().x, 10.0f);
    // With the pivot at 0 the text's y position is its baseline, which the centring check below
    // relies on.
    EXPECT_EQ(text->GetPivot().y, 0.0f);
    // The caret reaches as high as the text: its height and pivot are the same height above the
    // baseline, which lies inside the field.
    const CQXSceneNode* caret = field.FindNode("Caret");
    EXPECT_GT(caret->GetSize().y, 0.0f);
    EXPECT_EQ(caret->GetPivot().y, caret->GetSize().y);
    // The letters (from the baseline up to the top of "l", the caret's height) are centred.
    EXPECT_NEAR(text->GetPosition().y - 0.5f * caret->GetSize().y, 0.5f * c.height, 0.01f) << c.width;
  }
}

// Uses the regular 40 x 40 button. At 500 x 60 the text box is 500 - 50 = 450 and the button sits
// at (480, 30).
TEST_F(ShadowTextInputTest, AClearButtonWithoutHeightIsScaledToNothingAndAnIdleFieldKeepsItsRoom) {
  qx::react::ShadowView* root = MakeView(Value::makeObject({{"alignItems", "flex-start"}}));
  ShadowTextInput* input = InputUnder(root, Value::makeObject({{"width", 500}, {"height", 60}}));
  CQXPasswordTextEditView& field = *input->GetCounterpart();

  // Idle, the field keeps its clear button off the view; the layout still fits it, so the button
  // shows in its place when editing brings it back, with no layout pass in between.
  EXPECT_EQ(field.FindNode("Clear"), nullptr);
  Layout(root, 1280.0f, 720.0f);
  EXPECT_EQ(field.GetBoxWidth(), 450.0f);
  EXPECT_EQ(field.FindNode("Text-BG")->GetSize(), field.GetSize());
  EditWithText(field);
  auto* clear = field.FindNode<CQXPushButtonView>("Clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(glm::vec2(clear->GetPosition()), glm::vec2(480.0f, 30.0f));
  EXPECT_EQ(clear->GetScale().y, 1.5f);  // a 40 x 40 button in a field 60 high

  // Fitting the button divides the field's height by the button's height, so a height of 0 needs
  // its own answer: scale 0. The width stays 40, so the place and the text box still follow the
  // new width of 400: 380 and 350.
  clear->SetSize(glm::vec3(40.0f, 0.0f, 0.0f));
  // Just the width changes. The height of 60 set at the start stays in force, which is why the
  // button's y is still 30.
  input->UpdateProps(Value::makeObject({{"width", 400}}));
  Layout(root, 1280.0f, 720.0f);
  EXPECT_EQ(clear->GetScale(), glm::vec3(1.0f, 0.0f, 1.0f));
  EXPECT_EQ(glm::vec2(clear->GetPosition()), glm::vec2(380.0f, 30.0f));
  EXPECT_EQ(field.GetBoxWidth(), 350.0f);
}

TEST_F(ShadowTextInputTest, ANewDrawingScaleAsksForALayoutAndScaleZeroGivesNoNaN) {
  qx::react::ShadowView* root = MakeView(Value::makeObject({{"alignItems", "flex-start"}}));
  ShadowTextInput* input = InputUnder(root, Value::makeObject({{"width", 400}, {"height", 60}}));
  CQXSceneNode* top = root->GetCounterpart();
  // The updates before and after the layout let the observer see the starting scale, so that the
  // node is clean when the scale changes. Without that the dirty check below would prove nothing.
  top->Update();
  Layout(root, 1280.0f, 720.0f);
  top->Update();
  ASSERT_FALSE(input->GetYogaNode()->IsDirty());

  // The scale is set on the root's counterpart, an ancestor of the field, so the observer has to
  // notice the scale in the world and not the field's own.
  top->SetScale(glm::vec3(2.0f, 2.0f, 1.0f));
  top->Update();
  EXPECT_TRUE(input->GetYogaNode()->IsDirty());

  // At scale 0 on an axis the text has no height to be placed by: nothing divides by it.
  for (const glm::vec3& scale : {glm::vec3(1.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 1.0f), glm::vec3(0.0f)}) {
    top->SetScale(scale);
    top->Update();
    // Going to 70 and back to 60 changes the height twice in each round, so both layouts have new
    // work to do at the current scale.
    input->UpdateProps(Value::makeObject({{"height", 70}}));
    Layout(root, 1280.0f, 720.0f);
    input->UpdateProps(Value::makeObject({{"height", 60}}));
    Layout(root, 1280.0f, 720.0f);
    CQXPasswordTextEditView& field = *input->GetCounterpart();
    const glm::vec3 textPosition = field.FindNode("Text")->GetPosition();
    const glm::vec3 caretSize = field.FindNode("Caret")->GetSize();
    EXPECT_TRUE(std::isfinite(textPosition.y)) << scale.x << " " << scale.y;
    EXPECT_TRUE(std::isfinite(caretSize.y)) << scale.x << " " << scale.y;
    EXPECT_TRUE(std::isfinite(field.GetBoxWidth()));
  }
}

class ShadowTextInputRefTest : public ComponentsScene {
 protected:
  // The form "text_fields" is what the tests open; the field and its clear button are installed as
  // compositions beside it.
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("clear_button");
    InstallComposition("text_field");
    InstallComposition("text_fields");
  }
  // The props are taken by value, so adding the name does not touch an object the caller still
  // holds.
  ShadowTextInputRef* MakeRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowTextInputRef>("TextInputRef", props);
  }
};

TEST_F(ShadowTextInputRefTest, ANameThatFindsAPlainTextNodeIsLoggedAndLeavesTheReferenceUnbound) {
  // Capturing starts before the reference is added, because adding it to the composition is what
  // makes it look for its node.
  LogCapture log;
  auto* composition = MakeComposition("text_fields");
  ShadowTextInputRef* ref = MakeRef("Text");
  composition->AddChild(ref);
  EXPECT_EQ(ref->GetCounterpart(), nullptr);
  EXPECT_EQ(ref->GetBoundNode(), nullptr);
  EXPECT_EQ(ref->GetTextInputController().GetCounterpart(), nullptr);
  size_t casts = 0;
  size_t missing = 0;
  for (const CapturedLine& line : log.Lines()) {
    // Other severities are skipped, so only errors can be counted as failed casts or missing
    // nodes.
    if (line.severity != CQXLogSeverity::Error) continue;
    if (line.tag == "CQXSceneNode" &&
        line.message ==
            "Node found by the name \"Text\" but failed to be dynamically cast to \"CQXPasswordTextEditView\".")
      ++casts;
    if (line.tag == "ShadowTextInputRef" && line.message == "FindNode couldn't find node with name 'Text'") ++missing;
  }
  EXPECT_GE(casts, 1u);
  // The number of binding attempts is left open. What counts is that there was at least one and
  // that each failed cast has its "couldn't find" line.
  EXPECT_EQ(missing, casts);
}

TEST_F(ShadowTextInputRefTest, ABoundReferenceReportsItsFieldsTextAndDrivesItWithItsController) {
  auto* composition = MakeComposition("text_fields");
  ShadowTextInputRef* ref = MakeRef("Password");
  composition->AddChild(ref);
  CQXPasswordTextEditView* field = ref->GetCounterpart();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetName().GetStdString(), "Password");
  EXPECT_EQ(ref->GetTextInputController().GetCounterpart(), field);
  EXPECT_EQ(ref->GetTextInputController().GetOwner(), ref);

  // The text goes straight into the engine field, past the reference's props, so the value
  // reported below must have been read from the field.
  field->SetText(CQXString("hunter2"), false);
  const Value reported = ref->GetDecoratedViewProps();
  EXPECT_EQ(reported["secureTextEntry"], Value(false));
  EXPECT_EQ(reported["defaultValue"], Value("hunter2"));

  EXPECT_EQ(ref->GetName(), "TextInputRef");
  EXPECT_EQ(ref->GetManagerName(), "TextInputModule");
  EXPECT_EQ(TextInputPropNames(ref->GetNativeProps()),
            (Lines{"caretHidden", "clearTextOnFocus", "defaultValue", "editable", "maxLength", "height", "keyboardType",
                   "mostRecentEventCount", "name", "placeholder", "placeholderTextColor", "returnKey",
                   "secureTextEntry", "text", "value", "visible", "inputAccessoryViewID"}));
  // The focus events are the reference's own; the controller has none of them.
  const auto& events = ref->GetTextInputController().GetDirectEvents().events;
  EXPECT_EQ(events[qx::react::TextInputController::kOnBlur], nullptr);
  EXPECT_EQ(events[qx::react::TextInputController::kOnFocus], nullptr);
  // These slots must be filled although the two focus slots are null, so code that raises events
  // through the array has to expect both kinds.
  for (size_t index : {1u, 2u, 4u, 5u, 6u}) EXPECT_NE(events[index], nullptr) << index;

  // Unbound, the controller lets the field go.
  composition->RemoveChild(0);
  EXPECT_EQ(ref->GetCounterpart(), nullptr);
  EXPECT_EQ(ref->GetTextInputController().GetCounterpart(), nullptr);
  EXPECT_EQ(ref->GetTextInputController().GetOwner(), nullptr);
}

}  // namespace shadowtextinputtest
}  // namespace qxtest
