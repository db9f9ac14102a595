// The three animation drivers stepped on a fixed clock against a value node: the spring against
// the damped-oscillator equation integrated by SciPy, the decay and frame drivers against their
// known numbers, repeated runs, reconfiguration and malformed configurations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "animated/AnimatedNode.h"
#include "animated/AnimationDriver.h"
#include "dynamic/QxDynJson.h"

namespace {

using qx::react::AnimationDriver;
using qx::react::AnimationEndCallback;
using qx::react::DecayAnimationDriver;
using qx::react::FrameBasedAnimationDriver;
using qx::react::SpringAnimationDriver;
using qx::react::ValueAnimatedNode;

// Tag 1 is enough because no test here puts the node in a graph. The drivers take the node as a
// shared pointer, and the tests keep their own copy to read what was written.
std::shared_ptr<ValueAnimatedNode> DriverTestNode(double value) {
  auto node = std::make_shared<ValueAnimatedNode>(1);
  node->SetRawValue(value);
  return node;
}

// m x'' + c x' + k (x - to) = 0 from x(0) = from, x'(0) = v0, integrated numerically by SciPy
// (tests/tools/animated/spring_trajectory.py) at the given times.
std::vector<double> IntegratedSpring(double m, double c, double k, double from, double to, double v0,
                                     const std::vector<double>& times) {
  std::ostringstream command;
  // Seventeen significant digits carry a double through text unchanged. The stream's default of
  // six would round the accumulated times, and the positions are compared to within 1e-6.
  command << std::setprecision(17) << qxtest::ShellQuote(qxtest::Python()) << ' '
          << qxtest::ShellQuote((qxtest::ToolsDir() / "animated/spring_trajectory.py").string()) << ' ' << m << ' ' << c
          << ' ' << k << ' ' << from << ' ' << to << ' ' << v0;
  for (double t : times) command << ' ' << t;
  const qxtest::CommandResult result = qxtest::Run(command.str());
  // A failed run is reported with EXPECT because gtest's ASSERT macros can't be used in a function
  // that returns a value. The caller therefore has to check the size of the result before indexing
  // it.
  EXPECT_EQ(result.status, 0) << command.str();
  std::vector<double> positions;
  std::istringstream lines(result.output);
  // Reading stops at the first token that isn't a number, so stray output shows up as a wrong
  // count in the check below.
  for (double position = 0.0; lines >> position;) positions.push_back(position);
  EXPECT_EQ(positions.size(), times.size());
  return positions;
}

// The default threshold of 1e-9 keeps a spring running until it is practically at rest on its
// target, which the 1e-6 comparisons need. Tests that want an early rest pass a larger one.
// "iterations" is left out, so a test that repeats inserts it itself.
qx::dyn::Value SpringConfig(double stiffness, double damping, double mass, double toValue, double initialVelocity,
                            bool clamp = false, double threshold = 1e-9) {
  qx::dyn::Value config = qx::dyn::Value::makeObject();
  config.insert("type", "spring");
  config.insert("stiffness", stiffness);
  config.insert("damping", damping);
  config.insert("mass", mass);
  config.insert("toValue", toValue);
  config.insert("initialVelocity", initialVelocity);
  config.insert("overshootClamping", clamp);
  config.insert("restSpeedThreshold", threshold);
  config.insert("restDisplacementThreshold", threshold);
  return config;
}

// The damping ratio zeta is damping / (2 * sqrt(stiffness * mass)). The heavy over-damped row, for
// example, gives 30 / (2 * sqrt(40 * 3)) = 1.37.
struct SpringCase {
  const char* name;
  double stiffness, damping, mass, from, to, initialVelocity;
};

// Each case is stepped to its end first, noting time and value at every step, and the whole track
// is then compared at once. The Python script so runs once per case and not once per step.
TEST(AnimationDriverSpring, FollowsTheOscillatorEquationInEveryRegimeWithLongFramesCapped) {
  const SpringCase cases[] = {
      {"under-damped", 100, 10, 1, 0, 100, 0},  // zeta 0.5
      {"under-damped, thrown back", 180, 12, 2, 10, 60, 5},
      {"critically damped", 100, 20, 1, 0, 100, 0},  // zeta 1
      {"critically damped, thrown", 100, 20, 1, 50, -50, -30},
      {"over-damped", 100, 50, 1, 0, 100, 0},       // zeta 2.5
      {"over-damped, heavy", 40, 30, 3, 20, 0, 8},  // zeta ~1.37
  };
  for (const SpringCase& spring : cases) {
    SCOPED_TRACE(spring.name);
    auto node = DriverTestNode(spring.from);
    SpringAnimationDriver driver(
        1, node, {}, SpringConfig(spring.stiffness, spring.damping, spring.mass, spring.to, spring.initialVelocity));
    // 16 ms frames, with one frame of a whole second in the middle that counts as 64 ms.
    double t = 0.0;
    // Both extremes begin at the start value, and the overshoot check after the loop uses the one
    // that lies on the target's side.
    double highest = spring.from;
    double lowest = spring.from;
    std::vector<double> times;
    std::vector<double> values;
    // The bound of 2000 steps, about 32 s of animation, ends the loop if a driver never settles.
    // The check of IsFinished() after the comparison then fails.
    for (int step = 0; step < 2000 && !driver.IsFinished(); ++step) {
      const uint64_t delta = step == 10 ? 1000000 : 16000;
      driver.RunAnimationStep(delta);
      // The expected time applies the 64 ms cap by itself. Ten steps of 16 ms make 0.16 s, and the
      // one-second frame then adds 0.064 and not 1, giving 0.224 s.
      t += std::min(static_cast<double>(delta) / 1e6, 0.064);
      times.push_back(t);
      values.push_back(node->GetRawValue());
      highest = std::max(highest, node->GetRawValue());
      lowest = std::min(lowest, node->GetRawValue());
    }
    // The velocity is negated because the driver moves against the sign of "initialVelocity",
    // while the script takes x'(0) as it is. A configured 5 starts the reference at -5.
    const std::vector<double> expected = IntegratedSpring(spring.mass, spring.damping, spring.stiffness, spring.from,
                                                          spring.to, -spring.initialVelocity, times);
    // This has to stop the test on a mismatch, since the loop below indexes both vectors with the
    // same step.
    ASSERT_EQ(expected.size(), values.size());
    for (size_t step = 0; step < values.size(); ++step) {
      ASSERT_NEAR(values[step], expected[step], 1e-6) << "step " << step << " t " << times[step];
    }
    EXPECT_TRUE(driver.IsFinished());
    EXPECT_NEAR(node->GetRawValue(), spring.to, 1e-6);
    // Passing the target means going above it when rising and below it when falling. The margin of
    // 1e-6 keeps rounding near the target from counting as an overshoot.
    const bool overshot = spring.to > spring.from ? highest > spring.to + 1e-6 : lowest < spring.to - 1e-6;
    // Only an under-damped spring may overshoot, that is when c² < 4km. The second case has 144 <
    // 1440 and must overshoot. The critically damped ones have 400 against 400, so they must not.
    EXPECT_EQ(overshot, spring.damping * spring.damping < 4 * spring.stiffness * spring.mass);
  }
}

TEST(AnimationDriverSpring, StartsAgainstItsInitialVelocityClampsAtTheTargetAndRestsOrGlidesWithoutStiffness) {
  {
    // initialVelocity 5 toward a higher target: the first step goes down.
    auto node = DriverTestNode(0);
    SpringAnimationDriver driver(1, node, {}, SpringConfig(100, 10, 1, 100, 5));
    // The step is just 0.1 ms, so the pull toward 100 has no time to win: the throw gives about
    // -0.0005 and the spring only about +0.00005.
    driver.RunAnimationStep(100);
    EXPECT_LT(node->GetRawValue(), 0.0);
  }
  {
    auto node = DriverTestNode(0);
    // With zeta 0.5 this spring would swing past 100 if it weren't clamped. It first reaches the
    // target after about 0.24 s, near step 16, well within the limit of 40 checked below.
    SpringAnimationDriver driver(1, node, {}, SpringConfig(100, 10, 1, 100, 0, /*clamp=*/true));
    int steps = 0;
    while (!driver.IsFinished() && steps < 1000) {
      driver.RunAnimationStep(16000);
      ASSERT_LE(node->GetRawValue(), 100.0);
      ++steps;
    }
    EXPECT_TRUE(driver.IsFinished());
    EXPECT_EQ(node->GetRawValue(), 100.0);
    EXPECT_LT(steps, 40);  // stops the first time it gets there, long before it would settle
  }
  {
    auto node = DriverTestNode(7);
    // With neither stiffness nor velocity nothing can move the node, so the driver must finish at
    // once even though 7 is far from "toValue" 100. Distance from the target must not keep such a
    // spring alive.
    SpringAnimationDriver driver(1, node, {}, SpringConfig(0, 10, 1, 100, 0, false, 0.001));
    driver.RunAnimationStep(16000);
    EXPECT_TRUE(driver.IsFinished());
    EXPECT_EQ(node->GetRawValue(), 7.0);
  }
  for (double damping : {10.0, 0.0}) {
    // Without stiffness a thrown spring glides at its initial speed (against its sign, as always).
    SCOPED_TRACE(damping);
    auto node = DriverTestNode(7);
    SpringAnimationDriver driver(1, node, {}, SpringConfig(0, damping, 1, 100, 5, false, 0.001));
    for (int step = 0; step < 10; ++step) driver.RunAnimationStep(16000);
    EXPECT_FALSE(driver.IsFinished());
    // Ten steps of 16 ms are 0.16 s, so the node must be at 6.2 for both damping values: damping
    // doesn't slow the glide.
    EXPECT_NEAR(node->GetRawValue(), 7.0 - 5.0 * 0.16, 1e-9);
  }
}

// std::to_string writes six decimals, which is enough for the velocities and decelerations used
// here. A finer value would be rounded before the driver sees it.
qx::dyn::Value DecayConfig(double velocity, double deceleration) {
  return qx::dyn::parseJson(R"({"type":"decay","velocity":)" + std::to_string(velocity) + R"(,"deceleration":)" +
                            std::to_string(deceleration) + "}");
}

// The expected offset is velocity / (1 - deceleration) * (1 - exp(-(1 - deceleration) * t)) with t
// in milliseconds. For 1 and 0.998 the factor is 500, and one frame of 16.67 ms gives 16.39.
TEST(AnimationDriverDecay, MovesByTheExponentialFromTheFirstFrameAndKeepsItsLastValue) {
  auto node = DriverTestNode(0);
  DecayAnimationDriver driver(1, node, {}, DecayConfig(1, 0.998));
  driver.RunAnimationStep(16667);
  EXPECT_NEAR(node->GetRawValue(), 16.39, 0.005);
  EXPECT_NEAR(node->GetRawValue(), 500.0 * (1.0 - std::exp(-0.002 * 16.666666666666668)), 1e-9);

  // The first step counts as exactly 1/60 s, and later steps add their real delta, here 16 ms
  // each.
  double elapsed = 16.666666666666668;
  double last = node->GetRawValue();
  int steps = 1;
  while (!driver.IsFinished() && steps < 100000) {
    driver.RunAnimationStep(16000);
    elapsed += 16.0;
    ++steps;
    // Leaving before the comparison keeps the value of the previous step in "last", which the
    // final check needs.
    if (driver.IsFinished()) break;
    ASSERT_NEAR(node->GetRawValue(), 500.0 * (1.0 - std::exp(-0.002 * elapsed)), 1e-9);
    last = node->GetRawValue();
  }
  ASSERT_TRUE(driver.IsFinished());
  // The step that found the motion settled wrote nothing.
  EXPECT_EQ(node->GetRawValue(), last);
}

TEST(AnimationDriverDecay, ANewConfigurationStartsAFreshRunFromWhereTheNodeIs) {
  auto node = DriverTestNode(0);
  DecayAnimationDriver driver(1, node, {}, DecayConfig(1, 0.998));
  for (int i = 0; i < 5; ++i) driver.RunAnimationStep(16000);
  const double reached = node->GetRawValue();
  // Five steps make 16.67 + 4 * 16 = 80.67 ms, which puts the node near 74.5. A continued run
  // would reach about 87.9 on the next step, while a fresh one from here reaches about 90.9, so
  // the check below tells them apart.
  ASSERT_GT(reached, 70.0);
  driver.ResetConfig(DecayConfig(1, 0.998));
  driver.RunAnimationStep(16000);
  // The velocity of the first configuration, from the current value, one frame in.
  EXPECT_NEAR(node->GetRawValue(), reached + 500.0 * (1.0 - std::exp(-0.002 * 16.666666666666668)), 1e-9);
}

TEST(AnimationDriverFrames, PlaysItsListAtSixtyEntriesASecondTowardTheTarget) {
  auto node = DriverTestNode(0);
  FrameBasedAnimationDriver driver(1, node, {}, qx::dyn::parseJson(R"({"frames":[0,0.5,1],"toValue":100})"));
  const double expected[] = {0, 50, 100, 100};
  // The first delta isn't counted. The third step lands at 33.333 ms, or entry 1.99998, and must
  // still show the last entry, so the index is rounded and not cut off. The fourth is past the
  // list: it keeps 100 and finishes.
  const uint64_t deltas[] = {16667, 16667, 16666, 16667};  // elapsed 0, 16.7, 33.3, 50 ms
  for (int i = 0; i < 4; ++i) {
    driver.RunAnimationStep(deltas[i]);
    EXPECT_EQ(node->GetRawValue(), expected[i]) << i;
    EXPECT_EQ(driver.IsFinished(), i == 3) << i;
  }

  // Without "toValue" the list runs toward 0.
  auto other = DriverTestNode(40);
  // Entries are fractions of the way from the start value to the target, so 0.25 on the way from
  // 40 to 0 gives 30.
  FrameBasedAnimationDriver toZero(2, other, {}, qx::dyn::parseJson(R"({"frames":[0,0.25]})"));
  toZero.RunAnimationStep(0);
  toZero.RunAnimationStep(16667);
  EXPECT_EQ(other->GetRawValue(), 30.0);
}

// One row: a driver built on a node at 10, its frames of 16667 us, and what the node holds and
// whether the driver is finished after each.
struct IterationCase {
  const char* name;
  // A factory, because every row gets its own node, which exists only once the loop reaches that
  // row.
  std::function<std::unique_ptr<AnimationDriver>(std::shared_ptr<ValueAnimatedNode>)> make;
  int steps;
  std::vector<double> values;  // empty: not checked
  // Needs one entry for each step, as the loop indexes it without checking its size.
  std::vector<bool> finished;
};

TEST(AnimationDriverIterations, RunsRepeatEndlessOnceOrNotAtAll) {
  auto frames = [](const char* json) {
    return [json](std::shared_ptr<ValueAnimatedNode> node) -> std::unique_ptr<AnimationDriver> {
      return std::make_unique<FrameBasedAnimationDriver>(1, node, AnimationEndCallback(), qx::dyn::parseJson(json));
    };
  };
  // A two-entry list takes three steps per run: 10, 100, and a step past the end that keeps 100. A
  // repeat then starts again from 10, the node's value before the first run, and only the closing
  // step of the last run reports the end.
  const IterationCase cases[] = {
      {"frames twice",
       frames(R"({"frames":[0,1],"toValue":100,"iterations":2})"),
       6,
       {10, 100, 100, 10, 100, 100},
       {false, false, false, false, false, true}},
      {"frames once by default", frames(R"({"frames":[0,1],"toValue":100})"), 3, {10, 100, 100}, {false, false, true}},
      {"frames, other negative counts act as one",
       frames(R"({"frames":[0,1],"toValue":100,"iterations":-3})"),
       3,
       {10, 100, 100},
       {false, false, true}},
      {"frames, 1.9 runs once",
       frames(R"({"frames":[0,1],"toValue":100,"iterations":1.9})"),
       3,
       {10, 100, 100},
       {false, false, true}},
      {"frames zero: finished, nothing written",
       frames(R"({"frames":[0,1],"toValue":100,"iterations":0})"),
       1,
       {10},
       {true}},
      {"frames for ever",
       frames(R"({"frames":[0,1],"toValue":100,"iterations":-1})"),
       9,
       {10, 100, 100, 10, 100, 100, 10, 100, 100},
       std::vector<bool>(9, false)},
      {"spring zero: one step",
       [](std::shared_ptr<ValueAnimatedNode> node) -> std::unique_ptr<AnimationDriver> {
         qx::dyn::Value config = SpringConfig(100, 10, 1, 100, 0);
         // Unlike the frames driver, a spring with zero iterations still makes one step. The row
         // lists no value for it, so the test only checks afterwards that the node has left 10.
         config.insert("iterations", 0);
         return std::make_unique<SpringAnimationDriver>(1, node, AnimationEndCallback(), config);
       },
       1,
       {},
       {true}},
      {"decay zero: one step",
       [](std::shared_ptr<ValueAnimatedNode> node) -> std::unique_ptr<AnimationDriver> {
         qx::dyn::Value config = DecayConfig(1, 0.998);
         // The single step moves by one full frame, from 10 to about 26.39, before the driver
         // reports its end.
         config.insert("iterations", 0);
         return std::make_unique<DecayAnimationDriver>(1, node, AnimationEndCallback(), config);
       },
       1,
       {10 + 500.0 * (1.0 - std::exp(-0.002 * 16.666666666666668))},
       {true}},
  };
  for (const IterationCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto node = DriverTestNode(10);
    std::unique_ptr<AnimationDriver> driver = row.make(node);
    for (int i = 0; i < row.steps; ++i) {
      driver->RunAnimationStep(16667);
      if (!row.values.empty()) {
        EXPECT_NEAR(node->GetRawValue(), row.values[i], 1e-9) << "step " << i;
      }
      EXPECT_EQ(driver->IsFinished(), row.finished[i]) << "step " << i;
    }
    if (row.values.empty()) {
      EXPECT_NE(node->GetRawValue(), 10.0);
    }
  }
}

TEST(AnimationDriverIterations, RepeatedSpringsAndDecaysRestartFromTheFirstRunsStart) {
  auto springNode = DriverTestNode(0);
  // Critical damping from rest doesn't overshoot or swing back, so a run can't touch 0 on its own
  // and the count of zeros below sees only the restart. The threshold of 0.01 keeps both runs
  // short.
  qx::dyn::Value springConfig = SpringConfig(100, 20, 1, 10, 0, false, 0.01);
  springConfig.insert("iterations", 2);
  SpringAnimationDriver spring(1, springNode, {}, springConfig);
  std::vector<double> springValues;
  while (!spring.IsFinished() && springValues.size() < 1000) {
    spring.RunAnimationStep(16000);
    springValues.push_back(springNode->GetRawValue());
  }
  ASSERT_TRUE(spring.IsFinished());
  // The end of the first run puts the node back at 0; the second run moves it to 10 again.
  EXPECT_EQ(std::count(springValues.begin(), springValues.end(), 0.0), 1);
  EXPECT_EQ(springValues.back(), 10.0);

  auto decayNode = DriverTestNode(5);
  qx::dyn::Value decayConfig = DecayConfig(1, 0.99);
  decayConfig.insert("iterations", 2);
  DecayAnimationDriver decay(1, decayNode, {}, decayConfig);
  // A run only rises, so it passes its first value, about 20.35, once. If the second run went on
  // from where the first one stopped, that value would be counted once and not twice.
  std::vector<double> decayValues;
  while (!decay.IsFinished() && decayValues.size() < 10000) {
    decay.RunAnimationStep(16000);
    decayValues.push_back(decayNode->GetRawValue());
  }
  ASSERT_TRUE(decay.IsFinished());
  // Both runs write the same track from 5.
  const double first = 5 + 100.0 * (1.0 - std::exp(-0.01 * 16.666666666666668));
  EXPECT_EQ(std::count_if(decayValues.begin(), decayValues.end(), [&](double v) { return v == first; }), 2);
}

TEST(AnimationDriverConfig, MalformedConfigurationsRaiseAndRunningDriversKeepTheirOwn) {
  auto node = DriverTestNode(0);
  // One fault each: no "initialVelocity", no "stiffness", a string where a number belongs, and an
  // array in place of the object.
  const char* const badSprings[] = {
      R"({"stiffness":100,"damping":10,"mass":1,"toValue":1,"overshootClamping":false,"restSpeedThreshold":1,"restDisplacementThreshold":1})",
      R"({"initialVelocity":0,"damping":10,"mass":1,"toValue":1,"overshootClamping":false,"restSpeedThreshold":1,"restDisplacementThreshold":1})",
      R"({"initialVelocity":0,"stiffness":"stiff","damping":10,"mass":1,"toValue":1,"overshootClamping":false,"restSpeedThreshold":1,"restDisplacementThreshold":1})",
      R"([1,2])",
  };
  for (const char* json : badSprings) {
    EXPECT_ANY_THROW(SpringAnimationDriver(1, node, {}, qx::dyn::parseJson(json))) << json;
  }
  // In order: no "velocity", no "deceleration", an array as the velocity, and a bare number in
  // place of the object.
  const char* const badDecays[] = {R"({"deceleration":0.9})", R"({"velocity":1})",
                                   R"({"velocity":[],"deceleration":0.9})", R"(5)"};
  for (const char* json : badDecays) {
    EXPECT_ANY_THROW(DecayAnimationDriver(1, node, {}, qx::dyn::parseJson(json))) << json;
  }
  // A missing "toValue" isn't listed because it is allowed and means 0. One of the wrong type does
  // raise.
  const char* const badFrames[] = {R"({"frames":{"a":1}})", R"({"frames":[0,{}]})", R"({"frames":[0],"toValue":[]})",
                                   R"("frames")"};
  for (const char* json : badFrames) {
    EXPECT_ANY_THROW(FrameBasedAnimationDriver(1, node, {}, qx::dyn::parseJson(json))) << json;
  }

  // A bad retarget leaves the running spring as it was.
  SpringAnimationDriver spring(1, node, {}, SpringConfig(100, 10, 1, 100, 0));
  spring.RunAnimationStep(16000);
  // This configuration has a valid "stiffness" but lacks the rest. If any of it were kept when the
  // call raises, the next step would differ from the reference.
  EXPECT_ANY_THROW(spring.ResetConfig(qx::dyn::parseJson(R"({"stiffness":1})")));
  // The twin takes the same two steps without the failed reset. Both do the same arithmetic from
  // 0, so the values must match exactly. This also requires that the constructors that raised
  // above left the shared node at 0.
  auto twin = DriverTestNode(0);
  SpringAnimationDriver reference(2, twin, {}, SpringConfig(100, 10, 1, 100, 0));
  reference.RunAnimationStep(16000);
  spring.RunAnimationStep(16000);
  reference.RunAnimationStep(16000);
  EXPECT_EQ(node->GetRawValue(), twin->GetRawValue());
}

}  // namespace
