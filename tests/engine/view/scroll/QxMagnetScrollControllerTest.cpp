// Magnet targets: where content rests (and where a fling ends) so that an item's edge or centre
// lies on a magnet line, on clamped and on wrapping content, with the nearer window edge where a
// line cannot be reached; and the magnet queries that have nothing to measure against.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QxScrollTestSupport.h"
#include "view/scroll/QxMagnetScrollController.h"

namespace {

using qxtest::ScopedStepClock;

enum MagnetLines { NoLines, CenterLine, EdgeLines, BeginLineEndPoints };

struct Content {
  float length;
  float position;
  MagnetLines lines;
  bool wrapping = false;
};

// A 400-unit window; items of 100 from 0, whose points the kind of line asks for.
void Prepare(CQXMagnetScrollController& controller, const Content& setup) {
  controller.SetRange(true, 0.0f, 400.0f, 0.0f, 0.0f);
  if (setup.wrapping) {
    controller.SetRange(false, 0.0f, 0.0f, 0.0f, 0.0f);
    controller.SetWrapping(true);
  }
  controller.SetViewport(false, setup.position, setup.length);
  for (float start = 0.0f; start < setup.length; start += 100.0f) {
    const float end = std::fmin(start + 100.0f, setup.length);
    switch (setup.lines) {
      case CenterLine:
        controller.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, (start + end) * 0.5f);
        break;
      case EdgeLines:
        controller.AddMagnetPoint(CQXMagnetScrollController::BeginPoint, start);
        controller.AddMagnetPoint(CQXMagnetScrollController::EndPoint, end);
        break;
      case BeginLineEndPoints:
        controller.AddMagnetPoint(CQXMagnetScrollController::EndPoint, end);
        break;
      default:
        break;
    }
  }
  if (setup.lines == CenterLine) controller.SetCenterMagnet(200.0f);
  if (setup.lines == EdgeLines) controller.SetBeginEndMagnets(0.0f, 380.0f);
  if (setup.lines == BeginLineEndPoints) controller.SetMagnet(CQXMagnetScrollController::BeginMagnet, 0.0f);
}

TEST(MagnetScrollController, RestsTheNearestPointOnALine) {
  struct Case {
    const char* name;
    Content setup;
    float distance;
  };
  const Case cases[] = {
      // Without magnets the plain controller's rest: back to the window's start.
      {"no magnets", {2000.0f, 50.0f, NoLines}, -50.0f},
      // Points only for a line that does not exist: the plain rest as well.
      {"no points for the line there is", {2000.0f, 50.0f, BeginLineEndPoints}, -50.0f},
      // Centres at window 20, 120, 220...: 220 is 20 past the line at 200.
      {"centre line", {2000.0f, -130.0f, CenterLine}, -20.0f},
      // The end at window 370 lies 10 short of the end line at 380; the nearest start lies 30
      // from the begin line.
      {"begin and end lines", {2000.0f, -130.0f, EdgeLines}, 10.0f},
      // The last end lies 10 past the end line, but putting it there would leave the window short
      // of content: the content aligns with the nearer window edge (its end) instead.
      {"the nearer edge where a line leaves the window", {450.0f, -60.0f, EdgeLines}, 10.0f},
      // The window starts 990 into 1000 units: the centre 250 one turn on lies 40 short of the line.
      {"wrapping, a point one turn on", {1000.0f, -990.0f, CenterLine, true}, 40.0f},
      // At window start 10, the centre 250 counted one turn earlier lies 40 past the line.
      {"wrapping, a point one turn earlier", {1000.0f, -10.0f, CenterLine, true}, -40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXMagnetScrollController controller;
    Prepare(controller, c.setup);
    EXPECT_FLOAT_EQ(controller.GetSettleDistance(), c.distance);
    if (c.setup.wrapping) {
      EXPECT_LE(std::fabs(c.distance), c.setup.length);
    }
  }
}

TEST(MagnetScrollController, QueriesWithoutALineOrLengthAnswerNoMagnet) {
  // Only an end line, and shared points: the missing begin line attracts nothing, so the shared
  // point 600 (at window 500) comes to the end line at 380.
  CQXMagnetScrollController endOnly;
  Prepare(endOnly, {1000.0f, -100.0f, NoLines});
  endOnly.SetMagnet(CQXMagnetScrollController::EndMagnet, 380.0f);
  for (const float point : {0.0f, 300.0f, 600.0f})
    endOnly.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, point);
  EXPECT_FLOAT_EQ(endOnly.GetSettleDistance(), -120.0f);

  // Wrapping content without length: no modulo by zero, the plain rest.
  CQXMagnetScrollController empty;
  Prepare(empty, {0.0f, 0.0f, CenterLine, true});
  empty.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, 0.0f);
  const float distance = empty.GetSettleDistance();
  EXPECT_TRUE(std::isfinite(distance));
  EXPECT_FLOAT_EQ(distance, 0.0f);

  // Points but no lines at all.
  CQXMagnetScrollController unlined;
  Prepare(unlined, {2000.0f, -130.0f, NoLines});
  unlined.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, 50.0f);
  EXPECT_FLOAT_EQ(unlined.GetSettleDistance(), 0.0f);
}

TEST(MagnetScrollController, AFlingEndsOnTheNearestOrTheFirstCrossedPoint) {
  ScopedStepClock clock;
  for (const bool crossing : {false, true}) {
    SCOPED_TRACE(crossing ? "crossing mode" : "nearest point");
    CQXMagnetScrollController controller;
    Prepare(controller, {2000.0f, -130.0f, CenterLine});
    controller.SetCrossingMode(crossing);
    // -1250 units/s plans -625: the centre 950 then lies 5 short of the line; in crossing mode
    // the first centre carried across the line (350, now 20 past it) wins.
    controller.BeginInput(100, 500.0f);
    controller.UpdateInput(116, 500.0f);
    controller.EndInput(132, 480.0f);
    EXPECT_FLOAT_EQ(controller.GetAnimationTarget(), crossing ? -20.0f : -620.0f);
    clock.Step(50, 20);
    EXPECT_NEAR(controller.GetPosition(), crossing ? -150.0f : -750.0f, 0.01f);
  }
}

TEST(MagnetScrollController, KeepsItsLinesAndPoints) {
  CQXMagnetScrollController controller;
  EXPECT_FALSE(controller.HasMagnet());
  controller.SetBeginEndMagnets(10.0f, 390.0f);
  EXPECT_TRUE(controller.HasEndMagnet());
  EXPECT_FLOAT_EQ(controller.GetMagnetOffset(0), 10.0f);
  EXPECT_FLOAT_EQ(controller.GetMagnetOffset(1), 390.0f);
  // A centre line replaces both.
  controller.SetCenterMagnet(200.0f);
  EXPECT_FALSE(controller.HasEndMagnet());
  EXPECT_FLOAT_EQ(controller.GetBeginOffset(), 200.0f);
  EXPECT_FLOAT_EQ(controller.GetEndOffset(), 0.0f);
  controller.SetMagnet(7, 5.0f);
  EXPECT_FLOAT_EQ(controller.GetBeginOffset(), 200.0f);
  controller.ClearMagnets();
  EXPECT_FALSE(controller.HasMagnet());

  controller.AddMagnetPoint(CQXMagnetScrollController::BeginPoint, 1.0f);
  controller.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, 2.0f);
  controller.AddMagnetPoint(5, 3.0f);
  EXPECT_EQ(controller.GetMagnetPoints(CQXMagnetScrollController::BeginPoint), std::vector<float>{1.0f});
  EXPECT_EQ(controller.GetMagnetPoints(CQXMagnetScrollController::SharedPoint), std::vector<float>{2.0f});
  EXPECT_TRUE(controller.GetMagnetPoints(CQXMagnetScrollController::EndPoint).empty());
  controller.ClearMagnetPoints();
  EXPECT_TRUE(controller.GetMagnetPoints(CQXMagnetScrollController::SharedPoint).empty());
}

}  // namespace
