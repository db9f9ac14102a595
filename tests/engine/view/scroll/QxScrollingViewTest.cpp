// The scrolling view, assembled in code under a scene manager and driven frame by frame by an
// engine clock with a fixed step: its properties, the camera rig that scrolling moves, drags with
// their threshold, flings, the wheel, the trackpad rule, carousels, magnets, the children's
// visibility and move timelines, paging signals, the reveal of children and layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimelineGroup.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/scroll/QxPagingStrategy.h"
#include "view/scroll/QxScrollingView.h"

namespace {

using qxtest::FakeViewTemplate;
using qxtest::LogCapture;
using qxtest::TemplateAsset;
using Properties = std::map<std::string, std::string>;

// Builds scrolling views in code, puts them on a stage under the fixture's scene manager and steps
// them by hand. MakeView makes the view from a template, lets a fill function add children,
// initialises and stages it, then runs one frame; Row and Item supply the children. After that a
// test either passes events straight to the view with Send or calls its setters, and advances
// animations with Frame. Event timestamps and the fixed-step clock are independent: the first
// shape a drag's speed, the second decides how far an animation has run. Results are read from the
// controllers and, through Window, from the camera rig.
class ScrollingViewTest : public qxtest::SceneViewFixture {
 protected:
  // A view of the size and properties, filled by fill, initialised and staged.
  CQXScrollingView* MakeView(float width, float height, const Properties& properties,
                             const std::function<void(CQXScrollingView&)>& fill,
                             std::shared_ptr<CQXTimelineBackingStore> store = nullptr) {
    std::shared_ptr<FakeViewTemplate> description = Template(width, height);
    description->properties = properties;
    description->store = std::move(store);
    auto view = std::make_unique<CQXScrollingView>();
    view->SetName("scroller");
    // The order matters to what a test covers: the tree is built first, the children are added
    // next, and Init then meets a view that already holds its content. A null fill leaves the view
    // without added children.
    EXPECT_TRUE(view->BuildTree(m_manager.get(), TemplateAsset(description), 0));
    if (fill) fill(*view);
    EXPECT_TRUE(view->Init());
    // Stage takes the unique_ptr over, so the plain pointer is fetched before the move. It does
    // not own the view and must not be deleted by a test.
    CQXScrollingView* raw = view.get();
    // The counter gives a new name at every call, scene0, scene1 and so on, so one test can stage
    // several views side by side without a clash.
    const std::string scene = "scene" + std::to_string(m_scenes++);
    Stage(std::move(view), scene.c_str());
    Frame();
    return raw;
  }
  // count items of size along the axis, one after the other from 0.
  std::function<void(CQXScrollingView&)> Row(int count, int axis, float length = 100.0f, float across = 100.0f) {
    // The values are captured by copy because the function outlives this call's parameters. Row(3,
    // 1) puts items at y = 0, 100 and 200, so the content is 300 long; axis 0 would lay the same
    // items along x.
    return [this, count, axis, length, across](CQXScrollingView& view) {
      for (int i = 0; i < count; ++i) {
        glm::vec2 position(0.0f);
        position[axis] = length * static_cast<float>(i);
        // Both components start as the cross size and the one on the axis is then overwritten,
        // which serves either direction without a branch.
        glm::vec2 size(across);
        size[axis] = length;
        Item(view, ("item" + std::to_string(i)).c_str(), position, size);
      }
    };
  }
  // The parent owns the new node; the returned pointer is for looking at it. The node is given the
  // scene manager by hand, before it joins the parent.
  CQXSceneNode* Item(CQXSceneNode& parent, const char* name, const glm::vec2& position, const glm::vec2& size) {
    auto node = std::make_unique<CQXSceneNode>(CQXString(name));
    node->SetSceneManager(m_manager.get());
    node->SetSize(glm::vec3(size, 1.0f));
    node->SetPosition(glm::vec3(position, 0.0f));
    return parent.AddChild(std::move(node));
  }
  // One frame: the clock advances, then the scene updates and lays out.
  void Frame(uint64_t milliseconds = 16, int count = 1) {
    // The clock's step is a thousandth of the unit taken here, so 16 becomes 16000. With a count
    // of 20 and 25 ms a call covers 500 ms, the span many tests use to let a movement finish.
    m_clock.SetFixedTimeStep(milliseconds * 1000);
    for (int i = 0; i < count; ++i) {
      // The clock goes first so that the scene update sees the positions its timelines reach in
      // this same frame.
      m_clock.Update();
      m_manager->Update(false, false);
    }
  }
  // The event goes directly to HandleEvent with its phase set by hand, so no hit test or bubbling
  // takes place: a test that needs a parent to see the event must send it there too. The result is
  // the view's own answer, true when it consumed the event.
  static bool Send(CQXScrollingView& view, CQXEvent::Type type, uint64_t time, float x, float y,
                   int32_t wheelDelta = 0) {
    CQXActionEvent event(type);
    event.SetTimestamp(time);
    event.SetPhase(CQXEvent::AtTarget);
    // The integer fields drop a fraction of the coordinates while the local hit point keeps it;
    // the tests use whole numbers, so both agree.
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
    event.localHitPoint[0] = x;
    event.localHitPoint[1] = y;
    event.wheelDelta = wheelDelta;
    return view.HandleEvent(nullptr, &event);
  }
  int m_scenes = 0;

  // Where the window starts on each axis, as the camera root shows it.
  static glm::vec2 Window(const CQXScrollingView& view) { return glm::vec2(view.GetCameraRoot()->GetPosition()); }
};

TEST_F(ScrollingViewTest, ReadsItsPropertiesAndWarnsAboutValuesItCannotUse) {
  // Templates name the class.
  CQXSceneView::RegisterStandardViewTypes();
  EXPECT_NE(QxCreateByName<CQXSceneView>("CQXScrollingView"), nullptr);
  // The capture has to stand before the view is made, since the warnings checked at the end come
  // while the properties are read.
  LogCapture log;
  CQXScrollingView* view = MakeView(400.0f, 300.0f,
                                    {{"overpull", "25"},
                                     {"vertical-overpull-rule", "always"},
                                     {"horizontal-scroll", "false"},
                                     {"vertical-layout-mode", "fill-view"},
                                     {"horizontal-carousel", "sometimes"},
                                     {"cascade-delay", "later"},
                                     {"horizontal-magnet-offset", "5"},
                                     {"left-magnet-offset", "10"},
                                     {"right-magnet-offset", "wide"},
                                     {"vertical-center-magnet-offset", "-20"}},
                                    Row(3, 1));
  // One "overpull" value serves both axes, whereas the rule below is given for the vertical axis
  // alone and leaves the horizontal one at its default.
  EXPECT_FLOAT_EQ(view->GetHorizontalOverpull(), 25.0f);
  EXPECT_FLOAT_EQ(view->GetVerticalOverpull(), 25.0f);
  EXPECT_EQ(view->GetHorizontalOverpullRule(), CQXScrollingView::OverpullIfOverflowing);
  EXPECT_EQ(view->GetVerticalOverpullRule(), CQXScrollingView::OverpullAlways);
  EXPECT_FALSE(view->IsHorizontalScrollEnabled());
  EXPECT_TRUE(view->IsVerticalScrollEnabled());
  EXPECT_EQ(view->GetVerticalLayoutMode(), CQXScrollingView::FillView);
  EXPECT_EQ(view->GetHorizontalCarouselMode(), CQXScrollingView::CarouselNever);
  EXPECT_EQ(view->GetCascadeDelay(), 50);
  // The two side offsets win over the general offset: the 5 from horizontal-magnet-offset appears
  // nowhere in the result. The unreadable "wide" costs only its own value, which becomes 0, and
  // leaves the 10 on the left intact.
  const CQXScrollingView::Magnets horizontal = view->GetHorizontalMagnet();
  EXPECT_EQ(horizontal.kind, CQXScrollingView::Magnets::BeginAndEnd);
  EXPECT_FLOAT_EQ(horizontal.beginOffset, 10.0f);
  EXPECT_FLOAT_EQ(horizontal.endOffset, 0.0f);
  const CQXScrollingView::Magnets vertical = view->GetVerticalMagnet();
  EXPECT_EQ(vertical.kind, CQXScrollingView::Magnets::Center);
  EXPECT_FLOAT_EQ(vertical.centerOffset, -20.0f);
  // The lines: left at 10, right at 400 - 0; the vertical centre at 150 - 20.
  EXPECT_FLOAT_EQ(view->GetController(0)->GetBeginOffset(), 10.0f);
  EXPECT_FLOAT_EQ(view->GetController(0)->GetEndOffset(), 400.0f);
  EXPECT_FLOAT_EQ(view->GetController(1)->GetBeginOffset(), 130.0f);

  for (const char* message : {
           "Unrecognized setting for horizontal carousel mode (sometimes) - Defaulting to 'never'",
           "Non-numeric value for cascade delay (later) - Defaulting to 50",
           "horizontal-magnet-alignment will be overwritten by left-magnet-offset and right-magnet-offset",
           "Non-numeric value for right-magnet-offset (wide) - Defaulting to 0.0",
       })
    EXPECT_TRUE(log.Contains(message)) << message;
}

// The origin of the content and the start of the window are separate things here: content that
// lies before the view's origin is part of the scroll range but is not shown at first.
TEST_F(ScrollingViewTest, DrawsItsContentThroughACameraRigThatStartsAtTheViewsOrigin) {
  // Content from x = -100: the window starts at the view's own origin, 100 into the content.
  CQXScrollingView* view = MakeView(400.0f, 300.0f, {}, [this](CQXScrollingView& v) {
    Item(v, "before", glm::vec2(-100.0f, 0.0f), glm::vec2(100.0f));
    Item(v, "after", glm::vec2(0.0f), glm::vec2(800.0f, 100.0f));
  });
  CQXSceneNode* root = view->GetCameraRoot();
  ASSERT_NE(root, nullptr);
  // The rig is the view's first child, ahead of the content, so code that walks the children by
  // index meets it and has to tell it from an item.
  EXPECT_EQ(view->GetChild(0), root);
  EXPECT_EQ(root->GetName(), CQXString("scroller_ScrollingCamerasRoot"));
  CQXString layoutable;
  EXPECT_TRUE(root->GetProperty("layoutable", &layoutable));
  EXPECT_EQ(layoutable, CQXString("false"));
  const char* names[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
  for (int32_t i = 0; i < 4; ++i) {
    // The cameras hang below the rig's root, so moving the root moves all four, yet they draw the
    // view's content because their draw parent is the view. Without a carousel the first one alone
    // is visible.
    CQXPerspectiveCameraSceneNode* camera = view->GetCamera(i);
    EXPECT_EQ(camera->GetParent(), root);
    EXPECT_EQ(camera->GetName(), CQXString("scroller_ScrollingCamera") + names[i]);
    EXPECT_EQ(camera->GetDrawParent(), view);
    EXPECT_EQ(camera->IsVisible(), i == 0);
  }
  EXPECT_FLOAT_EQ(view->GetContentBounds().GetMin().x, -100.0f);
  EXPECT_FLOAT_EQ(view->GetContentBounds().GetWidth(), 900.0f);
  EXPECT_FLOAT_EQ(Window(*view).x, 0.0f);
  // The fraction counts from the content's start, not from the origin: the window is 0 - (-100) =
  // 100 into it, and 900 of content in a window of 400 leaves 500 to scroll, hence 0.2.
  EXPECT_NEAR(view->GetHorizontalScrollFraction(), 100.0f / 500.0f, 1e-6f);

  // One camera section per running camera, the content drawn in each.
  const auto sections = [&] {
    // A fresh list is built at every call, so the count reflects the cameras that are visible at
    // that moment. Each comparison adds 0 or 1 to the sum.
    CQXDrawList list;
    view->BuildDrawList(list);
    int cameras = 0;
    for (const CQXDrawListEntry& entry : list.GetEntries())
      cameras += entry.command == CQXDrawList::LoadCameraMatrix || entry.command == CQXDrawList::MultiplyCameraMatrix;
    return cameras;
  };
  EXPECT_EQ(sections(), 1);
  view->SetHorizontalCarouselMode(CQXScrollingView::CarouselAlways);
  EXPECT_TRUE(view->IsCarouselActive(0));
  EXPECT_TRUE(view->GetCamera(CQXScrollingView::TopRight)->IsVisible());
  // The second camera stands one whole content length further, 900 and not the view's 400, so that
  // it shows the start of the content right where the end runs out.
  EXPECT_FLOAT_EQ(view->GetCamera(CQXScrollingView::TopRight)->GetPosition().x -
                      view->GetCamera(CQXScrollingView::TopLeft)->GetPosition().x,
                  900.0f);
  EXPECT_EQ(sections(), 2);
  view->SetVerticalCarouselMode(CQXScrollingView::CarouselAlways);
  // Two wrapping axes need a camera for each combination, 2 × 2 = 4, since a window over a corner
  // shows four parts of the content.
  EXPECT_EQ(sections(), 4);
}

// Follows one fling from the finger to the camera. The drag sets the release point, the timestamps
// give the speed, and the clock then carries the animation, with the signals counted over the
// whole way.
TEST_F(ScrollingViewTest, AFlingOnTheClockMovesTheCameraRig) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(50, 1));
  std::vector<float> positions;
  // The listeners are connected before the first event so that the start of the drag is counted;
  // the one start and one end expected below span the drag and the fling together.
  view->VerticalPositionChanged.Connect([&positions](float fraction) { positions.push_back(fraction); });
  int started = 0;
  int ended = 0;
  view->VerticalScrollStarted.Connect([&started] { ++started; });
  view->VerticalScrollEnded.Connect([&ended] { ++ended; });

  // Down, past the 9.6-unit threshold (0.08 inch at 120 DPI), then two 80-unit steps in 16 ms.
  EXPECT_TRUE(Send(*view, CQXEvent::ActionDown, 1000, 100.0f, 300.0f));
  EXPECT_TRUE(Send(*view, CQXEvent::ActionMove, 1016, 100.0f, 288.0f));
  EXPECT_TRUE(Send(*view, CQXEvent::ActionMove, 1032, 100.0f, 208.0f));
  EXPECT_TRUE(Send(*view, CQXEvent::ActionUp, 1048, 100.0f, 128.0f));
  const float released = -view->GetController(1)->GetPosition();
  // The first move covers 12 units, of which 9.6 are spent on the threshold, leaving 2.4; the
  // second adds 80. The last 80 units up to the release point do not move the content, or this
  // would read 162.4.
  EXPECT_NEAR(released, 82.4f, 1e-3f);
  // 5000 units/s plans 2500 units over half a second.
  EXPECT_FLOAT_EQ(view->GetController(1)->GetAnimationTarget(), -2500.0f);
  Frame(25, 10);
  // Ten frames of 25 ms are half of the half second. The movement slows down towards its end: with
  // the quadratic curve 1 - (1 - 0.5)² = 0.75, and 0.75 × 2500 = 1875. The target is thus a
  // distance from the release point, not a place in the content.
  EXPECT_NEAR(Window(*view).y, released + 1875.0f, 0.05f);
  // Controller and camera run in opposite directions: the controller holds the content's offset,
  // which goes negative as the window moves on.
  EXPECT_FLOAT_EQ(Window(*view).y, -view->GetController(1)->GetPosition());
  Frame(25, 10);
  EXPECT_NEAR(Window(*view).y, released + 2500.0f, 0.05f);
  EXPECT_FALSE(view->IsVerticalControllerActive());
  EXPECT_EQ(started, 1);
  EXPECT_EQ(ended, 1);
  ASSERT_FALSE(positions.empty());
  // 50 items of 100 make 5000 units, less the window's 400 gives the 4600 that can be scrolled;
  // 2582.4 / 4600 is about 0.561.
  EXPECT_NEAR(positions.back(), (released + 2500.0f) / 4600.0f, 1e-5f);
  // The main camera looks at the middle of the window.
  EXPECT_NEAR(view->GetCamera(0)->GetWorldMatrix()[3].y, released + 2500.0f + 200.0f, 0.05f);
}

// The frame loop sleeps on a still screen only while nothing listens to the clock: the view and
// its cameras listen while a drag or a magnet's settling needs them and leave once the content
// rests.
TEST_F(ScrollingViewTest, AViewAtRestLeavesTheClock) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(50, 1));
  // Counts who among the view and its four cameras holds a clock, where a null clock means the
  // node does not listen. The result runs from 0 to 5.
  const auto listening = [&] {
    int count = view->GetClock() != nullptr ? 1 : 0;
    for (int32_t camera = 0; camera < 4; ++camera) count += view->GetCamera(camera)->GetClock() != nullptr ? 1 : 0;
    return count;
  };
  Frame();
  EXPECT_EQ(listening(), 0);
  EXPECT_FALSE(m_clock.HasUpdateListeners());

  Send(*view, CQXEvent::ActionDown, 1000, 100.0f, 300.0f);
  Send(*view, CQXEvent::ActionMove, 1016, 100.0f, 288.0f);
  // The second move has passed the threshold, so the drag is running and the view has joined the
  // clock.
  EXPECT_EQ(view->GetClock(), &m_clock);
  Send(*view, CQXEvent::ActionMove, 1032, 100.0f, 208.0f);
  Send(*view, CQXEvent::ActionUp, 1048, 100.0f, 128.0f);
  // Twenty frames of 25 ms give exactly the 500 ms such a fling takes; fewer frames would find the
  // view still listening.
  Frame(25, 20);
  EXPECT_FALSE(view->IsVerticalControllerActive());
  EXPECT_EQ(listening(), 0);
  EXPECT_FALSE(m_clock.HasUpdateListeners());

  // Setting a magnet on resting content wakes the view at once, without an event, because the
  // items may have to move to the new line. It has to leave the clock again once they have
  // settled.
  view->SetVerticalMagnet(CQXScrollingView::Magnets::MakeCenter(0.0f));
  EXPECT_EQ(view->GetClock(), &m_clock);
  Frame(25, 20);
  EXPECT_EQ(listening(), 0);
  EXPECT_FALSE(m_clock.HasUpdateListeners());
}

// The units spent on the threshold are taken off the drag, so the content begins to move from
// where it was and does not leap by the 9.6 units at the moment the drag starts.
TEST_F(ScrollingViewTest, ADragStartsPastTheThresholdWithoutAJump) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(10, 1));
  Send(*view, CQXEvent::ActionDown, 1000, 100.0f, 300.0f);
  // 0.05 inch: consumed, no scroll.
  EXPECT_TRUE(Send(*view, CQXEvent::ActionMove, 1016, 100.0f, 294.0f));
  // The 6 units are short of the threshold, but the event was still consumed above: being handled
  // and being scrolled are two different answers.
  EXPECT_FALSE(view->IsVerticalControllerActive());
  // 0.1 inch: the content follows from the threshold point on.
  EXPECT_TRUE(Send(*view, CQXEvent::ActionMove, 1032, 100.0f, 288.0f));
  EXPECT_TRUE(view->IsVerticalControllerActive());
  EXPECT_NEAR(view->GetController(1)->GetPosition(), -2.4f, 1e-4f);
  // The capture comes with the start of the drag, not with the press, and the release gives it
  // back.
  EXPECT_EQ(m_manager->GetCapturedNode(0), view);
  // The release comes a full second after the last move, so the finger counts as resting and the
  // content is not thrown.
  Send(*view, CQXEvent::ActionUp, 2032, 100.0f, 288.0f);
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);

  // Pulling outward at the start starts nothing without overpull.
  Frame(25, 20);
  // Back at the start, a finger moving from 100 to 150 would pull the content away from the
  // window's edge. The 50 units are well past the threshold, so the missing overpull is what keeps
  // the controller idle.
  view->ScrollToVerticalFraction(0.0f);
  Send(*view, CQXEvent::ActionDown, 3000, 100.0f, 100.0f);
  Send(*view, CQXEvent::ActionMove, 3016, 100.0f, 150.0f);
  EXPECT_FALSE(view->IsVerticalControllerActive());
  Send(*view, CQXEvent::ActionUp, 3032, 100.0f, 150.0f);
}

TEST_F(ScrollingViewTest, AnInnerHorizontalListLeavesMostlyVerticalDragsToItsParent) {
  CQXScrollingView* inner = nullptr;
  CQXScrollingView* outer = MakeView(400.0f, 400.0f, {}, [&](CQXScrollingView& view) {
    // The inner list is a complete scrolling view of its own with 1000 units of items in 400,
    // filled through the same Row function, while the outer view has 2000 in 400. Both can
    // therefore scroll, and the direction of the drag alone has to decide.
    std::shared_ptr<FakeViewTemplate> description = Template(400.0f, 100.0f);
    auto list = std::make_unique<CQXScrollingView>();
    list->SetName("inner");
    ASSERT_TRUE(list->BuildTree(m_manager.get(), TemplateAsset(description), 0));
    Row(10, 0)(*list);
    inner = static_cast<CQXScrollingView*>(view.AddChild(std::move(list)));
    Item(view, "below", glm::vec2(0.0f, 100.0f), glm::vec2(400.0f, 1900.0f));
  });
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(outer->IsVerticalOverflowing());
  ASSERT_TRUE(inner->IsHorizontalOverflowing());
  // Send reaches one view at a time, so the test plays the part of the event's way up and hands
  // the press to both, the inner one first.
  for (CQXScrollingView* view : {inner, outer}) Send(*view, CQXEvent::ActionDown, 1000, 200.0f, 50.0f);
  // 12 across and 20 up: the inner list consumes the move without dragging; the outer view drags.
  EXPECT_TRUE(Send(*inner, CQXEvent::ActionMove, 1016, 188.0f, 30.0f));
  EXPECT_TRUE(Send(*outer, CQXEvent::ActionMove, 1016, 188.0f, 30.0f));
  // The 12 units across would pass the 9.6-unit threshold by themselves; the inner list stays idle
  // because the 20 units on the other axis are the larger part.
  EXPECT_FALSE(inner->IsHorizontalControllerActive());
  EXPECT_TRUE(outer->IsVerticalControllerActive());
  EXPECT_EQ(m_manager->GetCapturedNode(0), outer);
}

TEST_F(ScrollingViewTest, AWheelNotchScrollsFiftyUnitsInFiveMilliseconds) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {{"horizontal-scroll", "false"}}, Row(10, 1));
  // With horizontal scrolling switched off the event is not consumed, which leaves it free for a
  // parent.
  EXPECT_FALSE(Send(*view, CQXEvent::ActionWheelHorizontal, 1000, 0.0f, 0.0f, -1));
  EXPECT_TRUE(Send(*view, CQXEvent::ActionWheelVertical, 1000, 0.0f, 0.0f, -1));
  Frame(5);
  // A negative delta moves on through the content by 50 units a notch, and a single frame of 5 ms
  // is enough to finish. Three notches back would ask for 50 - 150 = -100, which is held at 0.
  EXPECT_FLOAT_EQ(Window(*view).y, 50.0f);
  // Towards the start, the window stops at it.
  Send(*view, CQXEvent::ActionWheelVertical, 1100, 0.0f, 0.0f, 3);
  Frame(5);
  EXPECT_FLOAT_EQ(Window(*view).y, 0.0f);

  // Only horizontal scrolling: the vertical wheel scrolls across.
  view->SetHorizontalScrollEnabled(true);
  view->SetVerticalScrollEnabled(false);
  CQXScrollingView* row = MakeView(400.0f, 100.0f, {{"vertical-scroll", "false"}}, Row(10, 0));
  Send(*row, CQXEvent::ActionWheelVertical, 1200, 0.0f, 0.0f, -2);
  Frame(5);
  EXPECT_FLOAT_EQ(Window(*row).x, 100.0f);
}

TEST_F(ScrollingViewTest, TrackpadGesturesStayInTheViewUntilTheyPassItsThreshold) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(10, 1));
  // The answer is true while the view keeps the gesture to itself and false once the gesture has
  // passed the threshold and is left to others.
  const auto handles = [&](float x, float y) {
    CQXTrackpadEvent event(CQXEvent::TrackpadMove);
    event.positionX = x;
    event.positionY = y;
    return view->HandleEvent(nullptr, &event);
  };
  struct Case {
    float threshold;
    bool small;
    bool large;
  };
  // The first threshold lies between the two gestures and separates them; 1 keeps both and 0 keeps
  // neither.
  for (const Case& c : {Case{0.3f, true, false}, Case{1.0f, true, true}, Case{0.0f, false, false}}) {
    SCOPED_TRACE(c.threshold);
    view->SetHorizontalTrackpadThreshold(c.threshold);
    EXPECT_EQ(handles(0.2f, 0.05f), c.small);
    EXPECT_EQ(handles(0.35f, 0.05f), c.large);
  }
  // The vertical threshold decides vertical gestures; an event handled before is handled.
  EXPECT_TRUE(handles(0.05f, -0.25f));
  // The loop left the horizontal threshold at 0, yet the gesture of 0.25 just before was kept, so
  // the larger component picks the threshold. The sign plays no part: -0.35 is past 0.3 as its
  // positive twin would be.
  EXPECT_FALSE(handles(0.05f, -0.35f));
  CQXTrackpadEvent handled(CQXEvent::TrackpadUp);
  handled.positionY = 0.9f;
  handled.SetHandled(true);
  EXPECT_TRUE(view->HandleEvent(nullptr, &handled));
  view->SetVerticalTrackpadThreshold(1.5f);
  // Values above 1 are cut to 1, so 1.5 reads back as 1.
  EXPECT_FLOAT_EQ(view->GetVerticalTrackpadThreshold(), 1.0f);
}

// Three items make 300 units in a window of 400. Both settings given here depend on overflow:
// overpull by its default rule and the carousel by its mode.
TEST_F(ScrollingViewTest, ContentShorterThanTheViewNeitherOverpullsNorWraps) {
  CQXScrollingView* view =
      MakeView(400.0f, 400.0f, {{"overpull", "30"}, {"vertical-carousel", "if-overflowing"}}, Row(3, 1));
  EXPECT_FALSE(view->IsVerticalOverflowing());
  EXPECT_FALSE(view->IsCarouselActive(1));
  Send(*view, CQXEvent::ActionDown, 1000, 100.0f, 100.0f);
  // One move goes each way, since a missing limit might show on one side only; the content stays
  // at 0 through both.
  Send(*view, CQXEvent::ActionMove, 1016, 100.0f, 150.0f);
  Send(*view, CQXEvent::ActionMove, 1032, 100.0f, 50.0f);
  EXPECT_FLOAT_EQ(view->GetController(1)->GetPosition(), 0.0f);
  // Content shorter than the view has no distance to scroll, so the fraction must come out as
  // plain 0 and not as a quotient over 300 - 400.
  EXPECT_FLOAT_EQ(view->GetVerticalScrollFraction(), 0.0f);
  Send(*view, CQXEvent::ActionUp, 1048, 100.0f, 50.0f);
  // With the rule "always" the same content may be pulled.
  view->SetVerticalOverpullRule(CQXScrollingView::OverpullAlways);
  view->GetController(1)->MoveBy(true, false, 50.0f, 0.0f);
  // The 50 units asked for are cut at the overpull of 30.
  EXPECT_FLOAT_EQ(view->GetController(1)->GetPosition(), 30.0f);
}

// On a wrapping axis the fraction runs over the full content length, so 0.9 and 0.1 are 800 units
// apart one way and 200 the other way, through the seam. The signals show which way was taken.
TEST_F(ScrollingViewTest, AHorizontalCarouselScrollsTheShortWayThroughTheWrap) {
  CQXScrollingView* view = MakeView(400.0f, 100.0f, {{"horizontal-carousel", "always"}}, Row(10, 0));
  ASSERT_TRUE(view->IsCarouselActive(0));
  view->ScrollToHorizontalFraction(0.9f);
  EXPECT_NEAR(view->GetHorizontalScrollFraction(), 0.9f, 1e-6f);
  // The starting value goes in first so that the first reported step is checked too.
  std::vector<float> fractions{0.9f};
  view->HorizontalPositionChanged.Connect([&fractions](float fraction) { fractions.push_back(fraction); });
  view->ScrollToHorizontalFraction(200, nullptr, 0.1f);
  // 20 frames of 16 ms are 320 ms, comfortably more than the 200 ms the scroll is given.
  Frame(16, 20);
  EXPECT_NEAR(view->GetHorizontalScrollFraction(), 0.1f, 1e-5f);
  // Forward all the way: 0.9 → 1.0 ≡ 0.0 → 0.1, each step a little on.
  ASSERT_GT(fractions.size(), 3u);
  for (size_t i = 1; i < fractions.size(); ++i) {
    float step = fractions[i] - fractions[i - 1];
    // Crossing the seam from 0.98 to 0.02 gives -0.96, which becomes a step of 0.04 after adding a
    // turn. A movement the long way round would show small negative steps, which stay untouched
    // here and fail the check below.
    if (step < -0.5f) step += 1.0f;
    EXPECT_GE(step, 0.0f) << i;
    EXPECT_LT(step, 0.2f) << i;
  }
  // The window never strays more than a turn: the rig jumped back once.
  EXPECT_GE(Window(*view).x, -1000.0f);
  EXPECT_LE(Window(*view).x, 600.0f);
}

// A window over the seam has no equivalent without wrapping, so the view must choose an end; a
// window that fits into the content keeps its place.
TEST_F(ScrollingViewTest, TurningACarouselOffLandsOnTheNearerEndOfTheWrappedPart) {
  struct Case {
    float fraction;
    float after;
  };
  // 1000 units in 400: past 0.6 the window reaches over the end; past 0.8 the start is nearer.
  for (const Case& c : {Case{0.95f, 0.0f}, Case{0.7f, 1.0f}, Case{0.3f, 0.5f}}) {
    SCOPED_TRACE(c.fraction);
    // Every case makes its own view, because switching the carousel off changes the state the next
    // case would start from.
    CQXScrollingView* view = MakeView(400.0f, 100.0f, {{"horizontal-carousel", "always"}}, Row(10, 0));
    view->ScrollToHorizontalFraction(c.fraction);
    view->SetHorizontalCarouselMode(CQXScrollingView::CarouselNever);
    EXPECT_FALSE(view->IsCarouselActive(0));
    EXPECT_FALSE(view->GetController(0)->IsWrapping());
    // At 0.95 the window starts at 950, 50 short of the next start but 350 past the last valid
    // place, 600, so it goes to 0. At 0.7 it is 100 past 600 and 300 short of 1000, so it goes to
    // the end. At 0.3 it stays at 300, and the fraction alone changes, from 300 / 1000 to 300 /
    // 600.
    EXPECT_NEAR(view->GetHorizontalScrollFraction(), c.after, 1e-5f);
    EXPECT_NEAR(Window(*view).x, c.after * 600.0f, 1e-3f);
  }
}

TEST_F(ScrollingViewTest, AScrollThatEndsNextToAnEndLandsExactlyOnIt) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(10, 1));
  CQXMagnetScrollController& controller = *view->GetController(1);
  controller.MoveBy(false, true, -0.004f, 0.0f);
  // The comparison is exact on purpose of the check: a tolerant one would accept the leftover
  // -0.004 as well as the 0 it must become.
  EXPECT_EQ(controller.GetPosition(), 0.0f);
  EXPECT_EQ(Window(*view).y, 0.0f);
  controller.MoveBy(false, true, -599.997f, 0.0f);
  // The far end is 400 - 1000 = -600, and the 0.003 missing to it are closed in the same way as at
  // the start.
  EXPECT_EQ(controller.GetPosition(), -600.0f);
  EXPECT_EQ(Window(*view).y, 600.0f);
  // Further from the end than a hundredth of a unit's share, the rest stays.
  controller.MoveBy(false, true, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(controller.GetPosition(), -599.5f);
}

// The offset from the centre is kept in proportion to the view's length and not as a fixed
// distance: halving 400 to 200 turns 20 into 10, and the line moves from 200 + 20 to 100 + 10.
TEST_F(ScrollingViewTest, ACentreMagnetFollowsTheViewsLength) {
  CQXScrollingView* view = MakeView(400.0f, 100.0f, {}, Row(10, 0));
  view->SetHorizontalMagnet(CQXScrollingView::Magnets::MakeCenter(20.0f));
  EXPECT_FLOAT_EQ(view->GetController(0)->GetBeginOffset(), 220.0f);
  view->SetSize(glm::vec3(200.0f, 100.0f, 0.1f));
  EXPECT_FLOAT_EQ(view->GetController(0)->GetBeginOffset(), 110.0f);
  EXPECT_FLOAT_EQ(view->GetHorizontalMagnet().centerOffset, 10.0f);

  LogCapture log;
  // A length of 0 leaves no proportion to keep, so the offset is lost, and growing the view later
  // cannot bring it back; it has to be set again.
  view->SetSize(glm::vec3(0.0f, 100.0f, 0.1f));
  EXPECT_TRUE(log.Contains(
      "Horizontal view size is 0.0f. Horizontal center magnets offset set to 0.0f and must be re-set if the view is " "resized."));
  EXPECT_FLOAT_EQ(view->GetHorizontalMagnet().centerOffset, 0.0f);
  // The log is emptied so that the count below covers the next call alone, which has to warn once
  // when a centre magnet is set on a view of no length.
  log.Clear();
  view->SetHorizontalMagnet(CQXScrollingView::Magnets::MakeCenter(30.0f));
  EXPECT_EQ(log.Count("center magnets offset set to 0.0f"), 1u);
  EXPECT_FLOAT_EQ(view->GetController(0)->GetBeginOffset(), 0.0f);
}

TEST_F(ScrollingViewTest, AReleaseRestsTheNearestItemCentreOnTheMagnetLine) {
  CQXScrollingView* view = MakeView(400.0f, 100.0f, {}, Row(20, 0));
  // The line at 210: item centres rest there after the magnet refresh of the next frame.
  view->SetHorizontalMagnet(CQXScrollingView::Magnets::MakeCenter(10.0f));
  Frame(25, 20);
  // With the window at 0 the line is nearest to the centre at 250, 40 away, while 150 is 60 away;
  // bringing 250 onto 210 puts the window at 40.
  EXPECT_NEAR(Window(*view).x, 40.0f, 1e-3f);
  // A slow drag of 120 units ends with the window at 160.4: the centre 350 is 19.6 past the line.
  Send(*view, CQXEvent::ActionDown, 1000, 300.0f, 50.0f);
  Send(*view, CQXEvent::ActionMove, 1016, 288.0f, 50.0f);
  Send(*view, CQXEvent::ActionMove, 1032, 180.0f, 50.0f);
  Send(*view, CQXEvent::ActionUp, 2032, 180.0f, 50.0f);
  Frame(25, 20);
  // The centre at 350 comes to the line, 350 - 210 = 140, which is one item further than the 40
  // before the drag.
  EXPECT_NEAR(Window(*view).x, 140.0f, 1e-3f);
}

// Visibility is reported as changes, so the names are recorded in order with a sign for entering
// or leaving. The listeners join after MakeView's first frame and miss the items that were visible
// from the start.
TEST_F(ScrollingViewTest, ChildrenEnterAndLeaveTheWindow) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(10, 1));
  std::vector<std::string> changes;
  view->ChildEnteredView.Connect(
      [&changes](CQXSceneNode* child) { changes.push_back("+" + child->GetName().GetStdString()); });
  view->ChildLeftView.Connect(
      [&changes](CQXSceneNode* child) { changes.push_back("-" + child->GetName().GetStdString()); });
  // Touching counts: item4 at 400 is in a window that ends at 400.
  EXPECT_EQ(view->GetVisibleChildren().size(), 5u);
  view->GetController(1)->MoveBy(false, true, -150.0f, 0.0f);
  Frame();
  // The window now spans 150 to 550: item0 ends at 100 and is out, item1 reaches to 200 and stays,
  // item5 starts at 500 and comes in. Leaving is reported before entering, and the comparison
  // holds the order fixed.
  EXPECT_EQ(changes, (std::vector<std::string>{"-item0", "+item5"}));
  EXPECT_EQ(view->GetVisibleChildren().size(), 5u);
  // Twice the window about its centre reaches from -50 to 750.
  EXPECT_TRUE(view->IsChildInRegion(view->FindChildByName("item6"), 2.0f));
  EXPECT_TRUE(view->IsChildInRegion(view->FindChildByName("item7"), 2.0f));
  // item7 starts at 700 and reaches into the region that ends at 750, item8 starts at 800 and does
  // not. The camera root is a child as well but never counts as content, however large the region.
  EXPECT_FALSE(view->IsChildInRegion(view->FindChildByName("item8"), 2.0f));
  EXPECT_FALSE(view->IsChildInRegion(view->GetCameraRoot(), 100.0f));

  // A removed child leaves the window.
  changes.clear();
  // The signal comes during the removal itself, with no frame in between. The test holds the node
  // afterwards, so the pointer given to the listener is still valid.
  std::unique_ptr<CQXSceneNode> removed = view->RemoveChild(view->FindChildByName("item3"));
  EXPECT_EQ(changes, (std::vector<std::string>{"-item3"}));
}

TEST_F(ScrollingViewTest, ACarouselShowsTheWrappedCopiesToTheRegionTest) {
  CQXScrollingView* view = MakeView(400.0f, 100.0f, {{"horizontal-carousel", "always"}}, Row(10, 0));
  // The window starts at 900 and reaches to 1300, which one turn back is -100 to 300. item3 starts
  // at 300 and counts by touching, while item5 from 500 to 600 lies outside both readings.
  view->ScrollToHorizontalFraction(0.9f);
  Frame();
  // The window shows 900..1000 and then 0..300 again.
  for (const char* name : {"item9", "item0", "item2", "item3"})
    EXPECT_TRUE(view->IsChildInView(view->FindChildByName(name))) << name;
  EXPECT_FALSE(view->IsChildInView(view->FindChildByName("item5")));
}

TEST_F(ScrollingViewTest, PagingStrategiesReportPageChanges) {
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, Row(10, 1));
  std::vector<std::pair<unsigned int, unsigned int>> pages;
  std::vector<std::pair<unsigned int, unsigned int>> counts;
  view->VerticalPageChanged.Connect([&pages](unsigned int a, unsigned int b) { pages.emplace_back(a, b); });
  view->VerticalPageCountChanged.Connect([&counts](unsigned int a, unsigned int b) { counts.emplace_back(a, b); });
  // The listeners have to be connected first because setting the strategy reports the page count
  // at once. 1000 units in pages of 400 make 2.5, counted as 3; the pair holds the old and the new
  // number.
  view->SetVerticalPagingStrategy(std::make_unique<CQXPageWidthPagingStrategy>(400.0f));
  EXPECT_EQ(counts, (std::vector<std::pair<unsigned int, unsigned int>>{{0, 3}}));
  // Offset = fraction × 1000: 0.4 → 400 → page 1.
  view->ScrollToVerticalFraction(0.4f);
  // The page follows the fraction of the whole content, 400, and not the start of the window,
  // which lies at 0.4 × 600 = 240 and would still be page 0.
  EXPECT_EQ(pages, (std::vector<std::pair<unsigned int, unsigned int>>{{0, 1}}));
  EXPECT_EQ(view->GetPagingStrategy(1)->GetCurrentPage(), 1u);
}

TEST_F(ScrollingViewTest, ScrollToChildTakesTheShorterMoveOrTheAlignmentAsked) {
  CQXSceneView* target = nullptr;
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {}, [&](CQXScrollingView& v) {
    Row(10, 1)(v);
    std::shared_ptr<FakeViewTemplate> description = Template(100.0f, 100.0f);
    auto button = std::make_unique<CQXSceneView>();
    button->SetName("button");
    ASSERT_TRUE(button->BuildTree(m_manager.get(), TemplateAsset(description), 0));
    // The button covers 700 to 800, over item7, so the content keeps its length of 1000.
    button->SetPosition(glm::vec3(0.0f, 700.0f, 0.0f));
    target = static_cast<CQXSceneView*>(v.AddChild(std::move(button)));
  });
  view->ScrollToChild(target);
  // Alignment 0 takes the shorter move: the button's end comes to the window's end.
  Frame(25, 14);
  // Bringing the end into line takes 800 - 400 = 400 units, bringing the start would take 700, so
  // the end wins. This call is animated, hence the 14 frames, 350 ms in all.
  EXPECT_NEAR(Window(*view).y, 400.0f, 1e-3f);
  EXPECT_FALSE(view->IsVerticalControllerActive());

  // Alignment 2 puts a start at the window start; one already in the window stays.
  view->ScrollToChild(view->FindChildByName("item1"), 0, 0, 2, nullptr);
  // No frame has run since the call, so this form moves the window at once. item1 lay before the
  // window, which had started at 400, and its start at 100 becomes the window's.
  EXPECT_FLOAT_EQ(Window(*view).y, 100.0f);
  view->ScrollToChild(view->FindChildByName("item3"), 0, 0, 2, nullptr);
  // The window spans 100 to 500 and holds item3, 300 to 400, completely; aligning its start would
  // have given 300.
  EXPECT_FLOAT_EQ(Window(*view).y, 100.0f);
}

TEST_F(ScrollingViewTest, AFullLayoutPassMeasuresTheWholeContent) {
  LogCapture log;
  CQXScrollingView* view = MakeView(
      400.0f, 300.0f, {{"layout", "CQXColumnLayout"}, {"spacing", "0"}, {"horizontal-layout-mode", "fill-view"}},
      [this](CQXScrollingView& v) {
        for (int i = 0; i < 8; ++i)
          Item(v, ("row" + std::to_string(i)).c_str(), glm::vec2(0.0f), glm::vec2(150.0f, 100.0f));
      });
  Frame();
  EXPECT_FLOAT_EQ(view->GetContentBounds().GetHeight(), 800.0f);
  // The rows are 150 wide; the fill-view mode widens the content to the view's 400. Content
  // exactly as long as the view does not count as overflowing.
  EXPECT_FLOAT_EQ(view->GetContentBounds().GetWidth(), 400.0f);
  EXPECT_FLOAT_EQ(view->GetController(1)->GetLength(), 800.0f);
  EXPECT_TRUE(view->IsVerticalOverflowing());
  EXPECT_FALSE(view->IsHorizontalOverflowing());
  // The view keeps its own size; the rows stand one under the other over the whole content.
  EXPECT_FLOAT_EQ(view->GetSize().y, 300.0f);
  std::vector<float> tops;
  for (int i = 0; i < 8; ++i)
    tops.push_back(view->FindChildByName(("row" + std::to_string(i)).c_str())->GetPosition().y);
  // Sorting leaves the order of the rows open and checks that together they fill 0 to 800 without
  // a gap or an overlap.
  std::sort(tops.begin(), tops.end());
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(tops[static_cast<size_t>(i)], 100.0f * static_cast<float>(i));
  EXPECT_FALSE(log.Contains("unsupported"));
}

TEST_F(ScrollingViewTest, MoveTimelinesFollowTheChildsPlaceInTheWindow) {
  CQXSceneView* child = nullptr;
  CQXScrollingView* view = MakeView(400.0f, 400.0f, {{"horizontal-scroll", "false"}}, [&](CQXScrollingView& v) {
    Row(10, 1)(v);
    std::shared_ptr<FakeViewTemplate> description = Template(400.0f, 100.0f);
    // The tile's store holds both names, the one for the vertical axis and the general one, so the
    // view finds each of them to drive.
    description->store = qxtest::MarkerStore({{"MoveVertical", {}}, {"Move", {}}});
    auto tile = std::make_unique<CQXSceneView>();
    tile->SetName("tile");
    ASSERT_TRUE(tile->BuildTree(m_manager.get(), TemplateAsset(description), 0));
    tile->SetPosition(glm::vec3(0.0f, 300.0f, 0.0f));
    child = static_cast<CQXSceneView*>(v.AddChild(std::move(tile)));
  });
  // The tile ends at 400: (400 - 0) / (100 + 400) = 0.8; centred at window start 150 gives 0.5.
  EXPECT_NEAR(child->GetTimeline("MoveVertical", CQXSceneView::Auto)->GetPercentage(), 0.8f, 1e-5f);
  view->GetController(1)->MoveBy(false, true, -150.0f, 0.0f);
  // The value is the tile's end less the window's start over both lengths together: (400 - 150) /
  // 500 = 0.5. It would be 1 for a tile about to enter at the far end and 0 for one that has just
  // left at the start. No frame runs in between, so the scroll itself sets the timeline.
  EXPECT_NEAR(child->GetTimeline("MoveVertical", CQXSceneView::Auto)->GetPercentage(), 0.5f, 1e-5f);
  // With horizontal scrolling off, the general timeline takes the vertical value.
  EXPECT_NEAR(child->GetTimeline("Move", CQXSceneView::Auto)->GetPercentage(), 0.5f, 1e-5f);
}

TEST_F(ScrollingViewTest, ACascadeStaggersTheVisibleChildrenFromTheCentreOut) {
  std::vector<CQXSceneView*> tiles;
  // The captured references hold because MakeView calls this before it returns; the tiles gathered
  // here belong to the view.
  const auto fill = [&](CQXScrollingView& v) {
    // The content starts at the view's origin.
    Item(v, "spacer", glm::vec2(0.0f), glm::vec2(10.0f, 100.0f));
    for (int i = 0; i < 6; ++i) {
      std::shared_ptr<FakeViewTemplate> description = Template(100.0f, 100.0f);
      description->store = qxtest::MarkerStore({{"CascadeIn", {}}});
      auto tile = std::make_unique<CQXSceneView>();
      tile->SetName(CQXString(("tile" + std::to_string(i)).c_str()));
      ASSERT_TRUE(tile->BuildTree(m_manager.get(), TemplateAsset(description), 0));
      tile->SetPosition(glm::vec3(20.0f + 100.0f * static_cast<float>(i), 0.0f, 0.0f));
      tiles.push_back(static_cast<CQXSceneView*>(v.AddChild(std::move(tile))));
    }
  };
  CQXScrollingView* view =
      MakeView(400.0f, 100.0f, {{"cascade-delay", "40"}}, fill, qxtest::MarkerStore({{"CascadeIn", {}}}));
  // The view has a CascadeIn timeline of its own, and asking for it yields a group that also
  // carries the children: its second part is the group of their timelines.
  auto* wrapper = dynamic_cast<CQXTimelineGroup*>(view->GetTimeline("CascadeIn", CQXSceneView::Auto));
  ASSERT_NE(wrapper, nullptr);
  const std::vector<CQXAbstractTimeline*> parts = wrapper->GetChildTimelines();
  ASSERT_EQ(parts.size(), 2u);
  auto* children = dynamic_cast<CQXTimelineGroup*>(parts[1]);
  ASSERT_NE(children, nullptr);

  wrapper->StartForward();
  // Centres 70, 170, 270, 370 in view (tile4 and tile5 lie outside), against the centre 200.
  const auto offsetOf = [&](int tile) {
    // A child's place in the cascade is the offset of its own timeline inside the children's
    // group, looked up anew at each call.
    return children->GetTimelineOffset(tiles[static_cast<size_t>(tile)]->GetTimeline("CascadeIn", CQXSceneView::Auto),
                                       false);
  };
  // tile3 runs from 320 to 420 and is cut by the window's end, yet it takes part.
  ASSERT_EQ(children->GetChildTimelines().size(), 4u);
  // The distances from 200 are 130, 30, 70 and 170 for tiles 0 to 3, so the order is 1, 2, 0, 3,
  // and each place adds the cascade delay of 40.
  EXPECT_EQ(offsetOf(1), 0u);
  EXPECT_EQ(offsetOf(2), 40u);
  EXPECT_EQ(offsetOf(0), 80u);
  EXPECT_EQ(offsetOf(3), 120u);
  Frame(50, 10);
  EXPECT_FALSE(wrapper->IsRunning());

  // A removed child's timeline leaves the group.
  std::unique_ptr<CQXSceneNode> removed = view->RemoveChild(tiles[2]);
  EXPECT_EQ(children->GetChildTimelines().size(), 3u);
}

}  // namespace
