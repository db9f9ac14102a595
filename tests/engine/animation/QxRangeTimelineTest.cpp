// Plain timelines on a fixed-step engine clock: the play state machine and its signals in order,
// the per-frame advance, seeks, stop, the clock registration, owners and the timeline observer,
// destruction from a slot, and the scene manager's queued start.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxRangeTimeline.h"
#include "animation/QxRangeTimelinePriv.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/time/QxTime.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using Events = std::vector<std::string>;

// Every signal of a timeline, by name, in emission order.
class Trace {
 public:
  // Every slot connected here captures this Trace by pointer, so the object must stay at its
  // address for as long as the timeline can emit. The tests declare it after the timeline and read
  // it through Take, which also empties it, so each check sees just the signals since the previous
  // one.
  explicit Trace(CQXAbstractTimeline& timeline) {
    Hook(timeline.Play, "Play");
    Hook(timeline.Paused, "Paused");
    Hook(timeline.Aborted, "Aborted");
    Hook(timeline.Started, "Started");
    Hook(timeline.Completed, "Completed");
    Hook(timeline.Looped, "Looped");
    Hook(timeline.PlayForward, "PlayForward");
    Hook(timeline.PlayReverse, "PlayReverse");
    Hook(timeline.PausedForward, "PausedForward");
    Hook(timeline.PausedReverse, "PausedReverse");
    Hook(timeline.StartedForward, "StartedForward");
    Hook(timeline.StartedReverse, "StartedReverse");
    Hook(timeline.CompletedForward, "CompletedForward");
    Hook(timeline.CompletedReverse, "CompletedReverse");
  }
  // What was emitted since the last call.
  Events Take() { return std::exchange(m_events, {}); }

 private:
  void Hook(CQXSignal<>& signal, const char* name) {
    signal.Connect([this, name] { m_events.emplace_back(name); });
  }
  Events m_events;
};

// The order inside these lists is part of what is tested: the directional signal comes before its
// general one, and the Play pair comes before the Started pair. A slot on PlayForward therefore
// runs before any slot on Started.
const Events kStartedForward{"PlayForward", "Play", "StartedForward", "Started"};
const Events kStartedReverse{"PlayReverse", "Play", "StartedReverse", "Started"};
const Events kCompletedForward{"PausedForward", "Paused", "CompletedForward", "Completed"};
const Events kCompletedReverse{"PausedReverse", "Paused", "CompletedReverse", "Completed"};

Events Concat(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The framework clock on a fixed step of 16 999 µs: 16 ms per frame for a timeline.
class TimelinePlayTest : public ::testing::Test {
 protected:
  // In whole milliseconds a step is 16999 / 1000 = 16, with 999 µs left over, so a timeline that
  // summed the remainders would soon differ from one that drops them.
  static constexpr uint64_t kStepUs = 16999;

  // The time source handed to the clock returns a constant zero, so the tests do not depend on
  // real time; the fixed step is what moves the clock on each Update.
  TimelinePlayTest() : m_clock([] { return uint64_t{0}; }) {
    m_clock.SetFixedTimeStep(kStepUs);
    QxSetFrameworkTime(&m_clock);
  }
  // The destructor body runs before m_clock is destroyed, so the global pointer is cleared while
  // the clock it refers to still exists.
  ~TimelinePlayTest() override { QxSetFrameworkTime(nullptr); }

  void Frames(int count) {
    for (int i = 0; i < count; ++i) m_clock.Update();
  }
  // Reads the clock pointer held by the private part: a timeline counts as registered while that
  // pointer is the fixture's clock.
  bool IsRegistered(const CQXAbstractTimeline& timeline) const {
    return CQXAbstractTimeline::GetPriv(&timeline)->GetClock() == &m_clock;
  }

  // The timelines are locals of the test bodies or are deleted there, so they are gone before this
  // member is destroyed.
  CQXTime m_clock;
};

TEST_F(TimelinePlayTest, PlaysForwardFrameByFrameAndCompletesAtTheEnd) {
  CQXRangeTimeline timeline(100);
  Trace trace(timeline);
  timeline.StartForward();
  EXPECT_EQ(trace.Take(), kStartedForward);
  EXPECT_TRUE(timeline.IsRunning());
  EXPECT_TRUE(IsRegistered(timeline));

  // Six steps are 101 994 µs, which would already pass the end at 100 if remainders were summed;
  // dropping them gives 6 * 16 = 96 and leaves the timeline running.
  Frames(6);
  EXPECT_EQ(timeline.GetCurrentTime(), 96u) << "16 999 µs is 16 ms; the remainder is not carried";
  EXPECT_TRUE(trace.Take().empty());
  // The seventh step would reach 112, so the position is clamped to the length and the completion
  // signals follow.
  Frames(1);
  EXPECT_EQ(timeline.GetCurrentTime(), 100u);
  EXPECT_EQ(trace.Take(), kCompletedForward);
  EXPECT_FALSE(timeline.IsRunning());
  EXPECT_FALSE(IsRegistered(timeline));
  EXPECT_FLOAT_EQ(timeline.GetPercentage(), 1.0f);

  timeline.StartReverse();
  EXPECT_EQ(trace.Take(), kStartedReverse);
  EXPECT_EQ(timeline.GetCurrentTime(), 100u);
  // Six steps bring the position from 100 down to 4, and the seventh has to stop at 0, because the
  // time is unsigned and 4 - 16 would wrap to a huge value.
  Frames(7);
  EXPECT_EQ(timeline.GetCurrentTime(), 0u);
  EXPECT_EQ(trace.Take(), kCompletedReverse);
}

// One advance from a set position, straight on the private part as a group's update calls it.
TEST_F(TimelinePlayTest, AdvanceWrapsOrCompletesAtTheEndOfItsDirection) {
  struct Case {
    const char* name;
    bool reversed;
    bool looping;
    uint64_t from;
    uint64_t elapsedUs;
    uint64_t to;
    bool keepsRunning;
    Events events;
  };
  // Elapsed time is cut to whole milliseconds first, so 999 µs moves nothing. Forward looping
  // takes the remainder by the length: 90 + 25 = 115 gives 15, and 90 + 250 = 340 gives 40, with
  // one Looped although the end was passed three times. In reverse, 10 - 25 lies 15 before the
  // start and wraps to 100 - 15 = 85.
  const Case cases[] = {
      {"forward", false, false, 10, 25000, 35, true, {}},
      {"under a millisecond", false, false, 10, 999, 10, true, {}},
      {"forward to the end", false, false, 90, 25000, 100, false, kCompletedForward},
      {"forward looping", false, true, 90, 25000, 15, true, {"Looped"}},
      {"forward looping over several lengths", false, true, 90, 250000, 40, true, {"Looped"}},
      {"reverse", true, false, 50, 25000, 25, true, {}},
      {"reverse to the start", true, false, 10, 25000, 0, false, kCompletedReverse},
      {"reverse looping", true, true, 10, 25000, 85, true, {"Looped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXRangeTimeline timeline(100);
    Trace trace(timeline);
    CQXAbstractTimelinePriv* priv = CQXAbstractTimeline::GetPriv(&timeline);
    timeline.SetReversed(c.reversed);
    timeline.SetLooping(c.looping);
    // Position and running flag are written directly instead of through a start or a seek, so the
    // trace holds nothing but the signals of the single Update below. Its return value tells the
    // caller whether the timeline is still running.
    priv->m_currentTime = c.from;
    priv->m_running = true;
    EXPECT_EQ(priv->Update(c.elapsedUs), c.keepsRunning);
    EXPECT_EQ(timeline.GetCurrentTime(), c.to);
    EXPECT_EQ(timeline.IsRunning(), c.keepsRunning);
    EXPECT_EQ(trace.Take(), c.events);
  }
}

TEST_F(TimelinePlayTest, PauseResumeAbortAndRestartFollowTheStateMachine) {
  CQXRangeTimeline timeline(1000);
  Trace trace(timeline);
  timeline.Pause();
  timeline.Abort();
  EXPECT_TRUE(trace.Take().empty()) << "pause or abort of an idle timeline emits nothing";

  timeline.StartForward();
  Frames(2);
  trace.Take();
  timeline.Pause();
  EXPECT_EQ(trace.Take(), (Events{"PausedForward", "Paused"}));
  EXPECT_FALSE(IsRegistered(timeline));
  // These frames pass while the timeline is unregistered, so the position stays at the 2 * 16 = 32
  // it had when paused.
  Frames(2);
  EXPECT_EQ(timeline.GetCurrentTime(), 32u);

  timeline.Resume();
  EXPECT_EQ(trace.Take(), (Events{"PlayForward", "Play"})) << "a resume never emits Started";
  EXPECT_TRUE(IsRegistered(timeline));
  timeline.Resume();
  EXPECT_TRUE(trace.Take().empty()) << "a resume of a running timeline changes nothing";
  Frames(1);
  EXPECT_EQ(timeline.GetCurrentTime(), 48u);

  // ResumeReverse on a running timeline changes its direction and keeps its position, so the next
  // frame goes from 48 back to 32.
  timeline.ResumeReverse();
  EXPECT_TRUE(trace.Take().empty()) << "turning a running timeline round emits nothing";
  EXPECT_TRUE(timeline.IsReversed());
  Frames(1);
  EXPECT_EQ(timeline.GetCurrentTime(), 32u);

  timeline.Abort();
  EXPECT_EQ(trace.Take(), (Events{"Aborted"}));
  EXPECT_EQ(timeline.GetCurrentTime(), 32u) << "an abort leaves the position";
  EXPECT_FALSE(IsRegistered(timeline));

  // The reverse flag set by ResumeReverse outlives the abort, so this start begins at 1000, the
  // far end of the range, and not at 0.
  timeline.Start();
  EXPECT_EQ(trace.Take(), kStartedReverse) << "Start follows the reverse flag";
  EXPECT_EQ(timeline.GetCurrentTime(), 1000u);
  // One frame moves the position off 1000, so finding 1000 again after the next Start proves that
  // it was reset.
  Frames(1);
  timeline.Start();
  EXPECT_EQ(trace.Take(), kStartedReverse) << "a running timeline restarts from the beginning of its direction";
  EXPECT_EQ(timeline.GetCurrentTime(), 1000u);

  // SetForward turns the running timeline round without stopping it; the Start after it then picks
  // 0 as the beginning.
  timeline.SetForward();
  EXPECT_TRUE(timeline.IsRunning());
  timeline.Start();
  EXPECT_EQ(trace.Take(), kStartedForward);
  EXPECT_EQ(timeline.GetCurrentTime(), 0u);
}

TEST_F(TimelinePlayTest, SeeksClampIntoTheRangeAndCompleteAtTheEndOfTheDirection) {
  // The range runs from 1000 to 1100. The private m_currentTime is absolute, while SeekToTime and
  // GetCurrentTime count from the start of the range, so a seek to 50 is stored as 1050.
  CQXRangeTimeline timeline(1000, 100);
  Trace trace(timeline);
  CQXAbstractTimelinePriv* priv = CQXAbstractTimeline::GetPriv(&timeline);
  EXPECT_EQ(timeline.GetStartTime(), 1000u);
  EXPECT_EQ(timeline.GetDuration(), 100u);

  timeline.SeekToTime(50);
  EXPECT_EQ(priv->m_currentTime, 1050u);
  EXPECT_EQ(timeline.GetCurrentTime(), 50u);
  EXPECT_FLOAT_EQ(timeline.GetPercentage(), 0.5f);
  // Start plus offset overflows here, and the result is the start of the range, not its end. For a
  // forward timeline that is not the completing end, so no signal is emitted, as the empty trace
  // further down confirms.
  timeline.SeekToTime(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(priv->m_currentTime, 1000u) << "a sum past 2^64 - 1 gives the start";
  timeline.SeekToPercentage(-1.0f);
  EXPECT_EQ(timeline.GetCurrentTime(), 0u);
  // Comparisons with NaN are false, so a plain clamp could let it through; the expected result is
  // the start of the range.
  timeline.SeekToPercentage(std::nanf(""));
  EXPECT_EQ(timeline.GetCurrentTime(), 0u);
  timeline.SeekToPercentage(0.25f);
  EXPECT_EQ(timeline.GetCurrentTime(), 25u);
  EXPECT_TRUE(trace.Take().empty());

  timeline.SeekToPercentage(1.5f);
  EXPECT_EQ(timeline.GetCurrentTime(), 100u);
  EXPECT_EQ(trace.Take(), kCompletedForward) << "a seek onto the end completes even an idle timeline";
  // The position is already at the end, yet a further seek onto it emits the completion signals
  // again. Code that seeks repeatedly must expect repeated completions.
  timeline.SeekToTime(200);
  EXPECT_EQ(timeline.GetCurrentTime(), 100u);
  EXPECT_EQ(trace.Take(), kCompletedForward);

  // With the direction reversed, the start of the range becomes the completing end, so a seek to 0
  // now emits the reverse completion.
  timeline.SetReverse();
  timeline.SeekToTime(0);
  EXPECT_EQ(trace.Take(), kCompletedReverse);
  EXPECT_FALSE(IsRegistered(timeline)) << "seeks leave the registration alone";

  // A length a float rounds up (2^25 - 1 becomes 2^25): the whole share still ends at the end.
  CQXRangeTimeline longOne((uint64_t{1} << 25) - 1);
  longOne.SeekToPercentage(1.0f);
  EXPECT_EQ(longOne.GetCurrentTime(), longOne.GetDuration());
}

TEST_F(TimelinePlayTest, StopCompletesOnceAndALoopingStopWrapsFirst) {
  CQXRangeTimeline timeline(100);
  Trace trace(timeline);
  timeline.StartForward();
  Frames(2);
  trace.Take();
  // Stop takes the timeline from 32 to the end of its direction and completes it there, unlike
  // Abort, which leaves the position and emits just Aborted.
  timeline.Stop();
  EXPECT_EQ(timeline.GetCurrentTime(), 100u);
  EXPECT_EQ(trace.Take(), kCompletedForward);
  EXPECT_FALSE(IsRegistered(timeline));

  timeline.SetLooping(true);
  timeline.StartForward();
  Frames(2);
  trace.Take();
  timeline.Stop();
  EXPECT_EQ(timeline.GetCurrentTime(), 0u) << "the seek to the end wraps a looping timeline to its start";
  EXPECT_EQ(trace.Take(), Concat({"Looped"}, kCompletedForward));
  EXPECT_FALSE(timeline.IsRunning());

  // Looping on the clock: the wrap keeps the overshoot and never completes.
  timeline.StartForward();
  trace.Take();
  // Seven steps make 112, which wraps once at 100 and leaves 12.
  Frames(7);
  EXPECT_EQ(timeline.GetCurrentTime(), 12u);
  EXPECT_EQ(trace.Take(), (Events{"Looped"}));
  EXPECT_TRUE(timeline.IsRunning());
}

TEST_F(TimelinePlayTest, EmptyRangeCompletesInsideItsStartAndOnlyOnce) {
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "looping" : "not looping");
    CQXRangeTimeline timeline(0);
    timeline.SetLooping(looping);
    Trace trace(timeline);
    timeline.StartForward();
    // With a length of zero the start position is also the end, so completion happens while the
    // start is still under way and its signals arrive before PlayForward and Started. Slots must
    // not rely on Started coming first. Looping changes nothing here: no Looped is emitted and the
    // timeline does not keep running.
    EXPECT_EQ(trace.Take(), Concat(kCompletedForward, kStartedForward));
    EXPECT_FALSE(timeline.IsRunning());
    EXPECT_FALSE(IsRegistered(timeline));
    // Further frames show that the completion is not repeated from the clock.
    Frames(2);
    EXPECT_TRUE(trace.Take().empty());
  }
}

TEST_F(TimelinePlayTest, BlocksInputRaisesTheClockFlagWhileItPlays) {
  CQXRangeTimeline timeline(100);
  timeline.StartForward();
  Frames(1);
  EXPECT_EQ(m_clock.GetUpdateFlags() & CQXTime::BlocksInputFlag, 0);
  // The flag is read after a frame has run each time, because the clock's flags reflect its latest
  // update. Pausing drops the flag on the next frame although the timeline's own setting stays
  // true.
  timeline.SetBlocksInput(true);
  Frames(1);
  EXPECT_NE(m_clock.GetUpdateFlags() & CQXTime::BlocksInputFlag, 0);
  timeline.Pause();
  Frames(1);
  EXPECT_EQ(m_clock.GetUpdateFlags() & CQXTime::BlocksInputFlag, 0);
}

TEST_F(TimelinePlayTest, TrackerLogsTheStartAndTheCompletion) {
  // Two frames give 16 and then 32, clamped to 20, so each run starts and completes within
  // Frames(2). The second run, with the tracker off, must add no lines.
  CQXRangeTimeline timeline(20);
  timeline.EnableTracker();
  qxtest::LogCapture log;
  timeline.StartForward();
  Frames(2);
  timeline.DisableTracker();
  timeline.StartForward();
  Frames(2);
  std::vector<std::string> lines;
  // The capture may hold lines from other sources, so tag and severity pick out the tracker's own.
  // The position is padded to six columns in the expected text.
  for (const qxtest::CapturedLine& line : log.Lines()) {
    if (line.tag == "Timeline Tracker" && line.severity == CQXLogSeverity::Debug) lines.push_back(line.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"     0 - START", "    20 - COMPLETE"}));
}

TEST_F(TimelinePlayTest, DeletedFromItsOwnCompletionSlotDuringTheClockUpdate) {
  for (const bool directional : {false, true}) {
    SCOPED_TRACE(directional ? "from CompletedForward" : "from Completed");
    // The timeline is held by a raw pointer because its own slot deletes it, in the second frame,
    // while the clock is still inside Update. The slot captures the local by reference, so setting
    // it to null is visible to the checks below.
    auto* timeline = new CQXRangeTimeline(20);
    timeline->SetBlocksInput(true);
    // The proxy is shared and outlives the timeline. After the deletion its Get returns null and
    // its StartForward returns false, so a holder can call it without knowing whether the timeline
    // still exists.
    std::shared_ptr<CQXTimelineProxy> proxy = timeline->GetProxy();
    bool generalAfterDelete = false;
    (directional ? timeline->CompletedForward : timeline->Completed).Connect([&timeline] {
      delete timeline;
      timeline = nullptr;
    });
    // CompletedForward is emitted before Completed, so deleting in the directional slot must also
    // suppress the general signal still due from the same completion.
    if (directional) {
      timeline->Completed.Connect([&generalAfterDelete] { generalAfterDelete = true; });
    }
    timeline->StartForward();
    Frames(2);
    EXPECT_EQ(timeline, nullptr);
    EXPECT_EQ(proxy->Get(), nullptr) << "the handle reads the timeline as gone";
    EXPECT_FALSE(proxy->StartForward());
    EXPECT_FALSE(generalAfterDelete) << "nothing is emitted by a destroyed timeline";
    EXPECT_FALSE(m_clock.HasUpdateListeners());
    // One more frame runs the clock after the deletion, to show that it holds on to nothing of the
    // old timeline.
    Frames(1);
  }
}

TEST_F(TimelinePlayTest, DestroyedWhileRegisteredLeavesTheClock) {
  auto timeline = std::make_unique<CQXRangeTimeline>(100);
  timeline->StartForward();
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  // Destroying a running timeline has to remove it from the clock's listeners, or the next frame
  // would call into freed memory.
  timeline.reset();
  EXPECT_FALSE(m_clock.HasUpdateListeners());
  Frames(1);
}

TEST(TimelineTypeTest, RecordsAreRegisteredAndNotInstantiable) {
  const CQXRuntimeTypeInfo* abstractRecord = CQXRuntimeTypeInfo::FindByName("CQXAbstractTimeline");
  const CQXRuntimeTypeInfo* plainRecord = CQXRuntimeTypeInfo::FindByName("CQXRangeTimeline");
  ASSERT_NE(abstractRecord, nullptr);
  ASSERT_NE(plainRecord, nullptr);
  EXPECT_FALSE(abstractRecord->IsInstantiable());
  EXPECT_FALSE(plainRecord->IsInstantiable());
  // The relation is checked both ways: the derived record is a kind of the abstract one, not the
  // reverse. The instance reports the very record that the lookup by name returns, so records can
  // be compared by address.
  EXPECT_TRUE(plainRecord->IsA(abstractRecord));
  EXPECT_FALSE(abstractRecord->IsA(plainRecord));
  CQXRangeTimeline timeline(10);
  EXPECT_EQ(timeline.GetRuntimeTypeInfo(), plainRecord);
}

// Owners, the timeline observer and the queued start need a scene manager (null renderer).
class TimelineSceneTest : public TimelinePlayTest {
 protected:
  // The surface is created before the manager. If it fails, the assertion leaves SetUp early with
  // m_manager still null, which the reset in TearDown accepts.
  void SetUp() override {
    m_surface = qxtest::MakeRendererSurface();
    ASSERT_NE(m_surface, nullptr);
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  // The manager is released before the render system is destroyed; the surface goes last, together
  // with the fixture's members.
  void TearDown() override {
    m_manager.reset();
    CQXRenderSystem::DestroyInstance();
  }

  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
};

class StartRecorder : public IQXTimelineObserver {
 public:
  // Stores the bare pointer for comparison by address; it is not dereferenced, and the recorder
  // does not own the timeline.
  void OnTimelineStarted(CQXAbstractTimeline* timeline) override { started.push_back(timeline); }
  std::vector<CQXAbstractTimeline*> started;
};

TEST_F(TimelineSceneTest, ObserverHearsOfStartsOfTimelinesItsNodesOwn) {
  StartRecorder observer;
  m_manager->SetTimelineObserver(&observer);
  auto node = std::make_unique<CQXSceneNode>();
  // The observer belongs to the manager, so an owned timeline is reported through its node's
  // manager. The ownerless one has no such path and is missing from the list below.
  node->SetSceneManager(m_manager.get());
  CQXRangeTimeline owned(100, node.get());
  CQXRangeTimeline ownerless(100);
  EXPECT_EQ(owned.GetOwner(), node->GetProxy());
  EXPECT_EQ(ownerless.GetOwner(), nullptr);

  owned.StartForward();
  owned.Pause();
  owned.Resume();
  owned.StartReverse();
  ownerless.StartForward();
  EXPECT_EQ(observer.started, (std::vector<CQXAbstractTimeline*>{&owned, &owned})) << "starts only, not resumes";

  // The timeline refers to its owner through the node's proxy, so it may outlive the node.
  // Starting it then still works, but no manager is reached and the count stays at 2.
  node.reset();
  owned.Start();
  EXPECT_EQ(observer.started.size(), 2u) << "an owner that is gone is skipped";
  EXPECT_TRUE(owned.IsRunning());
  owned.SetOwner(nullptr);
  EXPECT_EQ(owned.GetOwner(), nullptr);
  // The observer is a local of this test, while the manager lives until TearDown, so it must be
  // detached before it goes out of scope.
  m_manager->SetTimelineObserver(nullptr);
}

TEST_F(TimelineSceneTest, RequestFromAnotherThreadStartsOnTheManagersThread) {
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  // Requests are run by the dispatcher registered for this thread's id, so it has to be in place
  // before the requester thread makes any.
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
  CQXRangeTimeline kept(100);
  auto doomed = std::make_unique<CQXRangeTimeline>(100);
  Trace trace(kept);
  // The proxies are fetched in the capture list, on this thread and before the new one begins, so
  // the requester handles proxies and does not touch the timelines themselves.
  std::thread requester([&, keptProxy = kept.GetProxy(), doomedProxy = doomed->GetProxy()] {
    m_manager->RequestTimelineStart(keptProxy);
    m_manager->RequestTimelineStart(doomedProxy);
    m_manager->RequestTimelineStart(nullptr);
  });
  requester.join();
  EXPECT_FALSE(kept.IsRunning()) << "nothing starts before the manager's thread runs its events";
  // Destroyed between the request and its processing: the queued request has to find the timeline
  // gone through its proxy and skip it. The null request must be ignored as well.
  doomed.reset();

  dispatcher->ProcessEvents();
  EXPECT_TRUE(kept.IsRunning());
  EXPECT_EQ(trace.Take(), kStartedForward);
  EXPECT_TRUE(IsRegistered(kept));
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u) << "the destroyed timeline was skipped";
  // The registration is keyed by thread id and would otherwise remain for later tests running on
  // this thread.
  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
}

}  // namespace
