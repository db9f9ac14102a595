// The ON/OFF toggle controller over plain timelines on a fixed-step clock: which timeline each
// request starts, resumes or turns round, the state signals, the jump of SetStateImmediately, and
// the handles: timelines that die first, controllers moved around in a growing vector, and
// connections left over from an earlier SetTimelines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxLogCapture.h"
#include "QxTimelineTestSupport.h"
#include "animation/QxAnimationToggleController.h"
#include "animation/QxRangeTimeline.h"

namespace {

using State = CQXAnimationToggleController::State;

// Writes the controller's signals as "changed on", "completed off" and so on.
class StateLog : public CQXSignalHandler {
 public:
  void Listen(CQXAnimationToggleController& controller) {
    controller.StateChanged.Connect(*this, [this](State s) { lines.push_back(Name("changed", s)); });
    controller.StateChangeCompleted.Connect(*this, [this](State s) { lines.push_back(Name("completed", s)); });
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;

 private:
  static std::string Name(const char* what, State s) { return std::string(what) + (s == State::On ? " on" : " off"); }
};

using Lines = std::vector<std::string>;

class ToggleControllerTest : public ::testing::Test {
 protected:
  ToggleControllerTest() { m_log.Listen(m_controller); }

  qxtest::FixedClock m_clock;
  CQXRangeTimeline m_on{100};
  CQXRangeTimeline m_off{100};
  CQXAnimationToggleController m_controller;
  StateLog m_log;
};

TEST_F(ToggleControllerTest, WithoutTimelinesTheStateChangesAndCompletesAtOnce) {
  EXPECT_TRUE(m_controller.IsOff());
  m_controller.ToggleOn();
  EXPECT_EQ(m_log.Take(), (Lines{"changed on", "completed on"}));
  m_controller.ToggleOn();
  m_controller.SetState(State::On);
  EXPECT_TRUE(m_log.Take().empty()) << "a request for the present state does nothing";
  m_controller.Toggle();
  EXPECT_EQ(m_log.Take(), (Lines{"changed off", "completed off"}));
  EXPECT_FALSE(m_controller.IsAnimating());
}

TEST_F(ToggleControllerTest, AnOnTimelineAloneIsPlayedBothWays) {
  m_controller.SetTimelines(&m_on, nullptr);
  EXPECT_TRUE(m_log.Take().empty());

  m_controller.ToggleOn();
  EXPECT_TRUE(m_on.IsRunning());
  EXPECT_FALSE(m_on.IsReversed());
  EXPECT_TRUE(m_controller.IsAnimating());
  m_clock.RunTo(100);
  EXPECT_EQ(m_log.Take(), (Lines{"changed on", "completed on"}));
  EXPECT_FALSE(m_controller.IsAnimating());

  // Off from the end: the ON timeline plays back.
  m_controller.ToggleOff();
  EXPECT_TRUE(m_on.IsReversed());
  m_clock.RunTo(140);
  // Turned round while it plays: it goes back from where it stands, without a restart.
  m_controller.Toggle();
  EXPECT_EQ(m_on.GetCurrentTime(), 60u);
  EXPECT_FALSE(m_on.IsReversed());
  m_controller.SetState(State::Off);
  m_clock.RunTo(200);
  EXPECT_EQ(m_log.Take(), (Lines{"changed off", "changed on", "changed off", "completed off"}));
  EXPECT_EQ(m_on.GetCurrentTime(), 0u);
}

TEST_F(ToggleControllerTest, WithBothTimelinesAnInterruptedOffTurnsBack) {
  m_controller.SetTimelines(&m_on, &m_off);
  EXPECT_EQ(m_log.Take(), (Lines{"completed off"})) << "the OFF timeline's jump to its end completes it";
  m_controller.SetStateImmediately(State::On);
  EXPECT_EQ(m_log.Take(), (Lines{"completed on"}));
  EXPECT_EQ(m_on.GetCurrentTime(), 100u);
  EXPECT_EQ(m_off.GetCurrentTime(), 0u);

  m_controller.ToggleOff();
  EXPECT_TRUE(m_off.IsRunning());
  EXPECT_FALSE(m_on.IsRunning());
  m_clock.RunTo(30);
  m_controller.ToggleOn();
  EXPECT_TRUE(m_off.IsReversed()) << "the OFF timeline turns round instead of the ON one starting";
  EXPECT_FALSE(m_on.IsRunning());
  m_clock.RunTo(100);
  EXPECT_EQ(m_log.Take(), (Lines{"changed off", "changed on", "completed on"}));

  // Played through: the OFF timeline's end completes the change to off.
  m_controller.ToggleOff();
  m_clock.RunTo(200);
  EXPECT_EQ(m_log.Take(), (Lines{"changed off", "completed off"}));
}

TEST_F(ToggleControllerTest, SettingTimelinesJumpsThemToThePresentState) {
  m_controller.ToggleOn();
  m_log.Take();
  m_off.SeekToTime(40);
  m_controller.SetTimelines(&m_on, &m_off);
  EXPECT_EQ(m_on.GetCurrentTime(), 100u);
  EXPECT_EQ(m_off.GetCurrentTime(), 0u);
  EXPECT_FALSE(m_on.IsRunning());
  EXPECT_FALSE(m_off.IsRunning());

  // An OFF timeline without an ON one is ignored, once said.
  qxtest::LogCapture log;
  CQXAnimationToggleController other;
  StateLog otherLog;
  otherLog.Listen(other);
  other.SetTimelines(nullptr, &m_off);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXAnimationToggleController");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Info);
  EXPECT_EQ(log.Lines()[0].message, "OFF timeline will be ignored because ON timeline does not exist");
  other.ToggleOn();
  EXPECT_EQ(otherLog.Take(), (Lines{"completed off", "changed on", "completed on"}));
  EXPECT_FALSE(m_off.IsRunning());
}

// The controller holds its timelines through their proxies: one that is destroyed reads as none.
TEST_F(ToggleControllerTest, ADestroyedTimelineReadsAsNone) {
  auto on = std::make_unique<CQXRangeTimeline>(100);
  m_controller.SetTimelines(on.get(), &m_off);
  m_log.Take();
  on.reset();
  m_controller.ToggleOn();
  EXPECT_EQ(m_log.Take(), (Lines{"changed on", "completed on"}));
  EXPECT_FALSE(m_controller.IsAnimating());
  m_controller.SetStateImmediately(State::Off);
  EXPECT_EQ(m_off.GetCurrentTime(), 100u);
}

// Moved controllers keep receiving their timelines' completions, in the new place only.
TEST_F(ToggleControllerTest, ControllersInAGrowingVectorKeepTheirCompletions) {
  std::vector<std::unique_ptr<CQXRangeTimeline>> timelines;
  std::vector<CQXAnimationToggleController> controllers;
  for (int i = 0; i < 5; ++i) {
    timelines.push_back(std::make_unique<CQXRangeTimeline>(50 + 10 * i));
    controllers.emplace_back();
    controllers.back().SetTimelines(timelines.back().get(), nullptr);
    if (i == 1) controllers.back().ToggleOn();
  }
  std::vector<StateLog> logs(controllers.size());
  for (size_t i = 0; i < controllers.size(); ++i) logs[i].Listen(controllers[i]);
  m_clock.RunTo(100);
  EXPECT_EQ(logs[1].Take(), (Lines{"completed on"}));
  EXPECT_TRUE(logs[0].Take().empty());

  // Move-assigned: the target lets go of its own timeline and answers for the source's; its own
  // signals keep their receivers.
  controllers[0] = std::move(controllers[1]);
  EXPECT_TRUE(controllers[0].IsOn());
  controllers[0].ToggleOff();
  controllers.erase(controllers.begin() + 1);
  m_clock.RunTo(200);
  EXPECT_EQ(logs[0].Take(), (Lines{"changed off", "completed off"}));
  timelines[0]->StartForward();
  m_clock.RunTo(300);
  EXPECT_TRUE(logs[0].Take().empty()) << "the target's former timeline is no longer connected";
}

TEST_F(ToggleControllerTest, SetTimelinesDropsWhatItConnectedAndOwnedBefore) {
  m_controller.SetTimelines(&m_on, &m_off);
  CQXRangeTimeline replacement(100);
  m_controller.SetTimelines(&replacement, nullptr);
  m_log.Take();
  m_on.StartForward();
  m_off.StartForward();
  m_clock.RunTo(100);
  EXPECT_TRUE(m_log.Take().empty()) << "the former timelines no longer report to the controller";

  std::unique_ptr<CQXAbstractTimeline> ownedOn = std::make_unique<CQXRangeTimeline>(100);
  std::unique_ptr<CQXAbstractTimeline> ownedOff = std::make_unique<CQXRangeTimeline>(100);
  const std::shared_ptr<CQXTimelineProxy> onProxy = ownedOn->GetProxy();
  m_controller.SetTimelines(ownedOn, ownedOff);
  EXPECT_EQ(ownedOn, nullptr);
  EXPECT_EQ(ownedOff, nullptr);
  m_controller.ToggleOn();
  m_clock.RunTo(200);
  EXPECT_EQ(m_log.Take(), (Lines{"completed off", "changed on", "completed on"}));
  m_controller.SetTimelines(nullptr, nullptr);
  EXPECT_EQ(onProxy->Get(), nullptr) << "owned timelines go with the next SetTimelines";
}

}  // namespace
