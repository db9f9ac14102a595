// A parallel group that tells when it starts forward: every forward start, also without children,
// and never a reverse start.

#include <gtest/gtest.h>

#include <memory>

#include "QxScrollTestSupport.h"
#include "animation/QxParallelTimelineGroup.h"
#include "view/scroll/QxStartDetectingTimelineGroup.h"

namespace {

TEST(StartDetectingTimelineGroup, AnnouncesEachForwardStart) {
  qxtest::ScopedStepClock clock;
  StartDetectingTimelineGroup group;
  int started = 0;
  group.Started.Connect([&started] { ++started; });
  // Empty, it still announces.
  group.StartForward();
  EXPECT_EQ(started, 1);

  CQXParallelTimelineGroup child;
  group.AddTimeline(&child);
  group.StartForward();
  group.StartForward();
  EXPECT_EQ(started, 3);
  group.StartReverse();
  EXPECT_EQ(started, 3);
  // Start follows the direction: reversed, no announcement; forward, one.
  group.SetReversed(true);
  group.Start();
  EXPECT_EQ(started, 3);
  group.SetReversed(false);
  group.Start();
  EXPECT_EQ(started, 4);
  group.RemoveAllTimelines();
}

}  // namespace
