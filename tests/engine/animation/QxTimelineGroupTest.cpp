// Timeline groups and the loop on a fixed-step clock: the signal traces of parallel, serial and
// looped play, ranges as children come and go (and travel up to parent groups), the logged misuse,
// pausing a group, links that survive either side's destruction, and the loop's settings.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxTimelineTestSupport.h"
#include "animation/QxParallelTimelineGroup.h"
#include "animation/QxRangeTimeline.h"
#include "animation/QxSerialTimelineGroup.h"
#include "animation/QxTimelineLoop.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets a fresh clock and a trace that stamps signals with that clock's time. m_clock
// must stay declared before m_trace, which is constructed from it and destroyed ahead of it. The
// timelines are locals of the test bodies, so they are gone before either member.
class TimelineGroupTest : public ::testing::Test {
 protected:
  qxtest::FixedClock m_clock;
  qxtest::SignalTrace m_trace{m_clock};
};

// A (offset 0, 100 ms) and B (offset 50, 100 ms): B starts with the first frame past 50, each child
// completes under the group, and the group completes with the later one.
TEST_F(TimelineGroupTest, ParallelPlaysItsChildrenFromTheirOffsets) {
  CQXRangeTimeline a(100), b(100);
  CQXParallelTimelineGroup group;
  group.AddTimeline(&a);
  group.AddTimelineWithOffset(&b, 50);
  // The range ends with the child that ends last: the larger of 0 + 100 and 50 + 100.
  EXPECT_EQ(group.GetDuration(), 150u);
  // With true the offset is measured from the group's end: A ends at 100, which is 50 before 150,
  // and B ends at 150, which gives 0. This is the delay each child has in reverse play.
  EXPECT_EQ(group.GetTimelineOffset(&a, true), 50u);
  EXPECT_EQ(group.GetTimelineOffset(&b, true), 0u);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");

  group.StartForward();
  m_clock.RunTo(140);
  EXPECT_EQ(m_clock.Time().GetUpdateListenerCount(), 1u) << "children are moved by the group, not the clock";
  // The child's time is the group's time less its offset: 140 − 50 = 90.
  EXPECT_EQ(b.GetCurrentTime(), 90u);
  m_clock.RunTo(200);
  // At time 0 only the group itself reports; A follows with the first frame after it, at 10. When
  // a child ends, its own pause and completion signals come first, then the group's
  // TimelineCompleted, and the group's own end comes last, after the final child's.
  EXPECT_EQ(m_trace.Lines(), (Lines{
                                 "0 G PlayForward",
                                 "0 G Play",
                                 "0 G StartedForward",
                                 "0 G Started",
                                 "10 A PlayForward",
                                 "10 A Play",
                                 "10 A StartedForward",
                                 "10 A Started",
                                 "60 B PlayForward",
                                 "60 B Play",
                                 "60 B StartedForward",
                                 "60 B Started",
                                 "100 A PausedForward",
                                 "100 A Paused",
                                 "100 A CompletedForward",
                                 "100 A Completed",
                                 "100 G TimelineCompleted A",
                                 "150 B PausedForward",
                                 "150 B Paused",
                                 "150 B CompletedForward",
                                 "150 B Completed",
                                 "150 G TimelineCompleted B",
                                 "150 G PausedForward",
                                 "150 G Paused",
                                 "150 G CompletedForward",
                                 "150 G Completed",
                             }));
  EXPECT_FALSE(group.IsRunning());
  EXPECT_EQ(m_clock.Time().GetUpdateListenerCount(), 0u);
}

TEST_F(TimelineGroupTest, ParallelPlaysBackwardsFromTheEnd) {
  CQXRangeTimeline a(100), b(100);
  CQXParallelTimelineGroup group;
  group.AddTimeline(&a);
  group.AddTimelineWithOffset(&b, 50);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");

  group.StartReverse();
  m_clock.RunTo(200);
  // From the end, B has offset 0 and starts with the first frame, while A waits 50 ms and starts
  // at 60. B therefore completes at 100 and A at 150, the mirror image of forward play.
  EXPECT_EQ(m_trace.Lines({"StartedReverse", "CompletedReverse", "TimelineCompleted"}),
            (Lines{"0 G StartedReverse", "10 B StartedReverse", "60 A StartedReverse", "100 B CompletedReverse",
                   "100 G TimelineCompleted B", "150 A CompletedReverse", "150 G TimelineCompleted A",
                   "150 G CompletedReverse"}));
  EXPECT_EQ(a.GetCurrentTime(), 0u);
  EXPECT_EQ(group.GetCurrentTime(), 0u);
}

// Looping, the group wraps past its end: children restart as the new time reaches their windows.
TEST_F(TimelineGroupTest, ParallelLoopingWrapsAndNeverCompletes) {
  CQXRangeTimeline a(100), b(100);
  CQXParallelTimelineGroup group;
  group.AddTimeline(&a);
  group.AddTimelineWithOffset(&b, 50);
  group.SetLooping(true);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");
  group.StartForward();
  m_clock.RunTo(320);
  // Names passed to Lines select whole signal names, so "Completed" leaves out CompletedForward.
  // One lap is 150 ms: the frame at 160 is 10 ms into the second lap and restarts A just before
  // the group reports Looped. B follows at 150 + 60 = 210, and the lap after that begins the same
  // way at 310.
  EXPECT_EQ(m_trace.Lines({"StartedForward", "Completed", "Looped"}),
            (Lines{"0 G StartedForward", "10 A StartedForward", "60 B StartedForward", "100 A Completed",
                   "150 B Completed", "160 A StartedForward", "160 G Looped", "210 B StartedForward", "250 A Completed",
                   "300 B Completed", "310 A StartedForward", "310 G Looped"}));
  // Two laps are taken off: 320 − 2 * 150 = 20.
  EXPECT_EQ(group.GetCurrentTime(), 20u);
  EXPECT_TRUE(group.IsRunning());
}

// Pausing a group pauses its running children first; resuming lets the update resume them.
TEST_F(TimelineGroupTest, PauseAndAbortReachTheRunningChildrenFirst) {
  CQXRangeTimeline a(100), b(100);
  CQXParallelTimelineGroup group;
  group.AddTimeline(&a);
  group.AddTimelineWithOffset(&b, 50);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");
  group.StartForward();
  // By 70 both children are running, B since the frame at 60, so the pause has two children to
  // reach. The trace is cleared so that it begins with the pause.
  m_clock.RunTo(70);
  m_trace.Clear();

  group.Pause();
  m_clock.RunTo(100);
  // The clock went on for 30 ms after the pause; A must still stand at 70.
  EXPECT_EQ(a.GetCurrentTime(), 70u);
  EXPECT_EQ(m_trace.Lines(), (Lines{"70 A PausedForward", "70 A Paused", "70 B PausedForward", "70 B Paused",
                                    "70 G PausedForward", "70 G Paused"}));
  m_trace.Clear();
  group.Resume();
  m_clock.Step(10);
  // Resume itself signals only for the group, at 100. The children go on with the next frame and
  // send Play but not Started, since they continue: A moves from 70 to 80, without catching up on
  // the paused time.
  EXPECT_EQ(m_trace.Lines(), (Lines{"100 G PlayForward", "100 G Play", "110 A PlayForward", "110 A Play",
                                    "110 B PlayForward", "110 B Play"}));
  EXPECT_EQ(a.GetCurrentTime(), 80u);
  m_trace.Clear();
  group.Abort();
  // Aborting sends Aborted alone, without the Paused and Completed signals of a normal end, and
  // again the children come before the group.
  EXPECT_EQ(m_trace.Lines(), (Lines{"110 A Aborted", "110 B Aborted", "110 G Aborted"}));
  EXPECT_FALSE(a.IsRunning());
}

// A (offset 100, 500 ms) then B (offset 50, 200 ms): the first child starts at once, B waits its
// 50 ms gap after A and runs over 550 to 750.
TEST_F(TimelineGroupTest, SerialPlaysItsChildrenOneAfterAnother) {
  CQXRangeTimeline a(500), b(200);
  CQXSerialTimelineGroup group;
  group.AddTimelineWithOffset(&a, 100);
  group.AddTimelineWithOffset(&b, 50);
  // The first child's gap of 100 is left out of the range: 500 + 50 + 200 = 750.
  EXPECT_EQ(group.GetDuration(), 750u);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");

  group.StartForward();
  m_clock.RunTo(550);
  // B has been started by now but is still waiting out its gap, so its time stays at 0 until 550
  // has passed.
  EXPECT_EQ(b.GetCurrentTime(), 0u);
  m_clock.RunTo(560);
  EXPECT_EQ(b.GetCurrentTime(), 10u);
  m_clock.RunTo(800);
  // B's start signals come at 500, in the frame where A completes, and not at 550 where B begins
  // to move. They also come before the group's TimelineCompleted for A, so a slot on that signal
  // finds the next child already started.
  EXPECT_EQ(m_trace.Lines(), (Lines{
                                 "0 G PlayForward",
                                 "0 G Play",
                                 "0 G StartedForward",
                                 "0 G Started",
                                 "0 A PlayForward",
                                 "0 A Play",
                                 "0 A StartedForward",
                                 "0 A Started",
                                 "500 A PausedForward",
                                 "500 A Paused",
                                 "500 A CompletedForward",
                                 "500 A Completed",
                                 "500 B PlayForward",
                                 "500 B Play",
                                 "500 B StartedForward",
                                 "500 B Started",
                                 "500 G TimelineCompleted A",
                                 "750 B PausedForward",
                                 "750 B Paused",
                                 "750 B CompletedForward",
                                 "750 B Completed",
                                 "750 G TimelineCompleted B",
                                 "750 G PausedForward",
                                 "750 G Paused",
                                 "750 G CompletedForward",
                                 "750 G Completed",
                             }));
}

// In reverse the last child plays first, and each gap comes after the child it precedes.
TEST_F(TimelineGroupTest, SerialPlaysBackwardsFromTheLastChild) {
  CQXRangeTimeline a(500), b(200);
  CQXSerialTimelineGroup group;
  group.AddTimelineWithOffset(&a, 100);
  group.AddTimelineWithOffset(&b, 50);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");
  group.StartReverse();
  m_clock.RunTo(800);
  // B runs back over 0 to 200, the 50 ms gap follows, and A runs back over 250 to 750. As in
  // forward play, A's start is signalled when B completes, at 200, ahead of its gap.
  EXPECT_EQ(m_trace.Lines({"StartedReverse", "CompletedReverse", "TimelineCompleted"}),
            (Lines{"0 G StartedReverse", "0 B StartedReverse", "200 B CompletedReverse", "200 A StartedReverse",
                   "200 G TimelineCompleted B", "750 A CompletedReverse", "750 G TimelineCompleted A",
                   "750 G CompletedReverse"}));
  EXPECT_EQ(group.GetCurrentTime(), 0u);
}

TEST_F(TimelineGroupTest, SerialLoopingStartsOverAfterTheFirstGapAndNeverCompletes) {
  CQXRangeTimeline a(50), b(50);
  CQXSerialTimelineGroup group;
  group.AddTimelineWithOffset(&a, 100);
  group.AddTimelineWithOffset(&b, 30);
  group.SetLooping(true);
  m_trace.Watch(group, "G");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");
  group.StartForward();
  m_clock.RunTo(500);
  // The first lap takes 50 + 30 + 50 = 130 ms, with no gap before A. Each later lap waits A's 100
  // ms as well: A is started at 130, moves from 230 and completes at 280, and B completes at 280 +
  // 30 + 50 = 360. Stopping at 500 leaves the third play of A, due to end at 510, unfinished.
  EXPECT_EQ(m_trace.Lines({"StartedForward", "Completed"}),
            (Lines{"0 G StartedForward", "0 A StartedForward", "50 A Completed", "50 B StartedForward",
                   "130 B Completed", "130 A StartedForward", "280 A Completed", "280 B StartedForward",
                   "360 B Completed", "360 A StartedForward"}));
  EXPECT_TRUE(group.IsRunning());
}

// Seeking places every child where the group time puts it, the first window beginning at 0 as in
// play, so the end of the range leaves every child at its end.
TEST_F(TimelineGroupTest, SerialSeekPlacesEachChild) {
  CQXRangeTimeline a(500), b(200);
  CQXSerialTimelineGroup group;
  group.AddTimelineWithOffset(&a, 100);
  group.AddTimelineWithOffset(&b, 50);
  struct Case {
    uint64_t time, a, b;
  };
  // A's window is 0 to 500 and B's is 550 to 750, so 520 falls in the gap, with A at its end and B
  // still at 0. All rows use one group in turn; the last one seeks backwards and must bring B from
  // 200 to 0 again.
  for (const Case& c :
       {Case{250, 250, 0}, Case{520, 500, 0}, Case{600, 500, 50}, Case{750, 500, 200}, Case{100, 100, 0}}) {
    SCOPED_TRACE(c.time);
    group.SeekToTime(c.time);
    EXPECT_EQ(a.GetCurrentTime(), c.a);
    EXPECT_EQ(b.GetCurrentTime(), c.b);
  }

  // Played on from inside the gap, B starts when the gap's remaining 30 ms have passed.
  m_trace.Watch(b, "B");
  group.SeekToTime(520);
  // Seeking has not moved the clock, which still stands at 0, so the times below count from this
  // call: 30 ms reach 550, the end of the gap, and 40 ms put B at 10.
  group.Resume();
  m_clock.RunTo(30);
  EXPECT_EQ(b.GetCurrentTime(), 0u);
  m_clock.RunTo(40);
  EXPECT_EQ(b.GetCurrentTime(), 10u);
}

// Child of 100 ms, three plays 20 ms apart: end 340, plays over 0–100, 120–220 and 240–340.
TEST_F(TimelineGroupTest, LoopPlaysItsChildCountTimesWithDelays) {
  CQXRangeTimeline child(100);
  CQXTimelineLoop loop;
  loop.SetTimeline(&child);
  loop.SetLoopCount(3);
  loop.SetLoopDelay(20);
  // The delay lies between plays only, none after the last: 3 * 100 + 2 * 20 = 340.
  EXPECT_EQ(loop.GetDuration(), 340u);
  m_trace.Watch(loop, "L");
  m_trace.Watch(child, "C");

  loop.StartForward();
  m_clock.RunTo(120);
  EXPECT_EQ(child.GetCurrentTime(), 0u);
  m_clock.RunTo(130);
  EXPECT_EQ(child.GetCurrentTime(), 10u);
  m_clock.RunTo(400);
  const Lines play = {"PlayForward", "Play", "StartedForward", "Started"};
  const Lines done = {"PausedForward", "Paused", "CompletedForward", "Completed"};
  Lines expected;
  // Builds one block of expected lines, all with the same time and name, in the order the signals
  // are sent.
  const auto add = [&expected](uint64_t time, const std::string& name, const Lines& signals) {
    for (const std::string& signal : signals) expected.push_back(std::to_string(time) + " " + name + " " + signal);
  };
  // The loop starts its child before it announces its own start, so C comes before L here, while
  // the groups above report themselves first.
  add(0, "C", play);
  add(0, "L", play);
  // When a play ends and another follows, the child completes and is started again within the same
  // frame, and then waits out the delay at 0. Looped comes after both.
  for (uint64_t end : {100, 220}) {
    add(end, "C", done);
    add(end, "C", play);
    add(end, "L", {"Looped"});
  }
  // The last play ends in Completed in place of Looped, so three plays give two Looped signals.
  add(340, "C", done);
  add(340, "L", done);
  EXPECT_EQ(m_trace.Lines(), expected);
  EXPECT_EQ(m_clock.Time().GetUpdateListenerCount(), 0u);
}

// A frame longer than the loop's whole range runs through every play and completes.
TEST_F(TimelineGroupTest, LoopCatchesUpWithALongFrame) {
  CQXRangeTimeline child(100);
  CQXTimelineLoop loop;
  loop.SetTimeline(&child);
  loop.SetLoopCount(3);
  loop.SetLoopDelay(20);
  m_trace.Watch(loop, "L");
  loop.StartForward();
  m_clock.Step(1000);
  // One frame of 1000 ms covers the whole 340 ms range. The loop must still send a Looped for each
  // of the two repeats and then complete, all stamped with the time of that frame.
  EXPECT_EQ(m_trace.Lines({"Looped", "Completed"}), (Lines{"1000 L Looped", "1000 L Looped", "1000 L Completed"}));
  EXPECT_FALSE(loop.IsRunning());

  // Half-way through a frame: 250 ms puts the child 10 ms into its third play.
  m_trace.Clear();
  loop.StartForward();
  // The clock already stands at 1000, but the loop's time starts over at 0. The third play begins
  // at 240, so 250 is 10 ms into it and two repeats lie behind.
  m_clock.Step(250);
  EXPECT_EQ(m_trace.Lines({"Looped", "Completed"}), (Lines{"1250 L Looped", "1250 L Looped"}));
  EXPECT_EQ(child.GetCurrentTime(), 10u);
}

// A serial group and a loop inside a parallel group move at the parallel group's pace: each
// keeps its own time, which is what the parent measures the next step from.
TEST_F(TimelineGroupTest, NestedGroupsKeepThePaceOfTheirParent) {
  CQXRangeTimeline a(100), b(100), c(30);
  CQXSerialTimelineGroup serial;
  serial.AddTimeline(&a);
  serial.AddTimeline(&b);
  CQXTimelineLoop loop;
  loop.SetTimeline(&c);
  loop.SetLoopCount(4);
  loop.SetLoopDelay(10);
  CQXParallelTimelineGroup parallel;
  parallel.AddTimeline(&serial);
  parallel.AddTimelineWithOffset(&loop, 50);
  // Both children end together: the serial group after 100 + 100, the loop at 50 + 4 * 30 + 3 *
  // 10, each giving 200.
  EXPECT_EQ(parallel.GetDuration(), 200u);
  m_trace.Watch(parallel, "P");
  m_trace.Watch(serial, "S");
  m_trace.Watch(loop, "L");
  m_trace.Watch(a, "A");
  m_trace.Watch(b, "B");

  parallel.StartForward();
  m_clock.RunTo(150);
  EXPECT_EQ(serial.GetCurrentTime(), 150u);
  EXPECT_EQ(b.GetCurrentTime(), 50u);
  EXPECT_EQ(loop.GetCurrentTime(), 100u);
  // The loop is at 150 − 50 = 100. Its third play begins at 2 * (30 + 10) = 80, so c is 20 ms into
  // it.
  EXPECT_EQ(c.GetCurrentTime(), 20u);
  m_clock.RunTo(250);
  // In the loop's own time the first three plays end at 30, 70 and 110, which the offset of 50
  // turns into 80, 120 and 160. Both children complete at 200, the serial group, added first,
  // ahead of the loop, and the parent completes after the two.
  EXPECT_EQ(m_trace.Lines({"Looped", "Completed", "TimelineCompleted"}),
            (Lines{"80 L Looped", "100 A Completed", "100 S TimelineCompleted A", "120 L Looped", "160 L Looped",
                   "200 B Completed", "200 S TimelineCompleted B", "200 S Completed", "200 P TimelineCompleted S",
                   "200 L Completed", "200 P TimelineCompleted L", "200 P Completed"}));
}

// Ranges follow the children and travel up to the parent groups.
TEST_F(TimelineGroupTest, RangesFollowTheChildrenUpToTheOutermostGroup) {
  CQXRangeTimeline a(100), b(100), c(40);
  CQXParallelTimelineGroup inner;
  CQXSerialTimelineGroup outer;
  inner.AddTimeline(&a);
  inner.AddTimelineWithOffset(&b, 50);
  outer.AddTimeline(&c);
  outer.AddTimelineWithOffset(&inner, 10);
  // The outer range is 40 for c, the gap of 10 and the inner group's 150.
  EXPECT_EQ(outer.GetDuration(), 200u);

  inner.RemoveTimeline(&a);
  EXPECT_EQ(inner.GetDuration(), 150u) << "A ended before B";
  inner.RemoveTimeline(&b);
  EXPECT_EQ(inner.GetDuration(), 0u);
  // An empty inner group is still a child, so its gap stays in the sum: 40 + 10 + 0.
  EXPECT_EQ(outer.GetDuration(), 50u);

  inner.AddTimeline(&a);
  inner.AddTimelineWithOffset(&b, 50);
  inner.RemoveTimeline(&b);
  EXPECT_EQ(inner.GetDuration(), 100u);
  EXPECT_EQ(outer.GetDuration(), 150u);
  // A now ends at 130, which makes the outer range 40 + 10 + 130 = 180. The outer group is not
  // touched here; it learns of the change from the inner one.
  inner.UpdateOffsetOfTimeline(&a, 30);
  EXPECT_EQ(outer.GetDuration(), 180u);
  // A float offset is a fraction of the reference child's length, added to that child's own
  // offset: 30 + 0.5 * 100 = 80.
  inner.AddTimelineWithRelativeOffset(&b, &a, 0.5f);
  EXPECT_EQ(inner.GetTimelineOffset(&b, false), 80u);
  // The uint64_t type picks the overload in milliseconds instead of the fraction: B starts at 30 +
  // 10 = 40 and ends at 140, which is now the group's end.
  inner.UpdateRelativeOffsetOfTimeline(&b, &a, uint64_t{10});
  EXPECT_EQ(inner.GetDuration(), 140u);
  // Measured from the end, A, which stops at 130, has 10 and B has 0.
  EXPECT_EQ(inner.GetTimelines(true), (std::vector<std::pair<CQXAbstractTimeline*, uint64_t>>{{&a, 10}, {&b, 0}}));

  // Serial placement: first, and after a reference child with its gap.
  CQXRangeTimeline d(10);
  outer.AddTimelineFirst(&d);
  // B is still a child of the inner group; a timeline can belong to two groups at once, and each
  // keeps its own offset for it.
  outer.AddTimelineAfterWithOffset(&b, &d, 5);
  EXPECT_EQ(outer.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&d, &b, &c, &inner}));
  EXPECT_EQ(outer.GetDuration(), 10u + 5 + 100 + 40 + 10 + 140);

  // The predicate may match several children in one call. What stays is c, the gap and the inner
  // group: 40 + 10 + 140 = 190.
  outer.RemoveTimelinesIf([&](CQXAbstractTimeline* t) { return t == &b || t == &d; });
  EXPECT_EQ(outer.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&c, &inner}));
  EXPECT_EQ(outer.GetDuration(), 190u);
  outer.RemoveAllTimelines();
  EXPECT_EQ(outer.GetDuration(), 0u);
  // Removing a group from its parent leaves its own children alone.
  EXPECT_TRUE(inner.GetChildTimelines().size() == 2u);
}

TEST_F(TimelineGroupTest, AGroupNeverContainsItself) {
  CQXRangeTimeline leaf(100);
  CQXParallelTimelineGroup outer;
  CQXSerialTimelineGroup middle;
  CQXTimelineLoop loop;
  loop.SetTimeline(&leaf);
  middle.AddTimeline(&loop);
  outer.AddTimeline(&middle);
  const auto before = outer.GetDuration();

  qxtest::LogCapture log;
  // Three ways to close a circle are tried: a group added to itself, an outer group put into one
  // it contains, and a loop given the group that holds it. The last two are found only by looking
  // through the nested groups, not by comparing two pointers.
  outer.AddTimeline(&outer);
  middle.AddTimelineFirst(&outer);
  loop.SetTimeline(&middle);
  EXPECT_EQ(log.Count("A timeline group cannot contain itself: timeline not added"), 3u);
  EXPECT_EQ(outer.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&middle}));
  EXPECT_EQ(middle.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&loop}));
  EXPECT_EQ(loop.GetTimeline(), nullptr) << "the loop let go of its child before it was refused the new one";
  loop.SetTimeline(&leaf);
  // Giving the loop its leaf back restores the range through the loop and the middle group up to
  // the outer one.
  EXPECT_EQ(outer.GetDuration(), before);

  // The groups still play.
  outer.Start();
  m_clock.RunTo(200);
  EXPECT_EQ(leaf.GetCurrentTime(), 100u);
  EXPECT_FALSE(outer.IsRunning());
}

TEST_F(TimelineGroupTest, DestroyingEitherSideUnlinksTheOther) {
  auto child = std::make_unique<CQXRangeTimeline>(100);
  // The proxy is a shared handle that outlives its timeline; once the timeline is destroyed, Get
  // returns null instead of a stale pointer.
  std::shared_ptr<CQXTimelineProxy> proxy = child->GetProxy();
  CQXParallelTimelineGroup parallel;
  CQXSerialTimelineGroup serial;
  parallel.AddTimeline(child.get());
  serial.AddTimeline(child.get());
  // The child is in two groups, and its destruction must remove it from both and shrink both
  // ranges, with no call on either group.
  child.reset();
  EXPECT_EQ(proxy->Get(), nullptr);
  EXPECT_TRUE(parallel.GetChildTimelines().empty());
  EXPECT_TRUE(serial.GetChildTimelines().empty());
  EXPECT_EQ(parallel.GetDuration(), 0u);
  EXPECT_EQ(serial.GetDuration(), 0u);

  // A group that goes first leaves nothing behind in the child.
  CQXRangeTimeline survivor(100);
  {
    // At the closing brace the loop and then the group are destroyed while survivor, their common
    // child, lives on.
    CQXParallelTimelineGroup group;
    group.AddTimeline(&survivor);
    CQXTimelineLoop loop;
    loop.SetTimeline(&survivor);
  }
  CQXSerialTimelineGroup later;
  // Joining a new group afterwards works only if the child holds no links to the two that are
  // gone.
  later.AddTimeline(&survivor);
  EXPECT_EQ(later.GetDuration(), 100u);

  // A child destroyed by a slot while its group walks its children.
  auto doomed = std::make_unique<CQXRangeTimeline>(50);
  CQXRangeTimeline other(100);
  CQXParallelTimelineGroup group;
  group.AddTimeline(doomed.get());
  group.AddTimeline(&other);
  // The slot destroys the very child whose completion is being announced, so the group must not
  // touch it after the signal returns and still has to move on to the other child. When that one
  // completes, doomed is already null and the comparison simply fails.
  group.TimelineCompleted.Connect([&doomed](CQXAbstractTimeline* child) {
    if (child == doomed.get()) doomed.reset();
  });
  group.StartForward();
  m_clock.RunTo(200);
  EXPECT_EQ(doomed, nullptr);
  // The group went on to its end at 100 with the remaining child alone.
  EXPECT_EQ(group.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&other}));
  EXPECT_FALSE(group.IsRunning());
}

TEST_F(TimelineGroupTest, MisuseIsLoggedAndChangesNothing) {
  // The three roles: member belongs to both groups, stranger to neither, and looping is turned
  // away by AddTimeline because it loops.
  CQXRangeTimeline member(100), stranger(100), looping(100);
  looping.SetLooping(true);
  CQXParallelTimelineGroup parallel;
  CQXSerialTimelineGroup serial;
  parallel.AddTimeline(&member);
  serial.AddTimeline(&member);
  struct Case {
    std::function<void()> call;
    const char* tag;
    const char* message;
  };
  // Null and looping arguments are reported under the tag CQXTimelineGroup, with the method named
  // in the message. A child that is not found is reported by the concrete group, with class and
  // method in the tag.
  const Case cases[] = {
      {[&] { parallel.AddTimeline(nullptr); }, "CQXTimelineGroup", "AddTimeline: pTimeline argument cannot be null"},
      {[&] { parallel.AddTimeline(&looping); }, "CQXTimelineGroup",
       "AddTimeline: pTimeline argument cannot be a looping timeline"},
      {[&] { serial.AddTimelineWithOffset(nullptr, 5); }, "CQXTimelineGroup",
       "AddTimelineWithOffset: pTimeline argument cannot be null"},
      {[&] { parallel.UpdateOffsetOfTimeline(nullptr, 5); }, "CQXTimelineGroup",
       "UpdateOffsetOfTimeline: pTimeline argument cannot be null"},
      {[&] { serial.RemoveTimeline(nullptr); }, "CQXTimelineGroup",
       "RemoveTimeline: pTimeline argument cannot be null"},
      {[&] { EXPECT_EQ(parallel.GetTimelineOffset(nullptr, false), 0u); }, "CQXTimelineGroup",
       "GetTimelineOffset: pTimeline argument cannot be null"},
      {[&] { parallel.UpdateOffsetOfTimeline(&stranger, 5); }, "CQXParallelTimelineGroupPriv::UpdateOffsetOfTimeline",
       "pTimeline not found - timeline offset not updated"},
      {[&] { parallel.AddTimelineWithRelativeOffset(&stranger, &looping, uint64_t{5}); },
       "CQXParallelTimelineGroupPriv::AddTimelineWithRelativeOffset",
       "pRelativeTimeline not found - timeline not added"},
      {[&] { parallel.UpdateRelativeOffsetOfTimeline(&member, &stranger, 0.5f); },
       "CQXParallelTimelineGroupPriv::UpdateRelativeOffsetOfTimeline",
       "pRelativeTimeline not found - timeline offset not updated"},
      {[&] { serial.RemoveTimeline(&stranger); }, "CQXSerialTimelineGroupPriv::RemoveTimeline",
       "pTimeline not found - timeline not removed"},
      {[&] { serial.UpdateOffsetOfTimeline(&stranger, 5); }, "CQXSerialTimelineGroupPriv::UpdateOffsetOfTimeline",
       "pTimeline not found - timeline offset not updated"},
      {[&] { serial.AddTimelineAfterWithOffset(&stranger, &looping, 5); },
       "CQXSerialTimelineGroupPriv::AddTimelineAfterWithOffset", "pPrevTimeline not found - timeline not added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new capture for each row keeps the count of one line free of what earlier rows logged.
    qxtest::LogCapture log;
    c.call();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, c.tag);
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(log.Lines()[0].message, c.message);
  }
  EXPECT_EQ(parallel.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&member}));
  EXPECT_EQ(serial.GetChildTimelines(), (std::vector<CQXAbstractTimeline*>{&member}));
  EXPECT_EQ(parallel.GetTimelineOffset(&member, false), 0u);
  // A stranger's offset is 0, just like that of a real child at the start, so the value does not
  // show whether a timeline is in the group.
  EXPECT_EQ(parallel.GetTimelineOffset(&stranger, false), 0u);

  // Silent: a parallel removal of a stranger; a looping child given with an offset is taken.
  qxtest::LogCapture log;
  parallel.RemoveTimeline(&stranger);
  parallel.AddTimelineWithOffset(&looping, 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(parallel.GetChildTimelines().size(), 2u);
}

TEST_F(TimelineGroupTest, LoopSettingsAndItsChild) {
  CQXTimelineLoop loop;
  EXPECT_EQ(loop.GetTimeline(), nullptr);
  m_trace.Watch(loop, "L");
  loop.StartForward();
  m_clock.Step(10);
  // Starting a loop without a child sends no signal at all, not even a start that completes at
  // once.
  EXPECT_TRUE(m_trace.Lines().empty()) << "a loop without a child stays idle";
  EXPECT_FALSE(loop.IsRunning());

  CQXRangeTimeline child(100);
  loop.SetTimeline(&child);
  EXPECT_EQ(loop.GetTimeline(), &child);
  struct Case {
    int64_t value;
    uint64_t count, delay;
  };
  // Out of 16 bits the settings hold at the largest value instead of wrapping.
  for (const Case& c : {Case{0, 1, 1}, Case{-5, 1, 1}, Case{70000, 65535, 65535}, Case{300, 300, 300}}) {
    SCOPED_TRACE(c.value);
    // SetLoopCount takes an unsigned number, in which −5 would turn into a huge count, so the
    // negative row tests the delay alone.
    if (c.value >= 0) loop.SetLoopCount(static_cast<uint32_t>(c.value));
    loop.SetLoopDelay(static_cast<int32_t>(c.value));
    if (c.value >= 0) {
      EXPECT_EQ(loop.GetLoopCount(), c.count);
    }
    // The lower limit is 1 for the delay as well as for the count: a delay of 0 is stored as 1.
    EXPECT_EQ(loop.GetLoopDelay(), c.delay);
  }
  // The last row's settings are in force: 300 plays of 100 ms with 299 delays of 300 ms between
  // them, 119700 in all.
  EXPECT_EQ(loop.GetDuration(), 300u * 100 + 300u * 299);
  loop.SetTimeline(nullptr);
  EXPECT_EQ(loop.GetTimeline(), nullptr);
  // The count and delay are not reset here; without a child they add nothing to the range.
  EXPECT_EQ(loop.GetDuration(), 0u);
}

TEST_F(TimelineGroupTest, LoopSeekAndStopLandAtTheEndOfTheLastPlay) {
  CQXRangeTimeline child(100);
  CQXTimelineLoop loop;
  loop.SetTimeline(&child);
  loop.SetLoopCount(3);
  loop.SetLoopDelay(20);
  loop.SeekToTime(130);
  // The second play begins at 100 + 20 = 120, so 130 is 10 ms into it.
  EXPECT_EQ(child.GetCurrentTime(), 10u);
  // Inside a delay: the child waits at its start for the rest of the delay.
  loop.SeekToTime(225);
  // At 225 the second play has been over for 5 ms and 15 ms of the delay remain. The first step
  // reaches 235, still inside it; the second reaches 245, 5 ms into the play that begins at 240.
  loop.Resume();
  m_clock.Step(10);
  EXPECT_EQ(child.GetCurrentTime(), 0u);
  m_clock.Step(10);
  EXPECT_EQ(child.GetCurrentTime(), 5u);

  m_trace.Watch(loop, "L");
  loop.Stop();
  // Stop does not leave the child where it was, at 5, but takes it to the end of its range.
  EXPECT_EQ(child.GetCurrentTime(), 100u);
  // A stopped loop reports a normal completion, in the same order as one that ran out, and skips
  // Looped. The stamp is 20 because the clock has made two steps of 10.
  EXPECT_EQ(m_trace.Lines(), (Lines{"20 L PausedForward", "20 L Paused", "20 L CompletedForward", "20 L Completed"}));
}

}  // namespace
