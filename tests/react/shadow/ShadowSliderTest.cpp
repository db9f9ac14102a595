// "RCTSlider" nodes on the composition scene: the bar the slider builder makes from
// "Slider_Slider", the defaults, how a layout places and stretches the bar, how the node measures,
// and the events of props updates and of pointer drags on the real bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SliderTestSupport.h"
#include "component/YogaNode.h"

namespace qxtest {
namespace shadowslidertest {

using Lines = std::vector<std::string>;

class ShadowSliderTest : public SliderScene {};

TEST_F(ShadowSliderTest, ANewSliderRunsFromZeroToOneOnTheBarBuiltFromItsTemplate) {
  LogCapture log;
  qx::react::ShadowSlider* slider = MakeSlider(7);
  CQXScrollBarView* bar = slider->GetCounterpart();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetName(), "React:RCTSlider:7");
  EXPECT_EQ(bar->GetInitialSize().x, 200.0f);
  EXPECT_EQ(bar->GetInitialSize().y, 20.0f);
  const qx::react::SliderController& controller = slider->GetSliderController();
  EXPECT_EQ(controller.GetCounterpart(), bar);
  EXPECT_EQ(controller.GetMinimumValue(), 0.0f);
  EXPECT_EQ(controller.GetMaximumValue(), 1.0f);
  EXPECT_EQ(controller.GetStep(), 0.0f);
  EXPECT_EQ(controller.GetValue(), 0.0f);
  EXPECT_FALSE(controller.IsDisabled());
  EXPECT_TRUE(bar->IsEnabled());
  // Every part is there: nothing is missing, and the default props moved nothing.
  EXPECT_EQ(log.Count("slider unable to support"), 0u);
  EXPECT_TRUE(TakeEvents().empty());
  // The image views show only once a picture arrives: the solids draw the slider.
  EXPECT_TRUE(bar->FindNode("Min-Track-Image")->IsVisible());
  EXPECT_FALSE(bar->FindNode("Min-Track-Solid")->IsVisible());

  const qx::dyn::Value defaults = slider->GetDefaultProps();
  EXPECT_EQ(qx::dyn::toJson(defaults), R"({"disabled":false,"maximumValue":1,"minimumValue":0,"step":0,"value":0})");
  for (const char* name : {"maximumValue", "minimumValue", "step", "value"})
    EXPECT_TRUE(defaults[name].isDouble()) << name;
  Lines names;
  const qx::dyn::Value nativeProps = slider->GetNativeProps();
  for (const qx::dyn::Member& member : nativeProps.members()) names.emplace_back(member.key().getString());
  EXPECT_EQ(names, (Lines{"disabled", "maximumTrackImage", "maximumTrackTintColor", "maximumValue", "minimumTrackImage",
                          "minimumTrackTintColor", "minimumValue", "step", "thumbImage", "thumbTintColor", "trackImage",
                          "value", "testID"}));
  EXPECT_EQ(slider->GetName(), "RCTSlider");

  Apply(*slider, R"({"disabled": true})");
  EXPECT_FALSE(bar->IsEnabled());
}

TEST_F(ShadowSliderTest, ALayoutPlacesTheBarOnTheRoundedBoxAndStretchesItByScaling) {
  qx::react::ShadowSlider* slider = MakeSlider(8);
  slider->UpdateProps(qx::dyn::parseJson(R"({"onLayout": true})"));
  qx::react::YogaNode root;
  CQXFlexNode* style = slider->GetYogaNode()->GetYGNode();
  style->SetPositionType(EQXFlexPositionType::Absolute);
  style->SetPosition(EQXFlexEdge::Left, 10.5f);
  style->SetPosition(EQXFlexEdge::Top, -3.5f);
  style->SetWidth(300.4f);
  style->SetHeight(40.6f);
  root.InsertChild(slider->GetYogaNode(), 0);
  root.CalculateLayout(glm::vec2(1920.0f, 1080.0f));

  CQXScrollBarView* bar = slider->GetCounterpart();
  EXPECT_EQ(bar->GetPosition(), glm::vec3(11.0f, -4.0f, 0.0f));
  EXPECT_FLOAT_EQ(bar->GetScale().x, 1.5f);
  EXPECT_FLOAT_EQ(bar->GetScale().y, 2.05f);
  EXPECT_FLOAT_EQ(bar->GetScale().z, 1.0f);
  // The bar keeps its template's size.
  EXPECT_EQ(bar->GetSize().x, 200.0f);
  EXPECT_EQ(TakeEvents(), Lines{R"([8,"onLayout",{"layout":{"x":11,"y":-4,"width":300,"height":41}}])"});

  // The same layout again reports nothing.
  slider->GetYogaNode()->MarkDirty();
  root.CalculateLayout(glm::vec2(1920.0f, 1080.0f));
  EXPECT_TRUE(TakeEvents().empty());
  root.RemoveChild(slider->GetYogaNode());
}

TEST_F(ShadowSliderTest, TheNodeMeasuresTheOfferedSizeOrTheTemplatesNeverAnUndefinedOne) {
  qx::react::ShadowSlider* slider = MakeSlider(9);
  struct Case {
    float parentWidth;
    EQXFlexAlign align;
    glm::vec2 expected;
  };
  // Stretched across a column the width is exact; aligned to its start it is offered at most the
  // parent's width; the column leaves the height open.
  for (const Case& c :
       {Case{500.0f, EQXFlexAlign::Stretch, {500.0f, 20.0f}}, Case{500.0f, EQXFlexAlign::FlexStart, {200.0f, 20.0f}},
        Case{150.0f, EQXFlexAlign::FlexStart, {150.0f, 20.0f}}}) {
    qx::react::YogaNode root;
    root.GetYGNode()->SetWidth(c.parentWidth);
    root.GetYGNode()->SetAlignItems(c.align);
    root.InsertChild(slider->GetYogaNode(), 0);
    root.CalculateLayout(glm::vec2(QxFlexUndefined, QxFlexUndefined));
    EXPECT_EQ(slider->GetYogaNode()->GetLayoutSize(), c.expected) << c.parentWidth;
    root.RemoveChild(slider->GetYogaNode());
  }
}

TEST_F(ShadowSliderTest, ATemplateWithoutAreaMeasuresNothingAndIsScaledToNothing) {
  const auto flat =
      CompositionAsset(CompositionMessage(R"(name: "flat" width: 0 height: 20 classname: "CQXScrollBarView")"));
  qx::react::ShadowSlider* slider = MakeSlider(12, flat);
  ASSERT_NE(slider->GetCounterpart(), nullptr);
  qx::react::YogaNode root;
  root.GetYGNode()->SetWidth(500.0f);
  root.GetYGNode()->SetAlignItems(EQXFlexAlign::FlexStart);
  root.InsertChild(slider->GetYogaNode(), 0);
  root.CalculateLayout(glm::vec2(QxFlexUndefined, QxFlexUndefined));
  EXPECT_EQ(slider->GetYogaNode()->GetLayoutSize(), glm::vec2(0.0f, 20.0f));
  EXPECT_EQ(slider->GetCounterpart()->GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));

  // Stretched to a box, it still is not divided by its zero width.
  root.GetYGNode()->SetAlignItems(EQXFlexAlign::Stretch);
  root.CalculateLayout(glm::vec2(QxFlexUndefined, QxFlexUndefined));
  EXPECT_EQ(slider->GetYogaNode()->GetLayoutSize(), glm::vec2(500.0f, 20.0f));
  EXPECT_EQ(slider->GetCounterpart()->GetScale(), glm::vec3(0.0f, 0.0f, 1.0f));
  root.RemoveChild(slider->GetYogaNode());
}

TEST_F(ShadowSliderTest, PropsThatMoveTheSliderReportItsNewValueOnce) {
  qx::react::ShadowSlider* slider = MakeSlider(10);
  CQXScrollBarView* bar = slider->GetCounterpart();
  struct Case {
    const char* props;
    float position;
    Lines events;
  };
  const Case cases[] = {
      {R"({"minimumValue": 10, "maximumValue": 20, "value": 15})", 0.5f, {R"([10,"onValueChange",{"value":15}])"}},
      {R"({"minimumValue": 10, "maximumValue": 20, "value": 15})", 0.5f, {}},
      // The bar is put at 0.6; the value read back from it is 12 rounded to a multiple of 5.
      {R"({"minimumValue": 0, "step": 5, "value": 12})", 0.6f, {R"([10,"onValueChange",{"value":10}])"}},
      // A step beyond the range counts for nothing.
      {R"({"step": 50, "value": 12})", 0.6f, {R"([10,"onValueChange",{"value":12}])"}},
      {R"({"step": 0, "value": 40})", 1.0f, {R"([10,"onValueChange",{"value":20}])"}},
      // A maximum below the minimum becomes the minimum, and so does the value; the range is empty.
      {R"({"minimumValue": 30, "maximumValue": 25})", 0.0f, {R"([10,"onValueChange",{"value":30}])"}},
  };
  for (const Case& c : cases) {
    Apply(*slider, c.props);
    EXPECT_FLOAT_EQ(bar->GetValue(), c.position) << c.props;
    EXPECT_EQ(TakeEvents(), c.events) << c.props;
  }
  EXPECT_EQ(slider->GetSliderController().GetMaximumValue(), 30.0f);
}

TEST_F(ShadowSliderTest, DraggingTheThumbReportsEachNewValueAndTheEndOfTheSlide) {
  qx::react::ShadowSlider* slider = MakeSlider(11);
  CQXScrollBarView& bar = *slider->GetCounterpart();
  // The thumb travels from x 0 to x 180 of the bar.
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionDown, 90.0f));
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionMove, 90.0f));
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionMove, 135.0f));
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionUp, 135.0f));
  EXPECT_EQ(TakeEvents(), (Lines{R"([11,"onValueChange",{"value":0.5}])", R"([11,"onValueChange",{"value":0.75}])",
                                 R"([11,"onSlidingComplete",{"value":0.75}])"}));

  // With a step of 0.25 a drag that stays within one step changes nothing, but still ends.
  Apply(*slider, R"({"step": 0.25, "value": 0.75})");
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionDown, 140.0f));
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionMove, 130.0f));
  EXPECT_TRUE(Pointer(bar, CQXEvent::ActionUp, 130.0f));
  EXPECT_EQ(TakeEvents(), Lines{R"([11,"onSlidingComplete",{"value":0.75}])"});
}

}  // namespace shadowslidertest
}  // namespace qxtest
