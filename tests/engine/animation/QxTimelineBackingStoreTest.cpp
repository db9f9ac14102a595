/*
 * Exercises the timeline backing store from single keys up to the whole store: value lookup in a
 * track, the way key times add up, the extended part of a key, and the store's tracks, markers and
 * size estimate. The tests build tracks and stores directly and fill them with keys described by
 * TimelineKey. A description carries a duration rather than an absolute time, so a key's place
 * depends on the keys added before it. Where log text matters, a LogCapture is opened before the
 * call and its lines are read afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "QxLogCapture.h"
#include "QxTimelineTestSupport.h"
#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimelineBackingStore.h"

namespace {

using qxtest::TimelineKey;

// A float track with keys at the given times and values.
std::unique_ptr<CQXTimelineTrack> FloatTrack(const std::vector<std::pair<uint32_t, float>>& keys) {
  auto track = std::make_unique<CQXTimelineTrack>(1, CQXTimelineTrack::Opacity, CQXString("layer"));
  // AddKeyTime takes the distance from the previous key, so absolute times become differences: 0,
  // 500, 1000 turn into durations 0, 500, 500. List the keys in ascending order; two equal times
  // give a duration of 0.
  uint32_t previous = 0;
  for (const auto& [time, value] : keys) {
    track->AddKeyTime(TimelineKey(static_cast<int32_t>(time - previous), CQXVariant(value)));
    previous = time;
  }
  return track;
}

}  // namespace

TEST(TimelineStoreKeySearch, ValueAtTimeTable) {
  // Between two keys the expected value is linear: at 250, between 0 at 0 and 10 at 500, it is 10
  // * 250 / 500 = 5. At 1750 the later of the two keys at 1250 is the left end, so 8 + 10 * 500 /
  // 1000 = 13. Outside the keys the nearest key's value holds.
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, float>> keys;
    uint64_t time;
    float expected;
  } cases[] = {
      {"between keys", {{0, 0}, {500, 10}, {1000, 20}}, 250, 5},
      {"on a key", {{0, 0}, {500, 10}, {1000, 20}}, 500, 10},
      {"between the last two", {{0, 0}, {500, 10}, {1000, 20}}, 750, 15},
      {"on the last key", {{0, 0}, {500, 10}, {1000, 20}}, 1000, 20},
      // Past the last key the last value holds (a search that stops at the last pair would
      // extrapolate to 30).
      {"past the last key", {{0, 0}, {500, 10}, {1000, 20}}, 1500, 20},
      {"far past the last key", {{0, 0}, {500, 10}, {1000, 20}}, UINT64_MAX, 20},
      {"before the first key", {{200, 3}, {500, 10}}, 100, 3},
      {"one key, before it", {{300, 7}}, 0, 7},
      {"one key, on it", {{300, 7}}, 300, 7},
      {"one key, after it", {{300, 7}}, 5000, 7},
      {"two keys at one time: the later one", {{0, 0}, {1250, 4}, {1250, 8}, {2250, 18}}, 1250, 8},
      {"after two keys at one time", {{0, 0}, {1250, 4}, {1250, 8}, {2250, 18}}, 1750, 13},
      {"many keys", {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}, {70, 7}}, 45, 4.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The track is a temporary that is gone after this statement, so the result is held in a
    // variant of its own.
    const CQXVariant value = FloatTrack(c.keys)->GetValueAtTime(c.time);
    // The type is asserted before the float is read; a row that yields no value ends the test
    // here, and the rows after it are not tried.
    ASSERT_EQ(CQXVariant::Float, value.GetType());
    EXPECT_FLOAT_EQ(c.expected, value.GetAsFloat());
  }
}

TEST(TimelineStoreKeySearch, HoldKeysNoKeysAndQuaternions) {
  CQXTimelineTrack hold(1, CQXTimelineTrack::Opacity, CQXString("layer"));
  // The Hold mark on the first key governs the stretch up to the next one: 1 lasts through 999 and
  // the jump to 5 comes exactly at 1000. A linear stretch would already give about 4.996 at 999.
  hold.AddKeyTime(TimelineKey(0, CQXVariant(1.0f), CQXTimelineKeyTime::Hold));
  hold.AddKeyTime(TimelineKey(1000, CQXVariant(5.0f)));
  EXPECT_EQ(CQXVariant(1.0f), hold.GetValueAtTime(999));
  EXPECT_EQ(CQXVariant(5.0f), hold.GetValueAtTime(1000));

  CQXTimelineTrack empty(2, CQXTimelineTrack::Opacity, CQXString("layer"));
  // Without keys the result is a variant that holds nothing, not a float 0, so a caller can tell
  // an empty track from a value of zero.
  EXPECT_FALSE(empty.GetValueAtTime(0).HasValue());
  EXPECT_EQ(0u, empty.GetDuration());

  // q and −q are one rotation: halfway stays on the short arc.
  const glm::quat q = glm::angleAxis(0.4f, glm::vec3(0.0f, 0.0f, 1.0f));
  const glm::quat r = glm::angleAxis(1.2f, glm::vec3(0.0f, 0.0f, 1.0f));
  CQXTimelineTrack orientation(3, CQXTimelineTrack::Orientation, CQXString("layer"));
  orientation.AddKeyTime(TimelineKey(0, CQXVariant(q)));
  // Negating r makes its dot product with q negative. Blending the two as they stand would take
  // the long way round, so one sign has to be flipped first; the middle between 0.4 and 1.2
  // radians is then 0.8.
  orientation.AddKeyTime(TimelineKey(1000, CQXVariant(-r)));
  const glm::quat half = orientation.GetValueAtTime(500).GetAsQuaternion();
  const glm::quat expected = glm::angleAxis(0.8f, glm::vec3(0.0f, 0.0f, 1.0f));
  // Both rotations turn about z, which leaves x and y at zero, so z and w are enough. Their signs
  // count as well: the result must come out on the first key's side, not as its negated twin.
  EXPECT_NEAR(expected.z, half.z, 1e-6f);
  EXPECT_NEAR(expected.w, half.w, 1e-6f);

  // A bezier key is evaluated like a linear one.
  CQXTimelineTrack bezier(4, CQXTimelineTrack::Opacity, CQXString("layer"));
  bezier.AddKeyTime(TimelineKey(0, CQXVariant(0.0f), CQXTimelineKeyTime::Bezier));
  bezier.AddKeyTime(TimelineKey(100, CQXVariant(1.0f)));
  EXPECT_FLOAT_EQ(0.25f, bezier.GetValueAtTime(25).GetAsFloat());
}

TEST(TimelineStoreTrack, KeysLandAtTheSumOfTheirDurations) {
  CQXTimelineTrack track(5, CQXTimelineTrack::ShapeColor, CQXString("shape"));
  EXPECT_EQ(-1, track.GetTargetId());
  EXPECT_EQ(-1, track.GetSubTargetId());
  EXPECT_TRUE(track.GetName().IsEmpty());
  EXPECT_STREQ("ShapeColor", track.GetTypeName());
  track.SetType(CQXTimelineTrack::ShapePath);
  EXPECT_STREQ("ShapePath", track.GetTypeName());
  // No track type has the number 200. SetType takes it all the same, and GetTypeName answers with
  // a fixed text instead of null.
  track.SetType(200);
  EXPECT_STREQ("Invalid", track.GetTypeName());

  track.AddKeyTime(TimelineKey(500, CQXVariant(1.0f)));
  track.AddKeyTime(TimelineKey(750, CQXVariant(2.0f)));
  // A duration of 0 puts this key at 500 + 750 + 0 = 1250, on top of the one before. Both stay in
  // the list, in the order they were added.
  track.AddKeyTime(TimelineKey(0, CQXVariant(3.0f)));
  const std::vector<CQXTimelineKeyTime*> keys = track.GetKeyTimes();
  ASSERT_EQ(3u, keys.size());
  EXPECT_EQ(500u, keys[0]->GetTime());
  EXPECT_EQ(1250u, keys[1]->GetTime());
  EXPECT_EQ(1250u, keys[2]->GetTime());
  EXPECT_EQ(750u, keys[1]->GetDuration());
  EXPECT_EQ(1250u, track.GetDuration());

  // Out of order: the duration wraps in 32 bits and the key is kept where it was added.
  CQXTimelineTrack unsorted(6, CQXTimelineTrack::Opacity, CQXString("layer"));
  unsorted.AddKeyTime(TimelineKey(1000, CQXVariant(1.0f)));
  unsorted.AddKeyTime(TimelineKey(500 - 1000, CQXVariant(2.0f)));
  const std::vector<CQXTimelineKeyTime*> wrapped = unsorted.GetKeyTimes();
  // The difference of −500 is stored unsigned as 2^32 − 500 = 4294966796. Adding that to 1000
  // wraps a second time and lands on 500, so the key's time is right although its duration looks
  // huge.
  EXPECT_EQ(4294966796u, wrapped[1]->GetDuration());
  EXPECT_EQ(500u, wrapped[1]->GetTime());
  // The key times now read 1000, then 500, so no ordered pair surrounds 700. The test asks only
  // that some value comes back, not which one.
  EXPECT_TRUE(unsorted.GetValueAtTime(700).HasValue());
}

TEST(TimelineStoreTrack, ReservingTooManyKeysIsRefusedNotThrown) {
  qxtest::LogCapture log;
  CQXTimelineTrack track(9, CQXTimelineTrack::Opacity, CQXString("layer"));
  EXPECT_TRUE(track.ReserveKeyTimes(16));
  // An exception would leave the test here. The oversized request must come back as false, with a
  // log line that names the count asked for.
  EXPECT_FALSE(track.ReserveKeyTimes(357913942));
  EXPECT_TRUE(log.Contains("357913942"));
}

TEST(TimelineStoreKeyTime, ExtendedPartsFromDescriptionsAndSetters) {
  CQXTimelineKeyTimeDescription description =
      TimelineKey(100, CQXVariant(1.0f, 2.0f, 3.0f), CQXTimelineKeyTime::Bezier);
  description.inTangent[1] = 4.0f;
  description.outTangent[2] = -5.0f;
  description.eases = {{0.0f, 50.0f, 0.0f, 50.0f}, {1.0f, 2.0f, -1e-9f, 4.0f}, {3, 3, 3, 3}, {9, 9, 9, 9}};
  CQXTimelineKeyTime key;
  key.Set(description);
  // These are assertions because the eases are dereferenced below, and GetEase returns null for an
  // index the key does not hold.
  ASSERT_TRUE(key.IsExtended());
  ASSERT_EQ(3u, key.GetEaseCount());
  const CQXTimelineEase* first = key.GetEase(0);
  // Speeds of 0 and −1e-9 are raised to 0.001, while the speed of 1 and the influence of 50 stay
  // as given. The fourth ease is dropped.
  EXPECT_EQ(0.001f, first->speedIn);
  EXPECT_EQ(50.0f, first->influenceIn);
  EXPECT_EQ(0.001f, first->speedOut);
  EXPECT_EQ(0.001f, key.GetEase(1)->speedOut);
  EXPECT_EQ(1.0f, key.GetEase(1)->speedIn);
  EXPECT_EQ(nullptr, key.GetEase(3));
  EXPECT_EQ(4.0f, key.GetInTangent()[1]);
  EXPECT_EQ(-5.0f, key.GetOutTangent()[2]);
  EXPECT_FLOAT_EQ(2.0f, key.GetValueComponent(1));
  // Set again: the eases are replaced, never more than three.
  key.Set(description);
  EXPECT_EQ(3u, key.GetEaseCount());

  CQXTimelineKeyTime basic;
  basic.Set(TimelineKey(0, CQXVariant(1.0f)));
  // A key without an extended part still answers every getter, with a count of 0 or a null
  // pointer, so callers need not ask IsExtended first.
  EXPECT_FALSE(basic.IsExtended());
  EXPECT_EQ(0u, basic.GetEaseCount());
  EXPECT_EQ(nullptr, basic.GetInTangent());
  EXPECT_EQ(nullptr, basic.GetInterpolator(0));

  // Interpolators make the key extended; a dimension past 2 is ignored.
  basic.SetInterpolator(1, std::make_unique<CQXInterpolatePath>());
  EXPECT_TRUE(basic.IsExtended());
  EXPECT_NE(nullptr, basic.GetInterpolator(1));
  basic.SetInterpolator(3, std::make_unique<CQXInterpolateHold>());
  EXPECT_EQ(nullptr, basic.GetInterpolator(3));
  basic.ResetInterpolators();
}

TEST(TimelineStoreKeyTime, ValueTowardsFollowsSpatialCurvesOrTheNextKey) {
  CQXTimelineKeyTime key;
  key.Set(TimelineKey(0, CQXVariant(0.0f, 0.0f, 0.0f)));
  CQXTimelineKeyTime next;
  next.Set(TimelineKey(100, CQXVariant(10.0f, 20.0f, 30.0f)));
  const float half = 0.5f;
  CQXVariant out;
  // One parameter is passed with a count of 1 and serves all three components: half of (10, 20,
  // 30) is (5, 10, 15).
  key.GetValueTowards(&next, &half, 1, out);
  EXPECT_EQ(CQXVariant(5.0f, 10.0f, 15.0f), out);
  key.GetValueTowards(nullptr, &half, 1, out);
  EXPECT_EQ(CQXVariant(0.0f, 0.0f, 0.0f), out);

  // Control values 0, 0, 1, 1 at 0.5 give 0.5; a constant curve gives its value.
  key.SetSpatialCurve(0, 0.0f, 0.0f, 1.0f, 1.0f);
  key.SetSpatialCurve(1, 4.0f, 4.0f, 4.0f, 4.0f);
  // Evenly spaced control values reduce the cubic to 30t, which is 15 at 0.5, the same as the line
  // to the next key. Axes 0 and 1 show that the curve has taken over: 0.5 and 4 where the line
  // gives 5 and 10.
  key.SetSpatialCurve(2, 0.0f, 10.0f, 20.0f, 30.0f);
  key.GetValueTowards(&next, &half, 1, out);
  EXPECT_EQ(CQXVariant(0.5f, 4.0f, 15.0f), out);

  qxtest::LogCapture log;
  key.DumpSpatialCurves();
  ASSERT_EQ(3u, log.Lines().size());
  // The dump shows polynomial coefficients, not control values. For 0, 0, 1, 1: A = 1 − 3 * 1 + 3
  // * 0 − 0 = −2, B = 3 * 1 − 6 * 0 + 3 * 0 = 3, and C and D are 0.
  EXPECT_EQ("0 - On  - A:   -2.00 B:    3.00 C:    0.00 D:    0.00", log.Lines()[0].message);
  EXPECT_EQ(CQXLogSeverity::Debug, log.Lines()[0].severity);
  EXPECT_EQ("CQXTimelineKeyTime", log.Lines()[0].tag);
}

TEST(TimelineStoreTracks, DuplicateIdsAndLookups) {
  qxtest::LogCapture log;
  CQXTimelineBackingStore store;
  CQXTimelineTrack* position = store.AddTrack(3, CQXTimelineTrack::Position, CQXString("a"));
  ASSERT_NE(nullptr, position);
  // The id alone decides: another type and another target do not help, and the first track stays
  // in place.
  EXPECT_EQ(nullptr, store.AddTrack(3, CQXTimelineTrack::Scale, CQXString("b")));
  EXPECT_TRUE(log.Contains("Duplicate track ID [3]"));
  EXPECT_EQ("CQXTimelineBackingStorePriv::AddTrack", log.Lines().back().tag);
  EXPECT_EQ(1u, store.GetTrackCount());

  CQXTimelineTrack* scale = store.AddTrack(4, CQXTimelineTrack::Scale, CQXString("a"));
  EXPECT_EQ(position, store.GetTrack(3));
  EXPECT_EQ(nullptr, store.GetTrack(5));
  EXPECT_EQ(scale, store.GetTrack(CQXTimelineTrack::Scale, CQXString("a")));
  // Type and target must both match. The refused track had this very pair, so a hit here would
  // mean it had been stored after all.
  EXPECT_EQ(nullptr, store.GetTrack(CQXTimelineTrack::Scale, CQXString("b")));
}

TEST(TimelineStoreTracks, DurationIsTheLongestTrack) {
  CQXTimelineBackingStore store;
  store.UpdateDuration();
  EXPECT_EQ(0u, store.GetDuration());
  store.AddTrack(0, CQXTimelineTrack::Opacity, CQXString("a"))->AddKeyTime(TimelineKey(1200, CQXVariant(1.0f)));
  CQXTimelineTrack* second = store.AddTrack(1, CQXTimelineTrack::Opacity, CQXString("b"));
  second->AddKeyTime(TimelineKey(300, CQXVariant(1.0f)));
  second->AddKeyTime(TimelineKey(500, CQXVariant(1.0f)));
  // The second track ends at 300 + 500 = 800, so the longest is 1200; tracks run side by side and
  // are not summed.
  store.UpdateDuration();
  EXPECT_EQ(1200u, store.GetDuration());
}

TEST(TimelineStoreMarkers, NamesFromViewStateCodesAndLookups) {
  CQXTimelineBackingStore store;
  const std::vector<CQXTimelineTrackSelector> selection = {{7, -1, CQXTimelineTrack::Position}};
  // A marker added by code takes its name from the view state table, so 21 becomes FocusIn. Codes
  // 11 and 99 have no name there, yet their markers are stored, with an empty name.
  store.AddMarker(21, 100, 400, selection, {{CQXString("loop"), CQXString("true")}});
  store.AddMarker(11, 0, 10, {}, {});
  store.AddMarker(99, 0, 10, {}, {});
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so the start comes back intact
  // only if it is kept unsigned.
  store.AddMarker(CQXString("custom"), 4000000000u, 4000000000u, {}, {});
  ASSERT_EQ(4u, store.GetMarkerCount());

  const CQXTimelineMarker* focusIn = store.GetMarker(CQXString("FocusIn"));
  ASSERT_NE(nullptr, focusIn);
  EXPECT_EQ(21, focusIn->code);
  EXPECT_EQ(100u, focusIn->start);
  EXPECT_EQ(400u, focusIn->duration);
  ASSERT_EQ(1u, focusIn->selection.size());
  EXPECT_EQ(7, focusIn->selection[0].targetId);
  EXPECT_EQ(CQXString("true"), focusIn->properties.at(CQXString("loop")));
  EXPECT_EQ(focusIn, store.GetMarkerByCode(21));
  EXPECT_EQ(focusIn, store.GetMarkerAt(0));

  EXPECT_TRUE(store.GetMarkerName(1).IsEmpty());
  EXPECT_EQ(11, store.GetMarkerAt(1)->code);
  EXPECT_EQ(99, store.GetMarkerAt(2)->code);
  EXPECT_EQ(0, store.GetMarker(CQXString("custom"))->code);
  EXPECT_EQ(4000000000u, store.GetMarker(CQXString("custom"))->start);
  EXPECT_EQ(CQXString("custom"), store.GetMarkerName(3));
  // Index 4 is one past the end. An empty name alone does not show that, since the unnamed marker
  // at index 1 gives one too; GetMarkerAt does, by returning null.
  EXPECT_TRUE(store.GetMarkerName(4).IsEmpty());
  EXPECT_EQ(nullptr, store.GetMarkerAt(4));
  EXPECT_EQ(nullptr, store.GetMarker(CQXString("FocusOut")));
  // Code 0 finds nothing, though the named marker carries it.
  EXPECT_EQ(nullptr, store.GetMarkerByCode(0));
}

TEST(TimelineStoreMarkers, ViewStateNameTable) {
  CQXString name("untouched");
  EXPECT_FALSE(QxGetViewStateTimelineName(11, name));
  EXPECT_EQ(CQXString("untouched"), name);
  EXPECT_TRUE(QxGetViewStateTimelineName(32, name));
  EXPECT_EQ(CQXString("Down-Over"), name);
  EXPECT_EQ(9u, name.GetLength());
  EXPECT_STREQ("FocusIn-Checked-Toggle-Transition", QxGetViewStateTimelineNameText(36));
  EXPECT_EQ(nullptr, QxGetViewStateTimelineNameText(0));

  int32_t code = -5;
  EXPECT_TRUE(QxGetViewStateCode(CQXString("Over-Down-Checked"), code));
  EXPECT_EQ(12, code);
  // The lookup is case-sensitive, and a miss leaves the output at the 12 of the call before.
  EXPECT_FALSE(QxGetViewStateCode(CQXString("focusin"), code));
  EXPECT_EQ(12, code);
  // Every code from 1 to 36 but 11 is named, and each name leads back to its code.
  for (int32_t c = 1; c <= 36; ++c) {
    const char* text = QxGetViewStateTimelineNameText(c);
    EXPECT_EQ(c == 11, text == nullptr) << c;
    if (text != nullptr) {
      EXPECT_TRUE(QxGetViewStateCode(CQXString(text), code));
      EXPECT_EQ(c, code);
    }
  }
}

TEST(TimelineStoreSize, EstimateFollowsTheFixedAccounting) {
  CQXTimelineBackingStore store;
  EXPECT_EQ(16u + 36u, store.GetSizeInBytes());

  CQXTimelineTrack* track = store.AddTrack(0, CQXTimelineTrack::Opacity, CQXString("a"));
  // With room for two reserved up front, the key count and the list's capacity agree, and the 4 *
  // 2 in the track's sum does not hang on how the list grows.
  track->ReserveKeyTimes(2);
  track->AddKeyTime(TimelineKey(0, CQXVariant(1.0f)));
  CQXTimelineKeyTimeDescription extended = TimelineKey(100, CQXVariant(2.0f), CQXTimelineKeyTime::Bezier);
  extended.eases = {{1, 1, 1, 1}, {2, 2, 2, 2}};
  track->AddKeyTime(extended);
  const std::vector<CQXTimelineKeyTime*> keys = track->GetKeyTimes();
  EXPECT_EQ(12u + 28u, keys[0]->GetSizeInBytes());
  const uint64_t extendedSize = 12u + 136u + 16u * 2u;
  EXPECT_EQ(extendedSize, keys[1]->GetSizeInBytes());
  // This is 12 + 88 + 8 + 40 + 180 = 328 bytes, the 180 being the extended key with its two eases.
  const uint64_t trackSize = 12u + 88u + 4u * 2u + 40u + extendedSize;
  EXPECT_EQ(trackSize, track->GetSizeInBytes());

  // Two selectors bring the marker to 88 + 12 * 2 = 112 bytes, and the whole store to 504.
  store.AddMarker(21, 0, 100, {{1, -1, 1}, {2, 3, 13}}, {});
  // One track entry and one marker slot, each vector at capacity 1.
  EXPECT_EQ(16u + 36u + 4u * 1u + (88u + 12u * 2u) + 8u * 1u + trackSize, store.GetSizeInBytes());
}
