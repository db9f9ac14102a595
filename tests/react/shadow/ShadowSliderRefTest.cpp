// "QxScrollBarView" references under a composition holding a slider bar: binding by name with the
// props that waited, drags on the bound bar, a name that finds a text layer, and unbinding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowSlider.h"
#include "signal/event/QxInputEvent.h"
#include "view/indicator/QxScrollBarView.h"

namespace qxtest {
namespace shadowsliderreftest {

using qx::dyn::Value;
using qx::react::ShadowComposition;
using qx::react::ShadowSliderRef;
using Lines = std::vector<std::string>;

// Both compositions are installed before a test body runs, since the tests name
// "react_slider_refs" as a source and look for their bars and layers in it.
class ShadowSliderRefTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("Slider_Slider");
    InstallComposition("react_slider_refs");
  }
  // The name goes into the props the node is made with, so a reference knows which layer to look
  // for before it is added to a composition.
  ShadowSliderRef* MakeSliderRef(const std::string& name, Value props = Value::makeObject()) {
    props.insert("name", name);
    return Make<ShadowSliderRef>("QxScrollBarView", props);
  }
  // Hands the event straight to the bar as its target, with the hit point already in the bar's own
  // coordinates, so no hit testing or scene position plays a part. The bar must report the event
  // as handled, whether or not a controller is listening.
  static void Press(CQXScrollBarView& bar, CQXEvent::Type type, float x) {
    CQXActionEvent event(type);
    event.SetPhase(CQXEvent::AtTarget);
    event.localHitPoint[0] = x;
    event.localHitPoint[1] = 10.0f;
    EXPECT_TRUE(bar.HandleEvent(nullptr, &event));
  }
  // The slider events taken so far.
  Lines SliderEvents() {
    // TakeEvents drains the bridge, so events of other kinds are dropped here and each call sees
    // only what came after the last one.
    Lines events;
    for (const std::string& event : bridge.TakeEvents()) {
      if (event.find(" onValueChange ") != std::string::npos || event.find(" onSlidingComplete ") != std::string::npos)
        events.push_back(event);
    }
    return events;
  }
};

TEST_F(ShadowSliderRefTest, BindsToTheBarByNameWithThePropsThatWaitedAndReportsItsDrags) {
  auto* composition = Make<ShadowComposition>("Composition");
  auto* volume = MakeSliderRef("Volume", Value::makeObject({{"maximumValue", 10.0}, {"step", 1.0}}));
  composition->AddChild(volume);
  // No source is set yet, so there is no bar to move: the 4 has to wait in the reference together
  // with the maximum and the step.
  volume->UpdateProps(Value::makeObject({{"value", 4.0}}));
  EXPECT_EQ(volume->GetCounterpart(), nullptr);

  composition->UpdateProps(Value::makeObject({{"source", "react_slider_refs"}}));
  CQXScrollBarView* bar = volume->GetCounterpart();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetName().GetStdString(), "Volume");
  EXPECT_EQ(volume->GetSliderController().GetCounterpart(), bar);
  // 4 in the range 0 to 10 puts the bar at 4 / 10 = 0.4.
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.4f);
  const std::string tag = std::to_string(volume->GetTag());
  EXPECT_EQ(SliderEvents(), Lines{tag + R"( onValueChange {"value":4})"});

  // Thumb travel 0 to 180: 100 is 5.6, which the step makes 6.
  Press(*bar, CQXEvent::ActionDown, 100.0f);
  // Released where it was pressed, the thumb has no new value to report, so only the end of the
  // slide is added.
  Press(*bar, CQXEvent::ActionUp, 100.0f);
  EXPECT_EQ(SliderEvents(), (Lines{tag + R"( onValueChange {"value":6})", tag + R"( onSlidingComplete {"value":6})"}));

  // Unbound, the controller lets the bar go: its drags reach nobody.
  composition->RemoveChild(0);
  EXPECT_EQ(volume->GetCounterpart(), nullptr);
  EXPECT_EQ(volume->GetSliderController().GetCounterpart(), nullptr);
  // At 20 of 180 the value would be 1.1, stepped to 1. That differs from the last 6, so a
  // controller still listening would report it.
  Press(*bar, CQXEvent::ActionDown, 20.0f);
  Press(*bar, CQXEvent::ActionUp, 20.0f);
  EXPECT_TRUE(SliderEvents().empty());

  Lines names;
  // Held in a local so that the value outlives the loop over its members. The comparison below
  // also fixes their order; "name" and "visible" are what a reference has beyond an "RCTSlider".
  const Value nativeProps = volume->GetNativeProps();
  for (const qx::dyn::Member& member : nativeProps.members()) names.emplace_back(member.key().getString());
  EXPECT_EQ(names, (Lines{"disabled", "maximumTrackImage", "maximumTrackTintColor", "maximumValue", "minimumTrackImage",
                          "minimumTrackTintColor", "minimumValue", "name", "step", "thumbImage", "thumbTintColor",
                          "trackImage", "value", "testID", "visible"}));
  EXPECT_EQ(volume->GetName(), "QxScrollBarView");
}

TEST_F(ShadowSliderRefTest, ANameThatFindsATextLayerIsLoggedAndLeavesTheReferenceUnbound) {
  // Capturing starts before the reference is added, because the failed cast is logged during
  // binding.
  LogCapture log;
  auto* composition = MakeComposition("react_slider_refs");
  auto* label = MakeSliderRef("Label");
  composition->AddChild(label);
  EXPECT_EQ(label->GetCounterpart(), nullptr);
  EXPECT_EQ(label->GetSliderController().GetCounterpart(), nullptr);
  size_t casts = 0;
  for (const CapturedLine& line : log.Lines()) {
    if (line.tag == "CQXSceneNode" && line.severity == CQXLogSeverity::Error &&
        line.message == "Node found by the name \"Label\" but failed to be dynamically cast to \"CQXScrollBarView\".")
      ++casts;
  }
  // Each binding attempt (on being added, and as the composition's child) looks the name up again.
  EXPECT_GE(casts, 1u);
}

}  // namespace shadowsliderreftest
}  // namespace qxtest
