// One-axis scroll physics: the clamps, the out-of-range reports of a drag past the edge, the
// fifteen-sample velocity meter, flings planned from it, settling, and page snapping on a wrapping
// carousel; the animations run on an engine clock stepped by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QxScrollTestSupport.h"
#include "view/scroll/QxInputInterpreter.h"
#include "view/scroll/QxScrollController.h"

namespace {

using qxtest::RecordingScrollListener;
using qxtest::ScopedStepClock;

struct Sample {
  uint64_t time;
  float coordinate;
};

class ScrollControllerTest : public ::testing::Test {
 protected:
  // A 400-unit window over content of the given length at position.
  void Window(float length, float position = 0.0f, float overpull = 0.0f) {
    m_controller.SetRange(true, 0.0f, 400.0f, overpull, overpull);
    m_controller.SetViewport(false, position, length);
    m_controller.SetScrollListener(&m_listener);
    m_controller.SetOutOfRangeListener(&m_listener);
  }
  // A gesture: the first sample begins it, the last releases it.
  void Gesture(const std::vector<Sample>& samples) {
    m_controller.BeginInput(samples.front().time, samples.front().coordinate);
    for (size_t i = 1; i + 1 < samples.size(); ++i) m_controller.UpdateInput(samples[i].time, samples[i].coordinate);
    m_controller.EndInput(samples.back().time, samples.back().coordinate);
  }

  ScopedStepClock m_clock;
  CQXScrollController m_controller;
  RecordingScrollListener m_listener;
};

TEST_F(ScrollControllerTest, ClampsKeepTheContentInItsWindowOrWithinTheOverpull) {
  struct Case {
    const char* name;
    float length;
    float position;
    float overpull;
    bool useOverpull;
    float delta;
    float applied;
  };
  const Case cases[] = {
      {"at the start, pulled on", 1000.0f, 0.0f, 0.0f, false, 50.0f, 0.0f},
      {"short of the start", 1000.0f, -100.0f, 0.0f, false, 150.0f, 100.0f},
      {"past the end", 1000.0f, -550.0f, 0.0f, false, -100.0f, -50.0f},
      {"within the range", 1000.0f, -300.0f, 0.0f, false, -100.0f, -100.0f},
      {"short content only rests at the start", 200.0f, 0.0f, 0.0f, false, -50.0f, 0.0f},
      // Overpulls count in whole units.
      {"dragged past the start", 1000.0f, 0.0f, 30.7f, true, 80.0f, 30.0f},
      {"dragged past the end", 1000.0f, -600.0f, 30.7f, true, -80.0f, -30.0f},
      {"overpull unused by a hard move", 1000.0f, 0.0f, 30.0f, false, 80.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window(c.length, c.position, c.overpull);
    m_controller.MoveBy(c.useOverpull, false, c.delta, 0.0f);
    EXPECT_FLOAT_EQ(m_controller.GetPosition(), c.position + c.applied);
  }

  // Without clamping, and on wrapping content, every delta goes through.
  m_controller.SetRange(false, 0.0f, 400.0f, 0.0f, 0.0f);
  m_controller.SetViewport(false, 0.0f, 1000.0f);
  m_controller.MoveBy(false, false, 500.0f, 0.0f);
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), 500.0f);
  m_controller.SetRange(true, 0.0f, 400.0f, 0.0f, 0.0f);
  m_controller.SetWrapping(true);
  m_controller.MoveBy(false, false, 500.0f, 0.0f);
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), 1000.0f);
}

TEST_F(ScrollControllerTest, ADragPastTheStartReportsTheTrackedContentBeyondTheVisibleOverpull) {
  Window(1000.0f, 0.0f, 20.0f);
  m_controller.BeginInput(100, 0.0f);
  m_controller.UpdateInput(116, 10.0f);
  m_controller.UpdateInput(132, 40.0f);
  // The content stops at the overpull; the tracked content went on to 40.
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), 20.0f);
  m_controller.UpdateInput(148, 30.0f);
  m_controller.UpdateInput(164, 0.0f);
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), -20.0f);
  // The "entered" amount of either edge is measured against the limit end (400 - 1010).
  const std::vector<std::string> expected{"started",       "before-entered -610 10", "before 10 10",     "before 40 30",
                                          "before 30 -10", "before-reversed 30 -10", "returned-negative"};
  EXPECT_EQ(m_listener.lines, expected);
}

TEST_F(ScrollControllerTest, AReleaseWithoutSpeedSettlesBackFromTheOverpull) {
  Window(1000.0f, 0.0f, 50.0f);
  // Eighths of the bounce: every step of the curve is exact in float.
  m_controller.SetBounceDuration(256);
  m_controller.BeginInput(100, 0.0f);
  m_controller.UpdateInput(116, 30.0f);
  m_controller.EndInput(1116, 30.0f);
  const std::vector<std::string> released{"started", "before-entered -630 30", "before 30 30", "released",
                                          "settle-backward 30"};
  EXPECT_EQ(m_listener.lines, released);
  EXPECT_TRUE(m_controller.IsAnimationRunning());

  m_clock.Step(32, 8);
  EXPECT_EQ(m_controller.GetPosition(), 0.0f);
  // Back in range, the listener hears of the return before the scroll ends.
  ASSERT_GE(m_listener.lines.size(), 2u);
  EXPECT_EQ(m_listener.lines[m_listener.lines.size() - 2].rfind("returned-", 0), 0u);
  EXPECT_EQ(m_listener.lines.back(), "ended");
  EXPECT_FALSE(m_controller.IsScrolling());
}

TEST_F(ScrollControllerTest, AFiveThousandUnitReleasePlansATwoAndAHalfThousandUnitFling) {
  Window(10000.0f);
  m_listener.lines.clear();
  Gesture({{100, 500.0f}, {116, 500.0f}, {132, 420.0f}});
  EXPECT_EQ(m_controller.GetVelocity(), -5000);
  EXPECT_FLOAT_EQ(m_controller.GetAnimationTarget(), -2500.0f);
  // Half a second along a quadratic ease-out: three quarters of the way at half time.
  m_clock.Step(25, 10);
  EXPECT_NEAR(m_controller.GetPosition(), -1875.0f, 0.01f);
  EXPECT_TRUE(m_controller.IsScrolling());
  m_clock.Step(25, 10);
  EXPECT_NEAR(m_controller.GetPosition(), -2500.0f, 0.01f);
  EXPECT_FALSE(m_controller.IsScrolling());
  EXPECT_EQ(m_listener.lines, (std::vector<std::string>{"started", "released", "ended"}));
}

TEST_F(ScrollControllerTest, ReleasesWithoutAMeasurableFlingSettle) {
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const Case cases[] = {
      {"released where it began", {{100, 0.0f}, {100, 0.0f}}},
      {"two samples: the first never counts", {{100, 0.0f}, {116, -80.0f}}},
      {"less than 15 units in the window", {{100, 0.0f}, {116, 0.0f}, {132, -10.0f}}},
      {"slower than 30 units/s", {{100, 0.0f}, {200, 0.0f}, {1200, -20.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resting overpulled by 30: a settle moves it back.
    Window(1000.0f, 0.0f, 50.0f);
    m_controller.MoveBy(true, false, 30.0f, 0.0f);
    m_listener.lines.clear();
    Gesture(c.samples);
    EXPECT_FALSE(m_listener.lines.empty());
    EXPECT_NE(std::find_if(m_listener.lines.begin(), m_listener.lines.end(),
                           [](const std::string& line) { return line.rfind("settle-", 0) == 0; }),
              m_listener.lines.end());
    m_clock.Step(25, 20);
    EXPECT_NEAR(m_controller.GetPosition(), 0.0f, 0.001f);
    EXPECT_FALSE(m_controller.IsScrolling());
  }
}

TEST_F(ScrollControllerTest, AFlingThatSnapsAgainstItsDirectionSettlesInstead) {
  Window(4000.0f, -390.0f);
  m_controller.SetPaging(true, false, 400.0f);
  m_listener.lines.clear();
  // 200 units/s forward plans 100 units, but the page under the window's centre lies behind.
  Gesture({{100, 0.0f}, {116, 0.0f}, {216, 20.0f}});
  EXPECT_NE(std::find(m_listener.lines.begin(), m_listener.lines.end(), "settle-backward 10"), m_listener.lines.end());
  m_clock.Step(25, 20);
  EXPECT_NEAR(m_controller.GetPosition(), -400.0f, 0.001f);
}

TEST_F(ScrollControllerTest, AnimationsShorterThanAUnitEndTheScrollAtOnce) {
  Window(1000.0f, -100.0f);
  m_controller.AnimateBy(100, 0.7f, nullptr, false);
  EXPECT_EQ(m_listener.lines, (std::vector<std::string>{"started", "released", "ended"}));
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), -100.0f);
  EXPECT_FALSE(m_controller.IsScrolling());

  // A programmatic move outside a scroll is framed by its own notifications.
  m_listener.lines.clear();
  m_listener.recordMoves = true;
  m_controller.ScrollToFraction(true, 0.5f);
  EXPECT_EQ(m_listener.lines, (std::vector<std::string>{"started", "scrolled -200", "ended"}));
  EXPECT_FLOAT_EQ(m_controller.GetNormalizedPosition(), 0.5f);
}

TEST_F(ScrollControllerTest, ContentShorterOrShrinkingSettlesIntoTheWindow) {
  // Shorter content rests only at the start.
  Window(200.0f, -50.0f);
  EXPECT_FLOAT_EQ(m_controller.GetNormalizedPosition(), 0.0f);
  EXPECT_TRUE(m_controller.IsOutOfRange(0.0f));
  EXPECT_FLOAT_EQ(m_controller.GetSettleDistance(), 50.0f);
  EXPECT_TRUE(m_controller.SettleToRest(false));
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), 0.0f);

  // Content that shrinks while nothing moves it comes back to the window's end.
  Window(1000.0f, -600.0f);
  m_controller.SetViewport(false, -600.0f, 800.0f);
  EXPECT_FLOAT_EQ(m_controller.GetPosition(), -400.0f);
}

TEST_F(ScrollControllerTest, PagesAreCountedAndFoundUnderTheWindowCentre) {
  Window(450.0f);
  m_controller.SetPaging(true, false, 100.0f);
  EXPECT_EQ(m_controller.GetPageCount(), 5);
  EXPECT_EQ(m_controller.GetPageIndex(), 2);
  EXPECT_FLOAT_EQ(m_controller.GetDistanceToPage(0), 150.0f);
  EXPECT_FLOAT_EQ(m_controller.GetDistanceToCenter(), -25.0f);
  m_controller.SetViewport(false, -30.0f, 400.5f);
  // Half a unit left over makes no page.
  EXPECT_EQ(m_controller.GetPageCount(), 4);
  EXPECT_EQ(m_controller.GetPageIndex(), 2);
  m_controller.SetPaging(true, true, 0.0f);
  EXPECT_FALSE(m_controller.IsPagingEnabled());
  EXPECT_EQ(m_controller.GetPageIndex(), 0);
}

TEST_F(ScrollControllerTest, ACarouselFlickSnapsOnePageTheShortWayRound) {
  struct Case {
    const char* name;
    float release;
    float position;
  };
  // Five pages of 100 on wrapping content; the window's start is its centre.
  const Case cases[] = {
      {"backward from page 0 lands on page 4", 30.0f, 50.0f},
      {"forward from page 0 lands on page 1", -30.0f, -150.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXScrollController controller;
    // The first range that differs from the defaults makes the animation.
    controller.SetRange(true, 0.0f, 400.0f, 0.0f, 0.0f);
    controller.SetRange(false, 0.0f, 0.0f, 0.0f, 0.0f);
    controller.SetWrapping(true);
    controller.SetPaging(true, true, 100.0f);
    controller.SetViewport(false, 0.0f, 500.0f);
    controller.BeginInput(100, 0.0f);
    controller.UpdateInput(116, 0.0f);
    controller.EndInput(132, c.release);
    EXPECT_FLOAT_EQ(controller.GetAnimationTarget(), c.position);
    m_clock.Step(25, 4);
    EXPECT_NEAR(controller.GetPosition(), c.position, 0.001f);
    EXPECT_LE(std::fabs(c.position), 250.0f);
  }
}

TEST_F(ScrollControllerTest, GrabbingMovingContentKeepsTheFirstSample) {
  Window(10000.0f);
  Gesture({{100, 500.0f}, {116, 500.0f}, {132, 420.0f}});
  m_clock.Step(25, 2);
  ASSERT_TRUE(m_controller.IsAnimationRunning());
  m_controller.BeginInput(200, 300.0f);
  EXPECT_TRUE(m_controller.GetInterpreter().IsKeepingFirstSample());
  EXPECT_FALSE(m_controller.IsAnimationRunning());
  m_controller.EndInput(216, 300.0f);
  m_controller.BeginInput(300, 300.0f);
  EXPECT_FALSE(m_controller.GetInterpreter().IsKeepingFirstSample());
}

// ---- The velocity meter ----

TEST(InputInterpreter, MeasuresTheNewestSamplesOfTheGesture) {
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    bool keepFirst;
    int64_t velocity;
    uint64_t span;
    float distance;
    int32_t direction;
  };
  std::vector<Sample> even;
  for (uint64_t i = 0; i <= 10; ++i) even.push_back({100 + 20 * i, 10.0f * static_cast<float>(i)});
  std::vector<Sample> ring;
  for (uint64_t i = 0; i < 20; ++i) ring.push_back({100 + 10 * i, 5.0f * static_cast<float>(i)});
  const Case cases[] = {
      {"the first sample bounds a fresh gesture", {{100, 0.0f}, {200, 100.0f}}, false, 0, 0, 0.0f, 0},
      {"one pair", {{100, 0.0f}, {116, 0.0f}, {132, 80.0f}}, false, 5000, 16, 80.0f, 1},
      {"backwards", {{100, 0.0f}, {116, 0.0f}, {132, -80.0f}}, false, -5000, 16, 80.0f, -1},
      {"capped at 5000", {{100, 0.0f}, {110, 0.0f}, {120, 500.0f}}, false, 5000, 10, 500.0f, 1},
      {"below 30 units/s from rest", {{100, 0.0f}, {200, 0.0f}, {1200, 20.0f}}, false, 0, 1000, 20.0f, 1},
      {"below 30 units/s on moving content", {{100, 0.0f}, {200, 0.0f}, {1200, 20.0f}}, true, 20, 1000, 20.0f, 1},
      {"less than 15 units", {{100, 0.0f}, {110, 0.0f}, {120, 10.0f}}, false, 0, 10, 10.0f, 1},
      // Pairs count until the window spans 100 ms.
      {"a 100 ms window", even, false, 500, 100, 50.0f, 1},
      {"a full ring", ring, false, 500, 90, 45.0f, 1},
      {"mixed directions", {{100, 0.0f}, {120, 0.0f}, {140, 30.0f}, {160, 10.0f}}, false, 1250, 40, 50.0f, 0},
      // The newer of two samples at one time moves 1 ms on.
      {"equal times", {{100, 0.0f}, {116, 0.0f}, {116, 40.0f}}, false, 5000, 1, 40.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXInputInterpreter interpreter;
    interpreter.Reset(c.keepFirst);
    for (const Sample& sample : c.samples) interpreter.AddSample(sample.time, sample.coordinate);
    uint64_t span = 0;
    float distance = 0.0f;
    int32_t direction = 0;
    EXPECT_EQ(interpreter.GetVelocity(span, distance, direction), c.velocity);
    EXPECT_EQ(span, c.span);
    EXPECT_FLOAT_EQ(distance, c.distance);
    EXPECT_EQ(direction, c.direction);
  }

  CQXInputInterpreter interpreter;
  interpreter.Reset(false);
  EXPECT_FLOAT_EQ(interpreter.AddSample(100, 3.0f), 0.0f);
  EXPECT_FLOAT_EQ(interpreter.AddSample(100, 7.5f), 4.5f);
  EXPECT_EQ(interpreter.GetLastSampleTime(), 101u);
  // A doubled velocity scale doubles the cap.
  interpreter.SetVelocityScale(2.0f);
  interpreter.AddSample(110, 1000.0f);
  uint64_t span = 0;
  float distance = 0.0f;
  int32_t direction = 0;
  EXPECT_EQ(interpreter.GetVelocity(span, distance, direction), 10000);
}

}  // namespace
