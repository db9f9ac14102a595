// The scroll bar in a scene seen through a camera, on a fixed-step clock: where a value puts the
// thumb for a thumb size, the pointer, trackpad and key changes with their listeners and signals,
// showing and auto-hiding, and a bar without its parts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxWidgetTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/indicator/QxScrollBarView.h"

namespace {

using qxtest::LogCapture;
using qxtest::StoreBuilder;
using qxtest::WidgetChild;
using Keys = std::vector<std::pair<uint32_t, CQXVariant>>;

class RecordingListener : public CQXScrollBarView::Listener {
 public:
  void OnValueChanged(CQXScrollBarView*, float value) override { lines.push_back("value " + Text(value)); }
  void OnChangeStarted(CQXScrollBarView*) override { lines.emplace_back("started"); }
  void OnChangeEnded(CQXScrollBarView*) override { lines.emplace_back("ended"); }

  static std::string Text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
    return text;
  }
  std::vector<std::string> lines;
};

class ScrollBarViewTest : public qxtest::WidgetFixture {
 protected:
  // A 400-long bar at (100, 100) in a 1280 × 720 scene seen by a camera: horizontal (400 × 20) or
  // vertical (20 × 400). "ScrollStart" moves its 40-long thumb from the start to the end of the
  // bar in 1000 ms; "ThumbSize" scales it; "ScrollShow" and "ScrollHide" fade the bar in and out
  // over 100 ms.
  CQXScrollBarView* MakeBar(bool horizontal = true, bool withThumb = true) {
    auto scene = BuildWidget<CQXSceneView>(Widget(1280.0f, 720.0f), "scene");
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(m_manager.get());
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    scene->AddChild(std::move(camera));

    const glm::vec3 along = horizontal ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    auto description = Widget(horizontal ? 400.0f : 20.0f, horizontal ? 20.0f : 400.0f);
    if (withThumb) description->children = {WidgetChild{"Thumb", {}, glm::vec3(20.0f, 20.0f, 1.0f), {}}};
    description->store =
        StoreBuilder()
            .Track(CQXTimelineTrack::Position, "Thumb",
                   Keys{{0, CQXVariant(glm::vec3(0.0f))}, {1000, CQXVariant(along * 400.0f)}})
            .Track(CQXTimelineTrack::Scale, "Thumb",
                   Keys{{1000, CQXVariant(glm::vec3(1.0f))}, {2000, CQXVariant(glm::vec3(1.0f) + along * 9.0f)}})
            .Track(CQXTimelineTrack::Opacity, "self",
                   Keys{{2000, CQXVariant(0.0f)}, {2100, CQXVariant(1.0f)}, {2200, CQXVariant(0.0f)}})
            .Marker("ScrollStart", 0, 1000, {}, {0})
            .Marker("ThumbSize", 1000, 1000, {}, {1})
            .Marker("ScrollShow", 2000, 100, {}, {2})
            .Marker("ScrollHide", 2100, 100, {}, {2})
            .Build();
    std::unique_ptr<CQXScrollBarView> bar = BuildWidget<CQXScrollBarView>(description, "bar");
    bar->SetPosition(glm::vec3(100.0f, 100.0f, 0.0f));
    auto* raw = static_cast<CQXScrollBarView*>(scene->AddChild(std::move(bar)));
    EXPECT_TRUE(scene->Init());
    Stage(std::move(scene), ("scene" + std::to_string(m_scenes++)).c_str());
    Advance(10);
    raw->AddListener(&listener);
    raw->ValueChanged.Connect([this](float value) { signals.push_back("value " + RecordingListener::Text(value)); });
    raw->ChangeStarted.Connect([this] { signals.emplace_back("started"); });
    raw->ChangeEnded.Connect([this] { signals.emplace_back("ended"); });
    return raw;
  }
  static float PositionOf(CQXScrollBarView& bar) {
    return bar.GetTimeline("ScrollStart", CQXSceneView::Auto)->GetPercentage();
  }
  static bool Pointer(CQXScrollBarView& bar, CQXEvent::Type type, float x, float y) {
    CQXActionEvent event(type);
    event.SetPhase(CQXEvent::AtTarget);
    event.localHitPoint[0] = x;
    event.localHitPoint[1] = y;
    return bar.HandleEvent(nullptr, &event);
  }
  static bool Trackpad(CQXScrollBarView& bar, CQXEvent::Type type, float x, float y) {
    CQXTrackpadEvent event(type);
    event.positionX = x;
    event.positionY = y;
    return bar.HandleEvent(nullptr, &event);
  }
  static bool Key(CQXScrollBarView& bar, CQXEvent::Type type, CQXKeyEvent::KeyCode code) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = code;
    return bar.HandleEvent(nullptr, &event);
  }

  int m_scenes = 0;
  RecordingListener listener;
  std::vector<std::string> signals;
};

TEST_F(ScrollBarViewTest, AValuePutsTheThumbsCentreHalfAThumbInFromEitherEnd) {
  CQXScrollBarView* bar = MakeBar();
  bar->SetThumbSize(0.2f);
  EXPECT_FLOAT_EQ(bar->FindNode("Thumb")->GetScale().x, 2.8f);
  struct Case {
    float value;
    float position;
  };
  for (const Case& c : {Case{0.5f, 0.5f}, Case{1.0f, 0.9f}, Case{0.0f, 0.1f}, Case{0.25f, 0.3f}}) {
    bar->SetValue(c.value);
    EXPECT_FLOAT_EQ(bar->GetValue(), c.value);
    EXPECT_NEAR(PositionOf(*bar), c.position, 1e-6f) << c.value;
    EXPECT_NEAR(bar->FindNode("Thumb")->GetPosition().x, c.position * 400.0f, 1e-3f) << c.value;
  }
  // The value stays where it was put, frame after frame; nobody is told of SetValue.
  Advance(10, 3);
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.25f);
  EXPECT_TRUE(listener.lines.empty());
  EXPECT_TRUE(signals.empty());
}

TEST_F(ScrollBarViewTest, APointerDragsTheThumbAlongTheTrackAndPastItsEndGivesOne) {
  CQXScrollBarView* bar = MakeBar();
  bar->SetThumbSize(0.2f);
  EXPECT_FLOAT_EQ(bar->GetTrackDirection().x, 1.0f);
  EXPECT_FLOAT_EQ(bar->GetTrackDirection().y, 0.0f);
  // The track runs from the thumb's pivot at 0.1 (x 40) to that at 0.9 (x 360).
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionDown, 120.0f, 10.0f));
  EXPECT_EQ(m_manager->GetCapturedNode(0), bar);
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionMove, 200.0f, 15.0f));
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionMove, 900.0f, 10.0f));
  EXPECT_FLOAT_EQ(bar->GetValue(), 1.0f);
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionMove, -50.0f, 10.0f));
  EXPECT_TRUE(Pointer(*bar, CQXEvent::ActionUp, -50.0f, 10.0f));
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
  const std::vector<std::string> expected{"started", "value 0.25", "value 0.5", "value 1", "value 0", "ended"};
  EXPECT_EQ(listener.lines, expected);
  EXPECT_EQ(signals, expected);
  // Moves without a press are not the bar's.
  EXPECT_FALSE(Pointer(*bar, CQXEvent::ActionMove, 200.0f, 10.0f));
}

TEST_F(ScrollBarViewTest, ArrowKeysAlongTheTrackPlayItsTimelineUntilReleased) {
  CQXScrollBarView* bar = MakeBar();
  bar->SetValue(1.0f);
  // At the end Right points to, Right does nothing; Up and Down run across a horizontal bar.
  EXPECT_FALSE(Key(*bar, CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  EXPECT_FALSE(Key(*bar, CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_FALSE(Key(*bar, CQXEvent::KeyDown, CQXKeyEvent::ArrowDown));
  EXPECT_TRUE(listener.lines.empty());

  EXPECT_TRUE(Key(*bar, CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft));
  Advance(100, 3);
  EXPECT_TRUE(Key(*bar, CQXEvent::KeyUp, CQXKeyEvent::ArrowLeft));
  Advance(100, 3);
  // Three frames of 100 ms in reverse over a 1000 ms timeline, each read back in its frame.
  EXPECT_NEAR(bar->GetValue(), 0.7f, 1e-5f);
  ASSERT_GE(listener.lines.size(), 3u);
  EXPECT_EQ(listener.lines.front(), "started");
  EXPECT_EQ(listener.lines.back(), "ended");
  EXPECT_EQ(listener.lines[listener.lines.size() - 2], "value 0.7");
  EXPECT_FALSE(bar->GetTimeline("ScrollStart", CQXSceneView::Auto)->IsRunning());

  // A vertical bar takes Down as forward.
  CQXScrollBarView* vertical = MakeBar(false);
  EXPECT_FLOAT_EQ(vertical->GetTrackDirection().y, 1.0f);
  EXPECT_FALSE(Key(*vertical, CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_FALSE(Key(*vertical, CQXEvent::KeyDown, CQXKeyEvent::ArrowRight));
  EXPECT_TRUE(Key(*vertical, CQXEvent::KeyDown, CQXKeyEvent::ArrowDown));
  Advance(100, 2);
  EXPECT_NEAR(vertical->GetValue(), 0.2f, 1e-5f);
}

TEST_F(ScrollBarViewTest, ATrackpadSwipeCountsOnlyWithin45DegreesOfTheTrack) {
  CQXScrollBarView* bar = MakeBar();
  bar->SetValue(0.5f);
  EXPECT_TRUE(Trackpad(*bar, CQXEvent::TrackpadDown, 0.0f, 0.0f));
  // 60° off the track: ignored.
  EXPECT_TRUE(Trackpad(*bar, CQXEvent::TrackpadMove, 0.1f, 0.1732f));
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.5f);
  // 30° off: the length times the cosine, 0.2 × 0.866 back along the track.
  EXPECT_TRUE(Trackpad(*bar, CQXEvent::TrackpadMove, 0.1f - 0.1732f, 0.1732f + 0.1f));
  EXPECT_NEAR(bar->GetValue(), 0.5f - 0.1732f, 1e-4f);
  EXPECT_TRUE(Trackpad(*bar, CQXEvent::TrackpadMove, 5.0f, 0.2732f));
  EXPECT_FLOAT_EQ(bar->GetValue(), 1.0f);
  EXPECT_TRUE(Trackpad(*bar, CQXEvent::TrackpadUp, 5.0f, 0.2732f));
  EXPECT_EQ(listener.lines.front(), "started");
  EXPECT_EQ(listener.lines.back(), "ended");
  EXPECT_EQ(listener.lines.size(), 4u);
}

TEST_F(ScrollBarViewTest, ItShowsWhileTheValueChangesAndHidesAfterTheDelay) {
  CQXScrollBarView* bar = MakeBar();
  // The show and hide timelines are sought by nobody yet: the bar shows its template's look.
  bar->SetAutoHideDelay(300);
  EXPECT_EQ(bar->GetAutoHideDelay(), 300u);
  bar->SetValue(0.3f);
  Advance(10, 10);
  EXPECT_FLOAT_EQ(bar->GetOpacity(), 1.0f);
  Advance(10, 25);
  // 300 ms after the value: the hide timeline runs.
  EXPECT_NEAR(bar->GetOpacity(), 0.5f, 0.11f);
  EXPECT_LT(bar->GetOpacity(), 1.0f);
  // A new value meanwhile turns the fade round from where it stands.
  const float faded = bar->GetOpacity();
  bar->SetValue(0.4f);
  EXPECT_NEAR(bar->GetOpacity(), 1.0f - faded, 1e-5f);
  Advance(10, 10);
  EXPECT_FLOAT_EQ(bar->GetOpacity(), 1.0f);
  Advance(10, 40);
  EXPECT_FLOAT_EQ(bar->GetOpacity(), 0.0f);
}

TEST_F(ScrollBarViewTest, WithoutAThumbTheBarIsInert) {
  LogCapture log;
  CQXScrollBarView* bar = MakeBar(true, false);
  bar->SetValue(0.5f);
  bar->SetThumbSize(0.5f);
  bar->SetAutoHideDelay(100);
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.0f);
  EXPECT_FLOAT_EQ(bar->GetThumbSize(), 0.0f);
  EXPECT_EQ(bar->GetAutoHideDelay(), 0u);
  EXPECT_FALSE(Pointer(*bar, CQXEvent::ActionDown, 100.0f, 10.0f));
  bar->RemoveListener(nullptr);
  EXPECT_TRUE(qxtest::Logged(log, "CQXScrollBarView::RemoveListener", CQXLogSeverity::Error, "No listener specified."));
}

}  // namespace
