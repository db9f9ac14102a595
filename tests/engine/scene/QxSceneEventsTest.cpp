// Event routing through the scene manager: picking, the capture, target and bubble phases, each
// pointer's hover, press, click, capture, long press and delayed down (timers on a manual clock),
// the key, trackpad and modal targets, focus changes and suspended input.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxSceneEventsTestSupport.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/time/QxTime.h"

namespace {

// Answers a focused view the test names and counts what the manager asks of it.
class RecordingFocusEngine : public CQXFocusEngine {
  // Gives the class the type info that SetUp hands to the scene manager, which makes its own
  // engine from it. The tests then reach that engine through Focus(), so the class has to be
  // constructible without arguments.
  QX_RTTI_SCRIPTABLE_CLASS(RecordingFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)

 public:
  CQXSceneNode* GetFocusedView() const override { return focused; }
  // Forgets the view as well as counting, so a test that wants to see a second clearing must set
  // focused again first.
  void ClearFocus() override {
    ++clears;
    focused = nullptr;
  }
  // Counts the key events that get as far as the engine; a key handled by a node must leave this
  // number alone.
  void HandleKeyEvent(const CQXKeyEvent& /*event*/) override { ++navigations; }
  void HandleTrackpadEvent(const CQXTrackpadEvent& /*event*/) override { ++trackpadEvents; }
  // Counted so that a test can tell that events arriving during suspended input cancel the
  // gesture.
  void CancelGesture() override { ++suspensions; }
  uint32_t GetEligibility(const CQXSceneNode* node) const override {
    // The null check matters because focusable itself starts out null: without it a null node
    // would compare equal and be reported as focusable.
    return node != nullptr && node == focusable ? CAN_BE_FOCUSED : FOCUS_ENGINE_SPECIFIC;
  }

  // Both pointers are borrowed from the test's scene, never owned.
  CQXSceneNode* focused = nullptr;
  const CQXSceneNode* focusable = nullptr;
  int clears = 0;
  int navigations = 0;
  int trackpadEvents = 0;
  int suspensions = 0;
};

// A node that takes the scene view's kind bits.
class ViewNode : public CQXSceneNode {
 public:
  explicit ViewNode(const CQXString& name) : CQXSceneNode(name) { SetKindFlags(KindSceneView); }
};

// Reports on every query that input is blocked, for as long as it is registered with the clock.
class BlockingListener : public CQXTime::UpdateListener {
 public:
  bool OnUpdate(uint64_t /*elapsed*/) override { return true; }
  bool BlocksInput() override { return true; }
};

// Counts back presses and answers true to each of them.
class BackListener : public CQXBackButtonHandler::Listener {
 public:
  bool OnBackButtonPressed() override {
    ++presses;
    return true;
  }
  int presses = 0;
};

// One clock step is 5 ms. The delays under test, 115 ms and 1000 ms, are whole numbers of steps
// (23 and 200), so a timer can be checked one step before it is due and again exactly on time.
constexpr uint64_t kStepMicroseconds = 5000;

// A staged scene "scene" with quads a (0, 0)–(100, 100) and b (200, 0)–(300, 100), every routed
// event of theirs and of the scene written into one trace.
class SceneEvents : public qxtest::EventNodeFixture {
 protected:
  void SetUp() override {
    EventNodeFixture::SetUp();
    m_surface = qxtest::MakeRendererSurface();
    ASSERT_NE(m_surface, nullptr);
    // The manual clock becomes the framework's time before the manager is built and is taken away
    // only after the manager has gone, so the manager's whole life runs on it.
    QxSetFrameworkTime(&m_clock);
    m_clock.SetFixedTimeStep(kStepMicroseconds);
    m_manager = std::make_unique<CQXSceneManager>(&RecordingFocusEngine::GetClassTypeInfo());
    auto scene = Node("scene");
    scene->SetRenderTarget(
        std::shared_ptr<CQXRenderTarget>(CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720))));
    // The raw pointer is taken before AddScene receives the owning one; the tests reach the scene
    // through it from then on.
    m_scene = scene.get();
    m_a = Quad(*m_scene, "a", 0.0f, 0.0f, 100.0f, 100.0f);
    m_b = Quad(*m_scene, "b", 200.0f, 0.0f, 100.0f, 100.0f);
    ASSERT_TRUE(m_manager->AddScene("scene", scene, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene("scene"));
    // Positions must be up to date before anything is picked, and the recorders join only
    // afterwards.
    Settle();
    // The order counts: m_recorders[0] belongs to the scene, [1] to a and [2] to b, and the first
    // test uses the first two by index.
    for (CQXSceneNode* node : {m_scene, m_a, m_b}) Listen(*node);
  }
  void TearDown() override {
    // The scenes say goodbye to their hovered nodes on the way out, so the recorders go last.
    m_manager.reset();
    m_recorders.clear();
    QxSetFrameworkTime(nullptr);
    EventNodeFixture::TearDown();
  }

  std::unique_ptr<CQXSceneNode> Node(const char* name) {
    auto node = std::make_unique<CQXSceneNode>(name);
    // Calls such as CapturePointer are made on the node but take effect in the manager, so each
    // node is told which manager it belongs to.
    node->SetSceneManager(m_manager.get());
    return node;
  }
  CQXSceneNode* Quad(CQXSceneNode& parent, const char* name, float x, float y, float w, float h) {
    // AddChild takes ownership and hands back a raw pointer, valid until the node is removed or
    // the scene goes.
    CQXSceneNode* node = parent.AddChild(Node(name));
    Shape(*node, x, y, w, h);
    return node;
  }
  void Settle() {
    // Transforms come first, then the node tree's update. Call Settle after adding or changing
    // nodes that a following pointer event should find, since picking works from the settled
    // state.
    m_manager->GetTransformSystem()->UpdateAll();
    m_manager->GetLogicalRoot()->Update();
  }
  // Every pointer and focus type, in both phases, under the node's name.
  qxtest::EventRecorder& Listen(CQXSceneNode& node, bool result = false) {
    // Each call adds a further recorder, it does not replace one. A node listened to twice writes
    // every event twice, which is why some expected traces repeat an entry. The result is what the
    // recorder answers to the manager: true marks the event as handled.
    m_recorders.push_back(std::make_unique<qxtest::EventRecorder>(m_trace, node.GetName().GetCString(), result));
    // Without a third argument the recorder hears the way down and the target, phases 1 and 2, but
    // not the way back up: an unhandled key gives scene:KeyUp:1 and b:KeyUp:2 and no entry ending
    // in 3.
    m_recorders.back()->ListenTo(
        node, {CQXEvent::ActionMove, CQXEvent::ActionDown, CQXEvent::ActionDelayedDown, CQXEvent::ActionUp,
               CQXEvent::ActionClick, CQXEvent::ActionOut, CQXEvent::ActionIn, CQXEvent::ActionEnter,
               CQXEvent::ActionLeave, CQXEvent::ActionLongPress, CQXEvent::ActionWheel, CQXEvent::KeyDown,
               CQXEvent::KeyUp, CQXEvent::FocusIn, CQXEvent::FocusOut});
    return *m_recorders.back();
  }
  bool Pointer(CQXEvent::Type type, int32_t x, int32_t y, uint8_t pointerId = 0, bool mouse = true) {
    CQXActionEvent event(type);
    event.x = x;
    event.y = y;
    event.pointerId = pointerId;
    // Set for a mouse, whose moves hover without a button held; a touch pointer passes false and
    // hovers only while it is down.
    event.hoverCapable = mouse;
    return m_manager->HandleEvent(nullptr, &event);
  }
  bool Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = code;
    return m_manager->HandleEvent(nullptr, &event);
  }
  void Advance(uint64_t milliseconds) {
    // Runs whole steps and rounds up: 995 ms takes 199 updates, while 3 ms would still take one
    // full step of 5 ms.
    for (uint64_t passed = 0; passed < milliseconds * 1000; passed += kStepMicroseconds) m_clock.Update();
  }
  // The trace so far, emptied; only the at-target entries when atTargetOnly.
  std::vector<std::string> Take(bool atTargetOnly = true) {
    std::vector<std::string> taken;
    // Entries read name:type:phase, with phase 1 on the way down, 2 at the target and 3 on the way
    // up. For at-target entries the last two characters, the colon and the 2, are cut off.
    for (const std::string& entry : m_trace)
      if (!atTargetOnly) {
        taken.push_back(entry);
      } else if (entry.back() == '2') {
        taken.push_back(entry.substr(0, entry.size() - 2));
      }
    // Clears everything, including the entries of other phases that were left out of the answer.
    m_trace.clear();
    return taken;
  }
  // The cast holds because SetUp gave the manager this very class's type info to make its engine
  // from.
  RecordingFocusEngine& Focus() { return static_cast<RecordingFocusEngine&>(*m_manager->GetFocusEngine()); }

  std::unique_ptr<CQXSurface> m_surface;
  uint64_t m_now = 0;
  // Every reading of the time source moves m_now on by one step, so time passes only when a test
  // updates the clock. The clock is declared before m_manager and so outlives it.
  CQXTime m_clock{[this] { return m_now += kStepMicroseconds; }};
  std::unique_ptr<CQXSceneManager> m_manager;
  // The recorders write into this vector, so it is declared before them and destroyed after them.
  std::vector<std::string> m_trace;
  std::vector<std::unique_ptr<qxtest::EventRecorder>> m_recorders;
  CQXSceneNode* m_scene = nullptr;
  CQXSceneNode* m_a = nullptr;
  CQXSceneNode* m_b = nullptr;
};

using Trace = std::vector<std::string>;

TEST_F(SceneEvents, AnEventTravelsDownThroughTheAncestorsToTheTargetAndBackUp) {
  CQXSceneNode* group = m_a->AddChild(Node("group"));
  CQXSceneNode* leaf = Quad(*group, "leaf", 10.0f, 10.0f, 20.0f, 20.0f);
  Settle();
  qxtest::EventRecorder groupRecorder(m_trace, "group");
  // The third argument adds the bubble phase, hence the group's two entries, with phases 1 and 3.
  groupRecorder.ListenTo(*group, {CQXEvent::ActionDown}, true);
  qxtest::EventRecorder leafRecorder(m_trace, "leaf");
  leafRecorder.ListenTo(*leaf, {CQXEvent::ActionDown});
  // The scene's and a's recorders also in the bubble phase.
  m_scene->AddEventHandler(CQXEvent::ActionDown, m_recorders[0].get(), false);
  // Registering with false adds the way up to a recorder that already hears the way down, so the
  // same recorder reports both.
  m_a->AddEventHandler(CQXEvent::ActionDown, m_recorders[1].get(), false);

  Pointer(CQXEvent::ActionDown, 15, 17);
  EXPECT_EQ(Take(false), (Trace{"scene:ActionDown:1", "a:ActionDown:1", "group:ActionDown:1", "leaf:ActionDown:2",
                                "group:ActionDown:3", "a:ActionDown:3", "scene:ActionDown:3"}));
  // Each node saw the pointer in its own space.
  EXPECT_EQ(leafRecorder.lastHitPoint, glm::vec3(5.0f, 7.0f, 0.0f));
  // These recorders are locals while the nodes live on until TearDown, so they must be taken off
  // before the test ends. The group's was added for both phases and needs two removals.
  group->RemoveEventHandler(CQXEvent::ActionDown, &groupRecorder, true);
  group->RemoveEventHandler(CQXEvent::ActionDown, &groupRecorder, false);
  leaf->RemoveEventHandler(CQXEvent::ActionDown, &leafRecorder, true);
}

TEST_F(SceneEvents, ThePickedNodeIsTheTopMostVisibleInteractiveOneUnderThePointer) {
  // c is drawn over a and b where they would overlap it.
  CQXSceneNode* c = Quad(*m_scene, "c", 50.0f, 0.0f, 200.0f, 50.0f);
  Listen(*c);
  // In front of everything, but clipped to its top left corner.
  CQXSceneNode* clipped = m_scene->AddChild(Node("clipped"));
  // The child below covers 300 × 100, but only the part inside this 10 × 10 box can be picked: (5,
  // 5) finds it while (75, 25) passes through to c or a.
  clipped->SetClipBox(CQXAABB(glm::vec3(0.0f), glm::vec3(10.0f, 10.0f, 1.0f)));
  Quad(*clipped, "inside", 0.0f, 0.0f, 300.0f, 100.0f);
  struct Case {
    const char* name;
    void (*change)(CQXSceneNode& c);
    const char* picked;
  };
  // At (75, 25) both a and c lie under the pointer, so whatever makes c unpickable lets a through.
  // The last two cases close in on the opacity limit: 0.03 is already too faint, 0.031 is still
  // enough.
  const Case cases[] = {
      {"on top", [](CQXSceneNode&) {}, "c"},
      {"not interactive", [](CQXSceneNode& node) { node.SetEventFlags(0x20); }, "a"},
      {"hidden", [](CQXSceneNode& node) { node.Hide(); }, "a"},
      {"opacity 0.03", [](CQXSceneNode& node) { node.SetOpacity(0.03f); }, "a"},
      {"opacity 0.031", [](CQXSceneNode& node) { node.SetOpacity(0.031f); }, "c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Undoes what the previous case did to c, so that each case changes exactly one thing.
    c->Show();
    c->SetOpacity(1.0f);
    c->ClearEventFlags(0x20);
    k.change(*c);
    Settle();
    const CQXSceneNode* picked = m_manager->FindNodeAtScreenPosition(75, 25);
    EXPECT_STREQ(picked != nullptr ? picked->GetName().GetCString() : "none", k.picked);
  }
  // The point lies between a and b and below c, which ends at y 50. The scene node around them is
  // not picked in their place.
  EXPECT_EQ(m_manager->FindNodeAtScreenPosition(150, 80), nullptr);
  EXPECT_STREQ(m_manager->FindNodeAtScreenPosition(5, 5)->GetName().GetCString(), "inside");
  // The event routes through the same walk.
  Pointer(CQXEvent::ActionWheel, 75, 25);
  // c was left at opacity 0.031 by the last case and therefore still receives the wheel.
  EXPECT_EQ(Take(), Trace{"c:ActionWheel"});
}

TEST_F(SceneEvents, ACapturedPointerReachesItsNodeWithoutPickingWhileOtherPointersPick) {
  // The capture belongs to pointer 0 alone. At (250, 50) that pointer still reaches a, whereas
  // pointer 1 picks b, and even at (900, 600), where nothing lies, the release arrives at a.
  m_a->CapturePointer(0);
  EXPECT_EQ(m_manager->GetCapturedNode(0), m_a);
  EXPECT_NE(m_a->GetEventFlags() & CQXSceneManager::Captured, 0);
  Pointer(CQXEvent::ActionMove, 250, 50, 0);
  Pointer(CQXEvent::ActionMove, 250, 50, 1);
  Pointer(CQXEvent::ActionUp, 900, 600, 0);
  // Pointer 0 hovers its captor; a release is no click without a press.
  EXPECT_EQ(Take(), (Trace{"a:ActionMove", "a:ActionIn", "a:ActionEnter", "scene:ActionEnter", "b:ActionMove",
                           "b:ActionIn", "b:ActionEnter", "scene:ActionEnter", "a:ActionUp"}));
  m_b->ReleasePointer(0);  // whoever holds it
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
  EXPECT_EQ(m_a->GetEventFlags() & CQXSceneManager::Captured, 0);
}

TEST_F(SceneEvents, PressingOneNodeAndReleasingOnAnotherIsNoClick) {
  Pointer(CQXEvent::ActionMove, 50, 50);
  Pointer(CQXEvent::ActionDown, 50, 50);
  Pointer(CQXEvent::ActionMove, 250, 50);
  Pointer(CQXEvent::ActionUp, 250, 50);
  // The move is delivered first, then the old node is told of the exit, then the new one of the
  // entry. The scene gets no leave because it contains both a and b. The up goes to b without a
  // click, and the delayed down still pending for a is dropped.
  EXPECT_EQ(Take(),
            (Trace{"a:ActionMove", "a:ActionIn", "a:ActionEnter", "scene:ActionEnter", "a:ActionDown", "b:ActionMove",
                   "a:ActionOut", "a:ActionLeave", "b:ActionIn", "b:ActionEnter", "b:ActionUp"}));
  // Released where it was pressed: a click after the up.
  Pointer(CQXEvent::ActionDown, 250, 50);
  Pointer(CQXEvent::ActionUp, 260, 60);
  // No time passes between press and release, so the delayed down is brought forward to just
  // before the up. The pointer need not be at the same point, only on the same node.
  EXPECT_EQ(Take(), (Trace{"b:ActionDown", "b:ActionDelayedDown", "b:ActionUp", "b:ActionClick"}));
}

TEST_F(SceneEvents, MovingFromAChildOntoItsParentLeavesOnlyTheChild) {
  CQXSceneNode* child = Quad(*m_a, "child", 10.0f, 10.0f, 20.0f, 20.0f);
  Listen(*child);
  Settle();
  Pointer(CQXEvent::ActionMove, 15, 15);
  EXPECT_EQ(Take(),
            (Trace{"child:ActionMove", "child:ActionIn", "child:ActionEnter", "a:ActionEnter", "scene:ActionEnter"}));
  Pointer(CQXEvent::ActionMove, 80, 80);
  // In and Out follow the node directly under the pointer, Enter and Leave follow the whole
  // branch. The pointer never left a's branch while over the child, so a gets an In but no second
  // Enter.
  EXPECT_EQ(Take(), (Trace{"a:ActionMove", "child:ActionOut", "child:ActionLeave", "a:ActionIn"}));
}

TEST_F(SceneEvents, ATouchPointerHoversOnlyWhilePressed) {
  Pointer(CQXEvent::ActionDown, 50, 50, 0, false);
  // With no hover possible beforehand, the press itself starts one, and the In and Enter events
  // come before the down.
  EXPECT_EQ(Take(), (Trace{"a:ActionIn", "a:ActionEnter", "scene:ActionEnter", "a:ActionDown"}));
  Pointer(CQXEvent::ActionUp, 50, 50, 0, false);
  // The release ends the hover again, after the click, all the way up to the scene.
  EXPECT_EQ(Take(), (Trace{"a:ActionDelayedDown", "a:ActionUp", "a:ActionClick", "a:ActionOut", "a:ActionLeave",
                           "scene:ActionLeave"}));
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Hovered, 0), nullptr);
}

TEST_F(SceneEvents, HoldingAPressForASecondIsALongPressUnlessThePointerMovedMoreThanTenPixels) {
  struct Case {
    int32_t dx, dy;
    bool longPress;
  };
  // The limit holds for each axis separately: (10, -10) is about 14 pixels away and still counts
  // as held, while 11 along one axis does not.
  for (const Case c : {Case{0, 0, true}, Case{10, -10, true}, Case{11, 0, false}, Case{0, -11, false}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    Pointer(CQXEvent::ActionDown, 50, 50);
    Pointer(CQXEvent::ActionMove, 50 + c.dx, 50 + c.dy);
    // Stops one step short of the second. The Take after it discards everything so far, so the
    // next five milliseconds show the long press alone.
    Advance(995);
    Take();
    Advance(5);
    EXPECT_EQ(Take(), c.longPress ? Trace{"a:ActionLongPress"} : Trace{});
    Pointer(CQXEvent::ActionUp, 50, 50);
    // A long press that nobody handles leaves the click in place, and so does a move beyond the
    // limit.
    EXPECT_EQ(Take(), (Trace{"a:ActionUp", "a:ActionClick"}));
  }
}

TEST_F(SceneEvents, AHandledLongPressTakesTheClickAway) {
  Listen(*m_a, true);
  Pointer(CQXEvent::ActionDown, 50, 50);
  Advance(1000);
  // Handling the long press clears the pressed node, and without one the later up cannot become a
  // click.
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Pressed, 0), nullptr);
  Take();
  Pointer(CQXEvent::ActionUp, 50, 50);
  // One up event written by two recorders, since a is listened to twice here.
  EXPECT_EQ(Take(), (Trace{"a:ActionUp", "a:ActionUp"}));
}

TEST_F(SceneEvents, TheDelayedDownArrivesAfter115MillisecondsOrRightBeforeAnEarlierUp) {
  Pointer(CQXEvent::ActionDown, 50, 50);
  Advance(50);
  Pointer(CQXEvent::ActionUp, 50, 50);
  EXPECT_EQ(Take(), (Trace{"a:ActionDown", "a:ActionDelayedDown", "a:ActionUp", "a:ActionClick"}));
  // Goes well past the 115 ms mark to show that the delayed down, once brought forward, does not
  // come a second time.
  Advance(200);
  EXPECT_EQ(Take(), Trace{});

  Pointer(CQXEvent::ActionDown, 50, 50);
  // 110 ms is 22 steps; the 23rd, at 115 ms, delivers the event.
  Advance(110);
  EXPECT_EQ(Take(), Trace{"a:ActionDown"});
  Advance(5);
  EXPECT_EQ(Take(), Trace{"a:ActionDelayedDown"});
  Advance(85);
  Pointer(CQXEvent::ActionUp, 50, 50);
  EXPECT_EQ(Take(), (Trace{"a:ActionUp", "a:ActionClick"}));

  // Released elsewhere before the time: the pending down goes nowhere.
  Pointer(CQXEvent::ActionDown, 50, 50);
  // A mouse press without a move before it starts no hover, so the trace holds only the press and
  // the release.
  Pointer(CQXEvent::ActionUp, 250, 50);
  Advance(200);
  EXPECT_EQ(Take(), (Trace{"a:ActionDown", "b:ActionUp"}));
}

TEST_F(SceneEvents, PointerIdsAboveNineArePickedButKeepNoState) {
  Pointer(CQXEvent::ActionDown, 50, 50, 10);
  Advance(1000);
  Pointer(CQXEvent::ActionUp, 50, 50, 10);
  // Pointers 0 to 9 have press, hover and timer state. With id 10 there is no delayed down, no
  // long press in the full second and no click.
  EXPECT_EQ(Take(), (Trace{"a:ActionDown", "a:ActionUp"}));
}

TEST_F(SceneEvents, KeysGoToTheKeyTargetThenTheRootThenTheFocusEngine) {
  BackListener back;
  CQXBackButtonHandler::AddListener(&back);
  m_b->CaptureKeyEvents();
  // The back listener answers true, yet the event as a whole still counts as unhandled.
  EXPECT_FALSE(Key(CQXEvent::KeyUp, CQXKeyEvent::Escape));
  EXPECT_EQ(back.presses, 1);
  EXPECT_EQ(Take(false), (Trace{"scene:KeyUp:1", "b:KeyUp:2"}));
  EXPECT_EQ(Focus().navigations, 0);  // an unhandled KeyUp is no navigation
  // Releasing Gamepad1 is a back press as well, whereas pressing Escape is not: that goes on to
  // the focus engine as the first navigation.
  Key(CQXEvent::KeyUp, CQXKeyEvent::Gamepad1);
  Key(CQXEvent::KeyDown, CQXKeyEvent::Escape);
  EXPECT_EQ(back.presses, 2);
  EXPECT_EQ(Focus().navigations, 1);

  // A handled key ends there.
  Listen(*m_b, true);
  Take();
  EXPECT_TRUE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_EQ(Focus().navigations, 1);
  // The second recorder on b answers true, so the key stops there and the engine's count stays at
  // one. Both of b's recorders still hear it.
  EXPECT_EQ(Take(false), (Trace{"scene:KeyDown:1", "b:KeyDown:2", "b:KeyDown:2"}));
  m_b->ReleaseKeyEvents();
  EXPECT_EQ(m_manager->GetKeyEventTarget(), nullptr);
}

TEST_F(SceneEvents, AReleaseAwayFromTheFocusedViewDropsTheFocusUnlessTheReleaseWasAHandledClick) {
  Focus().focused = m_b;
  Listen(*m_a, true);  // handles the up itself: the focus still goes
  // There was no press before this release, so it is no click, and handling the up alone does not
  // save the focus.
  Pointer(CQXEvent::ActionUp, 50, 50);
  EXPECT_EQ(Focus().clears, 1);

  // Clearing the focus also emptied this pointer, so the view has to be focused again.
  Focus().focused = m_b;
  Pointer(CQXEvent::ActionDown, 50, 50);
  Pointer(CQXEvent::ActionUp, 50, 50);  // a handled click
  EXPECT_EQ(Focus().clears, 1);
  Pointer(CQXEvent::ActionUp, 250, 50);  // on the focused view
  EXPECT_EQ(Focus().clears, 1);
}

TEST_F(SceneEvents, AModalTargetTakesThePointerEventsThatPickNothingAndKeepsItsAncestorsOut) {
  // Being b's child, the dialog covers (200, 0) to (250, 50) on the screen.
  CQXSceneNode* dialog = Quad(*m_b, "dialog", 0.0f, 0.0f, 50.0f, 50.0f);
  Listen(*dialog);
  Settle();
  m_manager->SetModalPointerTarget(dialog);
  EXPECT_NE(dialog->GetEventFlags() & CQXSceneManager::ModalPointerTarget, 0);
  // a is outside the modal branch: the wheel goes to the dialog, and its ancestors below the
  // top-most root (b and the scene) do not see it.
  Pointer(CQXEvent::ActionWheel, 50, 50);
  EXPECT_EQ(Take(false), Trace{"dialog:ActionWheel:2"});
  Pointer(CQXEvent::ActionWheel, 210, 10);
  // The pointer is on the dialog itself here, so ordinary picking reaches it too.
  EXPECT_EQ(Take(), Trace{"dialog:ActionWheel"});
  m_manager->SetModalPointerTarget(nullptr);
  EXPECT_EQ(dialog->GetEventFlags() & CQXSceneManager::ModalPointerTarget, 0);
  Pointer(CQXEvent::ActionWheel, 50, 50);
  EXPECT_EQ(Take(), Trace{"a:ActionWheel"});
}

TEST_F(SceneEvents, SuspendedInputReachesNoNodeButFocusChangesStillArrive) {
  BlockingListener blocker;
  m_clock.AddUpdateListener(&blocker);
  // The clock is updated after the listener is added, and again after it is removed, before the
  // next event is sent.
  m_clock.Update();
  m_b->CaptureKeyEvents();
  EXPECT_FALSE(Pointer(CQXEvent::ActionDown, 50, 50));
  EXPECT_FALSE(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  // Taken with all phases, so the trace shows that not even the ancestors on the way down heard
  // anything.
  EXPECT_EQ(Take(false), Trace{});
  EXPECT_EQ(Focus().navigations, 0);
  CQXFocusEvent focus(CQXEvent::FocusIn);
  // Focus events name their node through a proxy, which can outlive the node.
  focus.subject = m_b->GetProxy();
  m_manager->HandleEvent(nullptr, &focus);
  EXPECT_EQ(Take(), Trace{"b:FocusIn"});
  // One for each event sent while input was blocked: the pointer, the key and the focus change.
  EXPECT_EQ(Focus().suspensions, 3);
  m_clock.RemoveUpdateListener(&blocker);
  m_clock.Update();
  Pointer(CQXEvent::ActionWheel, 50, 50);
  EXPECT_EQ(Take(), Trace{"a:ActionWheel"});
}

TEST_F(SceneEvents, FocusChangesTellTheAncestorsWhetherFocusEnteredLeftOrMovedInside) {
  CQXSceneNode* group = m_scene->AddChild(Node("group"));
  CQXSceneNode* first = group->AddChild(Node("first"));
  CQXSceneNode* second = group->AddChild(Node("second"));
  Trace signals;
  for (CQXSceneNode* node : {m_scene, group}) {
    const std::string name = node->GetName().GetCString();
    // The name is captured by value because it belongs to the loop body, while the connection
    // outlasts it.
    node->DescendantsGainedFocus.Connect([&signals, name] { signals.push_back(name + " gained"); });
    node->DescendantsLostFocus.Connect([&signals, name] { signals.push_back(name + " lost"); });
    node->DescendantsChangedFocus.Connect([&signals, name] { signals.push_back(name + " changed"); });
  }
  // The related node is the other end of the change: where the focus goes for FocusOut, where it
  // comes from for FocusIn. Null means that there is no other end.
  const auto send = [&](CQXEvent::Type type, CQXSceneNode* subject, CQXSceneNode* related) {
    CQXFocusEvent event(type);
    event.subject = subject->GetProxy();
    if (related != nullptr) event.related = related->GetProxy();
    m_manager->HandleEvent(nullptr, &event);
  };
  send(CQXEvent::FocusIn, first, nullptr);
  EXPECT_EQ(signals, (Trace{"scene gained", "group gained"}));
  signals.clear();
  send(CQXEvent::FocusOut, first, second);
  send(CQXEvent::FocusIn, second, first);
  // The out and in events describe a single move, so each common ancestor of both nodes signals
  // once and not twice.
  EXPECT_EQ(signals, (Trace{"scene changed", "group changed"}));
  signals.clear();
  send(CQXEvent::FocusOut, second, m_a);
  send(CQXEvent::FocusIn, m_a, second);
  // The group contains only the old view and loses the focus; the scene contains both and sees a
  // change inside.
  EXPECT_EQ(signals, (Trace{"group lost", "scene changed"}));

  // A view that is gone gets nothing.
  CQXFocusEvent stale(CQXEvent::FocusIn);
  // The proxy is taken while the group exists. Once the group is removed the event has no node to
  // go to, and HandleEvent answers false.
  stale.subject = group->GetProxy();
  m_scene->RemoveChild(group);
  EXPECT_FALSE(m_manager->HandleEvent(nullptr, &stale));
}

TEST_F(SceneEvents, ADestroyedHoveredNodeIsForgottenSilentlyWhileUnstagingSaysGoodbye) {
  Pointer(CQXEvent::ActionMove, 50, 50, 0);
  Pointer(CQXEvent::ActionMove, 50, 50, 1);
  Pointer(CQXEvent::ActionMove, 250, 50, 0);
  // Pointer 1 still hovers a: the node keeps the hover bit that tells its destructor to clear.
  EXPECT_NE(m_a->GetEventFlags() & CQXSceneManager::Hovered, 0);
  Take();
  // Destroys a, so m_a must not be used after this line.
  m_scene->RemoveChild(m_a);
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Hovered, 1), nullptr);
  Pointer(CQXEvent::ActionMove, 60, 60, 1);
  // With a gone nothing lies at (60, 60), and the forgotten hover leaves nobody to send an exit
  // to, not even the scene.
  EXPECT_EQ(Take(), Trace{});

  ASSERT_TRUE(m_manager->UnstageScene("scene"));
  // Pointer 0 was still on b, and the nodes are alive while unstaging, so each gets its exit
  // events before the target is cleared.
  EXPECT_EQ(Take(), (Trace{"b:ActionOut", "b:ActionLeave", "scene:ActionLeave"}));
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Hovered, 0), nullptr);
}

TEST_F(SceneEvents, EventTargetsOfOtherKindsOrPointersAreIgnored) {
  m_manager->SetEventTarget(32, 0, m_a);
  m_manager->SetEventTarget(CQXSceneManager::Hovered, 10, m_a);
  // Neither call may leave a mark: an unknown kind and a pointer id above nine set no flag on the
  // node and no target in the manager.
  EXPECT_EQ(m_a->GetEventFlags(), 0);
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Hovered, 10), nullptr);
  m_a->CaptureTrackpad();
  EXPECT_EQ(m_manager->GetTrackpadTarget(), m_a);
  EXPECT_TRUE(m_manager->IsNodeInScene(m_a));
  m_a->ReleaseTrackpad();
  EXPECT_EQ(m_a->GetEventFlags(), 0);
  CQXTrackpadEvent swipe(CQXEvent::TrackpadMove);
  // No node holds the trackpad any more, so the event falls through to the focus engine and is
  // reported as unhandled.
  EXPECT_FALSE(m_manager->HandleEvent(nullptr, &swipe));
  EXPECT_EQ(Focus().trackpadEvents, 1);
}

TEST_F(SceneEvents, AFocusableDescendantIsASceneViewTheFocusEngineAndTheFilterAccept) {
  CQXSceneNode* holder = m_b->AddChild(Node("holder"));
  auto view = std::make_unique<ViewNode>("view");
  // Node() makes plain nodes only, so a ViewNode has to be given its manager by hand.
  view->SetSceneManager(m_manager.get());
  CQXSceneNode* v = holder->AddChild(std::move(view));
  CQXSceneNode* plain = m_a->AddChild(Node("plain"));
  // An empty filter lets every node pass; the answer is false because the engine accepts none yet.
  EXPECT_FALSE(m_scene->HasFocusableDescendant({}));
  Focus().focusable = v;
  EXPECT_TRUE(m_scene->HasFocusableDescendant({}));
  // The engine accepts the view now, but a filter that refuses it is enough to rule it out.
  EXPECT_FALSE(m_scene->HasFocusableDescendant([](const CQXSceneNode*) { return false; }));
  EXPECT_FALSE(v->HasFocusableDescendant({}));  // a view is no descendant of itself
  // Only scene views count, whatever the engine says of other nodes.
  Focus().focusable = plain;
  EXPECT_FALSE(m_scene->HasFocusableDescendant({}));
}

TEST_F(SceneEvents, AWindowChangeEndsTheHoverOfEveryPointer) {
  Pointer(CQXEvent::ActionMove, 50, 50, 0);
  Pointer(CQXEvent::ActionMove, 250, 50, 3);
  Take();
  m_manager->OnWindowChanged();
  // Each pointer ends its own hover, in order of id, so the scene, hovered by both, gets two
  // leaves.
  EXPECT_EQ(Take(), (Trace{"a:ActionOut", "a:ActionLeave", "scene:ActionLeave", "b:ActionOut", "b:ActionLeave",
                           "scene:ActionLeave"}));
  EXPECT_EQ(m_manager->GetEventTarget(CQXSceneManager::Hovered, 3), nullptr);
  // With pointer 3 gone from b no hover is left on it, and the hover bit is cleared along with the
  // target.
  EXPECT_EQ(m_b->GetEventFlags(), 0);
}

}  // namespace

// Stands outside the unnamed namespace and completes what the macro in the class body declares.
QX_RTTI_REGISTER(RecordingFocusEngine);
