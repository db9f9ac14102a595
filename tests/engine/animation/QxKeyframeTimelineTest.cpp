/*
 * Builds small stores of keyframe tracks by hand, plays timelines made from them on a stepped
 * clock, and checks the node properties, signals and log lines that result. A typical test adds
 * tracks to m_store, calls UpdateDuration so that the store knows its length, creates a timeline,
 * binds tracks to nodes, and then steps the clock or seeks. Binding is a separate step: a track
 * without a target moves nothing. The fixture shares its clock, transform system, store and signal
 * list with the helpers, and tests that loop over cases replace the store so that tracks do not
 * pile up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "QxLogCapture.h"
#include "QxTimelineTestSupport.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/value/QxVariant.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"
#include "signal/time/QxTime.h"

namespace {

using qxtest::TimelineKey;
using Track = CQXTimelineTrack;

// Adds a track with keys at the given times (ascending) and values.
Track* AddTrack(CQXTimelineBackingStore& store, int32_t id, uint8_t type, const char* target,
                const std::vector<std::pair<uint32_t, CQXVariant>>& keys) {
  Track* track = store.AddTrack(id, type, CQXString(target));
  uint32_t previous = 0;
  for (const auto& [time, value] : keys) {
    // A key holds its distance from the key before it, not its absolute time: keys at 100 and 200
    // ms are stored as 100 and 100. Times out of order would turn into negative distances, hence
    // the ascending order asked for above.
    track->AddKeyTime(TimelineKey(static_cast<int32_t>(time - previous), value));
    previous = time;
  }
  return track;
}

// The tolerance applies to each component and absorbs the rounding of interpolation and of the
// conversion between rotations and angles.
void ExpectVec3(const glm::vec3& actual, const glm::vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Keyframe timelines played by an engine clock that advances a fixed step per pass, into nodes
// that live in the fixture's transform system.
class KeyframeTimelineTest : public ::testing::Test {
 protected:
  // Real time moves on by 20000 at each reading, but Advance sets a fixed step, and that step
  // decides how far the timelines go. The callback uses m_realTime, which must therefore be
  // declared before m_clock.
  KeyframeTimelineTest() : m_clock([this] { return m_realTime += 20000; }) {
    // The system is given the address of the slot that owns it, and nodes are handed the same
    // address instead of a pointer to the system.
    m_slot = std::make_unique<CQXTransformSystem>(&m_slot);
    // Timelines are not passed a clock; they find this one through the global, so it must be in
    // place before a test starts one.
    QxSetFrameworkTime(&m_clock);
    m_store = std::make_shared<CQXTimelineBackingStore>();
  }
  // The destructor body runs before the members are destroyed, so the global is cleared while the
  // clock it names still exists.
  ~KeyframeTimelineTest() override { QxSetFrameworkTime(nullptr); }

  std::unique_ptr<CQXSceneNode> Node(const char* name = "node") {
    auto node = std::make_unique<CQXSceneNode>(CQXString(name));
    node->SetTransformSystem(&m_slot);
    return node;
  }
  // Passes of the clock, each advancing microseconds.
  void Advance(uint64_t microseconds, int passes = 1) {
    // Each pass is cut to whole milliseconds on its own, so two passes of 25000 µs give 50 ms,
    // while three passes of 999 µs give none.
    m_clock.SetFixedTimeStep(microseconds);
    for (int i = 0; i < passes; ++i) m_clock.Update();
  }
  // Records the timeline's signals by name, in emission order.
  void Record(CQXAbstractTimeline& timeline) {
    // The plain signals and their directional variants go into one list, which lets a test check
    // the order between them, for example PausedForward before Paused.
    const std::pair<CQXSignal<>*, const char*> signals[] = {
        {&timeline.Play, "Play"},
        {&timeline.Paused, "Paused"},
        {&timeline.Aborted, "Aborted"},
        {&timeline.Started, "Started"},
        {&timeline.Completed, "Completed"},
        {&timeline.Looped, "Looped"},
        {&timeline.PlayForward, "PlayForward"},
        {&timeline.PlayReverse, "PlayReverse"},
        {&timeline.PausedForward, "PausedForward"},
        {&timeline.PausedReverse, "PausedReverse"},
        {&timeline.StartedForward, "StartedForward"},
        {&timeline.StartedReverse, "StartedReverse"},
        {&timeline.CompletedForward, "CompletedForward"},
        {&timeline.CompletedReverse, "CompletedReverse"},
    };
    // The init-capture copies the pointer to the literal; before C++20 a lambda cannot capture a
    // structured binding directly. The connections append to the fixture's list, which outlives
    // the timelines local to a test.
    for (const auto& [signal, name] : signals) signal->Connect([this, name = name] { m_signals.emplace_back(name); });
  }

  // A position track 0 → (100, 0, 0) over 0..100 ms, bound to the node.
  std::unique_ptr<CQXTimeline> PositionTimeline(CQXSceneNode& node) {
    // The x value equals the time in milliseconds, so a test can read the node's x as the time
    // that was last applied.
    AddTrack(*m_store, 0, Track::Position, "layer",
             {{0, CQXVariant(0.0f, 0.0f, 0.0f)}, {100, CQXVariant(100.0f, 0.0f, 0.0f)}});
    // A timeline over the whole store takes its length from the store, so the duration has to be
    // brought up to date after the keys and before CreateTimeline.
    m_store->UpdateDuration();
    std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
    timeline->SetTrackTarget(0, &node);
    return timeline;
  }

  uint64_t m_realTime = 0;
  CQXTime m_clock;
  std::unique_ptr<CQXTransformSystem> m_slot;
  // Held by a shared pointer because a timeline shares ownership of its store; CreateTimeline
  // gives null for a store that is not owned this way.
  std::shared_ptr<CQXTimelineBackingStore> m_store;
  std::vector<std::string> m_signals;
};

using Strings = std::vector<std::string>;

TEST_F(KeyframeTimelineTest, EveryNodeTrackKindMovesItsNode) {
  const glm::quat quarterTurn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  // Each check is a plain function pointer, so its lambda captures nothing and the expected
  // midpoints are written as literals. The starting position (1, 2, 3) shows that a separated
  // track changes its own axis only: X moves to 5 while y and z stay 2 and 3.
  const struct {
    uint8_t type;
    CQXVariant from;
    CQXVariant to;
    // The node after 50 of 100 ms, its position first set to (1, 2, 3).
    void (*check)(CQXSceneNode&);
  } cases[] = {
      {Track::Position, CQXVariant(0.0f, 0.0f, 0.0f), CQXVariant(100.0f, 200.0f, 300.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetPosition(), {50, 100, 150}); }},
      {Track::SeparatedPositionX, CQXVariant(0.0f), CQXVariant(10.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetPosition(), {5, 2, 3}); }},
      {Track::SeparatedPositionY, CQXVariant(0.0f), CQXVariant(10.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetPosition(), {1, 5, 3}); }},
      {Track::SeparatedPositionZ, CQXVariant(0.0f), CQXVariant(10.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetPosition(), {1, 2, 5}); }},
      {Track::RotationX, CQXVariant(0.0f), CQXVariant(90.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetRotation(), {45, 0, 0}); }},
      {Track::RotationY, CQXVariant(0.0f), CQXVariant(90.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetRotation(), {0, 45, 0}); }},
      {Track::RotationZ, CQXVariant(0.0f), CQXVariant(90.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetRotation(), {0, 0, 45}); }},
      {Track::Orientation, CQXVariant(glm::identity<glm::quat>()), CQXVariant(quarterTurn),
       [](CQXSceneNode& n) {
         const glm::quat expected = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1));
         // A quaternion and its negative describe the same rotation, so the absolute value of the
         // dot product is compared: 1 means the same orientation, here half of the quarter turn.
         EXPECT_NEAR(std::fabs(glm::dot(n.GetOrientation(), expected)), 1.0f, 1e-5f);
       }},
      {Track::Scale, CQXVariant(1.0f, 1.0f, 1.0f), CQXVariant(3.0f, 5.0f, 1.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetScale(), {2, 3, 1}); }},
      {Track::Opacity, CQXVariant(1.0f), CQXVariant(0.0f),
       [](CQXSceneNode& n) { EXPECT_FLOAT_EQ(n.GetOpacity(), 0.5f); }},
      // The float 0.7 converts to the integer 0: hidden.
      {Track::Visibility, CQXVariant(0.7f), CQXVariant(0.7f), [](CQXSceneNode& n) { EXPECT_FALSE(n.IsVisible()); }},
      {Track::AnchorPoint, CQXVariant(0.0f, 0.0f, 0.0f), CQXVariant(-8.0f, 4.0f, 2.0f),
       [](CQXSceneNode& n) { ExpectVec3(n.GetPivot(), {-4, 2, 1}); }},
      // Shape properties reach vector canvas nodes only: a plain node is left as it is.
      {Track::ShapeOpacity, CQXVariant(0.0f), CQXVariant(0.0f),
       [](CQXSceneNode& n) {
         ExpectVec3(n.GetPosition(), {1, 2, 3});
         EXPECT_FLOAT_EQ(n.GetOpacity(), 1.0f);
       }},
  };
  for (const auto& c : cases) {
    // The temporary track only serves to turn the type code into a readable name for failure
    // messages.
    SCOPED_TRACE(Track(0, c.type, CQXString()).GetTypeName());
    // A fresh store for each case leaves track 0 as the only track, so no earlier kind can move
    // the node as well.
    m_store = std::make_shared<CQXTimelineBackingStore>();
    AddTrack(*m_store, 0, c.type, "layer", {{0, c.from}, {100, c.to}});
    m_store->UpdateDuration();
    std::unique_ptr<CQXSceneNode> node = Node();
    node->SetPosition({1, 2, 3});
    std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(node.get());
    // Passing the node as owner above does not bind it; without this call the node would stay as
    // it was.
    timeline->SetTrackTarget(0, node.get());
    timeline->Start();
    Advance(25000, 2);
    EXPECT_EQ(timeline->GetCurrentTime(), 50u);
    c.check(*node);
  }
}

// A node that keeps the custom properties it is given.
class CustomPropertyNode : public CQXSceneNode {
 public:
  std::vector<std::pair<int32_t, float>> applied;

 protected:
  // The calls are kept in order, because each application of the track adds one and the test wants
  // the last.
  void ApplyCustomProperty(int32_t key, const CQXVariant& value) override {
    applied.emplace_back(key, value.GetAsFloat());
  }
};

TEST_F(KeyframeTimelineTest, CustomTracksReachTheirNodeAsCustomProperties) {
  AddTrack(*m_store, 0, Track::Custom, "layer", {{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}});
  m_store->UpdateDuration();
  CustomPropertyNode node;
  node.SetTransformSystem(&m_slot);
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  timeline->SetTrackTarget(0, &node);
  timeline->Start();
  Advance(25000, 2);
  // Stops the test before back() would be called on an empty vector.
  ASSERT_FALSE(node.applied.empty());
  EXPECT_EQ(node.applied.back().first, 0);
  EXPECT_FLOAT_EQ(node.applied.back().second, 0.5f);
}

TEST_F(KeyframeTimelineTest, FramesAdvanceByWholeMilliseconds) {
  std::unique_ptr<CQXSceneNode> node = Node();
  std::unique_ptr<CQXTimeline> timeline = PositionTimeline(*node);
  timeline->Start();
  Advance(16999);
  EXPECT_EQ(timeline->GetCurrentTime(), 16u);
  // The dropped remainder is not carried into the next frame.
  Advance(999, 3);
  // Had the remainders been added up, even one of these steps would have completed the 17th
  // millisecond: 999 + 999 µs is more than 1 ms.
  EXPECT_EQ(timeline->GetCurrentTime(), 16u);
  ExpectVec3(node->GetPosition(), {16, 0, 0});
}

TEST_F(KeyframeTimelineTest, EndsOfTheRangeCompleteOrWrap) {
  // Every case is a single step from `from`. Without looping the time is held at the end reached:
  // 90 + 25 = 115 becomes 100. With looping it wraps: 115 becomes 15, 90 + 250 = 340 becomes 40,
  // and in reverse 10 - 25 = -15 becomes 85. The long frame passes the end three times but sends
  // Looped once.
  const struct {
    const char* name;
    bool reverse;
    bool looping;
    uint64_t from;
    uint64_t step;
    uint64_t expected;
    Strings signals;
    bool running;
  } cases[] = {
      {"forward", false, false, 90, 25000, 100, {"PausedForward", "Paused", "CompletedForward", "Completed"}, false},
      {"forward looping", false, true, 90, 25000, 15, {"Looped"}, true},
      {"forward looping, a long frame", false, true, 90, 250000, 40, {"Looped"}, true},
      {"reverse looping", true, true, 10, 25000, 85, {"Looped"}, true},
      {"reverse", true, false, 10, 25000, 0, {"PausedReverse", "Paused", "CompletedReverse", "Completed"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_store = std::make_shared<CQXTimelineBackingStore>();
    std::unique_ptr<CQXSceneNode> node = Node();
    std::unique_ptr<CQXTimeline> timeline = PositionTimeline(*node);
    timeline->SetLooping(c.looping);
    timeline->SeekToTime(c.from);
    // Resuming plays on from the position just sought, in the chosen direction.
    c.reverse ? timeline->ResumeReverse() : timeline->ResumeForward();
    // The list is emptied and the signals are connected only after the resume, so just what the
    // clock step emits is compared, without leftovers from the case before.
    m_signals.clear();
    Record(*timeline);
    Advance(c.step);
    EXPECT_EQ(timeline->GetCurrentTime(), c.expected);
    EXPECT_EQ(m_signals, c.signals);
    EXPECT_EQ(timeline->IsRunning(), c.running);
    // The tracks were applied where the frame ended.
    EXPECT_NEAR(node->GetPosition().x, static_cast<float>(c.expected), 1e-4f);
    // A completed timeline leaves the clock.
    EXPECT_EQ(m_clock.HasUpdateListeners(), c.running);
  }
}

TEST_F(KeyframeTimelineTest, SeeksClampIntoTheRange) {
  AddTrack(*m_store, 0, Track::Opacity, "layer", {{0, CQXVariant(0.0f)}, {2000, CQXVariant(1.0f)}});
  m_store->UpdateDuration();
  // The timeline covers 1000 to 1100 ms of the store, while its own times count from 0 to 100.
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(1000, 100, nullptr);
  std::unique_ptr<CQXSceneNode> node = Node();
  timeline->SetTrackTarget(0, node.get());
  EXPECT_EQ(timeline->GetStartTime(), 1000u);

  timeline->SeekToTime(50);
  EXPECT_EQ(timeline->GetCurrentTime(), 50u);
  // 50 ms into the range is 1050 ms in the store, and 1050/2000 = 0.525: seeks count from the
  // start of the range, keys from the start of the store.
  EXPECT_FLOAT_EQ(node->GetOpacity(), 0.525f);
  // A sum past 64 bits lands on the start, not somewhere after a wrap.
  timeline->SeekToTime(UINT64_MAX);
  EXPECT_EQ(timeline->GetCurrentTime(), 0u);
  timeline->SeekToTime(5000);
  // A time past the end is held at the duration of 100, not at the store's 2000.
  EXPECT_EQ(timeline->GetCurrentTime(), 100u);

  // Percentages are fractions of the duration, held between 0 and 1; NaN counts as 0, so it cannot
  // reach the conversion to an integer time.
  const struct {
    float percentage;
    uint64_t expected;
  } percentages[] = {{0.25f, 25}, {1.5f, 100}, {-1.0f, 0}, {NAN, 0}, {1.0f, 100}};
  for (const auto& p : percentages) {
    SCOPED_TRACE(p.percentage);
    timeline->SeekToPercentage(p.percentage);
    EXPECT_EQ(timeline->GetCurrentTime(), p.expected);
  }
}

TEST_F(KeyframeTimelineTest, SeekingToTheEndCompletesEvenWhenIdle) {
  std::unique_ptr<CQXSceneNode> node = Node();
  std::unique_ptr<CQXTimeline> timeline = PositionTimeline(*node);
  Record(*timeline);
  // No Start and no clock pass come before this. Code that seeks a timeline to its end must expect
  // the completion signals inside the call.
  timeline->SeekToTime(100);
  EXPECT_EQ(m_signals, (Strings{"PausedForward", "Paused", "CompletedForward", "Completed"}));
  ExpectVec3(node->GetPosition(), {100, 0, 0});
}

TEST_F(KeyframeTimelineTest, StopOfALoopingTimelineWrapsThenCompletes) {
  std::unique_ptr<CQXSceneNode> node = Node();
  std::unique_ptr<CQXTimeline> timeline = PositionTimeline(*node);
  timeline->SetLooping(true);
  timeline->Start();
  Advance(30000);
  // Connected only now, so that the list holds what Stop emits and nothing from Start or the
  // frame.
  Record(*timeline);
  timeline->Stop();
  EXPECT_EQ(m_signals, (Strings{"Looped", "PausedForward", "Paused", "CompletedForward", "Completed"}));
  // Stop moves to the end of the range, which for a looping timeline is the same as its beginning,
  // so the time reads 0 and not 100.
  EXPECT_EQ(timeline->GetCurrentTime(), 0u);
  EXPECT_FALSE(timeline->IsRunning());
}

TEST_F(KeyframeTimelineTest, AnEmptyRangeCompletesInsideStart) {
  AddTrack(*m_store, 0, Track::Opacity, "layer", {{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}});
  m_store->UpdateDuration();
  // A duration of 0 leaves the single point at 40 ms.
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(40, 0, nullptr);
  std::unique_ptr<CQXSceneNode> node = Node();
  timeline->SetTrackTarget(0, node.get());
  Record(*timeline);
  timeline->Start();
  // The completion arrives from within Start, ahead of Play and Started. A receiver must not rely
  // on Started coming before Completed.
  EXPECT_EQ(m_signals, (Strings{"PausedForward", "Paused", "CompletedForward", "Completed", "PlayForward", "Play",
                                "StartedForward", "Started"}));
  // The tracks are still applied once, at 40 of 100 ms.
  EXPECT_FLOAT_EQ(node->GetOpacity(), 0.4f);
}

TEST_F(KeyframeTimelineTest, KeySearchHoldsTheEndValuesOutsideTheKeys) {
  // Keys at 100 and 200 ms; a marker runs 0..300, past the store's 200 ms.
  AddTrack(*m_store, 0, Track::Opacity, "layer", {{100, CQXVariant(0.2f)}, {200, CQXVariant(0.8f)}});
  // The length of 200 ms comes from the last key; the marker added next does not extend it, which
  // is what sets off the warning.
  m_store->UpdateDuration();
  m_store->AddMarker(CQXString("long"), 0, 300, {}, {});
  qxtest::LogCapture log;
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(CQXString("long"), nullptr);
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(log.Count("Timeline marker 'long' is outside the backing store's allocated range"), 1u);
  std::unique_ptr<CQXSceneNode> node = Node();
  timeline->SetTrackTarget(0, node.get());

  // Before the first key its value 0.2 holds, after the last key 0.8 holds. Between them 150 ms is
  // halfway: 0.2 + 0.5 × 0.6 = 0.5.
  const struct {
    uint64_t time;
    float opacity;
  } cases[] = {{0, 0.2f}, {99, 0.2f}, {100, 0.2f}, {150, 0.5f}, {200, 0.8f}, {250, 0.8f}, {300, 0.8f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    timeline->SeekToTime(c.time);
    EXPECT_FLOAT_EQ(node->GetOpacity(), c.opacity);
  }
  // Playing it warns no more.
  timeline->Start();
  // Four passes of 100 ms carry the timeline through its whole 300 ms, including the part beyond
  // the store.
  Advance(100000, 4);
  EXPECT_EQ(log.Count("outside the backing store's allocated range"), 1u);
}

TEST_F(KeyframeTimelineTest, OverridesReBaseTheMotion) {
  // With one anchor the whole curve shifts. From the start, x at 50 ms is 50 + (10 - 0) = 60; from
  // the end it is 50 + (50 - 100) = 0. With both anchors or none the motion is scaled between its
  // ends: from 20 to 40 is a fifth of the natural 100, so x at 50 ms is 20 + 50 × 0.2 = 30.
  const struct {
    const char* name;
    bool anchorEnd;
    bool anchorStart;
    CQXVariant from;
    CQXVariant to;
    glm::vec3 atStart;
    glm::vec3 atMiddle;
    glm::vec3 atEnd;
  } cases[] = {
      {"anchor-start shifts onto the from value",
       false,
       true,
       CQXVariant(10.0f, 20.0f, 0.0f),
       CQXVariant(),
       {10, 20, 0},
       {60, 20, 0},
       {110, 20, 0}},
      // The to value is ignored with anchor-start only.
      {"anchor-start ignores the to value",
       false,
       true,
       CQXVariant(),
       CQXVariant(7.0f, 7.0f, 7.0f),
       {0, 0, 0},
       {50, 0, 0},
       {100, 0, 0}},
      {"anchor-end shifts onto the to value",
       true,
       false,
       CQXVariant(),
       CQXVariant(50.0f, 10.0f, 0.0f),
       {-50, 10, 0},
       {0, 10, 0},
       {50, 10, 0}},
      // Still components (y, z) keep a scale of 1 instead of dividing by 0.
      {"both anchors stretch to the to value",
       true,
       true,
       CQXVariant(),
       CQXVariant(50.0f, 0.0f, 0.0f),
       {0, 0, 0},
       {25, 0, 0},
       {50, 0, 0}},
      {"no anchors stretch between both values",
       false,
       false,
       CQXVariant(20.0f, 5.0f, 0.0f),
       CQXVariant(40.0f, 5.0f, 0.0f),
       {20, 5, 0},
       {30, 5, 0},
       {40, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // PositionTimeline adds track 0 to the current store, so each case needs an empty one.
    m_store = std::make_shared<CQXTimelineBackingStore>();
    std::unique_ptr<CQXSceneNode> node = Node();
    std::unique_ptr<CQXTimeline> timeline = PositionTimeline(*node);
    // The end anchor comes first. Both arguments are bool, so swapping them would compile and
    // shift the motion from the wrong end.
    timeline->SetOverrideAnchors(c.anchorEnd, c.anchorStart);
    EXPECT_EQ(timeline->GetOverrideAnchorEnd(), c.anchorEnd);
    EXPECT_EQ(timeline->GetOverrideAnchorStart(), c.anchorStart);
    // An empty value in the table means that the case sets no override on that side.
    if (c.from.HasValue()) timeline->SetTrackFromValue(0, c.from);
    if (c.to.HasValue()) timeline->SetTrackToValue(0, c.to);
    timeline->SeekToTime(0);
    ExpectVec3(node->GetPosition(), c.atStart);
    timeline->SeekToTime(50);
    ExpectVec3(node->GetPosition(), c.atMiddle);
    timeline->SeekToTime(100);
    ExpectVec3(node->GetPosition(), c.atEnd);
  }
}

TEST_F(KeyframeTimelineTest, ScaleTracksReBaseByRatios) {
  AddTrack(*m_store, 0, Track::Scale, "layer",
           {{0, CQXVariant(1.0f, 1.0f, 1.0f)}, {100, CQXVariant(2.0f, 2.0f, 2.0f)}});
  m_store->UpdateDuration();
  std::unique_ptr<CQXSceneNode> node = Node();
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  timeline->SetTrackTarget(0, node.get());
  timeline->SetOverrideAnchors(true, true);
  // Addresses the track by its node and property instead of its id, so the track must be bound to
  // the node beforehand.
  timeline->SetTrackToValue(node.get(), Track::Scale, CQXVariant(4.0f, 4.0f, 4.0f));
  // The natural value 1.5 (at 50 ms) becomes its square.
  timeline->SeekToTime(50);
  // Scale is stretched by a power, not a factor: the natural ratio 2 has to become 4, which takes
  // the exponent 2, and 1.5² = 2.25. Linear stretching would give 1 + 0.5 × 3 = 2.5.
  ExpectVec3(node->GetScale(), {2.25f, 2.25f, 2.25f});
  timeline->SeekToTime(100);
  ExpectVec3(node->GetScale(), {4, 4, 4});
}

TEST_F(KeyframeTimelineTest, PositionOverridesReachTheNodesTracks) {
  AddTrack(*m_store, 0, Track::SeparatedPositionX, "a", {{0, CQXVariant(0.0f)}, {100, CQXVariant(100.0f)}});
  AddTrack(*m_store, 1, Track::Opacity, "a", {{0, CQXVariant(0.0f)}, {100, CQXVariant(1.0f)}});
  AddTrack(*m_store, 2, Track::Position, "b",
           {{0, CQXVariant(0.0f, 0.0f, 0.0f)}, {100, CQXVariant(0.0f, 10.0f, 0.0f)}});
  m_store->UpdateDuration();
  std::unique_ptr<CQXSceneNode> a = Node("a");
  std::unique_ptr<CQXSceneNode> b = Node("b");
  std::unique_ptr<CQXSceneNode> unbound = Node("c");
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  // The last argument false keeps the bindings already made, so "a" and "b" can be bound one after
  // the other.
  EXPECT_TRUE(timeline->SetTrackTargetByName(CQXString("a"), a.get(), false));
  EXPECT_TRUE(timeline->SetTrackTargetByName(CQXString("b"), b.get(), false));
  timeline->SetOverrideAnchors(false, true);

  EXPECT_TRUE(timeline->OverridePositionStart(a.get(), {30, 40, 50}));
  // False tells the caller that no position track is bound to the node; null is answered the same
  // way.
  EXPECT_FALSE(timeline->OverridePositionStart(unbound.get(), {30, 40, 50}));
  EXPECT_FALSE(timeline->OverridePositionStart(nullptr, {30, 40, 50}));
  timeline->SeekToTime(50);
  // The separated track takes the x of the override; the opacity track is left alone.
  EXPECT_FLOAT_EQ(a->GetPosition().x, 80.0f);
  EXPECT_FLOAT_EQ(a->GetOpacity(), 0.5f);

  EXPECT_TRUE(timeline->ClearPositionStartOverride(a.get()));
  // The seek to the same time applies the tracks again, so the node shows the natural 50 instead
  // of the 50 + 30 = 80 it had under the override.
  timeline->SeekToTime(50);
  EXPECT_FLOAT_EQ(a->GetPosition().x, 50.0f);

  // An end override does nothing under anchor-start only until the anchors change.
  EXPECT_TRUE(timeline->OverridePositionEnd(b.get(), {5, 5, 5}));
  timeline->SeekToTime(100);
  ExpectVec3(b->GetPosition(), {0, 10, 0});
  // The stored end value takes effect with the new anchors and needs no second call: the natural
  // end (0, 10, 0) shifts onto (5, 5, 5).
  timeline->SetOverrideAnchors(true, false);
  timeline->SeekToTime(100);
  ExpectVec3(b->GetPosition(), {5, 5, 5});
  EXPECT_TRUE(timeline->ClearPositionEndOverride(b.get()));
  timeline->SeekToTime(100);
  ExpectVec3(b->GetPosition(), {0, 10, 0});
}

TEST_F(KeyframeTimelineTest, BindingByIdAndByName) {
  AddTrack(*m_store, 0, Track::Position, "title", {{0, CQXVariant(1.0f, 1.0f, 1.0f)}});
  AddTrack(*m_store, 1, Track::Opacity, "title", {{0, CQXVariant(0.25f)}});
  AddTrack(*m_store, 2, Track::Visibility, "icon", {{0, CQXVariant(1)}});
  AddTrack(*m_store, 3, Track::Visibility, "title", {{0, CQXVariant(0)}});
  m_store->UpdateDuration();
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  std::unique_ptr<CQXSceneNode> title = Node("title");
  std::unique_ptr<CQXSceneNode> icon = Node("icon");
  ASSERT_EQ(timeline->GetTrackCount(), 4u);
  EXPECT_EQ(timeline->GetTrack(2)->GetId(), 2);
  EXPECT_EQ(timeline->GetTrack(4), nullptr);
  EXPECT_TRUE(timeline->HasTrackWithTargetName(CQXString("icon")));
  // Layer names have to match as a whole; a prefix is not enough.
  EXPECT_FALSE(timeline->HasTrackWithTargetName(CQXString("ico")));

  timeline->SetTrackTarget(2, icon.get());
  // One call binds every track of the layer.
  EXPECT_TRUE(timeline->SetTrackTargetByName(CQXString("title"), title.get(), false));
  // Filled with three entries to show that the call replaces the contents of the vector and does
  // not append to them.
  std::vector<CQXSceneNode*> targets{nullptr, nullptr, nullptr};
  timeline->GetVisibilityTargets(targets);
  // The order is that of the tracks, icon on track 2 and title on track 3, not the order in which
  // they were bound.
  EXPECT_EQ(targets, (std::vector<CQXSceneNode*>{icon.get(), title.get()}));
  timeline->SeekToTime(0);
  ExpectVec3(title->GetPosition(), {1, 1, 1});
  EXPECT_FLOAT_EQ(title->GetOpacity(), 0.25f);

  // No match: false, and with clear-others every binding goes.
  EXPECT_FALSE(timeline->SetTrackTargetByName(CQXString("none"), title.get(), false));
  timeline->GetVisibilityTargets(targets);
  EXPECT_EQ(targets.size(), 2u);
  // Clear-others takes effect even though the name matches nothing, so a mistyped name with true
  // unbinds the whole timeline.
  EXPECT_FALSE(timeline->SetTrackTargetByName(CQXString("none"), title.get(), true));
  timeline->GetVisibilityTargets(targets);
  EXPECT_TRUE(targets.empty());

  timeline->SetTrackTarget(2, icon.get());
  timeline->RemoveTrack(2);
  // An unknown id is ignored. The count below drops by one, for track 2 alone.
  timeline->RemoveTrack(99);
  // The remaining tracks sit at indices 0 to 2, yet the later call for track 3 still finds its
  // track: binding goes by id, while GetTrack goes by index.
  EXPECT_EQ(timeline->GetTrackCount(), 3u);
  timeline->GetVisibilityTargets(targets);
  EXPECT_TRUE(targets.empty());

  // A destroyed node reads back as null and takes no writes.
  timeline->SetTrackTarget(3, title.get());
  title.reset();
  timeline->GetVisibilityTargets(targets);
  // The binding itself remains and yields a null entry, so users of the list have to check each
  // pointer.
  EXPECT_EQ(targets, (std::vector<CQXSceneNode*>{nullptr}));
  // Applies the tracks while the bound node is already gone; this must pass over the dead target
  // without touching it.
  timeline->SeekToTime(0);
  timeline->ResetTrackTargets();
  timeline->GetVisibilityTargets(targets);
  EXPECT_TRUE(targets.empty());
}

TEST_F(KeyframeTimelineTest, TrackerLogsEachAppliedTrack) {
  AddTrack(*m_store, 0, Track::Position, "layer",
           {{0, CQXVariant(0.0f, 0.0f, 0.0f)}, {100, CQXVariant(100.0f, 0.0f, 0.0f)}});
  AddTrack(*m_store, 1, Track::Visibility, "layer", {{0, CQXVariant(1)}});
  AddTrack(*m_store, 2, Track::Opacity, "layer", {{0, CQXVariant(1.0f)}});
  AddTrack(*m_store, 3, Track::Orientation, "layer", {{0, CQXVariant(glm::identity<glm::quat>())}});
  m_store->UpdateDuration();
  std::unique_ptr<CQXSceneNode> node = Node();
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  EXPECT_TRUE(timeline->SetTrackTargetByName(CQXString("layer"), node.get(), false));
  timeline->SetOverrideAnchors(false, true);
  timeline->SetTrackFromValue(0, CQXVariant(10.0f, 0.0f, 0.0f));
  qxtest::LogCapture log;
  // Enabled before Start, because Start already applies the tracks at 0 and logs the first block.
  timeline->EnableTracker();
  timeline->Start();
  Advance(50000, 2);

  std::vector<std::string> lines;
  // Other messages may land in the same capture, so only the tracker's own tag is compared.
  for (const qxtest::CapturedLine& line : log.Lines())
    if (line.tag == "Timeline Tracker") lines.push_back(line.message);
  // Each applied time gives one line per track, in track order. Position shows the shifted value
  // and the natural one, 50 + 10 = 60 against 50, and opacity prints both even without an
  // override. The orientation track is bound as well but leaves no line.
  EXPECT_EQ(lines, (Strings{
                       "     0 - START",
                       "     0 -   Position - x/y/z: 10.00,   0.00,   0.00 (original x/y/z:   0.00,   0.00,   0.00)",
                       "     0 - Visibility -      1",
                       "     0 -    Opacity -   1.00 (original:   1.00)",
                       "    50 -   Position - x/y/z: 60.00,   0.00,   0.00 (original x/y/z:  50.00,   0.00,   0.00)",
                       "    50 - Visibility -      1",
                       "    50 -    Opacity -   1.00 (original:   1.00)",
                       "   100 -   Position - x/y/z:110.00,   0.00,   0.00 (original x/y/z: 100.00,   0.00,   0.00)",
                       "   100 - Visibility -      1",
                       "   100 -    Opacity -   1.00 (original:   1.00)",
                       "   100 - COMPLETE",
                   }));
  log.Clear();
  timeline->DisableTracker();
  // The timeline has completed, so this is a new run that would log its start again if the tracker
  // were still on.
  timeline->Start();
  for (const qxtest::CapturedLine& line : log.Lines()) EXPECT_NE(line.tag, "Timeline Tracker");
}

TEST_F(KeyframeTimelineTest, MarkersPlayTheirSelectedTracks) {
  Track* position = AddTrack(*m_store, 0, Track::Position, "a", {{0, CQXVariant(0.0f, 0.0f, 0.0f)}});
  Track* opacity = AddTrack(*m_store, 1, Track::Opacity, "a", {{0, CQXVariant(0.5f)}});
  Track* shape = AddTrack(*m_store, 2, Track::ShapeOpacity, "a", {{0, CQXVariant(0.5f)}});
  for (Track* track : {position, opacity, shape}) track->SetTargetId(7);
  // Only the shape track gets a sub-target; the position track keeps its initial one, which the
  // selector with -1 matches.
  shape->SetSubTargetId(3);
  m_store->UpdateDuration();
  // Every field must match: the opacity selector names the wrong sub-target.
  m_store->AddMarker(21, 0, 0, {{7, 3, Track::ShapeOpacity}, {7, 3, Track::Opacity}, {7, -1, Track::Position}}, {});

  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(21, nullptr);
  ASSERT_NE(timeline, nullptr);
  // The marker was added by its number alone, and the timeline reports the name that belongs to
  // code 21.
  EXPECT_EQ(timeline->GetMarkerName(), CQXString("FocusIn"));
  ASSERT_EQ(timeline->GetTrackCount(), 2u);
  // The tracks come in the store's order although the selectors list the shape first. The pointers
  // are the store's own tracks, not copies.
  EXPECT_EQ(timeline->GetTrack(0), position);
  EXPECT_EQ(timeline->GetTrack(1), shape);
}

// Adds nothing to the fixture; it gives the creation tests a suite name of their own.
class TimelineStoreCreateTimeline : public KeyframeTimelineTest {};

TEST_F(TimelineStoreCreateTimeline, FormsAndTheirRanges) {
  AddTrack(*m_store, 0, Track::Opacity, "a", {{0, CQXVariant(0.0f)}, {500, CQXVariant(1.0f)}});
  // Only this track gets target 5, so the "Intro" marker's selector picks it and leaves the other
  // out.
  AddTrack(*m_store, 1, Track::Opacity, "b", {{0, CQXVariant(0.0f)}, {800, CQXVariant(1.0f)}})->SetTargetId(5);
  m_store->UpdateDuration();
  m_store->AddMarker(CQXString("Intro"), 100, 200, {{5, -1, Track::Opacity}}, {});
  // A marker without selectors takes all tracks of the store, hence the count of 2 below.
  m_store->AddMarker(22, 300, 50, {}, {});
  std::unique_ptr<CQXSceneNode> owner = Node("owner");

  // Code and index lead to the same marker, the second one added. The whole store runs 800 ms, the
  // length of its longer track.
  const struct {
    const char* name;
    std::unique_ptr<CQXTimeline> timeline;
    uint64_t start;
    uint64_t duration;
    uint32_t tracks;
    const char* marker;
  } cases[] = {
      {"whole store", m_store->CreateTimeline(owner.get()), 0, 800, 2, ""},
      {"time range", m_store->CreateTimeline(40, 60, owner.get()), 40, 60, 2, ""},
      {"by name", m_store->CreateTimeline(CQXString("Intro"), owner.get()), 100, 200, 1, "Intro"},
      {"by code", m_store->CreateTimeline(22, owner.get()), 300, 50, 2, "FocusOut"},
      {"by index", m_store->CreateTimelineAt(1, owner.get()), 300, 50, 2, "FocusOut"},
  };
  // By reference, because the cases own their timelines and cannot be copied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.timeline, nullptr);
    EXPECT_EQ(c.timeline->GetStartTime(), c.start);
    EXPECT_EQ(c.timeline->GetDuration(), c.duration);
    EXPECT_EQ(c.timeline->GetTrackCount(), c.tracks);
    EXPECT_EQ(c.timeline->GetMarkerName(), CQXString(c.marker));
    EXPECT_EQ(c.timeline->GetOwner()->GetNode(), owner.get());
    EXPECT_FALSE(c.timeline->IsRunning());
    EXPECT_FALSE(c.timeline->IsReversed());
    // No form binds a track.
    c.timeline->SeekToTime(c.duration / 2);
    // The owner still has its initial opacity. Had a track been bound to it, the seek to the
    // middle would have lowered it, in the first case to 0.5 on track 1.
    EXPECT_FLOAT_EQ(owner->GetOpacity(), 1.0f);
  }
}

TEST_F(TimelineStoreCreateTimeline, TimelinesKeepTheStoreAlive) {
  AddTrack(*m_store, 0, Track::Opacity, "a", {{0, CQXVariant(0.0f)}, {500, CQXVariant(1.0f)}});
  m_store->UpdateDuration();
  std::unique_ptr<CQXTimeline> timeline = m_store->CreateTimeline(nullptr);
  // Watches the store without keeping it alive, so that the timeline's share is the only one left
  // after the reset.
  std::weak_ptr<CQXTimelineBackingStore> weak = m_store;
  m_store.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(timeline->GetTrack(0)->GetTargetName(), CQXString("a"));
  timeline.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(TimelineStoreCreateTimeline, MissingMarkersAndUnsharedStoresGiveNull) {
  m_store->AddMarker(CQXString("Intro"), 0, 10, {}, {});
  // Each lookup that finds no marker returns null, by code, by name or by an index past the end,
  // so callers have to check the result.
  EXPECT_EQ(m_store->CreateTimeline(0, nullptr), nullptr);
  EXPECT_EQ(m_store->CreateTimeline(21, nullptr), nullptr);
  EXPECT_EQ(m_store->CreateTimeline(CQXString("Outro"), nullptr), nullptr);
  EXPECT_EQ(m_store->CreateTimelineAt(1, nullptr), nullptr);
  EXPECT_NE(m_store->CreateTimelineAt(0, nullptr), nullptr);

  // A store on the stack cannot be shared by a timeline: refused, not thrown.
  CQXTimelineBackingStore local;
  local.AddMarker(CQXString("Intro"), 0, 10, {}, {});
  qxtest::LogCapture log;
  EXPECT_EQ(local.CreateTimeline(nullptr), nullptr);
  // The marker exists in this store, so the null comes from the missing shared owner and not from
  // a failed lookup.
  EXPECT_EQ(local.CreateTimeline(CQXString("Intro"), nullptr), nullptr);
  EXPECT_EQ(log.Count("not owned by a shared pointer"), 2u);
}

}  // namespace
