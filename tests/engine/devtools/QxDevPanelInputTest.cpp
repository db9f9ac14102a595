// The developer panel's input side: the opening key sequences and their matching rule, the direct
// opening keys, the corner taps, pointer presses turned into arrow keys, trackpad movement turned
// into arrow keys, the scale picked for a surface, and how keys, pointer input, the event filter
// and the update pass reach the widgets while the panel is open or closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxDevPanelTestSupport.h"
#include "QxLogCapture.h"
#include "devtools/QxDevPanel.h"
#include "devtools/QxDevPanelViews.h"
#include "overlay/geo/QxGeoScene.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"

namespace {

using qxtest::panel::CharacterKey;
using qxtest::panel::Key;
using qxtest::panel::RecordingWidget;

using DevPanelInput = qxtest::panel::PanelFixture;

// ---- Key sequences ----

struct FeedStep {
  CQXKeyEvent::KeyCode code;
  // Microseconds, handed to Feed by the test, so the timing cases depend on no real clock.
  uint64_t timeUs;
  bool completes;
  // How many codes count as matched after the step. It is 0 after a reset and also after a
  // completed sequence, which leaves the sequence ready to be entered again.
  uint8_t positionAfter;
};

struct FeedCase {
  const char* name;
  std::vector<FeedStep> steps;
};

TEST(DevPanelKeySequence, FeedFollowsTheMatchingRule) {
  // The sequence is given a pointer to these codes and their number separately, so the array has
  // to outlive it and the length below has to match.
  static const uint8_t kCodes[] = {CQXKeyEvent::ArrowUp, CQXKeyEvent::ArrowUp, CQXKeyEvent::Enter};
  // The timeout is 500000 µs between neighbouring keys, not for the whole sequence. From 1000 to
  // 501000 is exactly that and counts; 501001 is one too many. A mismatch drops straight to 0
  // without trying the key as a new start, so three ArrowUp presses leave nothing matched and the
  // Enter after them fails.
  const std::vector<FeedCase> cases = {
      {"in time",
       {{CQXKeyEvent::ArrowUp, 1000, false, 1},
        {CQXKeyEvent::ArrowUp, 2000, false, 2},
        {CQXKeyEvent::Enter, 3000, true, 0}}},
      {"a gap of exactly the timeout still counts",
       {{CQXKeyEvent::ArrowUp, 1000, false, 1},
        {CQXKeyEvent::ArrowUp, 501000, false, 2},
        {CQXKeyEvent::Enter, 1001000, true, 0}}},
      {"a late key resets and is not counted",
       {{CQXKeyEvent::ArrowUp, 1000, false, 1},
        {CQXKeyEvent::ArrowUp, 501001, false, 0},
        {CQXKeyEvent::ArrowUp, 502000, false, 1},
        {CQXKeyEvent::ArrowUp, 503000, false, 2},
        {CQXKeyEvent::Enter, 504000, true, 0}}},
      {"a wrong key resets even when it equals the first code",
       {{CQXKeyEvent::ArrowUp, 1000, false, 1},
        {CQXKeyEvent::ArrowUp, 2000, false, 2},
        {CQXKeyEvent::ArrowUp, 3000, false, 0},
        {CQXKeyEvent::Enter, 4000, false, 0}}},
      {"Select stands for Enter",
       {{CQXKeyEvent::ArrowUp, 1, false, 1}, {CQXKeyEvent::ArrowUp, 2, false, 2}, {CQXKeyEvent::Select, 3, true, 0}}},
      {"Gamepad0 stands for Enter",
       {{CQXKeyEvent::ArrowUp, 1, false, 1}, {CQXKeyEvent::ArrowUp, 2, false, 2}, {CQXKeyEvent::Gamepad0, 3, true, 0}}},
      {"Enter does not stand for Select", {{CQXKeyEvent::Select, 1, false, 0}}},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sequence per case starts at position 0, so no case inherits a partial match.
    CQXDevPanel::KeySequence sequence;
    sequence.keyCodes = kCodes;
    sequence.length = 3;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const FeedStep& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(sequence.Feed(Key(step.code), step.timeUs), step.completes);
      // Checked after every step, since a wrong reset could otherwise stay hidden until the
      // completing key.
      EXPECT_EQ(sequence.position, step.positionAfter);
    }
  }
}

TEST_F(DevPanelInput, EachOfTheSixSequencesOpensThePanel) {
  const std::vector<CQXDevPanel::KeySequence>& sequences = m_panel->GetKeySequences();
  std::vector<uint32_t> lengths;
  for (const CQXDevPanel::KeySequence& sequence : sequences) lengths.push_back(sequence.length);
  // Fixes the number of sequences and their order along with the lengths. It is an assertion
  // because the loop below takes the last code of each one.
  ASSERT_EQ(lengths, (std::vector<uint32_t>{9, 5, 3, 4, 2, 4}));

  for (size_t s = 0; s < sequences.size(); ++s) {
    SCOPED_TRACE("sequence " + std::to_string(s));
    // A copy that serves only as the list of codes to type. The panel advances its own sequences,
    // so the position in this copy plays no part.
    const CQXDevPanel::KeySequence sequence = sequences[s];
    // Types all but the last code. Since the panel must stay closed throughout, this also shows
    // that no other sequence is completed along the way. Writing i + 1 on the left avoids
    // subtracting from an unsigned length.
    for (uint32_t i = 0; i + 1 < sequence.length; ++i) {
      m_panel->HandleKeyEvent(Key(static_cast<CQXKeyEvent::KeyCode>(sequence.keyCodes[i])));
      EXPECT_FALSE(m_panel->IsOpen());
    }
    EXPECT_TRUE(
        m_panel->HandleKeyEvent(Key(static_cast<CQXKeyEvent::KeyCode>(sequence.keyCodes[sequence.length - 1]))));
    ASSERT_TRUE(m_panel->IsOpen());
    // The key-up of the completing key is swallowed.
    EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Enter, CQXEvent::KeyUp)));
    m_panel->Close();
    // Close only starts the slide. Without running it to its end the panel would still count as
    // open and take the next sequence's keys for its views.
    FinishSlides();
    ASSERT_FALSE(m_panel->IsOpen());
  }
}

TEST_F(DevPanelInput, DirectKeysToggleThePanelAndTheirKeyUpNeverPasses) {
  // The last entry needs its character and the Control flag as well as the code, because
  // Alphanumeric alone does not name a key.
  const std::vector<std::pair<const char*, CQXKeyEvent>> keys = {
      {"F3", Key(CQXKeyEvent::F3)},
      {"F13", Key(CQXKeyEvent::F13)},
      {"right stick", Key(CQXKeyEvent::GamepadRightStick)},
      {"Control + backquote", Key(CQXKeyEvent::Alphanumeric, CQXEvent::KeyDown, '`', true)},
  };
  for (const auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(m_panel->HandleKeyEvent(key));
    EXPECT_TRUE(m_panel->IsOpen());
    // Made from the pressed key, so the character and the modifier match and only the type
    // differs.
    CQXKeyEvent up = key;
    up.SetType(CQXEvent::KeyUp);
    // Swallowed so that the widgets do not get a release whose press they never saw. The same
    // holds for the release after the closing press.
    EXPECT_TRUE(m_panel->HandleKeyEvent(up));
    FinishSlides();
    // The same key closes it; the panel counts as open until the slide has ended.
    EXPECT_TRUE(m_panel->HandleKeyEvent(key));
    EXPECT_TRUE(m_panel->IsOpen());
    EXPECT_TRUE(m_panel->HandleKeyEvent(up));
    FinishSlides();
    EXPECT_FALSE(m_panel->IsOpen());
  }
  // A backquote without Control is an ordinary key; before the first opening nothing takes it.
  auto fresh = std::make_unique<CQXDevPanel>(m_manager.get(), nullptr);
  // Uses a panel that was never opened, because m_panel has been open by now and would offer the
  // key to its widgets.
  EXPECT_FALSE(fresh->HandleKeyEvent(Key(CQXKeyEvent::Alphanumeric, CQXEvent::KeyDown, '`', false)));
  EXPECT_FALSE(fresh->IsOpen());
}

// ---- Corner taps ----

TEST_F(DevPanelInput, ThreeQuickCornerTapsOpenEvenInDifferentCorners) {
  // 1280 × 720: the corner squares are 108 pixels wide, edges excluded.
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 1000000));
  // The opposite corner continues the count: the taps have to be quick, but they need not share a
  // corner.
  EXPECT_FALSE(m_panel->HandleTapForOpening(1270, 710, 1400000));
  // The gaps are 0.4 and 0.5 seconds, so a gap of exactly half a second still counts.
  EXPECT_TRUE(m_panel->HandleTapForOpening(1200, 20, 1900000));

  // A gap above half a second starts over.
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 3000000));
  // One microsecond too late. The tap is not lost but becomes the first of a new row, which is why
  // only two more are needed.
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 3500001));
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 3600000));
  EXPECT_TRUE(m_panel->HandleTapForOpening(10, 10, 3700000));

  // A tap outside the corners resets the count; the corner square's edge is outside.
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 5000000));
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 5100000));
  // x = 108 is the first column outside the left squares. The third tap in time therefore opens
  // nothing and clears the two before it.
  EXPECT_FALSE(m_panel->HandleTapForOpening(108, 10, 5200000));
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 5300000));
  // On the right the edge is 1280 − 108 = 1172, which is outside as well.
  EXPECT_FALSE(m_panel->HandleTapForOpening(1172, 700, 5400000));
  EXPECT_FALSE(m_panel->HandleTapForOpening(10, 10, 5500000));
  // One pixel inside both edges, 1172 and 720 − 108 = 612, so this is the second tap after the
  // reset.
  EXPECT_FALSE(m_panel->HandleTapForOpening(1173, 613, 5600000));
  EXPECT_TRUE(m_panel->HandleTapForOpening(1279, 719, 5700000));
}

TEST_F(DevPanelInput, CornerTapsThroughPointerInputToggleAndAreNotCountedWhileOpen) {
  // A press in the middle of the surface is no corner tap and leaves the count at zero; the three
  // that follow are what opens the panel.
  EXPECT_FALSE(m_panel->HandlePointerInput(640, 360, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_FALSE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_FALSE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_TRUE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  ASSERT_TRUE(m_panel->IsOpen());
  FinishSlides();
  // Open: the taps belong to the panel's views and count for nothing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  // Three more taps do not toggle the panel shut.
  EXPECT_TRUE(m_panel->IsOpen());
  m_panel->Close();
  FinishSlides();
  ASSERT_FALSE(m_panel->IsOpen());
  // Had the taps made while open been counted, one of these two would have completed a row of
  // three and opened the panel.
  EXPECT_FALSE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_FALSE(m_panel->HandlePointerInput(5, 5, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_FALSE(m_panel->IsOpen());
}

TEST_F(DevPanelInput, BeforeTheFirstOpeningOnlyTheGesturesRun) {
  RecordingWidget* widget = AddRecorder("w");
  // A capturing widget would take the input once the panel has been opened; here even that must
  // have no effect.
  widget->SetCapturesInput(true);
  bool stop = false;
  // Nothing asks for a redraw, and the empty trace below shows that the widget is not even
  // updated.
  EXPECT_FALSE(m_panel->Update(&stop));
  m_panel->Draw();
  EXPECT_FALSE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowDown)));
  EXPECT_FALSE(m_panel->HandlePointerInput(640, 360, 0, 0, CQXEvent::ActionDown, 0, 0));
  EXPECT_TRUE(m_trace.empty());
  // The views are built by the first opening, so callers have to expect null until then.
  EXPECT_EQ(m_panel->GetRootScene(), nullptr);
  EXPECT_EQ(m_panel->GetWidgetsView(), nullptr);
}

// ---- Pointer presses as arrow keys ----

TEST_F(DevPanelInput, PressesInTheEdgeBandsBecomeArrowKeys) {
  RecordingWidget* widget = AddRecorder("w");
  // Without this flag PointerToArrowKey maps nothing for the widget, as the end of the test shows.
  widget->SetPointerAsArrowKeys(true);
  // 1280 × 720: the bands are 216 pixels deep.
  const struct {
    int32_t x, y;
    // The cases take each band once and then its edges. 216 and 1280 − 216 = 1064 across, 216 and
    // 720 − 216 = 504 down belong neither to a band nor to the middle, so they give no key. Where
    // two bands overlap the nearer edge wins: (40, 60) is 40 from the left and 60 from the top,
    // hence ArrowLeft. At (50, 50) neither is nearer.
    int expectedKey;  // 0: no key
  } cases[] = {
      {100, 360, CQXKeyEvent::ArrowLeft},
      {640, 100, CQXKeyEvent::ArrowUp},
      {1200, 360, CQXKeyEvent::ArrowRight},
      {640, 650, CQXKeyEvent::ArrowDown},
      {640, 360, CQXKeyEvent::Enter},
      {216, 360, 0},
      {1064, 360, 0},
      {640, 216, 0},
      {640, 504, 0},
      {50, 50, 0} /* on the diagonal */,
      {40, 60, CQXKeyEvent::ArrowLeft},
      {60, 40, CQXKeyEvent::ArrowUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    m_trace.clear();
    // Calls the mapping directly, so opening gestures and routing have no say in the result.
    const bool taken = m_panel->PointerToArrowKey(c.x, c.y, CQXEvent::ActionDown, widget);
    EXPECT_FALSE(taken);  // the widget's key handler declines
    if (c.expectedKey == 0) {
      EXPECT_TRUE(m_trace.empty());
      EXPECT_FALSE(widget->IsKeyRepeating());
    } else {
      EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key " + std::to_string(c.expectedKey)}));
      // The repeat starts with the press even though the widget declined the key.
      EXPECT_TRUE(widget->IsKeyRepeating());
    }
    // The release sends no key and ends the repeat. It is sent for the cases without a key too,
    // where it has to be harmless.
    EXPECT_FALSE(m_panel->PointerToArrowKey(c.x, c.y, CQXEvent::ActionUp, widget));
    EXPECT_FALSE(widget->IsKeyRepeating());
  }
  // The widget's answer is the mapping's answer; other types and widgets without the flag map
  // nothing.
  widget->consumeKeys = true;
  EXPECT_TRUE(m_panel->PointerToArrowKey(100, 360, CQXEvent::ActionDown, widget));
  EXPECT_FALSE(m_panel->PointerToArrowKey(100, 360, CQXEvent::ActionMove, widget));
  // The press above had no release, so its repeat is ended by hand before the flag is taken away.
  widget->StopKeyRepeat();
  widget->SetPointerAsArrowKeys(false);
  m_trace.clear();
  EXPECT_FALSE(m_panel->PointerToArrowKey(100, 360, CQXEvent::ActionDown, widget));
  EXPECT_TRUE(m_trace.empty());
}

// ---- Scale ----

TEST(DevPanelScale, ScaleFollowsTheSurfaceSize) {
  // The scale moves in steps, not in proportion to the surface: 1280 × 720 and 1920 × 1080 both
  // give 1.0, and 960 × 540 gives 0.75.
  const struct {
    int32_t width, height;
    float scale;
  } cases[] = {
      {1280, 720, 1.0f}, {1920, 1080, 1.0f}, {3840, 2160, 2.0f}, {960, 540, 0.75f},
      {800, 450, 0.5f},  {720, 480, 0.5f},   {1440, 1440, 1.0f}, {2161, 2000, 2.0f},
  };
  for (const auto& c : cases) {
    // Exact comparison works here because 0.5, 0.75, 1 and 2 have exact float values.
    EXPECT_EQ(CQXDevPanel::ScaleForSurface(c.width, c.height), c.scale) << c.width << " x " << c.height;
  }
}

TEST_F(DevPanelInput, DrawFitsTheRootSceneToTheSurface) {
  OpenPanel();
  // The surface size is taken up while drawing, so each Resize below needs a Draw before the scale
  // is read.
  m_panel->Draw();
  EXPECT_FLOAT_EQ(m_panel->GetRootScene()->GetScale(), 1.0f);
  m_surface->Resize(720, 480);
  m_panel->Draw();
  EXPECT_FLOAT_EQ(m_panel->GetRootScene()->GetScale(), 0.5f);
  // Everything inside follows: a row is 275 × 50 on the screen, the second row 55 below the first.
  const auto& rows = m_panel->GetItemViews();
  // Guards the access to the first two rows.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_FLOAT_EQ(rows[0]->GetWorldScale(), 0.5f);
  // A row's own size stays 550 × 100 at every scale; multiplied by the world scale of 0.5 it gives
  // 275 × 50.
  EXPECT_FLOAT_EQ(rows[0]->size.x * rows[0]->GetWorldScale(), 275.0f);
  EXPECT_FLOAT_EQ(rows[0]->size.y * rows[0]->GetWorldScale(), 50.0f);
  // World positions are already scaled: rows 110 apart in the list are 55 apart here.
  EXPECT_FLOAT_EQ(rows[1]->GetWorldPosition().y - rows[0]->GetWorldPosition().y, 55.0f);
  m_surface->Resize(3840, 2160);
  m_panel->Draw();
  EXPECT_FLOAT_EQ(m_panel->GetRootScene()->GetScale(), 2.0f);
}

// ---- Trackpad ----

CQXTrackpadEvent Trackpad(CQXEvent::Type type, float x, float y) {
  // Builds an event from its type and position only; whatever else it carries keeps its default.
  CQXTrackpadEvent event(type);
  event.positionX = x;
  event.positionY = y;
  return event;
}

TEST_F(DevPanelInput, TrackpadMovementBecomesArrowKeysForACapturingWidget) {
  RecordingWidget* widget = AddRecorder("w");
  // Opened and closed once because the panel filters nothing until its views exist.
  OpenPanel();
  m_panel->Close();
  FinishSlides();

  // Closed, nobody capturing: the trackpad is not the panel's.
  CQXTrackpadEvent down = Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f);
  EXPECT_FALSE(m_panel->FilterEvent(nullptr, &down));
  widget->SetCapturesInput(true);
  m_trace.clear();

  // The first touch sets the anchor from which movement is measured and sends no key.
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &down));
  CQXTrackpadEvent right = Trackpad(CQXEvent::TrackpadMove, 0.45f, 0.0f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &right));
  // A step is 0.2 of movement, so 0.45 gives two and moves the anchor to 0.4, not to the finger.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 76", "w: key 76"}));
  // 0.05 was left over: another 0.15 makes the next step.
  m_trace.clear();
  CQXTrackpadEvent more = Trackpad(CQXEvent::TrackpadMove, 0.6f, 0.0f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &more));
  // From the anchor at 0.4 to 0.6 is one step, although the finger itself moved only 0.15.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 76"}));
  m_trace.clear();
  CQXTrackpadEvent upLeft = Trackpad(CQXEvent::TrackpadMove, 0.35f, -0.3f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &upLeft));
  // Both axes are measured separately, horizontal first. From (0.6, 0) the movement is -0.25 and
  // -0.3, one step left and one up, since y grows downwards. The anchor is then at (0.4, -0.2).
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 75", "w: key 77"}));
  m_trace.clear();
  CQXTrackpadEvent up = Trackpad(CQXEvent::TrackpadUp, 0.35f, 0.3f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &up));
  // Lifting the finger still counts its last movement: from y -0.2 to 0.3 is 0.5, two steps down.
  // The -0.05 left on the other axis is below a step.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 80", "w: key 80"}));

  // A move outside a gesture starts one at its own position.
  m_trace.clear();
  qxtest::LogCapture log;
  CQXTrackpadEvent stray = Trackpad(CQXEvent::TrackpadMove, 0.9f, 0.9f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &stray));
  // The gesture ended with the event before, so the stray move only sets a new anchor. Measured
  // from the old one it would have sent keys.
  EXPECT_TRUE(m_trace.empty());
  EXPECT_TRUE(log.Contains("Received trackpad event while not in a gesture. An 'event start' will be simulated."));
  CQXTrackpadEvent next = Trackpad(CQXEvent::TrackpadMove, 1.1f, 0.9f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &next));
  // From the new anchor at 0.9 to 1.1 is one step.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 76"}));
}

TEST_F(DevPanelInput, TrackpadStepsPerEventAreBoundedAndPositionsThatAreNotNumbersRefused) {
  RecordingWidget* widget = AddRecorder("w");
  OpenPanel();
  m_panel->Close();
  FinishSlides();
  // Needed for the closed panel to take trackpad events at all.
  widget->SetCapturesInput(true);
  CQXTrackpadEvent down = Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f);
  ASSERT_TRUE(m_panel->FilterEvent(nullptr, &down));
  m_trace.clear();

  qxtest::LogCapture log;
  const float kInf = std::numeric_limits<float>::infinity();
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Each axis gets both infinities, and x a NaN too. The events are consumed, so nobody else
  // handles them, but they send nothing.
  for (const auto& [x, y] : {std::pair{kInf, 0.0f}, {-kInf, 0.0f}, {0.0f, kInf}, {0.0f, -kInf}, {kNaN, 0.0f}}) {
    CQXTrackpadEvent move = Trackpad(CQXEvent::TrackpadMove, x, y);
    EXPECT_TRUE(m_panel->FilterEvent(nullptr, &move)) << x << ", " << y;
  }
  EXPECT_TRUE(m_trace.empty());
  EXPECT_EQ(log.Count("Ignored a trackpad event whose position is not a finite number."), 5u);
  // The gesture goes on from the anchor it had.
  CQXTrackpadEvent step = Trackpad(CQXEvent::TrackpadMove, 0.2f, 0.0f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &step));
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 76"}));

  // A jump far beyond the pad's size sends a bounded number of keys per axis; the anchor follows
  // the position, so the next small move counts from there.
  const std::string right = "w: key 76";
  const std::string up = "w: key 77";
  // At 0.2 a step, 4e6 would mean twenty million keys from one event, so the limit is what keeps
  // the handler from stalling.
  for (const auto& [x, y] : {std::pair{4e6f, -4e6f}, {1e30f, -1e30f}}) {
    m_trace.clear();
    CQXTrackpadEvent jump = Trackpad(CQXEvent::TrackpadMove, x, y);
    EXPECT_TRUE(m_panel->FilterEvent(nullptr, &jump));
    EXPECT_EQ(static_cast<size_t>(std::count(m_trace.begin(), m_trace.end(), right)),
              CQXDevPanel::kTrackpadMaxStepsPerEvent)
        << x;
    EXPECT_EQ(static_cast<size_t>(std::count(m_trace.begin(), m_trace.end(), up)),
              CQXDevPanel::kTrackpadMaxStepsPerEvent)
        << y;
    // Twice the limit in total, so nothing but right and up was sent.
    EXPECT_EQ(m_trace.size(), 2u * CQXDevPanel::kTrackpadMaxStepsPerEvent);
  }
  m_trace.clear();
  // The same position once more. If the anchor had moved only by the steps sent, the rest of the
  // jump would produce keys now.
  CQXTrackpadEvent after = Trackpad(CQXEvent::TrackpadMove, 1e30f, -1e30f);
  EXPECT_TRUE(m_panel->FilterEvent(nullptr, &after));
  EXPECT_TRUE(m_trace.empty());
}

// ---- Event filter ----

TEST_F(DevPanelInput, TheFilterAsksWidgetsInOrderOnlyWhileClosedAndNeverAfterTheHandler) {
  RecordingWidget* first = AddRecorder("first");
  RecordingWidget* second = AddRecorder("second");
  CQXKeyEvent key = Key(CQXKeyEvent::ArrowUp);
  CQXActionEvent action(CQXEvent::ActionDown);
  // An event that is neither key nor pointer input; its type appears as 33 in the trace.
  CQXEvent other(CQXEvent::Task);

  // Without views the panel filters nothing.
  EXPECT_FALSE(m_panel->PreFilter(nullptr, &key, nullptr));
  EXPECT_TRUE(m_trace.empty());

  OpenPanel();
  m_trace.clear();
  // While open, the panel leaves this event alone and shields its widgets from it.
  EXPECT_FALSE(m_panel->PreFilter(nullptr, &key, nullptr));
  EXPECT_TRUE(m_trace.empty());
  m_panel->Close();
  FinishSlides();

  m_trace.clear();
  EXPECT_FALSE(m_panel->PreFilter(nullptr, &other, nullptr));
  EXPECT_EQ(m_trace, (std::vector<std::string>{"first: filter 33", "second: filter 33"}));
  first->consumeFiltered = true;
  m_trace.clear();
  // The first widget that takes the event ends the walk, so second is not asked.
  EXPECT_TRUE(m_panel->PreFilter(nullptr, &other, nullptr));
  EXPECT_EQ(m_trace, (std::vector<std::string>{"first: filter 33"}));
  // Off widgets are not asked.
  first->SetState(CQXDevWidget::Off);
  m_trace.clear();
  // first would still consume the event, so the refusal shows that its state is looked at before
  // it is asked.
  EXPECT_FALSE(m_panel->PreFilter(nullptr, &other, nullptr));
  EXPECT_EQ(m_trace, (std::vector<std::string>{"second: filter 33"}));

  second->consumeFiltered = true;
  // second would consume all three, so a false answer means that no widget decides after the
  // handler.
  for (CQXEvent* event : std::vector<CQXEvent*>{&key, &action, &other}) {
    EXPECT_FALSE(m_panel->PostFilter(nullptr, event, nullptr));
  }
}

TEST_F(DevPanelInput, TheFirstOpeningPutsThePanelOnTheDefaultDispatchersFilters) {
  // The default dispatcher is shared by the whole process, so it is kept and put back at the end
  // for other tests.
  const std::shared_ptr<CQXEventDispatcher> previous = CQXEventDispatcher::GetDefaultDispatcher();
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  // Has to come before OpenPanel, because the first opening registers the panel with whatever
  // dispatcher is the default then.
  CQXEventDispatcher::SetDefaultDispatcher(dispatcher);
  RecordingWidget* widget = AddRecorder("w");
  widget->SetCapturesInput(true);
  OpenPanel();
  m_panel->Close();
  FinishSlides();
  m_trace.clear();

  std::unique_ptr<CQXEvent> down = std::make_unique<CQXTrackpadEvent>(Trackpad(CQXEvent::TrackpadDown, 0.0f, 0.0f));
  std::unique_ptr<CQXEvent> move = std::make_unique<CQXTrackpadEvent>(Trackpad(CQXEvent::TrackpadMove, 0.0f, 0.3f));
  // The events go to an application handler; the panel sees them first.
  struct Target : CQXEventHandler {
    bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*) override {
      // Counts what gets past the panel's filter.
      ++handled;
      return false;
    }
    int handled = 0;
  } target;
  ASSERT_TRUE(dispatcher->PostEvent(down, &target, 0));
  ASSERT_TRUE(dispatcher->PostEvent(move, &target, 0));
  dispatcher->ProcessEvents();
  // 0.3 downwards is one step, with 0.1 left over.
  EXPECT_EQ(m_trace, (std::vector<std::string>{"w: key 80"}));
  // Both events were consumed before delivery, the first touch included although it sent no key.
  EXPECT_EQ(target.handled, 0);

  // The panel goes first, while the dispatcher it registered with is still alive and still the
  // default.
  m_panel.reset();
  CQXEventDispatcher::SetDefaultDispatcher(previous);
}

// ---- Routing ----

TEST_F(DevPanelInput, ClosedPanelOffersKeysFirstToLastAndPointerLastToFirst) {
  RecordingWidget* a = AddRecorder("a");
  RecordingWidget* b = AddRecorder("b");
  RecordingWidget* c = AddRecorder("c");
  OpenPanel();
  // One opening has to have happened, since a panel without views offers its widgets nothing.
  m_panel->Close();
  FinishSlides();

  m_trace.clear();
  // No widget consumes, so each walk runs to its end and the full order shows. Pointer input runs
  // backwards, so the widget drawn last is asked first.
  EXPECT_FALSE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowUp)));
  EXPECT_FALSE(m_panel->HandlePointerInput(640, 360, 0, 0, CQXEvent::ActionMove, 0, 0));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"a: key 77", "b: key 77", "c: key 77", "c: pointer 1 640,360",
                                                    "b: pointer 1 640,360", "a: pointer 1 640,360"}));
  // Update and draw go first to last as well.
  m_trace.clear();
  bool stopped = false;
  m_panel->Update(&stopped);
  m_panel->Draw();
  EXPECT_EQ(TraceFrom(0),
            (std::vector<std::string>{"a: update", "b: update", "c: update", "a: draw", "b: draw", "c: draw"}));

  // Off and Disabled widgets get nothing, even when they capture input; a capturing widget in
  // state On or Neutral takes everything.
  a->SetState(CQXDevWidget::Off);
  // Both outer widgets would take everything if capturing were looked at before the state.
  a->SetCapturesInput(true);
  c->SetState(CQXDevWidget::Disabled);
  c->SetCapturesInput(true);
  b->SetState(CQXDevWidget::On);
  m_trace.clear();
  EXPECT_FALSE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowUp)));
  bool stop = false;
  m_panel->Update(&stop);
  m_panel->Draw();
  // The state also decides about update and draw, not only about input.
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"b: key 77", "b: update", "b: draw"}));
  b->SetCapturesInput(true);
  m_trace.clear();
  // The answer is true although b declines the key: for a capturing widget the panel reports the
  // input as taken either way.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowUp)));
  EXPECT_TRUE(m_panel->HandlePointerInput(640, 360, 0, 0, CQXEvent::ActionMove, 0, 0));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"b: key 77", "b: pointer 1 640,360"}));

  // The first widget that consumes ends the walk.
  b->SetCapturesInput(false);
  a->SetState(CQXDevWidget::Neutral);
  a->SetCapturesInput(false);
  a->consumeKeys = true;
  b->consumePointer = true;
  m_trace.clear();
  // a takes the key before b is asked. For the pointer the walk starts at the back, passes over
  // the disabled c and ends at b.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowUp)));
  EXPECT_TRUE(m_panel->HandlePointerInput(640, 360, 0, 0, CQXEvent::ActionMove, 0, 0));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"a: key 77", "b: pointer 1 640,360"}));
}

TEST_F(DevPanelInput, OpenPanelConsumesEverythingAndGivesTheWidgetsNoInput) {
  AddRecorder("a");
  OpenPanel();
  m_trace.clear();
  // Consumed although no widget wants it, so keys cannot leak to the application behind the open
  // panel.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowDown)));
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowDown, CQXEvent::KeyUp)));
  EXPECT_TRUE(m_panel->HandlePointerInput(1000, 600, 0, 0, CQXEvent::ActionMove, 0, 0));
  // Update and draw lines would be allowed here; only input lines are forbidden.
  for (const std::string& line : m_trace) {
    EXPECT_EQ(line.find("key"), std::string::npos) << line;
    EXPECT_EQ(line.find("pointer"), std::string::npos) << line;
  }
}

TEST_F(DevPanelInput, EscapeClosesThePanelAndItsKeyUpIsSwallowed) {
  AddRecorder("a");
  OpenPanel();
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Escape)));
  // Still sliding out: a key goes to the panel's views.
  EXPECT_TRUE(m_panel->IsOpen());
  m_trace.clear();
  // Closing has begun, but until the slide ends the widgets get no input.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::ArrowDown)));
  EXPECT_TRUE(m_trace.empty());
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  // The release is remembered beyond the end of the slide, so a long press of Escape does not
  // reach a widget as a lone key-up.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Escape, CQXEvent::KeyUp)));
  // A key-up without a closing press goes on to the widgets.
  m_trace.clear();
  // The memory lasts for one release only; the second is offered to the widgets.
  EXPECT_FALSE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Escape, CQXEvent::KeyUp)));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"a: key 50"}));

  // Gamepad1 does the same; while the panel is closed it is an ordinary key.
  OpenPanel();
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Gamepad1)));
  // Here the release comes during the slide, the other order from Escape above.
  EXPECT_TRUE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Gamepad1, CQXEvent::KeyUp)));
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  m_trace.clear();
  EXPECT_FALSE(m_panel->HandleKeyEvent(Key(CQXKeyEvent::Gamepad1)));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{"a: key 221"}));
}

TEST_F(DevPanelInput, OpeningDuringTheClosingSlideDoesNothingAndToggleClosesAgain) {
  OpenPanel();
  m_panel->Close();
  // Ten steps leave the container between its open position at 0 and its closed one at -550, which
  // the two checks below make sure of.
  Step(10);
  const float x = m_panel->GetSlidingContainer()->GetPosition().x;
  EXPECT_LT(x, 0.0f);
  EXPECT_GT(x, -550.0f);
  m_panel->Open();
  Step(1);
  // Still moving left, so Open did not turn the slide around.
  EXPECT_LT(m_panel->GetSlidingContainer()->GetPosition().x, x);
  // During the slide Toggle ends up closing as well, so the panel comes to rest at -550.
  m_panel->Toggle();
  FinishSlides();
  EXPECT_FALSE(m_panel->IsOpen());
  EXPECT_FLOAT_EQ(m_panel->GetSlidingContainer()->GetPosition().x, -550.0f);
}

TEST_F(DevPanelInput, ShortcutCharactersClickTheirRow) {
  // Enough rows that the letters are in use: the recorders follow whatever the panel lists itself.
  std::vector<RecordingWidget*> widgets;
  while (m_panel->GetWidgets().size() < 12) widgets.push_back(AddRecorder("w" + std::to_string(widgets.size())));
  OpenPanel();
  // Rows 0 to 8 have the characters 1 to 9 and letters follow from row 9: row 9 is A, row 11 is C.
  auto shortcutOf = [](uint32_t index) {
    return index < 9 ? static_cast<char>('1' + index) : static_cast<char>('A' + index - 9);
  };

  RecordingWidget* target = widgets.back();
  const uint32_t index = target->GetIndex();
  // The lower case check further down subtracts 9 from the index, so the target has to be among
  // the lettered rows.
  ASSERT_GE(index, 9u);
  m_trace.clear();
  EXPECT_TRUE(m_panel->HandleKeyEvent(CharacterKey(shortcutOf(index))));
  EXPECT_EQ(TraceFrom(0), (std::vector<std::string>{target->GetTitle().GetCString() + std::string(": click")}));
  // The click switches the widget on, so it is more than a selection.
  EXPECT_EQ(target->GetState(), CQXDevWidget::On);
  // The list stays open.
  FinishSlides();
  EXPECT_TRUE(m_panel->IsOpen());

  // Lower case selects nothing; neither does a letter past the last row; both still reach the
  // panel's views.
  m_trace.clear();
  EXPECT_TRUE(m_panel->HandleKeyEvent(CharacterKey(static_cast<char>('a' + index - 9))));
  // Z would be row 34, far beyond the list.
  EXPECT_TRUE(m_panel->HandleKeyEvent(CharacterKey('Z')));
  EXPECT_TRUE(m_trace.empty());

  // A disabled row cannot be selected.
  target->SetState(CQXDevWidget::Disabled);
  m_panel->RefreshList();
  m_trace.clear();
  // Still consumed, as the panel is open; only the click is left out.
  EXPECT_TRUE(m_panel->HandleKeyEvent(CharacterKey(shortcutOf(index))));
  EXPECT_TRUE(m_trace.empty());
}

// ---- Update ----

TEST_F(DevPanelInput, UpdateAsksForOneMoreFrameAfterTheLastChangeAndAnOpenPanelNeverStops) {
  RecordingWidget* widget = AddRecorder("w");
  OpenPanel();
  bool stop = false;
  // The widget asks to stop the frame, which the open panel must not pass on.
  widget->stopFrame = true;
  EXPECT_TRUE(m_panel->Update(&stop));
  EXPECT_FALSE(stop);
  m_panel->Close();
  FinishSlides();

  widget->stopFrame = false;
  // The open frames asked for a redraw: one more frame follows.
  EXPECT_TRUE(m_panel->Update(&stop));
  EXPECT_FALSE(m_panel->Update(&stop));
  widget->redraw = true;
  EXPECT_TRUE(m_panel->Update(&stop));
  widget->redraw = false;
  // The same rule for a widget: the frame after its last redraw request is still wanted, then
  // updates come to rest.
  EXPECT_TRUE(m_panel->Update(&stop));
  EXPECT_FALSE(m_panel->Update(&stop));
  // Closed, a widget may take the frame over.
  widget->stopFrame = true;
  // The return value is left unchecked because only the stop flag matters here.
  m_panel->Update(&stop);
  EXPECT_TRUE(stop);
}

}  // namespace
