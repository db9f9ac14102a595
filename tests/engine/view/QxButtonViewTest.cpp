// Buttons answering keys and pointers with their template's state timelines and their signals:
// push buttons, toggles with their checked look, and radio groups of toggles.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../support/QxLogCapture.h"
#include "QxViewFocusTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/button/QxPushButtonView.h"
#include "view/button/QxRadioGroupView.h"
#include "view/button/QxToggleButtonView.h"

namespace {

using Trace = std::vector<std::string>;

// A text node that lays nothing out.
class PlainText : public CQXTextSceneNode {
 public:
  using CQXTextSceneNode::CQXTextSceneNode;

 protected:
  // Left empty so that the text test can use these nodes as plain holders of a string and read it
  // back with GetText.
  void BuildGeometry() override {}
};

// Holds FocusIn and FocusOut, which give a button its focus look; WatchPush does not listen to
// those two, so taking focus leaves no entry in a push button's trace.
const std::vector<std::string> kPushMarkers = {"FocusIn", "FocusOut", "Press",   "Release",
                                               "Disable", "Up-Over",  "Over-Up", "Down-Up"};
// Superset of the state timelines the tests build. WatchTimelines tries each name and passes over
// those a template lacks, so one list serves push buttons and toggles alike.
const std::vector<std::string> kStateMarkers = {
    "Press",   "Press-Checked",   "Release", "Toggle-On",       "Toggle-Off", "Disable",        "Disable-Checked",
    "Up-Over", "Up-Over-Checked", "Over-Up", "Over-Up-Checked", "Down-Up",    "Down-Up-Checked"};
// Kept apart from the state names so that a toggle test has to ask for focus entries; otherwise
// each focus request would add to traces that are about something else.
const std::vector<std::string> kFocusMarkers = {"FocusIn", "FocusIn-Checked", "FocusOut", "FocusOut-Checked",
                                                "FocusIn-Toggle-Transition"};

// Timelines played and signals emitted, in one trace: "Press>" forward, "Press<" in reverse.
class ButtonFixture : public qxtest::ViewFocusFixture {
 protected:
  // Must run after the view is built, since it looks up timelines that already exist. With
  // focusToo the focus names are appended to a local copy, leaving the shared constant as it was.
  void WatchTimelines(CQXSceneView* view, bool focusToo) {
    std::vector<std::string> names = kStateMarkers;
    if (focusToo) names.insert(names.end(), kFocusMarkers.begin(), kFocusMarkers.end());
    for (const std::string& name : names) {
      CQXAbstractTimeline* timeline = view->GetTimeline(CQXString(name.c_str()), CQXSceneView::Own);
      if (timeline == nullptr) continue;
      // The name is captured by value because the local list is gone by the time a timeline
      // starts. Entries land in m_trace in the order things fire, interleaved with the signals.
      timeline->StartedForward.Connect([this, name] { m_trace.push_back(name + ">"); });
      timeline->StartedReverse.Connect([this, name] { m_trace.push_back(name + "<"); });
    }
  }
  void WatchPush(CQXPushButtonView* button) {
    WatchTimelines(button, false);
    // Makes one recorder per signal, giving entries such as "pressed 7". The inner lambda keeps
    // the bare pointer, so pass string literals, which live as long as the program.
    const auto record = [this](const char* what) {
      return [this, what](int32_t id) { m_trace.push_back(std::string(what) + " " + std::to_string(id)); };
    };
    button->ButtonPressed.Connect(record("pressed"));
    button->ButtonPressedAnimationComplete.Connect(record("pressed done"));
    button->ButtonReleased.Connect(record("released"));
    button->ButtonClicked.Connect(record("clicked"));
    button->ButtonReleasedAnimationComplete.Connect(record("released done"));
  }
  // Signals by name; those with a flag as "Name(on)" or "Name(off)".
  void WatchToggle(CQXToggleButtonView* toggle, bool focusToo = false) {
    WatchTimelines(toggle, focusToo);
    // The flag goes into the entry and the id is dropped, so toggle traces show the state a signal
    // carried but not which toggle sent it.
    const auto flagged = [this](const char* what) {
      return [this, what](bool on, int32_t) { m_trace.push_back(std::string(what) + (on ? "(on)" : "(off)")); };
    };
    const auto plain = [this](const char* what) { return [this, what](int32_t) { m_trace.push_back(what); }; };
    toggle->ButtonPressed.Connect(flagged("ButtonPressed"));
    toggle->CheckedButtonPressed.Connect(plain("CheckedButtonPressed"));
    toggle->UncheckedButtonPressed.Connect(plain("UncheckedButtonPressed"));
    toggle->PressAnimationComplete.Connect(flagged("PressAnimationComplete"));
    toggle->CheckedPressAnimationComplete.Connect(plain("CheckedPressAnimationComplete"));
    toggle->UncheckedPressAnimationComplete.Connect(plain("UncheckedPressAnimationComplete"));
    toggle->Toggled.Connect(flagged("Toggled"));
    toggle->ToggledOn.Connect(plain("ToggledOn"));
    toggle->ToggledOff.Connect(plain("ToggledOff"));
    toggle->CheckedStateChanged.Connect(flagged("CheckedStateChanged"));
    toggle->Checked.Connect(plain("Checked"));
    toggle->Unchecked.Connect(plain("Unchecked"));
    toggle->ToggleAnimationComplete.Connect(flagged("ToggleAnimationComplete"));
    toggle->ToggleOnAnimationComplete.Connect(plain("ToggleOnAnimationComplete"));
    toggle->ToggleOffAnimationComplete.Connect(plain("ToggleOffAnimationComplete"));
  }
  // Swapping empties m_trace, so each expectation sees just what happened since the previous call.
  // Calling it without using the result discards entries from the setup steps.
  Trace Take() {
    Trace taken;
    taken.swap(m_trace);
    return taken;
  }
  // Hands the event straight to the button as its target, so no position is involved and the
  // button's place on screen has no effect. The result tells whether the button handled it.
  bool Pointer(CQXAbstractButtonView* button, CQXEvent::Type type) {
    CQXActionEvent event(type);
    event.SetPhase(CQXEvent::AtTarget);
    return button->HandleEvent(m_dispatcher, &event);
  }

  // Shared by all watched views of a test, so order across two buttons is checked too, though
  // timeline entries do not say which button they came from.
  Trace m_trace;
};

// Empty subclasses, because TEST_F takes the suite name from the fixture class.
class PushButton : public ButtonFixture {};
class ToggleButton : public ButtonFixture {};
class RadioGroup : public ButtonFixture {};

TEST_F(PushButton, EnterSelectAndGamepad0PressAndClickAFocusedButton) {
  auto* button = Built<CQXPushButtonView>("ok", 100.0f, 100.0f, kPushMarkers);
  // An id set here shows up in the signals; buttons without one report -1, as the traces of the
  // other push button tests show.
  button->SetButtonId(7);
  WatchPush(button);
  Frame();
  ASSERT_TRUE(button->IsFocusable());
  ASSERT_TRUE(Request(button));
  for (CQXKeyEvent::KeyCode key : {CQXKeyEvent::Enter, CQXKeyEvent::Select, CQXKeyEvent::Gamepad0}) {
    SCOPED_TRACE(static_cast<int>(key));
    // Drops what the focus request or the previous key left behind, so the three keys are compared
    // against the same clean trace.
    Take();
    EXPECT_TRUE(Key(CQXEvent::KeyDown, key));
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(Take(), (Trace{"pressed 7", "Press>"}));
    // Releasing stops the press animation at its end, which reports it done.
    EXPECT_TRUE(Key(CQXEvent::KeyUp, key));
    EXPECT_EQ(Take(), (Trace{"pressed done 7", "released 7", "clicked 7", "Release>"}));
    // Enough frames for the Release timeline to run to its end; its completion signal comes then
    // and not at key up.
    Frames(101);
    EXPECT_EQ(Take(), (Trace{"released done 7"}));
  }
  // Other keys are not the button's.
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::Space));
  EXPECT_FALSE(Key(CQXEvent::KeyUp, CQXKeyEvent::Space));
  EXPECT_TRUE(Take().empty());
}

TEST_F(PushButton, MovingFocusAwayWhileAKeyIsHeldCancelsThePress) {
  auto* a = Built<CQXPushButtonView>("a", 100.0f, 100.0f, kPushMarkers);
  auto* b = Built<CQXPushButtonView>("b", 400.0f, 100.0f, kPushMarkers);
  WatchPush(a);
  WatchPush(b);
  Frame();
  ASSERT_TRUE(Request(a));
  Key(CQXEvent::KeyDown, CQXKeyEvent::Enter);
  Take();
  // Button b lies to the right at the same height, so the arrow moves focus there while Enter is
  // still down.
  Press(CQXKeyEvent::ArrowRight);
  EXPECT_EQ(Focused(), b);
  EXPECT_FALSE(a->IsPressed());
  // No "released" or "clicked" entry: the press is cancelled, and Down-Up plays in place of
  // Release.
  EXPECT_EQ(Take(), (Trace{"pressed done -1", "Down-Up>"}));
  // The key comes up on the other button, which was never pressed.
  EXPECT_FALSE(Key(CQXEvent::KeyUp, CQXKeyEvent::Enter));
  // Lets Down-Up finish, to show that a cancelled press sends no late release signal either.
  Frames(101);
  EXPECT_TRUE(Take().empty());
}

TEST_F(PushButton, WithoutAFocusInTimelineAButtonTakesNeitherFocusNorKeys) {
  auto* button = Built<CQXPushButtonView>("plain", 100.0f, 100.0f, {"Press", "Release"});
  WatchPush(button);
  Frame();
  EXPECT_FALSE(button->IsFocusable());
  // Enabling normally makes a button focusable again, so the round trip checks that it does not do
  // so when FocusIn is missing.
  button->Disable();
  button->Enable();
  EXPECT_FALSE(button->IsFocusable());
  EXPECT_FALSE(Request(button, CQXSceneView::ForcedFocusRoot));
  // Even with key events captured the button must leave Enter unhandled.
  button->CaptureKeyEvents();
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::Enter));
  EXPECT_TRUE(Take().empty());
  // A pointer still presses it.
  EXPECT_TRUE(Pointer(button, CQXEvent::ActionDown));
  EXPECT_EQ(Take(), (Trace{"pressed -1", "Press>"}));
}

TEST_F(PushButton, WithoutPressOrReleaseTimelinesTheAnimationSignalsComeAtOnce) {
  auto* button = Built<CQXPushButtonView>("bare", 100.0f, 100.0f, {"FocusIn"});
  WatchPush(button);
  Frame();
  ASSERT_TRUE(Request(button));
  // Key down and key up with no frames run in between or after, so both "done" entries have to
  // come from the key handling itself, each ahead of the next stage.
  Press(CQXKeyEvent::Enter);
  EXPECT_EQ(Take(), (Trace{"pressed -1", "pressed done -1", "released -1", "clicked -1", "released done -1"}));
}

TEST_F(PushButton, PointerHoverPressAndDisablePlayTheStateTimelines) {
  auto* button = Built<CQXPushButtonView>("hover", 100.0f, 100.0f, kPushMarkers);
  WatchPush(button);
  struct Step {
    CQXEvent::Type type;
    bool handled;
    Trace trace;
  };
  // The steps form one sequence on the same button and depend on their order. The second
  // ActionEnter is unhandled because the button is already hovered, and the final ActionUp because
  // leaving has already ended the press.
  const Step steps[] = {
      {CQXEvent::ActionEnter, true, {"Up-Over>"}},
      {CQXEvent::ActionEnter, false, {}},
      {CQXEvent::ActionDown, true, {"pressed -1", "Press>"}},
      // Leaving while pressed cancels: no release signals. (Each play stops the running state
      // timelines at their end first, which completes the press animation.)
      {CQXEvent::ActionLeave, true, {"pressed done -1", "Over-Up>", "Down-Up>"}},
      {CQXEvent::ActionUp, false, {}},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Pointer(button, step.type), step.handled) << step.type;
    EXPECT_EQ(Take(), step.trace) << step.type;
  }
  // Hover and press again, so that Disable has both states to undo before its own timeline plays.
  Pointer(button, CQXEvent::ActionEnter);
  Pointer(button, CQXEvent::ActionDown);
  Take();
  // Disabling leaves and cancels first; a disabled button takes no pointer.
  button->Disable();
  EXPECT_FALSE(button->IsHovered());
  EXPECT_FALSE(button->IsFocusable());
  EXPECT_EQ(Take(), (Trace{"pressed done -1", "Over-Up>", "Down-Up>", "Disable>"}));
  EXPECT_FALSE(Pointer(button, CQXEvent::ActionDown));
  button->Enable();
  EXPECT_TRUE(button->IsFocusable());
  // Enabling has no timeline of its own; it plays Disable backwards.
  EXPECT_EQ(Take(), (Trace{"Disable<"}));
}

TEST_F(PushButton, TheTextGoesToTheTextNodesFoundByName) {
  // Has to exist before Init runs, as the failed cast is logged there.
  qxtest::LogCapture log;
  auto* button = Built<CQXPushButtonView>("labelled", 100.0f, 100.0f, {"FocusIn"}, 200.0f, 100.0f, nullptr, false);
  // Set before any text node exists; Init later passes the text on to the nodes it finds.
  button->SetProperty("text", "Play");
  // A node of the name that is no text node is passed over for the placeholder.
  button->AddChild(std::make_unique<CQXSceneNode>(CQXString("Text")));
  auto* text =
      static_cast<CQXTextSceneNode*>(button->AddChild(std::make_unique<PlainText>(CQXString("Placeholder-Text"))));
  auto* pressed =
      static_cast<CQXTextSceneNode*>(button->AddChild(std::make_unique<PlainText>(CQXString("TextPressed"))));
  // The build call left initialisation to the test, because the text nodes are looked up here and
  // must be added first.
  ASSERT_TRUE(button->Init());
  EXPECT_TRUE(
      log.Contains("Node found by the name \"Text\" but failed to be dynamically cast to \"CQXTextSceneNode\"."));
  EXPECT_EQ(text->GetText(), "Play");
  EXPECT_EQ(pressed->GetText(), "Play");
  button->SetText("Stop");
  EXPECT_EQ(text->GetText(), "Stop");
  EXPECT_EQ(pressed->GetText(), "Stop");

  auto* bare = Built<CQXPushButtonView>("bare", 400.0f, 100.0f, {"FocusIn"});
  bare->SetText("Stop");
  EXPECT_TRUE(
      log.Contains("Cannot set the button text to 'Stop' : No text node were found in bare-template during the init."));
}

TEST_F(PushButton, TemplatesCanNameTheButtonAndFocusViewClasses) {
  // Needed before the lookup by name below, which relies on the registered types.
  CQXSceneView::RegisterStandardViewTypes();
  for (const char* name :
       {"CQXAbstractButtonView", "CQXPushButtonView", "CQXToggleButtonView", "CQXRadioGroupView", "CQXFocusZoneView"}) {
    std::unique_ptr<CQXSceneView> view = QxCreateByName<CQXSceneView>(name);
    ASSERT_NE(view, nullptr) << name;
    // A non-null result could still be some other view class, so the type's own name is compared
    // as well.
    EXPECT_EQ(view->GetTypedObject().typeInfo->GetName(), name);
  }
}

TEST_F(ToggleButton, APressAndReleaseTogglesAndAnnouncesEachStep) {
  auto* toggle = Built<CQXToggleButtonView>("toggle", 100.0f, 100.0f,
                                            {"FocusIn", "Press", "Press-Checked", "Toggle-On", "Toggle-Off"});
  WatchToggle(toggle);
  Frame();
  ASSERT_TRUE(Request(toggle));
  Key(CQXEvent::KeyDown, CQXKeyEvent::Select);
  // Press signals carry the state before the toggle, here off; the Toggled and CheckedStateChanged
  // signals at key up carry the new one.
  EXPECT_EQ(Take(), (Trace{"ButtonPressed(off)", "UncheckedButtonPressed", "Press>"}));
  Key(CQXEvent::KeyUp, CQXKeyEvent::Select);
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_EQ(Take(), (Trace{"PressAnimationComplete(off)", "UncheckedPressAnimationComplete", "Toggled(on)", "ToggledOn",
                           "CheckedStateChanged(on)", "Checked", "Toggle-On>"}));
  Frames(101);
  EXPECT_EQ(Take(), (Trace{"ToggleAnimationComplete(on)", "ToggleOnAnimationComplete"}));

  Key(CQXEvent::KeyDown, CQXKeyEvent::Gamepad0);
  // The toggle is now checked, so Press-Checked plays in place of Press.
  EXPECT_EQ(Take(), (Trace{"ButtonPressed(on)", "CheckedButtonPressed", "Press-Checked>"}));
  Key(CQXEvent::KeyUp, CQXKeyEvent::Gamepad0);
  EXPECT_FALSE(toggle->IsChecked());
  EXPECT_EQ(Take(), (Trace{"PressAnimationComplete(on)", "CheckedPressAnimationComplete", "Toggled(off)", "ToggledOff",
                           "CheckedStateChanged(off)", "Unchecked", "Toggle-Off>"}));
  Frames(101);
  EXPECT_EQ(Take(), (Trace{"ToggleAnimationComplete(off)", "ToggleOffAnimationComplete"}));
}

TEST_F(ToggleButton, ProgrammaticAndDisabledTogglesAreSilent) {
  auto* toggle = Built<CQXToggleButtonView>("toggle", 100.0f, 100.0f, {"FocusIn", "Toggle-On", "Toggle-Off"});
  WatchToggle(toggle);
  // Drawn unchecked from the start: the Toggle-Off timeline stands at its end.
  EXPECT_FLOAT_EQ(toggle->GetTimeline("Toggle-Off", CQXSceneView::Own)->GetPercentage(), 1.0f);
  EXPECT_TRUE(toggle->ToggleOn());
  // Repeating the call succeeds but plays nothing: the trace below holds a single "Toggle-On>" and
  // none of the toggle signals, even after the animation has ended.
  EXPECT_TRUE(toggle->ToggleOn());
  EXPECT_TRUE(toggle->IsChecked());
  Frames(101);
  EXPECT_EQ(Take(), (Trace{"Toggle-On>"}));
  toggle->SetChecked(false);
  EXPECT_EQ(Take(), (Trace{"Toggle-Off>"}));

  toggle->Disable();
  Take();
  // Returns false on a disabled toggle, yet the checked flag still changes, without a timeline or
  // a signal. Do not read the result as the checked state.
  EXPECT_FALSE(toggle->ToggleOn(false));
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_TRUE(Take().empty());

  // Without a Toggle-Off timeline the Toggle-On one is wound back to its start instead.
  auto* other = Built<CQXToggleButtonView>("other", 400.0f, 100.0f, {"Toggle-On"});
  EXPECT_FLOAT_EQ(other->GetTimeline("Toggle-On", CQXSceneView::Own)->GetPercentage(), 0.0f);
}

TEST_F(ToggleButton, ACheckedToggleShowsItsCheckedFocusLookEvenWhenDisabled) {
  auto* toggle = Built<CQXToggleButtonView>(
      "toggle", 100.0f, 100.0f,
      {"FocusIn", "FocusOut", "FocusIn-Checked", "FocusOut-Checked", "Toggle-On", "FocusIn-Toggle-Transition"});
  auto* other = Built<CQXToggleButtonView>("other", 400.0f, 100.0f, {"FocusIn"});
  WatchToggle(toggle, true);
  Frame();
  ASSERT_TRUE(Request(toggle));
  EXPECT_EQ(Take(), (Trace{"FocusIn>"}));
  // Toggled on while focused, the focus look follows with its transition.
  Press(CQXKeyEvent::Enter);
  // No PressAnimationComplete here: without a Press timeline a toggle does not report one, whereas
  // a push button reports it at once.
  EXPECT_EQ(Take(), (Trace{"ButtonPressed(off)", "UncheckedButtonPressed", "Toggled(on)", "ToggledOn",
                           "CheckedStateChanged(on)", "Checked", "Toggle-On>", "FocusIn-Toggle-Transition>"}));
  // A disabled push button loses its focusability, but this toggle keeps it, which lets the
  // checked focus timelines be tested below.
  toggle->SetEnabledAndChecked(false, true);
  EXPECT_TRUE(toggle->IsFocusable());
  ASSERT_TRUE(Request(other));
  EXPECT_EQ(Take(), (Trace{"FocusOut-Checked>"}));
  ASSERT_TRUE(Request(toggle));
  EXPECT_EQ(Take(), (Trace{"FocusIn-Checked>"}));
  // Disabled, it takes no keys.
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::Enter));
  EXPECT_TRUE(toggle->IsChecked());
}

// Three toggles t1, t2, t3 in a group; t4 sits one level deeper.
class RadioGroupOfThree : public RadioGroup {
 protected:
  // The group is initialised after its toggles are in place, and the selection is watched after
  // that, so m_selections starts with nothing from the setup.
  void SetUp() override {
    RadioGroup::SetUp();
    m_group = Built<CQXRadioGroupView>("group", 50.0f, 50.0f, {}, 1100.0f, 300.0f, nullptr, false);
    for (int i = 0; i < 3; ++i) {
      const std::string name = "t" + std::to_string(i + 1);
      // Placed at x = 50, 350 and 650 on one row, so ArrowRight steps from one toggle to the next.
      m_toggles.push_back(Built<CQXToggleButtonView>(name.c_str(), 50.0f + 300.0f * static_cast<float>(i), 50.0f,
                                                     {"FocusIn", "Toggle-On", "Toggle-Off"}, 200.0f, 100.0f, m_group,
                                                     false));
    }
    CQXSceneView* holder = Box("holder", 50.0f, 180.0f, 10.0f, 10.0f, false, m_group);
    m_deep = Built<CQXToggleButtonView>("t4", 0.0f, 0.0f, {"FocusIn"}, 200.0f, 100.0f, holder, false);
    ASSERT_TRUE(m_group->Init());
    m_group->SelectionChanged.Connect([this](const CQXString& name) { m_selections.push_back(name.GetStdString()); });
    Frame();
  }

  // Checked and enabled, as "ce", "c-", "-e" or "--" per toggle.
  Trace States() {
    // After t2 is selected this gives "-e", "c-", "-e". The deeper t4 is not in m_toggles and so
    // does not appear.
    Trace states;
    for (CQXToggleButtonView* toggle : m_toggles)
      states.push_back(std::string(toggle->IsChecked() ? "c" : "-") + (toggle->IsEnabled() ? "e" : "-"));
    return states;
  }

  CQXRadioGroupView* m_group = nullptr;
  std::vector<CQXToggleButtonView*> m_toggles;
  CQXToggleButtonView* m_deep = nullptr;
  // Never cleared, unlike m_trace, so expectations compare the whole selection history of the
  // test.
  Trace m_selections;
};

TEST_F(RadioGroupOfThree, PressingTheSecondSelectsItAndDisablesItAgainstUnselecting) {
  // The group gives its direct children their unique number as button id; t4, a grandchild, keeps
  // the default -1.
  for (CQXToggleButtonView* toggle : m_toggles) EXPECT_EQ(toggle->GetButtonId(), toggle->GetUniqueNumber());
  EXPECT_EQ(m_deep->GetButtonId(), -1);
  ASSERT_TRUE(Request(m_toggles[1]));
  Press(CQXKeyEvent::Enter);
  EXPECT_EQ(States(), (Trace{"-e", "c-", "-e"}));
  EXPECT_EQ(m_selections, (Trace{"t2"}));
  // It keeps the focus, and pressing it again changes nothing.
  Frame();
  EXPECT_EQ(Focused(), m_toggles[1]);
  // The selected toggle is disabled and so takes no keys, which is what keeps a second press from
  // unselecting it.
  Press(CQXKeyEvent::Enter);
  EXPECT_EQ(States(), (Trace{"-e", "c-", "-e"}));
  EXPECT_EQ(m_selections, (Trace{"t2"}));
  // Pressing another moves the selection.
  Press(CQXKeyEvent::ArrowRight);
  Press(CQXKeyEvent::Select);
  // Selecting t3 unchecks t2 and enables it again, so it can be picked later.
  EXPECT_EQ(States(), (Trace{"-e", "-e", "c-"}));
  EXPECT_EQ(m_selections, (Trace{"t2", "t3"}));
}

TEST_F(RadioGroupOfThree, SelectingByNameTakesDirectChildrenOnlyAndProgrammaticUncheckingIsNoSelection) {
  m_group->SelectByName("t1");
  EXPECT_EQ(States(), (Trace{"c-", "-e", "-e"}));
  // Neither an unknown name nor the grandchild t4 clears the current selection or reports a
  // change.
  m_group->SelectByName("nothing");
  m_group->SelectByName("t4");
  EXPECT_EQ(States(), (Trace{"c-", "-e", "-e"}));
  EXPECT_EQ(m_selections, (Trace{"t1"}));
  // Checking and unchecking t3 from code leaves t1 selected and adds nothing to m_selections.
  m_toggles[2]->ToggleOn();
  m_toggles[2]->ToggleOff();
  EXPECT_EQ(States(), (Trace{"c-", "-e", "-e"}));
  // The selected toggle, disabled, only changes its flag.
  EXPECT_FALSE(m_toggles[0]->ToggleOff());
  // "--" for t1: unchecked but still disabled, so the group shows no checked toggle, and no
  // selection change is reported.
  EXPECT_EQ(States(), (Trace{"--", "-e", "-e"}));
  EXPECT_EQ(m_selections, (Trace{"t1"}));
}

}  // namespace
