// "RCTText" nodes on the composition scene: defaults, measuring against hb-shape, the line limit
// in the measured and the drawn height, widths the flexbox engine leaves open, the offsets a
// layout places the text with, and "QxTextSceneNode" references bound to a composition's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TextSupport.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowComposition.h"

namespace qxtest {
namespace shadowtexttest {

using qx::dyn::Value;
using qx::react::ShadowText;
using qx::react::ShadowTextRef;
using Lines = std::vector<std::string>;

// Makes text nodes on a text scene, fills them with raw text children and compares what they
// measure, draw and report. Props go in as parsed JSON, the words follow as raw text, and a layout
// pass on the root then sizes and places the engine node. Widths are held against an independent
// shaping result, and drawn boxes against the flexbox node's size. References take the other way
// in: they bind to a text that a composition has already made.
class ShadowTextTest : public TextScene {
 protected:
  static Value Props(const char* json) { return qx::dyn::parseJson(json); }
  // The engine writes the box into four separate integers. In the checks below z is the box's
  // width and w its height.
  static glm::ivec4 TextBox(CQXTextSceneNode& node) {
    glm::ivec4 box(0);
    node.GetTextBox(box.x, box.y, box.z, box.w);
    return box;
  }
  // A text saying words under a root laid out as a column of width × height.
  ShadowText* TextUnder(qx::react::ShadowView* root, const std::string& words, const char* props = "{}") {
    // The text joins the root while it is still empty and gets its words afterwards, so the words
    // arrive as a change to a text already in the tree.
    ShadowText* text = MakeText(Props(props));
    root->AddChild(text);
    AddRaw(text, words);
    return text;
  }
};

TEST_F(ShadowTextTest, ANewTextHasItsDefaultsAndAMultiLineAtlasTextNode) {
  EXPECT_EQ(qx::dyn::toJson(ShadowText().GetDefaultProps()),
            R"({"fontSize":12,"color":4278190080,"ellipsizeMode":"tail","fontFamily":"qx_Arial-Regular.ttf"})");
  EXPECT_TRUE(ShadowText().GetDefaultProps()["fontSize"].isInt());
  ShadowText* text = MakeText(Props(R"({"fontSize": 30})"));
  EXPECT_EQ(text->GetName(), "RCTText");
  EXPECT_EQ(text->GetManagerName(), "EmptyManager");
  CQXTextSceneNode* node = text->GetCounterpart();
  ASSERT_NE(node, nullptr);
  EXPECT_NE(QxRuntimeCast<CQXAtlasTextSceneNode>(node), nullptr);
  EXPECT_TRUE(node->IsMultiLine());
  EXPECT_EQ(node->GetFontSize(0), 30);
  // The default colour 4278190080 must arrive at the node as opaque black, although no colour was
  // given in the props.
  EXPECT_EQ(node->GetTextColor(0), CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  // The default ellipsizeMode "tail" reaches the node as 1.
  EXPECT_EQ(node->GetEllipsis(), 1);
  EXPECT_EQ(text->GetTextController().GetCounterpart(), node);
  EXPECT_EQ(text->GetTextController().GetOwner(), text);
  // The text props are the controller's: they are not among the view's native props.
  EXPECT_EQ(text->GetNativeProps().find("fontSize"), nullptr);
}

TEST_F(ShadowTextTest, MeasuresTheWidthHbShapeGivesAndNothingForAnEmptyText) {
  // The two raw children are measured as the single run "onetwo", with no gap or break between
  // them. Several font sizes make sure the width follows the size.
  for (int size : {12, 20, 33}) {
    const double expected = HbShapeAdvance("onetwo", size);
    // A result of 0 would mean that the outside tool did not run, and the comparison would then
    // say nothing about the measuring.
    ASSERT_GT(expected, 0.0) << "hb-shape failed";
    ShadowText* text = MakeText(Value::makeObject({{"fontSize", size}}));
    AddRaw(text, "one");
    AddRaw(text, "two");
    const CQXFlexSize measured = text->MeasureText(NAN, EQXFlexMeasureMode::Undefined);
    EXPECT_NEAR(measured.width, expected, 1.0) << size;
    EXPECT_GT(measured.height, static_cast<float>(size)) << size;
  }
  ShadowText* empty = MakeText();
  // With no raw text the offered 500 is not taken up: an empty text claims no room on either axis.
  const CQXFlexSize nothing = empty->MeasureText(500.0f, EQXFlexMeasureMode::AtMost);
  EXPECT_EQ(nothing.width, 0.0f);
  EXPECT_EQ(nothing.height, 0.0f);
}

TEST_F(ShadowTextTest, OpenWidthsMeasureOnOneUnboundedLineAndAtMostIsALimit) {
  const std::string words = "a text long enough to wrap in a narrow box";
  ShadowText* text = MakeText(Props(R"({"fontSize": 20})"));
  AddRaw(text, words);
  const CQXFlexSize line = text->MeasureText(NAN, EQXFlexMeasureMode::Undefined);
  EXPECT_NEAR(line.width, HbShapeAdvance(words, 20), 1.0);
  // Three ways for a width to be open: a limit as huge as 1e21, an infinite limit, and a number
  // whose mode is Undefined. In the last case the 100 has to be ignored, though the same 100 with
  // AtMost wraps the text below.
  for (const auto& [width, mode] :
       {std::pair{1e21f, EQXFlexMeasureMode::AtMost}, std::pair{INFINITY, EQXFlexMeasureMode::AtMost},
        std::pair{100.0f, EQXFlexMeasureMode::Undefined}}) {
    const CQXFlexSize measured = text->MeasureText(width, mode);
    EXPECT_EQ(measured.width, line.width) << width;
    EXPECT_EQ(measured.height, line.height) << width;
  }
  const CQXFlexSize wrapped = text->MeasureText(100.0f, EQXFlexMeasureMode::AtMost);
  // AtMost is an upper bound, so the wrapped text may be narrower than 100, as its longest line
  // decides.
  EXPECT_LE(wrapped.width, 100.0f);
  EXPECT_GT(wrapped.height, 2.0f * line.height);

  // In a row without a width the flexbox engine offers an open width: the text takes its line.
  qx::react::ShadowView* row = MakeView(Props(R"({"flexDirection": "row", "alignItems": "flex-start"})"));
  ShadowText* inRow = TextUnder(row, words, R"({"fontSize": 20})");
  Layout(row, NAN, NAN);
  const glm::vec2 size = inRow->GetYogaNode()->GetLayoutSize();
  EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y));
  EXPECT_NEAR(size.x, line.width, 1.0f);
}

// Both texts have the same words, width and line height, so the limit is the one difference. Two
// lines of 20 give exactly 40, in the flexbox node and in the drawn box alike.
TEST_F(ShadowTextTest, NumberOfLinesLimitsTheMeasuredHeightAndTheDrawnBox) {
  qx::react::ShadowView* root = MakeView(Props(R"({"alignItems": "flex-start"})"));
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  ShadowText* limited = TextUnder(root, words, R"({"fontSize": 20, "lineHeight": 20, "width": 120})");
  ShadowText* free = TextUnder(root, words, R"({"fontSize": 20, "lineHeight": 20, "width": 120})");
  // The limit comes as a later update, after the words are in place, so it must also work on a
  // text that already exists.
  limited->UpdateProps(Props(R"({"numberOfLines": 2})"));
  Layout(root, 1000.0f, 1000.0f);
  // Shows that the words really need more than two lines at this width; otherwise the limit would
  // have nothing to cut.
  EXPECT_GT(free->GetYogaNode()->GetLayoutSize().y, 40.0f);
  EXPECT_EQ(limited->GetYogaNode()->GetLayoutSize().y, 40.0f);
  EXPECT_EQ(TextBox(*limited->GetCounterpart()).w, 40);
  EXPECT_EQ(TextBox(*limited->GetCounterpart()).z, 120);
  EXPECT_EQ(TextBox(*free->GetCounterpart()).w, static_cast<int>(free->GetYogaNode()->GetLayoutSize().y));
}

// A width of 100.4 is drawn in a box of 101, which is 0.6 too wide. Right alignment moves the box
// back by the whole 0.6 and centring by half of it, 0.3, so the letters stay where the exact width
// would put them. Left and justified text starts at the left edge and needs no shift.
TEST_F(ShadowTextTest, ALayoutWidensTheBoxToWholeUnitsAndShiftsByTheAlignment) {
  const struct {
    const char* align;
    float shift;
  } cases[] = {{"right", -0.6f}, {"center", -0.3f}, {"left", 0.0f}, {"justify", 0.0f}};
  for (const auto& c : cases) {
    qx::react::ShadowView* root = MakeView(Props(R"({"alignItems": "flex-start", "paddingLeft": 10})"));
    ShadowText* text = TextUnder(root, "words", R"({"fontSize": 20, "width": 100.4})");
    text->UpdateProps(Value::makeObject({{"textAlign", c.align}}));
    Layout(root, 500.0f, 500.0f);
    CQXTextSceneNode& node = *text->GetCounterpart();
    EXPECT_EQ(TextBox(node).z, 101) << c.align;
    const glm::vec3 scale = node.GetWorldSurfaceScale();
    // The shift is in text units and is multiplied by the world scale. With a padding of 10 and a
    // scale of 1, right alignment would give 9.4.
    EXPECT_NEAR(node.GetPosition().x, 10.0f + c.shift * scale.x, 1e-4f) << c.align;
    // The first baseline goes down by the line's ascent: the line's top is the box's top.
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    node.GetTextBounds(x, y, width, height);
    EXPECT_LT(y, -10.0f);
    EXPECT_NEAR(node.GetPosition().y, -y, 1e-4f) << c.align;
  }
  // An empty text is placed at its layout position.
  qx::react::ShadowView* root = MakeView(Props(R"({"paddingLeft": 10, "paddingTop": 5})"));
  // Width and alignment are the ones that shift a filled text by 0.6, so the unchanged x of 10
  // shows that an empty text skips the shift.
  ShadowText* empty = MakeText(Props(R"({"textAlign": "right", "width": 100.4})"));
  root->AddChild(empty);
  Layout(root, 500.0f, 500.0f);
  EXPECT_EQ(empty->GetCounterpart()->GetPosition(), glm::vec3(10.0f, 5.0f, 0.0f));
}

TEST_F(ShadowTextTest, AnAncestorAtScaleZeroGivesNoNaN) {
  qx::react::ShadowView* root = MakeView(Props(R"({"alignItems": "flex-start"})"));
  // The scale is 0 before the text is laid out. The fractional width and the centring make the
  // layout compute a shift, and with it use the scale.
  root->GetCounterpart()->SetScale(glm::vec3(0.0f, 0.0f, 1.0f));
  ShadowText* text = TextUnder(root, "hidden", R"({"textAlign": "center", "width": 50.5})");
  Layout(root, 500.0f, 500.0f);
  const glm::vec3 position = text->GetCounterpart()->GetPosition();
  EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y)) << position.x << " " << position.y;
}

TEST_F(ShadowTextTest, AReferenceBindsToACompositionTextAndTakesItsProps) {
  InstallReactRefs();
  auto* composition = Make<qx::react::ShadowComposition>("Composition");
  // The reference is added while the composition has no source yet. It has to bind once the source
  // is set, and its "text" prop must then be applied to the node found.
  auto* caption = Make<ShadowTextRef>("QxTextSceneNode", Props(R"({"name": "Caption", "text": "Changed"})"));
  composition->AddChild(caption);
  composition->UpdateProps(Props(R"({"source": "react_refs"})"));
  CQXTextSceneNode* node = caption->GetCounterpart();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetText(), "Changed");
  EXPECT_EQ(caption->GetTextController().GetCounterpart(), node);
  caption->UpdateProps(Props(R"({"kerning": 3})"));
  EXPECT_EQ(node->GetKerning(0), 3);

  // A node with an explicit box tells its line height and how many lines the box holds.
  EXPECT_EQ(qx::dyn::toJson(caption->GetDecoratedViewProps()), "{}");
  // 60 high with lines of 20 holds 60 / 20 = 3 lines, the number reported next.
  node->SetTextBoxSize(200, 60);
  node->SetLineHeight(20);
  EXPECT_EQ(qx::dyn::toJson(caption->GetDecoratedViewProps()), R"({"lineHeight":20,"numberOfLines":3})");

  Lines names;
  // Held in a variable so that the object outlives the loop over its members; a temporary inside
  // the range expression could be gone before the first step.
  const Value nativeProps = caption->GetNativeProps();
  for (const qx::dyn::Member& member : nativeProps.members()) names.emplace_back(member.key().getString());
  EXPECT_EQ(names,
            (Lines{"name", "text", "testID", "visible", "tracking", "kerning", "numberOfLines", "ellipsizeMode"}));
  EXPECT_EQ(caption->GetName(), "QxTextSceneNode");

  // A layer of another class is not a text: logged, then not found.
  LogCapture log;
  auto* panel = Make<ShadowTextRef>("QxTextSceneNode", Props(R"({"name": "Panel"})"));
  composition->AddChild(panel);
  EXPECT_EQ(panel->GetCounterpart(), nullptr);
  EXPECT_EQ(log.Count("Node found by the name \"Panel\" but failed to be dynamically cast"), 1u);
  EXPECT_EQ(log.Count("FindNode couldn't find node with name 'Panel'"), 1u);

  // Index 0 is the caption, since it was added before the panel. Taking it out must also clear its
  // controller's pointer to the node.
  composition->RemoveChild(0);
  EXPECT_EQ(caption->GetTextController().GetCounterpart(), nullptr);
}

}  // namespace shadowtexttest
}  // namespace qxtest
