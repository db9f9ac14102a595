// The group that announces each forward start.

#include <gtest/gtest.h>

#include "animation/QxRangeTimeline.h"
#include "signal/time/QxTime.h"
#include "view/timeline/QxStartDetectingTimelineGroup.h"

namespace {

TEST(StartDetectingTimelineGroup, EveryForwardStartIsAnnouncedAndNothingElse) {
  CQXTime clock([] { return 0; });
  QxSetFrameworkTime(&clock);
  {
    StartDetectingTimelineGroup group;
    CQXRangeTimeline child(100);
    group.AddTimeline(&child);
    int forward = 0;
    int any = 0;
    group.Started.Connect([&] { ++forward; });
    static_cast<CQXAbstractTimeline&>(group).Started.Connect([&] { ++any; });

    group.StartForward();
    group.StartForward();
    EXPECT_EQ(forward, 2);
    EXPECT_TRUE(group.IsRunning());
    group.StartReverse();
    group.ResumeForward();
    group.SeekToPercentage(0.5f);
    EXPECT_EQ(forward, 2);
    group.SetReversed(true);
    group.Start();
    EXPECT_EQ(forward, 2);
    group.SetReversed(false);
    group.Start();
    EXPECT_EQ(forward, 3);
    // The timeline's own signal still reports starts in both directions.
    EXPECT_EQ(any, 5);

    // With no children the group does not play, but the start is announced.
    StartDetectingTimelineGroup empty;
    int emptyStarts = 0;
    empty.Started.Connect([&] { ++emptyStarts; });
    empty.StartForward();
    EXPECT_EQ(emptyStarts, 1);
    EXPECT_FALSE(empty.IsRunning());
  }
  QxSetFrameworkTime(nullptr);
}

}  // namespace
