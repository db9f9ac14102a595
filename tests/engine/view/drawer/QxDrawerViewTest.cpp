// The drawer: the side and travel it learns from its place outside its parent, animated opening,
// closing, hiding and showing on a fixed-step clock, and pointer drags with their start distance,
// their bounds and the settle rule that picks the nearer end and the duration.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "../QxWidgetTestSupport.h"
#include "QxLogCapture.h"
#include "signal/event/QxInputEvent.h"
#include "view/drawer/QxDrawerView.h"

namespace {

using qxtest::LogCapture;

class DrawerViewTest : public qxtest::WidgetFixture {
 protected:
  // A 1280 × 720 staged parent holding a drawer of size at position with pivot, initialised.
  CQXDrawerView* MakeDrawer(const glm::vec3& position, const glm::vec2& size,
                            const glm::vec3& pivot = glm::vec3(0.0f)) {
    std::unique_ptr<CQXSceneView> parent = BuildWidget<CQXSceneView>(Widget(1280.0f, 720.0f), "parent");
    std::unique_ptr<CQXDrawerView> drawer = BuildWidget<CQXDrawerView>(Widget(size.x, size.y), "drawer");
    drawer->SetPosition(position);
    drawer->SetPivot(pivot);
    auto* raw = static_cast<CQXDrawerView*>(parent->AddChild(std::move(drawer)));
    EXPECT_TRUE(parent->Init());
    Stage(std::move(parent), ("scene" + std::to_string(m_scenes++)).c_str());
    raw->StateChanged.Connect([this](CQXDrawerView::State state) { states.push_back(state); });
    raw->Opened.Connect([this] { events.emplace_back("opened"); });
    raw->Closed.Connect([this] { events.emplace_back("closed"); });
    raw->DragProgress.Connect([this](float fraction) { progress.push_back(fraction); });
    return raw;
  }
  // A pointer event at a point of the parent's space on the drawer's axis (the other coordinate
  // inside the drawer), in the phase given.
  bool Pointer(CQXDrawerView& drawer, CQXEvent::Type type, float coordinate,
               CQXEvent::Phase phase = CQXEvent::AtTarget) {
    const bool horizontal = drawer.GetDrawerOpenDirection() >= CQXDrawerView::Right;
    const glm::vec3& position = drawer.GetPosition();
    const glm::vec4 inParent(horizontal ? coordinate : position.x + 10.0f, horizontal ? position.y + 10.0f : coordinate,
                             0.0f, 1.0f);
    const glm::vec4 local = glm::inverse(drawer.GetLocalMatrix()) * inParent;
    CQXActionEvent event(type);
    event.SetPhase(phase);
    for (int axis = 0; axis < 3; ++axis) event.localHitPoint[axis] = local[axis];
    const bool handled = drawer.HandleEvent(nullptr, &event);
    stopped = event.IsPropagationStopped();
    return handled;
  }
  // Milliseconds on a 10 ms clock until opened or closed is reported, at most two seconds.
  int SettleTime() {
    const size_t before = events.size();
    for (int elapsed = 10; elapsed <= 2000; elapsed += 10) {
      Advance(10);
      if (events.size() > before) return elapsed;
    }
    return -1;
  }
  static float Axis(const CQXDrawerView& drawer) { return drawer.GetPosition().y; }

  int m_scenes = 0;
  std::vector<CQXDrawerView::State> states;
  std::vector<std::string> events;
  std::vector<float> progress;
  bool stopped = false;
};

TEST_F(DrawerViewTest, LearnsItsSideAndTravelFromWhereItStandsOutsideItsParent) {
  struct Case {
    const char* name;
    glm::vec3 position;
    glm::vec3 pivot;
    int32_t direction;
    float open;
    float hidden;
  };
  // A 400 × 300 drawer in a 1280 × 720 parent.
  const Case cases[] = {
      // Below, its pivot 100 down: its top at 660, its bottom 240 past the parent's.
      {"below", {100.0f, 760.0f, 0.0f}, {0.0f, 100.0f, 0.0f}, CQXDrawerView::Up, 520.0f, 821.0f},
      // Above and left: the top (left) edge comes to the parent's, whatever the pivot.
      {"above", {100.0f, -250.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, CQXDrawerView::Down, 0.0f, -301.0f},
      {"above, pivot centred", {100.0f, -100.0f, 0.0f}, {200.0f, 150.0f, 0.0f}, CQXDrawerView::Down, 150.0f, -151.0f},
      {"right", {1300.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, CQXDrawerView::Left, 880.0f, 1281.0f},
      {"left", {-350.0f, 100.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, CQXDrawerView::Right, 50.0f, -351.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXDrawerView* drawer = MakeDrawer(c.position, {400.0f, 300.0f}, c.pivot);
    EXPECT_EQ(drawer->GetDrawerOpenDirection(), c.direction);
    const bool horizontal = c.direction >= CQXDrawerView::Right;
    EXPECT_FLOAT_EQ(drawer->GetClosedPosition(), horizontal ? c.position.x : c.position.y);
    EXPECT_FLOAT_EQ(drawer->GetOpenPosition(), c.open);
    EXPECT_FLOAT_EQ(drawer->GetHiddenPosition(), c.hidden);
  }

  // Without a view for a parent it opens upwards by its height.
  std::unique_ptr<CQXDrawerView> alone = BuildWidget<CQXDrawerView>(Widget(400.0f, 300.0f));
  alone->SetPosition(glm::vec3(0.0f, 50.0f, 0.0f));
  ASSERT_TRUE(alone->Init());
  EXPECT_EQ(alone->GetDrawerOpenDirection(), CQXDrawerView::Up);
  EXPECT_FLOAT_EQ(alone->GetOpenPosition(), -250.0f);
}

TEST_F(DrawerViewTest, OpensByExactlyItsOverhangAndHidesJustBeyondTheParentsEdge) {
  CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 300.0f}, {0.0f, 100.0f, 0.0f});
  drawer->Open();
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Opening);
  EXPECT_EQ(SettleTime(), 500);
  // Its bottom edge now meets the parent's: 520 - 100 + 300 = 720.
  EXPECT_FLOAT_EQ(Axis(*drawer) - 100.0f + 300.0f, 720.0f);
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Open);

  drawer->Hide();
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::HiddenOpen);
  Advance(10, 60);
  // Its top edge one unit below the parent's bottom, and hidden.
  EXPECT_FLOAT_EQ(Axis(*drawer) - 100.0f, 721.0f);
  EXPECT_FALSE(drawer->IsVisible());
  // Hidden, it takes no pointer input; Close only changes what Show restores.
  EXPECT_FALSE(Pointer(*drawer, CQXEvent::ActionDown, 780.0f));
  drawer->Close();
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::HiddenClosed);

  drawer->Show();
  EXPECT_TRUE(drawer->IsVisible());
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Closing);
  EXPECT_EQ(SettleTime(), 500);
  EXPECT_FLOAT_EQ(Axis(*drawer), 760.0f);
  const std::vector<CQXDrawerView::State> expected{CQXDrawerView::State::Opening,    CQXDrawerView::State::Open,
                                                   CQXDrawerView::State::HiddenOpen, CQXDrawerView::State::HiddenClosed,
                                                   CQXDrawerView::State::Open,       CQXDrawerView::State::Closing,
                                                   CQXDrawerView::State::Closed};
  EXPECT_EQ(states, expected);
  EXPECT_EQ(events, (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(DrawerViewTest, ADragStartsPastFiveUnitsAndStaysBetweenTheEnds) {
  // Closed at 760, open at 520.
  CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 300.0f}, {0.0f, 100.0f, 0.0f});
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionDown, 800.0f));
  EXPECT_FALSE(Pointer(*drawer, CQXEvent::ActionMove, 795.0f));
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Closed);
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionMove, 794.0f));
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Opening);
  EXPECT_EQ(m_manager->GetCapturedNode(0), drawer);
  EXPECT_FLOAT_EQ(Axis(*drawer), 760.0f);

  // The drawer follows from where the drag started; upwards is towards open.
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionMove, 734.0f));
  EXPECT_FLOAT_EQ(Axis(*drawer), 700.0f);
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionMove, 200.0f));
  EXPECT_FLOAT_EQ(Axis(*drawer), 520.0f);
  // Back down past the closed end: closing, held at the closed position.
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionMove, 900.0f));
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Closing);
  EXPECT_FLOAT_EQ(Axis(*drawer), 760.0f);
  // Each move reports where the drawer stood before it.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_FLOAT_EQ(progress[0], 0.0f);
  EXPECT_FLOAT_EQ(progress[1], 0.25f);
  EXPECT_FLOAT_EQ(progress[2], 1.0f);
}

TEST_F(DrawerViewTest, AReleaseSettlesAtTheNearerEndOverAShareOfTheDuration) {
  struct Case {
    const char* name;
    bool startOpen;
    // Where the drag leaves the drawer, as its open fraction.
    float fraction;
    int milliseconds;
    CQXDrawerView::State end;
  };
  const Case cases[] = {
      {"opening at 20 %", false, 0.2f, 500, CQXDrawerView::State::Closed},
      {"opening at 60 %", false, 0.6f, 300, CQXDrawerView::State::Open},
      {"closing at 80 %", true, 0.8f, 500, CQXDrawerView::State::Open},
      {"closing at 40 %", true, 0.4f, 200, CQXDrawerView::State::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Travel 200: closed at 760, open at 560.
    CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 160.0f}, {0.0f, 0.0f, 0.0f});
    if (c.startOpen) {
      drawer->Open();
      Advance(10, 60);
    }
    const float start = Axis(*drawer);
    const float pointer = start + 50.0f;
    Pointer(*drawer, CQXEvent::ActionDown, pointer);
    const float direction = c.startOpen ? 1.0f : -1.0f;
    Pointer(*drawer, CQXEvent::ActionMove, pointer + direction * 10.0f);
    Pointer(*drawer, CQXEvent::ActionMove, pointer + direction * 10.0f + (760.0f - c.fraction * 200.0f - start));
    EXPECT_FLOAT_EQ(Axis(*drawer), 760.0f - c.fraction * 200.0f);
    EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionLeave, pointer));
    EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
    EXPECT_EQ(SettleTime(), c.milliseconds);
    EXPECT_EQ(drawer->GetState(), c.end);
    EXPECT_FLOAT_EQ(Axis(*drawer), c.end == CQXDrawerView::State::Open ? 560.0f : 760.0f);
  }
}

TEST_F(DrawerViewTest, ASettleWithoutDurationEndsAtOnce) {
  CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 160.0f});
  drawer->Open();
  Advance(10, 60);
  events.clear();
  // Dragged back to within a unit of the closed end: 500 × 0.0015 ms is no time at all.
  Pointer(*drawer, CQXEvent::ActionDown, 600.0f);
  Pointer(*drawer, CQXEvent::ActionMove, 610.0f);
  Pointer(*drawer, CQXEvent::ActionMove, 610.0f + 199.7f);
  Pointer(*drawer, CQXEvent::ActionLeave, 600.0f);
  EXPECT_EQ(events, std::vector<std::string>{"closed"});
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Closed);
  EXPECT_FLOAT_EQ(Axis(*drawer), 760.0f);
}

TEST_F(DrawerViewTest, APressInTheCapturePhaseStopsAMovingDrawerWhereItIs) {
  CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 160.0f});
  drawer->Open();
  Advance(10, 10);
  const float reached = Axis(*drawer);
  ASSERT_LT(reached, 760.0f);
  // At the target the press does not stop it; in the capture phase it does.
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionDown, reached + 20.0f));
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionDown, reached + 20.0f, CQXEvent::Capture));
  EXPECT_TRUE(stopped);
  const float held = Axis(*drawer);
  Advance(10, 60);
  EXPECT_FLOAT_EQ(Axis(*drawer), held);
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Opening);
}

TEST_F(DrawerViewTest, TheOpenDirectionChangesOnlyWhileClosed) {
  CQXDrawerView* drawer = MakeDrawer({100.0f, 760.0f, 0.0f}, {400.0f, 160.0f});
  drawer->Open();
  Advance(10, 60);
  LogCapture log;
  drawer->SetDrawerOpenDirection(CQXDrawerView::Left, 100.0f);
  EXPECT_TRUE(qxtest::Logged(
      log, "CQXDrawerView::SetDrawerOpenDirection", CQXLogSeverity::Error,
      "Cannot set the drawer open direction when the drawer is not closed since calculation " "are based on the closed position"));
  EXPECT_EQ(drawer->GetDrawerOpenDirection(), CQXDrawerView::Up);
  EXPECT_FLOAT_EQ(drawer->GetOpenPosition(), 560.0f);
}

TEST_F(DrawerViewTest, ADrawerWithoutTravelIgnoresDragsAndSettlesWithoutDividingByIt) {
  // Inside its parent: no side is learnt, so open and closed are both 0.
  CQXDrawerView* drawer = MakeDrawer({100.0f, 100.0f, 0.0f}, {400.0f, 160.0f});
  EXPECT_FLOAT_EQ(drawer->GetOpenPosition(), drawer->GetClosedPosition());
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionDown, 150.0f));
  EXPECT_FALSE(Pointer(*drawer, CQXEvent::ActionMove, 100.0f));
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Closed);

  // Opening to where it already is, then released: it settles open at once.
  drawer->Open();
  Pointer(*drawer, CQXEvent::ActionDown, 150.0f);
  Pointer(*drawer, CQXEvent::ActionMove, 120.0f);
  EXPECT_TRUE(Pointer(*drawer, CQXEvent::ActionLeave, 120.0f));
  EXPECT_EQ(drawer->GetState(), CQXDrawerView::State::Open);
  EXPECT_EQ(events, std::vector<std::string>{"opened"});
  EXPECT_TRUE(std::isfinite(Axis(*drawer)));
  EXPECT_TRUE(progress.empty());
}

}  // namespace
