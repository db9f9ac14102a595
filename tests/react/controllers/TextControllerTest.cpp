// The text controller on a real "RCTText" text node: how each prop reaches the node and the
// props record, the line limit, the string joined from raw-text children as they come, go, move
// and change, and fonts by family.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../shadow/TextSupport.h"
#include "app/QxFramework.h"
#include "controllers/TextController.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "text/QxTextEngine.h"

namespace qxtest {
namespace textcontrollertest {

using qx::dyn::Value;
using qx::react::ShadowText;
using qx::react::TextController;

class TextControllerTest : public TextScene {
 protected:
  static Value Props(const char* json) { return qx::dyn::parseJson(json); }
  static int32_t TextBoxHeight(CQXTextSceneNode& node) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    node.GetTextBox(x, y, width, height);
    return height;
  }
};

TEST_F(TextControllerTest, NumbersReachTheNodeTruncatedAndTheRecordAsReceived) {
  ShadowText* text = MakeText();
  CQXTextSceneNode& node = *text->GetCounterpart();
  const TextController& controller = text->GetTextController();
  text->UpdateProps(Props(R"({"fontSize": 12.9, "kerning": -1.5, "tracking": 2.7, "lineHeight": 30.8})"));
  EXPECT_EQ(node.GetFontSize(0), 12);
  EXPECT_FLOAT_EQ(controller.GetProps().fontSize, 12.9f);
  EXPECT_EQ(node.GetKerning(0), -1);
  EXPECT_EQ(node.GetTracking(0), 2);
  EXPECT_EQ(node.GetLineHeight(0), 30);
  EXPECT_FLOAT_EQ(controller.GetProps().lineHeight, 30.8f);
  // A value past int's range is clamped, never converted as it is.
  text->UpdateProps(Props(R"({"fontSize": 1e21, "kerning": -1e21})"));
  EXPECT_EQ(node.GetFontSize(0), 2147483647);
  EXPECT_EQ(node.GetKerning(0), -2147483647 - 1);

  // NaN and the infinities are refused with one line each, like any value out of the float range;
  // the node and the record keep the size before.
  text->UpdateProps(Props(R"({"fontSize": 20})"));
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e39}) {
    SCOPED_TRACE(bad);
    LogCapture log;
    Value props = Value::makeObject();
    props.insert("fontSize", bad);
    text->UpdateProps(props);
    EXPECT_EQ(node.GetFontSize(0), 20);
    EXPECT_FLOAT_EQ(controller.GetProps().fontSize, 20.0f);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains("Failed to parse value for property 'fontSize'"));
  }

  text->UpdateProps(Props(R"({"color": 4294901760})"));  // 0xFFFF0000
  EXPECT_EQ(node.GetTextColor(0), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(controller.GetProps().color, CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(TextControllerTest, EnumerationsMapOntoAlignmentUnderlineAndEllipsis) {
  ShadowText* text = MakeText();
  CQXTextSceneNode& node = *text->GetCounterpart();
  const struct {
    const char* props;
    int alignment;
    int underline;
    int ellipsis;
  } cases[] = {
      {R"({"textAlign": "right", "textDecorationLine": "underline", "ellipsizeMode": "head"})", 1, 1, 1},
      {R"({"textAlign": "center", "textDecorationLine": "line-through", "ellipsizeMode": "clip"})", 2, 0, 0},
      {R"({"textAlign": "justify", "textDecorationLine": "underline line-through", "ellipsizeMode": "middle"})", 0, 1,
       1},
      {R"({"textAlign": "right", "textDecorationLine": "none", "ellipsizeMode": "clip"})", 1, 0, 0},
      {R"({"textAlign": "auto", "ellipsizeMode": "tail"})", 0, 0, 1},
      {R"({"textAlign": "left"})", 0, 0, 1},
  };
  for (const auto& c : cases) {
    text->UpdateProps(Props(c.props));
    EXPECT_EQ(node.GetHorizontalAlignment(), c.alignment) << c.props;
    EXPECT_EQ(node.GetTextDecoration(0) != 0, c.underline != 0) << c.props;
    EXPECT_EQ(node.GetEllipsis(), c.ellipsis) << c.props;
  }
  // Weight and style are only recorded; an unknown name is warned about and changes nothing.
  LogCapture log;
  text->UpdateProps(Props(R"({"fontWeight": "bold", "fontStyle": "italic", "textAlign": "middle"})"));
  EXPECT_EQ(text->GetTextController().GetProps().fontWeight.ToString(), "bold");
  EXPECT_EQ(text->GetTextController().GetProps().fontStyle.ToString(), "italic");
  EXPECT_EQ(text->GetTextController().GetProps().textAlign.ToString(), "left");
  EXPECT_EQ(log.Count("Failed to parse value for property 'textAlign'"), 1u);
}

TEST_F(TextControllerTest, TheLineLimitIsComputedAfterEveryOtherPropOfTheUpdate) {
  ShadowText* text = MakeText(Props(R"({"fontSize": 20})"));
  CQXTextSceneNode& node = *text->GetCounterpart();
  const TextController& controller = text->GetTextController();
  text->UpdateProps(Props(R"({"numberOfLines": 2})"));
  EXPECT_FLOAT_EQ(controller.GetProps().maxTextHeight, 48.0f);
  EXPECT_EQ(TextBoxHeight(node), 48);

  // A font size alone leaves the limit as it was.
  text->UpdateProps(Props(R"({"fontSize": 30})"));
  EXPECT_FLOAT_EQ(controller.GetProps().maxTextHeight, 48.0f);

  for (const char* props : {R"({"numberOfLines": 3, "lineHeight": 30})", R"({"lineHeight": 25, "numberOfLines": 2})"}) {
    ShadowText* other = MakeText();
    other->UpdateProps(Props(props));
    const float expected = std::string(props).find("30") != std::string::npos ? 90.0f : 50.0f;
    EXPECT_FLOAT_EQ(other->GetTextController().GetProps().maxTextHeight, expected) << props;
  }

  // A line height while no line count is held sets the line height only.
  ShadowText* unlimited = MakeText();
  unlimited->UpdateProps(Props(R"({"lineHeight": 30})"));
  EXPECT_EQ(unlimited->GetCounterpart()->GetLineHeight(0), 30);
  EXPECT_FLOAT_EQ(unlimited->GetTextController().GetProps().maxTextHeight, 0.0f);
  EXPECT_FALSE(unlimited->GetCounterpart()->HasExplicitTextBox());

  text->UpdateProps(Props(R"({"numberOfLines": 0})"));
  EXPECT_FLOAT_EQ(controller.GetProps().maxTextHeight, 0.0f);
  EXPECT_EQ(TextBoxHeight(node), 0);
}

TEST_F(TextControllerTest, RawTextChildrenJoinInOrderAsTheyComeGoMoveAndChange) {
  ShadowText* text = MakeText();
  CQXTextSceneNode& node = *text->GetCounterpart();
  qx::react::ReactComponent* one = AddRaw(text, "one");
  qx::react::ReactComponent* two = AddRaw(text, "two");
  EXPECT_EQ(node.GetText(), "onetwo");

  // A text node's own text takes an appended child after it; a full rebuild replaces it.
  text->UpdateProps(Props(R"({"text": "own "})"));
  EXPECT_EQ(node.GetText(), "own ");
  qx::react::ReactComponent* three = AddRaw(text, "three");
  EXPECT_EQ(node.GetText(), "own three");
  auto* zero = Make<qx::react::ReactComponent>("RCTRawText", Value::makeObject({{"text", "zero"}}));
  text->InsertChild(zero, 0);
  EXPECT_EQ(node.GetText(), "zeroonetwothree");

  // A changed child rebuilds and asks for a new measurement.
  text->GetYogaNode()->CalculateLayout(glm::vec2(1000.0f, 1000.0f));
  EXPECT_FALSE(text->GetYogaNode()->IsDirty());
  one->UpdateProps(Props(R"({"text": "ONE"})"));
  EXPECT_EQ(node.GetText(), "zeroONEtwothree");
  EXPECT_TRUE(text->GetYogaNode()->IsDirty());

  text->ReorderChild(3, 0);
  EXPECT_EQ(node.GetText(), "threezeroONEtwo");
  // The child at index 2 goes and no longer rebuilds the text when it changes.
  EXPECT_EQ(text->RemoveChild(2), one);
  EXPECT_EQ(node.GetText(), "threezerotwo");
  one->UpdateProps(Props(R"({"text": "gone"})"));
  EXPECT_EQ(node.GetText(), "threezerotwo");
  (void)two;
  (void)three;
}

TEST_F(TextControllerTest, ARawTextWithoutATextStringShowsNothing) {
  ShadowText* text = MakeText();
  AddRaw(text, "one");
  auto* bare = Make<qx::react::ReactComponent>("RCTRawText");
  text->AddChild(bare);
  auto* number = Make<qx::react::ReactComponent>("RCTRawText", Props(R"({"text": [1]})"));
  text->InsertChild(number, 0);
  AddRaw(text, "two");
  EXPECT_EQ(text->GetCounterpart()->GetText(), "onetwo");
  bare->UpdateProps(Props(R"({"text": "-"})"));
  EXPECT_EQ(text->GetCounterpart()->GetText(), "one-two");
}

TEST_F(TextControllerTest, SettingTheTextKeepsTheMultiLineFlag) {
  ShadowText* text = MakeText();
  CQXTextSceneNode& node = *text->GetCounterpart();
  ASSERT_TRUE(node.IsMultiLine());
  node.SetMaximumWidth(0);  // no explicit box: the node's own setter would follow the line breaks
  node.SetMultiLine(true);
  text->UpdateProps(Props(R"({"text": "one line"})"));
  EXPECT_TRUE(node.IsMultiLine());
  node.SetMultiLine(false);
  text->UpdateProps(Props(R"({"text": "two\nlines"})"));
  EXPECT_FALSE(node.IsMultiLine());
}

TEST_F(TextControllerTest, FontsComeFromTheAssetFolderByFamily) {
  CQXTextEngine* engine = CQXFramework::GetInstance()->GetTextEngine();
  ShadowText* text = MakeText();
  const int32_t arial = engine->GetFontIdByName("qx_Arial-Regular.ttf");
  ASSERT_GE(arial, 0);
  EXPECT_EQ(text->GetCounterpart()->GetFont(0), arial);

  text->UpdateProps(Props(R"({"fontFamily": "fonts/DejaVuSans.ttf"})"));
  const int32_t sans = engine->GetFontIdByName("fonts/DejaVuSans.ttf");
  ASSERT_GE(sans, 0);
  EXPECT_EQ(text->GetCounterpart()->GetFont(0), sans);

  LogCapture log;
  text->UpdateProps(Props(R"({"fontFamily": "Missing Sans"})"));
  EXPECT_EQ(log.Count("The font file named [Missing Sans] with style [] could not be loaded."), 1u);
  EXPECT_EQ(text->GetCounterpart()->GetFont(0), sans);
  EXPECT_EQ(text->GetTextController().GetProps().fontFamily, "Missing Sans");
}

}  // namespace textcontrollertest
}  // namespace qxtest
