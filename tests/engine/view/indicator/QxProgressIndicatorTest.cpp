// The progress bar, which scrubs its "ProgressStart" timeline, and the activity indicator, which
// appears after its delay with its In animation, loops and leaves through its Out animation; both
// on a fixed-step clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxAbstractTimeline.h"
#include "view/indicator/QxActivityIndicatorView.h"
#include "view/indicator/QxProgressBarView.h"

namespace {

using qxtest::LogCapture;
using qxtest::StoreBuilder;
using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;

// Drives two indicators by hand-built timelines and checks what they show. The progress bar needs
// no clock: SetProgress moves its timeline at once, and the position of Fill is read straight
// after. The activity indicator depends on the clock: Start waits out the delay, In fades it in,
// Loop repeats, and Stop plays Out before it hides. Its signals are collected in events, in the
// order they arrive.
class ProgressBarViewTest : public qxtest::WidgetFixture {};

TEST_F(ProgressBarViewTest, ShowsTheFrameOfItsTimelineAtTheFractionClampedToTheEnds) {
  auto description = Widget(400.0f, 20.0f);
  description->children = {{"Fill", {}, {}, {}}};
  // The track is linear in the fraction: at 0.25 the timeline stands at 250 of 1000 ms, which puts
  // Fill at 0.25 × 400 = 100. The track finds its node by the name Fill, so the two names must
  // match.
  description->store =
      StoreBuilder()
          .Track(CQXTimelineTrack::Position, "Fill",
                 Keys{{0, CQXVariant(glm::vec3(0.0f))}, {1000, CQXVariant(glm::vec3(400.0f, 0.0f, 0.0f))}})
          .Marker("ProgressStart", 0, 1000)
          .Build();
  std::unique_ptr<CQXProgressBarView> bar = BuildWidget<CQXProgressBarView>(description);
  ASSERT_TRUE(bar->Init());
  CQXSceneNode* fill = bar->FindNode("Fill");
  struct Case {
    float progress;
    float x;
    float reported;
  };
  // 1.5 ends at x 400 and reports 1, and -0.5 ends at 0 and reports 0, so the bar gives back the
  // clamped fraction, not the one passed in. Ending on 0.6 after -0.5 shows that clamping leaves
  // the bar usable.
  for (const Case& c : {Case{0.25f, 100.0f, 0.25f}, Case{1.0f, 400.0f, 1.0f}, Case{1.5f, 400.0f, 1.0f},
                        Case{-0.5f, 0.0f, 0.0f}, Case{0.6f, 240.0f, 0.6f}}) {
    bar->SetProgress(c.progress);
    EXPECT_FLOAT_EQ(fill->GetPosition().x, c.x) << c.progress;
    EXPECT_FLOAT_EQ(bar->GetProgress(), c.reported) << c.progress;
  }
}

TEST_F(ProgressBarViewTest, WithoutItsTimelineInitFailsAndSettingProgressDoesNothing) {
  std::unique_ptr<CQXProgressBarView> bar = BuildWidget<CQXProgressBarView>(Widget(400.0f, 20.0f));
  LogCapture log;
  EXPECT_FALSE(bar->Init());
  EXPECT_TRUE(qxtest::Logged(log, "CQXProgressBarView", CQXLogSeverity::Error,
                             "Mandatory timeline 'ProgressStart' is missing."));
  // After the failed Init there is no timeline to move, so the call must be harmless and the
  // progress stays 0.
  bar->SetProgress(0.5f);
  EXPECT_FLOAT_EQ(bar->GetProgress(), 0.0f);
}

class ActivityIndicatorViewTest : public qxtest::WidgetFixture {
 protected:
  // In: opacity 0 → 1 over 100 ms; Out: back to 0 over 100 ms; Loop: the spinner travels 100
  // units in 100 ms.
  std::unique_ptr<CQXActivityIndicatorView> MakeIndicator(bool withLoop = true) {
    auto description = Widget(100.0f, 100.0f);
    description->children = {{"Spinner", {}, {}, {}}};
    StoreBuilder store;
    // The three animations share one time line: In covers 0 to 100 ms, Out 100 to 200 and Loop 200
    // to 300. The last list of each marker names its tracks by the order they were added, so In
    // and Out touch only the opacity and Loop only the spinner.
    store
        .Track(CQXTimelineTrack::Opacity, "self",
               Keys{{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}, {200, CQXVariant(0.0f)}})
        .Track(CQXTimelineTrack::Position, "Spinner",
               Keys{{200, CQXVariant(glm::vec3(0.0f))}, {300, CQXVariant(glm::vec3(100.0f, 0.0f, 0.0f))}})
        .Marker("In", 0, 100, {}, {0})
        .Marker("Out", 100, 100, {}, {0});
    if (withLoop) store.Marker("Loop", 200, 100, {}, {1});
    description->store = store.Build();
    std::unique_ptr<CQXActivityIndicatorView> indicator = BuildWidget<CQXActivityIndicatorView>(description);
    indicator->IndicatorStarted.Connect([this] { events.emplace_back("started"); });
    indicator->IndicatorStopped.Connect([this] { events.emplace_back("stopped"); });
    return indicator;
  }

  std::vector<std::string> events;
};

TEST_F(ActivityIndicatorViewTest, AppearsAfterItsDelayLoopsUntilStoppedAndHidesAfterItsOutAnimation) {
  std::unique_ptr<CQXActivityIndicatorView> indicator = MakeIndicator();
  ASSERT_TRUE(indicator->Init());
  EXPECT_FALSE(indicator->IsVisible());

  // Delay 0: shown at the next timer tick, not at Start.
  indicator->Start();
  EXPECT_FALSE(indicator->IsVisible());
  Advance(10);
  EXPECT_TRUE(indicator->IsVisible());
  EXPECT_TRUE(indicator->GetInTimeline()->IsRunning());
  // Being visible is not yet being started: the signal comes once In has finished, 100 ms later.
  EXPECT_TRUE(events.empty());
  Advance(10, 10);
  EXPECT_EQ(events, std::vector<std::string>{"started"});
  EXPECT_FLOAT_EQ(indicator->GetOpacity(), 1.0f);
  // The loop starts again each time it completes.
  CQXAbstractTimeline* loop = indicator->GetLoopTimeline();
  // 250 ms is two and a half rounds of the 100 ms loop, so a loop that played only once would have
  // stopped by now.
  Advance(10, 25);
  EXPECT_TRUE(loop->IsRunning());

  indicator->Stop();
  // Stop does not hide the indicator at once; it stays visible while Out takes its 100 ms to fade
  // it.
  EXPECT_TRUE(indicator->IsVisible());
  Advance(10, 10);
  EXPECT_FALSE(indicator->IsVisible());
  EXPECT_FLOAT_EQ(indicator->GetOpacity(), 0.0f);
  EXPECT_FALSE(loop->IsRunning());
  EXPECT_EQ(events, (std::vector<std::string>{"started", "stopped"}));
  // The spinner's place is noted and compared after another 200 ms, which shows that the loop has
  // really ceased and is not merely hidden.
  const float resting = indicator->FindNode("Spinner")->GetPosition().x;
  Advance(10, 20);
  EXPECT_FLOAT_EQ(indicator->FindNode("Spinner")->GetPosition().x, resting);
}

TEST_F(ActivityIndicatorViewTest, StartingAgainWithinTheDelayCountsItFromZeroAndStopCancelsIt) {
  std::unique_ptr<CQXActivityIndicatorView> indicator = MakeIndicator();
  ASSERT_TRUE(indicator->Init());
  indicator->SetDelay(300);
  indicator->Start();
  Advance(10, 20);
  // 200 of the 300 ms have passed here. Had the count gone on, the indicator would appear 100 ms
  // after the second Start; instead it is still hidden after 290 ms and appears with the next
  // step.
  indicator->Stop();
  indicator->Start();
  Advance(10, 29);
  EXPECT_FALSE(indicator->IsVisible());
  Advance(10);
  EXPECT_TRUE(indicator->IsVisible());

  // The first indicator is destroyed before events is cleared, so nothing it reports can end up in
  // the list checked for the second one.
  indicator.reset();
  events.clear();

  // Stopped before its delay it never appears, and nothing is reported.
  std::unique_ptr<CQXActivityIndicatorView> other = MakeIndicator();
  ASSERT_TRUE(other->Init());
  other->SetDelay(300);
  other->Start();
  Advance(10, 10);
  other->Stop();
  // 100 ms before Stop and 500 ms after it carry the clock well past the 300 ms delay, so a timer
  // left running would have shown the indicator.
  Advance(10, 50);
  EXPECT_FALSE(other->IsVisible());
  EXPECT_TRUE(events.empty());
}

TEST_F(ActivityIndicatorViewTest, WithoutALoopTimelineInitFails) {
  // In and Out are present, so the missing Loop alone makes Init fail.
  std::unique_ptr<CQXActivityIndicatorView> indicator = MakeIndicator(false);
  LogCapture log;
  EXPECT_FALSE(indicator->Init());
  EXPECT_TRUE(qxtest::Logged(log, "CQXActivityIndicatorView", CQXLogSeverity::Error, "Missing marker 'Loop'"));
}

}  // namespace
