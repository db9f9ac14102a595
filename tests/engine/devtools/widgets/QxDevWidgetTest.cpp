/*
 * Exercises the developer widget base class, first on its own and then attached to a developer
 * panel. A probe subclass counts the calls it gets and stores key codes and pointer positions, and
 * the tests compare these records before and after they move time or feed input. Key repeat is
 * timed by a hand-stepped clock that must be installed while the widget lives. The panel tests run
 * an application frame by frame, and the panel owns the probe there, so a test keeps only a raw
 * pointer to it.
 */
#include "devtools/QxDevWidget.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "QxDevWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "devtools/QxDevPanel.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"

namespace {

using qxtest::devwidgets::MakeKey;

// Records what the panel and the key repeat hand it; its configuration is whatever a test sets.
class ProbeWidget : public CQXDevWidget {
 public:
  ProbeWidget() : CQXDevWidget(CQXString("Probe"), CQXString("Records its calls.")) {}

  void OnClicked() override { ++clicks; }
  void RefreshState() override { ++refreshes; }
  bool Update(bool*) override {
    ++updates;
    return false;
  }
  void Draw() override { ++draws; }
  bool HandleKeyEvent(const CQXKeyEvent& event) override {
    keys.push_back(event.m_eKeyCode);
    // The key is recorded before the hook runs, so a hook that stops the repeat still leaves its
    // own key counted.
    if (onKey) onKey();
    return keyResult;
  }
  bool HandlePointerInput(int32_t x, int32_t, int32_t, uint8_t, CQXEvent::Type, uint8_t, uint8_t) override {
    pointerXs.push_back(x);
    return false;
  }
  // The items are returned as a copy, so a test can change them between two calls.
  std::vector<ConfigurationItem> GetConfigurationItems() override { return items; }

  int clicks = 0;
  int refreshes = 0;
  int updates = 0;
  int draws = 0;
  // This is what the probe answers for a key, and StartKeyRepeat passes the answer on to its
  // caller.
  bool keyResult = true;
  std::function<void()> onKey;
  std::vector<CQXKeyEvent::KeyCode> keys;
  std::vector<int32_t> pointerXs;
  std::vector<ConfigurationItem> items;
};

class DevWidgetKeyRepeat : public ::testing::Test {
 protected:
  // Declared before the widget and so destroyed after it: the framework still has its clock while
  // the widget is torn down.
  qxtest::devwidgets::ManualClock clock;
  ProbeWidget widget;
};

TEST_F(DevWidgetKeyRepeat, AHeldKeyRepeatsFirstAfter750MsThenEvery50Ms) {
  EXPECT_TRUE(widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft)));
  EXPECT_TRUE(widget.IsKeyRepeating());
  // The start delivers the key once by itself, before the clock has moved at all.
  ASSERT_EQ(widget.keys.size(), 1u);
  clock.Step(749);
  EXPECT_EQ(widget.keys.size(), 1u);
  clock.Step(1);
  EXPECT_EQ(widget.keys.size(), 2u);
  clock.Step(49);
  EXPECT_EQ(widget.keys.size(), 2u);
  clock.Step(1);
  EXPECT_EQ(widget.keys.size(), 3u);
  // The clock stands at 800 ms here, so the next 100 ms bring the repeats due at 850 and 900 ms: 3
  // + 2 = 5.
  clock.Step(100);
  EXPECT_EQ(widget.keys.size(), 5u);
  for (CQXKeyEvent::KeyCode code : widget.keys) EXPECT_EQ(code, CQXKeyEvent::ArrowLeft);

  widget.StopKeyRepeat();
  EXPECT_FALSE(widget.IsKeyRepeating());
  // A timer still running at 50 ms would add 20 keys in this time.
  clock.Step(1000);
  EXPECT_EQ(widget.keys.size(), 5u);
}

TEST_F(DevWidgetKeyRepeat, ASecondStartWhileRepeatingIsHandledButKeepsTheStoredKeyAndTheTimer) {
  widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  clock.Step(500);
  // Changing the answer shows that the second start returns what the handler said about Enter, not
  // whether a repeat is running.
  widget.keyResult = false;
  EXPECT_FALSE(widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::Enter)));
  ASSERT_EQ(widget.keys.size(), 2u);
  EXPECT_EQ(widget.keys[1], CQXKeyEvent::Enter);
  // The first start's timer runs on: its repeat comes 750 ms after the first start.
  clock.Step(249);
  // 500 + 249 = 749 ms since the first start, one short of the delay. Had the second start reset
  // the timer, the repeat would not come until 1250 ms.
  EXPECT_EQ(widget.keys.size(), 2u);
  clock.Step(1);
  ASSERT_EQ(widget.keys.size(), 3u);
  EXPECT_EQ(widget.keys[2], CQXKeyEvent::ArrowUp);
}

TEST_F(DevWidgetKeyRepeat, RepeatsFollowTheDilatedEngineTime) {
  clock.Get().SetTimeDilation(0.5f);
  widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown));
  // At half speed, 1499 ms of real time are only 749.5 ms of engine time, so the 750 ms delay ends
  // with the next step.
  clock.Step(1499);
  EXPECT_EQ(widget.keys.size(), 1u);
  clock.Step(1);
  EXPECT_EQ(widget.keys.size(), 2u);
}

TEST_F(DevWidgetKeyRepeat, AHandlerThatStopsTheRepeatGetsNoFurtherRepeats) {
  widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  // Set only after the start, so the immediate key does not trigger it. The first repeat, at 750
  // ms, then stops the timer from inside the timer's own call.
  widget.onKey = [this] { widget.StopKeyRepeat(); };
  clock.Step(750);
  EXPECT_EQ(widget.keys.size(), 2u);
  clock.Step(500);
  EXPECT_EQ(widget.keys.size(), 2u);
  // A new press starts over with the long delay.
  widget.onKey = nullptr;
  widget.StartKeyRepeat(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::Select));
  // The count is already 3, because the new press delivered Select at once. A leftover 50 ms
  // interval would show up as extra keys within these 749 ms.
  clock.Step(749);
  EXPECT_EQ(widget.keys.size(), 3u);
  clock.Step(1);
  ASSERT_EQ(widget.keys.size(), 4u);
  EXPECT_EQ(widget.keys[3], CQXKeyEvent::Select);
}

TEST(DevWidgetState, ANewWidgetIsNeutralWithEveryFlagClearAndTheDefaultsDoNothing) {
  ProbeWidget widget;
  EXPECT_EQ(widget.GetState(), CQXDevWidget::Neutral);
  EXPECT_FALSE(widget.IsOnOrOff());
  EXPECT_FALSE(widget.GetPointerAsArrowKeys());
  EXPECT_FALSE(widget.GetCapturesInput());
  EXPECT_FALSE(widget.IsConfigurable());
  EXPECT_FALSE(widget.IsKeyRepeating());
  EXPECT_EQ(widget.GetPanel(), nullptr);
  EXPECT_EQ(widget.GetPanelSceneRoot(), nullptr);
  EXPECT_EQ(widget.GetTitle(), CQXString("Probe"));
  EXPECT_EQ(widget.GetDescription(), CQXString("Records its calls."));

  // The base's own answers, through a widget that overrides none of them.
  class Bare : public CQXDevWidget {
   public:
    Bare() : CQXDevWidget(CQXString("Bare"), CQXString()) {}
    void OnClicked() override {}
  } bare;
  bool stop = false;
  EXPECT_FALSE(bare.Update(&stop));
  // The base must leave the caller's flag untouched as well as return false.
  EXPECT_FALSE(stop);
  EXPECT_FALSE(bare.HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::Enter)));
  EXPECT_FALSE(bare.HandlePointerInput(1, 2, 0, 0, CQXEvent::ActionDown, 0, 0));
  CQXTrackpadEvent trackpad(CQXEvent::TrackpadMove);
  EXPECT_FALSE(bare.FilterEvent(nullptr, &trackpad));
  EXPECT_TRUE(bare.GetConfigurationItems().empty());
  // Bare declares no type record of its own, so it reports the one it inherits.
  EXPECT_EQ(bare.GetRuntimeTypeInfo(), &CQXDevWidget::GetClassTypeInfo());
}

TEST(DevWidgetState, OnlyOffAndOnAreOnOrOff) {
  const struct {
    CQXDevWidget::State state;
    bool onOrOff;
  } cases[] = {{CQXDevWidget::Off, true},
               {CQXDevWidget::On, true},
               {CQXDevWidget::Neutral, false},
               {CQXDevWidget::Disabled, false}};
  ProbeWidget widget;
  for (const auto& c : cases) {
    widget.SetState(c.state);
    EXPECT_EQ(widget.GetState(), c.state);
    // The state is streamed into the message so that a failure inside the loop names the case it
    // belongs to.
    EXPECT_EQ(widget.IsOnOrOff(), c.onOrOff) << c.state;
  }
}

TEST(DevWidgetState, TheApplicationSideNamesReachTheSameOperations) {
  ProbeWidget widget;
  widget.ToggleActive();
  EXPECT_EQ(widget.clicks, 1);
  // The false is the probe's own answer handed back, and 77 is the x it must receive as its first
  // argument.
  EXPECT_FALSE(widget.HandleActionEvent(77, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_EQ(widget.pointerXs, std::vector<int32_t>{77});
}

TEST(DevWidgetState, TheDevWidgetRecordIsARootThatCannotBeCreated) {
  const CQXRuntimeTypeInfo& record = CQXDevWidget::GetClassTypeInfo();
  // Comparing addresses proves that the lookup by name yields the very same record, not an equal
  // copy.
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("CQXDevWidget"), &record);
  EXPECT_TRUE(record.GetBasesTypeInfos().empty());
  EXPECT_FALSE(record.IsInstantiable());
}

TEST(DevWidgetConfiguration, TheBaseLogsUnhandledClicksAndMissingItems) {
  // The capture has to exist before the calls whose log lines it should hold.
  qxtest::LogCapture capture;
  ProbeWidget widget;
  // The qualified name calls the base version directly, without virtual dispatch.
  widget.CQXDevWidget::OnConfigurationItemClicked(7);
  EXPECT_TRUE(capture.Contains(
      "Configuration item 7 clicked, but the OnConfigurationItemClicked function has not been overridden."));
  // The probe has no items and no panel here, and the missing items are still reported.
  widget.OpenConfiguration();
  EXPECT_TRUE(capture.Contains("No configuration items found! Cannot display configuration subpanel."));
  // Lines logged under other tags are skipped; only the widget's own must be errors.
  for (const auto& line : capture.Lines()) {
    if (line.tag == "CQXDevWidget") {
      EXPECT_EQ(line.severity, CQXLogSeverity::Error);
    }
  }
}

class DevWidgetPanel : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  // Hands a probe to the panel, which owns it from then on.
  ProbeWidget* AddProbe() {
    auto probe = std::make_unique<ProbeWidget>();
    // Taken before the move, which leaves the unique_ptr empty. The raw pointer is usable only as
    // long as the panel keeps the widget.
    ProbeWidget* raw = probe.get();
    panel->AddWidget(std::move(probe), true);
    return raw;
  }
};

TEST_F(DevWidgetPanel, ThePanelAttachesTheWidgetAndTheWidgetReachesBack) {
  ProbeWidget* probe = AddProbe();
  EXPECT_EQ(probe->GetPanel(), panel.get());
  const auto widgets = panel->GetWidgets();
  ASSERT_FALSE(widgets.empty());
  // The widget is looked up by its own index, so the test does not depend on it being first or
  // alone in the list.
  EXPECT_EQ(widgets[probe->GetIndex()], probe);

  // A widget switches itself off as if its row had been clicked.
  probe->NotifyClicked();
  EXPECT_EQ(probe->clicks, 1);
  OpenAndClosePanel();
  // The count is read after the panel has been opened and closed, so refreshes made on the way do
  // not matter and only RefreshItem can add the one expected.
  const int refreshes = probe->refreshes;
  probe->RefreshItem();
  EXPECT_EQ(probe->refreshes, refreshes + 1);
}

TEST_F(DevWidgetPanel, ThePanelSceneRootIsTheSceneManagersRootOnceThePanelHasItsScene) {
  ProbeWidget* probe = AddProbe();
  // Being attached is not enough: until the panel has been opened, the widget gets null and
  // callers must expect it.
  EXPECT_EQ(probe->GetPanelSceneRoot(), nullptr);
  OpenAndClosePanel();
  CQXSceneNode* root = probe->GetPanelSceneRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(root->GetName(), CQXString("LogicalRoot"));
  // The panel's own views hang below this root, so anything a widget adds there shares their scene
  // tree.
  EXPECT_TRUE(CQXSceneNode::IsAncestorOf(root, panel->GetWidgetsView()));
}

TEST_F(DevWidgetPanel, OpeningTheConfigurationShowsTheItemsOrLeavesTheSubPanelAsItWas) {
  ProbeWidget* probe = AddProbe();
  panel->Open();
  qxtest::LogCapture capture;
  probe->OpenConfiguration();
  EXPECT_FALSE(panel->IsSubPanelOpen());
  // The failed attempt must also leave no widget registered as the one being configured.
  EXPECT_EQ(panel->GetConfiguringWidget(), nullptr);
  EXPECT_TRUE(capture.Contains("No configuration items found! Cannot display configuration subpanel."));

  probe->items = {{CQXString("First"), CQXString("One")}, {CQXString("Second"), CQXString("Two")}};
  probe->OpenConfiguration();
  EXPECT_TRUE(panel->IsSubPanelOpen());
  EXPECT_EQ(panel->GetConfiguringWidget(), probe);
}

TEST_F(DevWidgetPanel, WidgetsThatAreOffOrDisabledGetNoUpdateDrawOrInputEvenWhenCapturing) {
  ProbeWidget* probe = AddProbe();
  probe->SetCapturesInput(true);
  // With the probe declining keys, a true from the panel can only come from the capture flag.
  probe->keyResult = false;
  OpenAndClosePanel();
  // An open panel could take input for itself, so the checks below need it closed.
  ASSERT_FALSE(panel->IsOpen());

  for (CQXDevWidget::State state : {CQXDevWidget::Off, CQXDevWidget::Disabled}) {
    probe->SetState(state);
    // The probe starts out Neutral and may have been fed while the panel opened and closed, so the
    // counts are compared with a snapshot instead of with zero.
    const int updates = probe->updates;
    const int draws = probe->draws;
    const size_t keys = probe->keys.size();
    bool stop = false;
    panel->Update(&stop);
    panel->Draw();
    EXPECT_FALSE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown))) << state;
    EXPECT_FALSE(panel->HandlePointerInput(600, 300, 0, 0, CQXEvent::ActionMove, 0, 0)) << state;
    EXPECT_EQ(probe->updates, updates) << state;
    EXPECT_EQ(probe->draws, draws) << state;
    EXPECT_EQ(probe->keys.size(), keys) << state;
  }
  // Neutral and On: fed, and capturing consumes what the widget declined.
  for (CQXDevWidget::State state : {CQXDevWidget::Neutral, CQXDevWidget::On}) {
    probe->SetState(state);
    const int updates = probe->updates;
    bool stop = false;
    panel->Update(&stop);
    EXPECT_EQ(probe->updates, updates + 1) << state;
    EXPECT_TRUE(panel->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown))) << state;
    EXPECT_TRUE(panel->HandlePointerInput(600, 300, 0, 0, CQXEvent::ActionMove, 0, 0)) << state;
  }
}

TEST_F(DevWidgetPanel, APressHeldOnAPointerAsArrowKeysWidgetRepeatsItsArrowUntilReleased) {
  ProbeWidget* probe = AddProbe();
  probe->SetPointerAsArrowKeys(true);
  OpenAndClosePanel();
  // Drops any key that arrived earlier, so the counts below start at the press.
  probe->keys.clear();
  // The left band of a 1280 × 720 surface.
  EXPECT_TRUE(panel->HandlePointerInput(100, 360, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_EQ(probe->keys, std::vector<CQXKeyEvent::KeyCode>{CQXKeyEvent::ArrowLeft});
  // 750 ms are exactly 50 frames of 15 ms, so the first repeat falls due on the last of them.
  Run(750);
  EXPECT_EQ(probe->keys.size(), 2u);
  Run(150);
  // Ten more frames bring two or three repeats, because 15 ms frames do not land on each 50 ms
  // mark: a timer counting on from the frame that fired it gives two, at 810 and 870 ms. Hence a
  // lower bound instead of an exact count.
  EXPECT_GE(probe->keys.size(), 4u);
  panel->HandlePointerInput(100, 360, 0, 0, CQXEvent::ActionUp, 0, 0);
  // Read after the release, so a key delivered during the release itself would not fail the test.
  const size_t held = probe->keys.size();
  EXPECT_FALSE(probe->IsKeyRepeating());
  Run(1000);
  EXPECT_EQ(probe->keys.size(), held);
}

}  // namespace
