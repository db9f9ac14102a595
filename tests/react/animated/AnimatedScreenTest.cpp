// Animated node graphs on a React screen drawn on Mesa's headless EGL, with the engine clock in
// fixed 16 ms steps: a spring on a square's opacity and a "frames" animation on another square's
// translateX are read back from the frames at each step and compared with the drivers' values, and
// no JavaScript module is called while they run. The bundle lays out on the
// logical screen of 1920 x 1080, drawn at 2/3 on the 1280 x 720 surface.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "../bridge/ReactScreenGLTest.h"
#include "QxPngFile.h"
#include "signal/time/QxTime.h"

namespace {

constexpr const char* kAnimatedScreenMount = R"JS(
      var animated = global.nativeModuleProxy.NativeAnimatedModule;
      callable.RCTEventEmitter = {receiveEvent: function () {}};
      ui.createView(2, 'RCTView', 1, {flex: 1, backgroundColor: 0xff000000});
      ui.createView(3, 'RCTView', 1, {position: 'absolute', left: 60, top: 60, width: 240, height: 240,
                                      opacity: 0, backgroundColor: 0xffffffff});
      ui.createView(4, 'RCTView', 1, {position: 'absolute', left: 60, top: 360, width: 120, height: 120,
                                      backgroundColor: 0xffffffff});
      ui.setChildren(2, [3, 4]);
      ui.setChildren(1, [2]);
      // value 10 -> style 11 -> props 12 -> view 3 (opacity)
      animated.createAnimatedNode(10, {type: 'value', value: 0, offset: 0});
      animated.createAnimatedNode(11, {type: 'style', style: {opacity: 10}});
      animated.createAnimatedNode(12, {type: 'props', props: {style: 11}});
      animated.connectAnimatedNodes(10, 11);
      animated.connectAnimatedNodes(11, 12);
      animated.connectAnimatedNodeToView(12, 3);
      // value 20 -> transform 21 -> style 22 -> props 23 -> view 4 (translateX)
      animated.createAnimatedNode(20, {type: 'value', value: 0, offset: 0});
      animated.createAnimatedNode(21, {type: 'transform',
                                       transforms: [{type: 'animated', property: 'translateX', nodeTag: 20}]});
      animated.createAnimatedNode(22, {type: 'style', style: {transform: 21}});
      animated.createAnimatedNode(23, {type: 'props', props: {style: 22}});
      animated.connectAnimatedNodes(20, 21);
      animated.connectAnimatedNodes(21, 22);
      animated.connectAnimatedNodes(22, 23);
      animated.connectAnimatedNodeToView(23, 4);
      // Every call of a JavaScript module from now on, the test's own steps aside.
      global.animatedScreenCalls = [];
      callable = new Proxy(callable, {get: function (modules, name) {
        if (name !== 'MountTest') global.animatedScreenCalls.push(String(name));
        return modules[name];
      }});
)JS";

// A critically damped spring (stiffness 100, damping 20, mass 1) from 0 to 1, and 61 frames moving
// the square 1200 units right. Numbers stand in for the end callbacks' ids (this bundle ignores
// callbacks).
constexpr const char* kAnimatedScreenStart = R"JS(
      var animated = global.nativeModuleProxy.NativeAnimatedModule;
      var frames = [];
      for (var i = 0; i <= 60; i += 1) frames.push(i / 60);
      global.animatedScreenCalls = [];
      animated.startAnimatingNode(1, 10, {type: 'spring', stiffness: 100, damping: 20, mass: 1, toValue: 1,
                                          initialVelocity: 0, overshootClamping: false,
                                          restSpeedThreshold: 0.001, restDisplacementThreshold: 0.001}, 7001);
      animated.startAnimatingNode(2, 20, {type: 'frames', frames: frames, toValue: 1200}, 7002);
)JS";

constexpr const char* kAnimatedScreenReport = R"JS(
      global.nativeLoggingHook('animated screen calls: [' + global.animatedScreenCalls.join(', ') + ']', 1);
)JS";

class AnimatedScreen : public qxtest::ReactScreenGLTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenGLTest::SetUp();
    StartScreen({{"mount", kAnimatedScreenMount}, {"start", kAnimatedScreenStart}, {"report", kAnimatedScreenReport}});
    QxGetFrameworkTime().SetFixedTimeStep(kStepMicroseconds);
  }
  void TearDown() override {
    QxGetFrameworkTime().ClearFixedTimeStep();
    qxtest::ReactScreenGLTest::TearDown();
  }
  void RunStep(const char* name) {
    controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray(name));
  }
  void Save(const std::string& name) { EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(name))) << name; }
  uint8_t Red(int x, int y) const { return pixels[(static_cast<size_t>(y) * m_surfaceWidth + x) * 4]; }
  // The first lit pixel of the moved square's row, or -1.
  int MovedLeftEdge() const {
    for (int x = 0; x < m_surfaceWidth; ++x) {
      if (Red(x, 280) > 128) return x;
    }
    return -1;
  }

  static constexpr uint64_t kStepMicroseconds = 16000;
};

// The critically damped spring's position after t seconds (omega 10, from 0 to 1).
double AnimatedScreenSpring(double t) { return 1.0 - (1.0 + 10.0 * t) * std::exp(-10.0 * t); }

TEST_F(AnimatedScreen, SpringAndFramesShowTheDriversValuesAtEachStepWithoutCallingJavaScript) {
  ASSERT_TRUE(FramesUntil([&] { return MovedLeftEdge() == 40; }));
  EXPECT_EQ(Red(120, 120), 0);

  RunStep("start");
  // Both drivers start in one pass. The frame that first shows the spring tells the step from the
  // square's place, and each frame after it is one step later.
  ASSERT_TRUE(FramesUntil([&] { return Red(120, 120) > 0; }));
  const int firstStep = MovedLeftEdge() == 40 ? 1 : 2;
  for (int step = firstStep;; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const double opacity = AnimatedScreenSpring(step * kStepMicroseconds / 1e6);
    EXPECT_NEAR(Red(120, 120), 255.0 * opacity, 1.0);
    // The frames driver counts its time from its first step, in frames of 1/60 s.
    const double frame = std::round((step - 1) * kStepMicroseconds / (1e6 / 60.0));
    const double left = (60.0 + 20.0 * std::min(frame, 60.0)) * 2.0 / 3.0;
    EXPECT_NEAR(MovedLeftEdge(), left, 1.0);
    if (step == 20 || step == 40) Save("AnimatedScreen_step" + std::to_string(step) + ".png");
    if (frame > 60.0 && Red(120, 120) == 255) break;
    ASSERT_LT(step, 200);
    Frame();
  }
  // No JavaScript module was called while they ran.
  RunStep("report");
  ASSERT_TRUE(FramesUntil([&] { return log.Contains("animated screen calls: ["); }));
  EXPECT_TRUE(log.Contains("animated screen calls: []"));
}

}  // namespace
