// The timeline import: protoc-made timeline streams (tests/fixtures/composition/timeline*.txtpb)
// imported into backing stores, bad streams refused with the framing's texts, and a ".timeline"
// file loaded through the asset loader and decoder into a timeline source.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QxCompositionFixtures.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAECompositionReader.h"
#include "composition/QxAETimelineImport.h"

namespace {

using CQXAEFilterUtilities::MemoryIStream;
using Fixtures = qxtest::CompositionFixtures;

// Timeline messages are turned into a CQXTimelineBackingStore, whose tracks, keys and markers are
// then compared with tables. Most tests share the one store that EdgeCases imports on first use;
// they find keys by target name and type with KeysOf and flatten them with Times, Durations,
// Floats and EaseOf. The binding test builds its message in memory and skips the stream. The tests
// at the end go through CQXAssetLoader, for which the TimelineImportDecoder fixture installs a
// composition reader first and removes it afterwards.
constexpr float kCos45 = 0.70710677f;

// Yields null when the stream is refused. The bytes belong to the caller and outlast the stream,
// which exists for this one call.
std::shared_ptr<CQXTimelineBackingStore> Import(const std::string& bytes) {
  MemoryIStream stream(bytes.data(), bytes.size());
  return CQXAEFilterUtilities::CreateTimelineBackingStoreFromStream(stream);
}

// The fixture of the import's edge cases, imported once.
const CQXTimelineBackingStore& EdgeCases() {
  // A static local, so the fixture is read and parsed at the first call and the store lives until
  // the program ends. The raw key pointers handed out by KeysOf therefore stay valid from test to
  // test.
  static const std::shared_ptr<CQXTimelineBackingStore> store = Import(Fixtures::Get().Read("timeline_import.bin"));
  EXPECT_NE(store, nullptr);
  return *store;
}

// The keys of the edge-case track for the target name.
std::vector<CQXTimelineKeyTime*> KeysOf(const char* targetName, uint8_t type) {
  // Name and type together select the track. If there is none, the failure names the target and an
  // empty list is returned, so that the caller does not go on with a null track.
  CQXTimelineTrack* track = EdgeCases().GetTrack(type, CQXString(targetName));
  EXPECT_NE(track, nullptr) << targetName;
  return track != nullptr ? track->GetKeyTimes() : std::vector<CQXTimelineKeyTime*>();
}

// A value that offers no floats and one that holds an empty vector both end up as an empty list.
// Tests for which the difference matters check the type of the value separately.
std::vector<float> Floats(const CQXVariant& value) {
  size_t count = 0;
  const float* floats = value.GetAsFloatPointer(&count);
  return floats != nullptr ? std::vector<float>(floats, floats + count) : std::vector<float>();
}

// The absolute position of each key, in contrast to Durations, which gives the step from the key
// before.
std::vector<uint32_t> Times(const std::vector<CQXTimelineKeyTime*>& keys) {
  std::vector<uint32_t> times;
  for (const CQXTimelineKeyTime* key : keys) times.push_back(key->GetTime());
  return times;
}

std::vector<uint32_t> Durations(const std::vector<CQXTimelineKeyTime*>& keys) {
  std::vector<uint32_t> durations;
  for (const CQXTimelineKeyTime* key : keys) durations.push_back(key->GetDuration());
  return durations;
}

// Flattened in the order speed in, influence in, speed out, influence out. An index without an
// ease gives an empty list, which no expected row of four values can match.
std::vector<float> EaseOf(const CQXTimelineKeyTime& key, size_t index) {
  const CQXTimelineEase* ease = key.GetEase(index);
  if (ease == nullptr) return {};
  return {ease->speedIn, ease->influenceIn, ease->speedOut, ease->influenceOut};
}

// ---- Tracks and keys ----

// The empty target name and the key-less custom track use up no id; the id, type, target, sub-target
// and name of every imported track.
TEST(TimelineImport, TracksAreNumberedInStreamOrderSkippingTheUnimportable) {
  // The position of a row in the table is the id its track must have, so a track skipped or
  // numbered wrongly shifts every row after it.
  const CQXTimelineBackingStore& store = EdgeCases();
  struct Row {
    const char* targetName;
    const char* typeName;
    int32_t targetId;
    int32_t subTargetId;
    const char* name;
    size_t keys;
  };
  // The no_keys row has no keys and is still imported: being empty rules out a custom track but
  // not a position track. The path and gradients rows share target 15 and are told apart by their
  // sub-targets 7 and 8; -1 stands for no sub-target.
  const std::vector<Row> rows = {
      {"durations", "Position", 10, -1, "Move", 3},
      {"custom", "Custom", 11, -1, "", 1},
      {"no_keys", "Position", 12, -1, "", 0},
      {"truncation", "Opacity", 13, -1, "", 6},
      {"quaternions", "Orientation", 14, -1, "", 4},
      {"path", "ShapePath", 15, 7, "", 2},
      {"gradients", "ShapeGradientColors", 15, 8, "", 4},
      {"eases", "Scale", 16, -1, "", 5},
      {"values", "RotationZ", 17, -1, "", 4},
      {"unsorted", "SeparatedPositionX", 18, -1, "", 2},
      {"invalid", "Invalid", 19, -1, "", 1},
  };
  // Must hold before the loop, which uses the row index to ask for tracks.
  ASSERT_EQ(store.GetTrackCount(), rows.size());
  for (size_t id = 0; id < rows.size(); ++id) {
    const Row& row = rows[id];
    SCOPED_TRACE(row.targetName);
    const CQXTimelineTrack* track = store.GetTrack(static_cast<int32_t>(id));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetTargetName().GetStdString(), row.targetName);
    EXPECT_STREQ(track->GetTypeName(), row.typeName);
    EXPECT_EQ(track->GetTargetId(), row.targetId);
    EXPECT_EQ(track->GetSubTargetId(), row.subTargetId);
    EXPECT_EQ(track->GetName().GetStdString(), row.name);
    EXPECT_EQ(track->GetKeyTimeCount(), row.keys);
  }
  // Confirms by name that the custom track without keys was left out, and was not stored under
  // some other id.
  EXPECT_EQ(store.GetTrack(CQXTimelineTrack::Custom, CQXString("custom_empty")), nullptr);
  // Timelines are made from the store through shared_from_this.
  EXPECT_EQ(store.weak_from_this().lock().get(), &store);
}

// Each binding's track type, BINDING_MAX included; the store grows one track per binding.
TEST(TimelineImport, EveryBindingImportsAsItsTrackType) {
  // Indexed by the numeric value of the binding, so the order must follow the enum. A new binding
  // needs its name at the matching place.
  const std::vector<const char*> names = {"Position",
                                          "RotationX",
                                          "RotationY",
                                          "RotationZ",
                                          "Orientation",
                                          "Scale",
                                          "Opacity",
                                          "SeparatedPositionX",
                                          "SeparatedPositionY",
                                          "SeparatedPositionZ",
                                          "Visibility",
                                          "AnchorPoint",
                                          "Custom",
                                          "ShapePosition",
                                          "ShapeRotation",
                                          "ShapeScale",
                                          "ShapeOpacity",
                                          "ShapeAnchorPoint",
                                          "ShapeSize",
                                          "ShapeSkew",
                                          "ShapeSkewAxis",
                                          "ShapeRoundness",
                                          "ShapeColor",
                                          "ShapeEndPosition",
                                          "ShapeHighlightLength",
                                          "ShapeHighlightAngle",
                                          "ShapeStrokeWidth",
                                          "ShapeMiterLimit",
                                          "ShapeCopies",
                                          "ShapeOffset",
                                          "ShapeEndOpacity",
                                          "ShapePath",
                                          "ShapeGradientColors",
                                          "Invalid"};
  aefilter::AETimeline timeline;
  aefilter::AEMarker* marker = timeline.add_markers();
  // The upper end is included, so that the last binding is tested as well.
  for (int binding = 0; binding <= aefilter::BINDING_MAX; ++binding) {
    aefilter::AETrack* track = timeline.add_tracks();
    track->set_binding(static_cast<aefilter::AEBinding>(binding));
    track->set_targetid(binding);
    // All tracks share one name and differ in type and target id, which must be enough to keep
    // them as separate tracks.
    track->set_targetname("layer");
    // One key per track is needed for the custom binding, because a custom track without keys is
    // not imported and would shift the ids of those after it.
    aefilter::AEKeytime* key = track->add_keytimes();
    key->set_datatype(aefilter::AE_FLOAT_DATA);
    key->set_timeoffset(0.0f);
    key->set_inttype(aefilter::AE_INTERP_LINEAR);
    // The marker selects the same binding, so the translation of selections can be compared with
    // that of tracks.
    aefilter::AETrackIdentifier* selected = marker->add_tracksselection();
    selected->set_targetid(binding);
    selected->set_binding(static_cast<aefilter::AEBinding>(binding));
  }
  // Fails here with a clear count if the enum has grown, before the table is indexed with a
  // binding it does not cover.
  ASSERT_EQ(names.size(), static_cast<size_t>(aefilter::BINDING_MAX) + 1);

  const std::shared_ptr<CQXTimelineBackingStore> store = CQXAEFilterUtilities::BuildTimelineBackingStore(timeline);
  // With nothing skipped, the id of a track equals its binding number, and the loop below depends
  // on that.
  ASSERT_EQ(store->GetTrackCount(), names.size());
  ASSERT_EQ(store->GetMarkerCount(), 1u);
  const std::vector<CQXTimelineTrackSelector>& selection = store->GetMarkerAt(0)->selection;
  ASSERT_EQ(selection.size(), names.size());
  for (int binding = 0; binding <= aefilter::BINDING_MAX; ++binding) {
    const CQXTimelineTrack* track = store->GetTrack(binding);
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->GetTypeName(), names[static_cast<size_t>(binding)]) << "binding " << binding;
    // Selections and tracks must translate a binding to the same type, or a marker would select a
    // track other than the one meant.
    EXPECT_EQ(selection[static_cast<size_t>(binding)].type, track->GetType()) << "binding " << binding;
  }
}

// Seconds become milliseconds by truncation, saturating at the ends of the 32-bit range; each key
// carries the distance from the one before, in stream order, and lands at its own time.
TEST(TimelineImport, KeyTimesAreTruncatedMillisecondsInStreamOrder) {
  // The three keys sit at 500, 1250 and 1250 ms. Two keys may share a time, and the second then
  // has a duration of 0.
  const std::vector<CQXTimelineKeyTime*> durations = KeysOf("durations", CQXTimelineTrack::Position);
  EXPECT_EQ(Durations(durations), (std::vector<uint32_t>{500, 750, 0}));
  EXPECT_EQ(Times(durations), (std::vector<uint32_t>{500, 1250, 1250}));

  // 0.0019 s, -1 s, 5e6 s, NaN, -inf, inf.
  EXPECT_EQ(Times(KeysOf("truncation", CQXTimelineTrack::Opacity)),
            (std::vector<uint32_t>{1, 0, UINT32_MAX, 0, 0, UINT32_MAX}));

  // 1 s, then 0.5 s: 500 - 1000 wraps, and the second key stays second.
  const std::vector<CQXTimelineKeyTime*> unsorted = KeysOf("unsorted", CQXTimelineTrack::SeparatedPositionX);
  // In unsigned 32-bit arithmetic 500 - 1000 gives 4294967296 - 500 = 4294966796.
  EXPECT_EQ(Durations(unsorted), (std::vector<uint32_t>{1000, 4294966796u}));
  // Adding the wrapped step to 1000 wraps once more and arrives at 500, so the time is right
  // although the duration looks huge.
  EXPECT_EQ(Times(unsorted), (std::vector<uint32_t>{1000, 500}));
  ASSERT_EQ(unsorted.size(), 2u);
  // The value shows that the later key in the stream is still the second one and that the keys
  // were not sorted by time.
  EXPECT_EQ(unsorted[1]->GetValue().GetAsFloat(), 2.0f);
}

// The value kind follows the data type; the fields of other kinds are not read.
TEST(TimelineImport, ValuesFollowTheDataType) {
  // Both the value and its type are checked, so a number stored under a wrong kind is noticed.
  const std::vector<CQXTimelineKeyTime*> values = KeysOf("values", CQXTimelineTrack::RotationZ);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0]->GetValue(), CQXVariant(12.5f));
  EXPECT_EQ(values[0]->GetValue().GetType(), CQXVariant::Float);
  EXPECT_EQ(values[1]->GetValue().GetType(), CQXVariant::Int);
  // Negative integers keep their sign and are not turned into floats.
  EXPECT_EQ(values[1]->GetValue().GetAsInt(), -3);
  EXPECT_EQ(values[2]->GetValue(), CQXVariant(glm::vec2(1.0f, 2.0f)));
  EXPECT_EQ(values[2]->GetValue().GetType(), CQXVariant::FloatVec2);
  EXPECT_EQ(values[3]->GetValue(), CQXVariant(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(values[3]->GetValue().GetType(), CQXVariant::FloatVec3);

  // Euler angles in degrees: none, then 90 about x, y and z in turn.
  const std::vector<CQXTimelineKeyTime*> rotations = KeysOf("quaternions", CQXTimelineTrack::Orientation);
  ASSERT_EQ(rotations.size(), 4u);
  // glm::quat takes w first, then x, y and z. A turn of 90 degrees uses half the angle, and since
  // the sine and cosine of 45 degrees are equal, w and the component of the axis are both 0.7071.
  const std::vector<glm::quat> expected = {glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(kCos45, kCos45, 0.0f, 0.0f),
                                           glm::quat(kCos45, 0.0f, kCos45, 0.0f),
                                           glm::quat(kCos45, 0.0f, 0.0f, kCos45)};
  for (size_t i = 0; i < rotations.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rotations[i]->GetValue().GetType(), CQXVariant::Quaternion);
    const glm::quat rotation = rotations[i]->GetValue().GetAsQuaternion();
    // The components are compared one by one, so the sign matters too: the negated quaternion is
    // the same rotation but would fail.
    EXPECT_NEAR(rotation.w, expected[i].w, 1e-6f);
    EXPECT_NEAR(rotation.x, expected[i].x, 1e-6f);
    EXPECT_NEAR(rotation.y, expected[i].y, 1e-6f);
    EXPECT_NEAR(rotation.z, expected[i].z, 1e-6f);
  }

  // Three out-tangents bound the path to three vertices; no path gives no floats.
  const std::vector<CQXTimelineKeyTime*> paths = KeysOf("path", CQXTimelineTrack::ShapePath);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0]->GetValue().GetType(), CQXVariant::FloatVector);
  // Each vertex takes six floats, so three vertices give 18. The first one is 1, 2, -1, -2, 10,
  // 20.
  EXPECT_EQ(Floats(paths[0]->GetValue()),
            (std::vector<float>{1, 2, -1, -2, 10, 20, 3, 4, -3, -4, 30, 40, 5, 6, -5, -6, 50, 60}));
  // A key without a path still holds a float vector, only an empty one, so that readers find the
  // same kind of value in every key of the track.
  EXPECT_EQ(paths[1]->GetValue().GetType(), CQXVariant::FloatVector);
  EXPECT_TRUE(Floats(paths[1]->GetValue()).empty());

  // rgb and opacity of the first stops, then of the last; the stops between are not read.
  const std::vector<CQXTimelineKeyTime*> gradients = KeysOf("gradients", CQXTimelineTrack::ShapeGradientColors);
  ASSERT_EQ(gradients.size(), 4u);
  // Eight floats per key, four for each end. The first two rows are opaque white at both ends, the
  // third has the same colour at both ends, and the fourth differs at each end, so an exchange of
  // the two would be seen there.
  const std::vector<std::vector<float>> colours = {
      std::vector<float>(8, 1.0f),
      std::vector<float>(8, 1.0f),
      {0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f},
      {0.1f, 0.2f, 0.3f, 0.125f, 0.7f, 0.8f, 0.9f, 0.875f},
  };
  for (size_t i = 0; i < gradients.size(); ++i) {
    EXPECT_EQ(gradients[i]->GetValue().GetType(), CQXVariant::FloatVector) << i;
    EXPECT_EQ(Floats(gradients[i]->GetValue()), colours[i]) << i;
  }
}

// Bézier keys take their ease entries (the obsolete single entry when its influence is there) and
// tangents; hold and linear keys take neither. The store turns zero speeds into 0.001.
TEST(TimelineImport, EasesComeWithBezierKeysOnly) {
  // The five keys cover the cases in turn: two ease entries, two forms with a single entry, then a
  // hold key and a linear key.
  const std::vector<CQXTimelineKeyTime*> keys = KeysOf("eases", CQXTimelineTrack::Scale);
  ASSERT_EQ(keys.size(), 5u);
  const CQXTimelineKeyTime& two = *keys[0];
  EXPECT_EQ(two.GetInterpolationType(), CQXTimelineKeyTime::Bezier);
  ASSERT_EQ(two.GetEaseCount(), 2u);
  EXPECT_EQ(EaseOf(two, 0), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(EaseOf(two, 1), (std::vector<float>{5, 6, 7, 8}));
  // The tangents are plain pointers to three floats each, so they are checked for null before the
  // ranges below are built from them.
  ASSERT_NE(two.GetInTangent(), nullptr);
  ASSERT_NE(two.GetOutTangent(), nullptr);
  EXPECT_EQ(std::vector<float>(two.GetInTangent(), two.GetInTangent() + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(two.GetOutTangent(), two.GetOutTangent() + 3), (std::vector<float>{4, 5, 6}));

  ASSERT_EQ(keys[1]->GetEaseCount(), 1u);
  EXPECT_EQ(EaseOf(*keys[1], 0), (std::vector<float>{11, 12, 13, 14}));
  ASSERT_EQ(keys[2]->GetEaseCount(), 1u);
  // The replacement applies to the speeds alone: both zeros become 0.001, while the outgoing
  // influence of 0 remains 0.
  EXPECT_EQ(EaseOf(*keys[2], 0), (std::vector<float>{0.001f, 50, 0.001f, 0}));

  EXPECT_EQ(keys[3]->GetInterpolationType(), CQXTimelineKeyTime::Hold);
  EXPECT_EQ(keys[4]->GetInterpolationType(), CQXTimelineKeyTime::Linear);
  // Not being extended goes together with having no eases, and both are checked for the two kinds
  // of key.
  for (const CQXTimelineKeyTime* key : {keys[3], keys[4]}) {
    EXPECT_FALSE(key->IsExtended());
    EXPECT_EQ(key->GetEaseCount(), 0u);
  }
  // AE_INTERP_NONE plays as linear.
  EXPECT_EQ(KeysOf("durations", CQXTimelineTrack::Position)[2]->GetInterpolationType(), CQXTimelineKeyTime::Linear);
}

// ---- Markers ----

TEST(TimelineImport, MarkersTakeTheirTimesNamesSelectionsAndFirstProperties) {
  // Start and duration are whole milliseconds, worked out so that the end of the marker is
  // preserved when its start is cut or clamped.
  const CQXTimelineBackingStore& store = EdgeCases();
  struct Row {
    const char* name;
    int32_t code;
    uint64_t start;
    uint64_t duration;
  };
  // In the first row the two fractions add up to 1.953125 ms, which is cut to 1; dropping them
  // separately would give 0. In the last row 1000 ms from -500 to 500 shrink to the 500 ms that
  // lie after 0.
  const std::vector<Row> rows = {
      // 1000.9765625 ms: the cut-off 0.9765625 ms joins the duration's 0.9765625 ms.
      {"fraction", 0, 1000, 1},
      {"FocusIn", 21, 0, 1000},
      {"", 11, 0, 1000},
      {"selection", 0, 250, 500},
      // -500 ms starts at 0, and its end stays at 500 ms.
      {"negative", 0, 0, 500},
  };
  // The count must match first, because the loop asks for a marker for every row.
  ASSERT_EQ(store.GetMarkerCount(), rows.size());
  for (uint32_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const CQXTimelineMarker* marker = store.GetMarkerAt(i);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->name.GetStdString(), rows[i].name);
    EXPECT_EQ(marker->code, rows[i].code);
    EXPECT_EQ(marker->start, rows[i].start);
    EXPECT_EQ(marker->duration, rows[i].duration);
  }
  // A marker without selections or properties gets empty lists.
  EXPECT_TRUE(store.GetMarkerAt(0)->selection.empty());
  EXPECT_TRUE(store.GetMarkerAt(0)->properties.empty());

  const CQXTimelineMarker& selection = *store.GetMarkerAt(3);
  ASSERT_EQ(selection.selection.size(), 3u);
  // Each row is target id, sub-target id and track type. The entry without a known track type is
  // kept as Invalid and not dropped, so the selection still has three entries.
  const std::vector<std::vector<int32_t>> expected = {{10, -1, CQXTimelineTrack::Position},
                                                      {15, 2, CQXTimelineTrack::ShapeEndPosition},
                                                      {19, -1, CQXTimelineTrack::Invalid}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const CQXTimelineTrackSelector& selector = selection.selection[i];
    EXPECT_EQ((std::vector<int32_t>{selector.targetId, selector.subTargetId, selector.type}), expected[i]) << i;
  }
  // Where a key is given more than once its first value stays, here "first" for loop. Being a map,
  // the result does not depend on the order in the stream.
  const std::map<CQXString, CQXString> properties = {{CQXString("loop"), CQXString("first")},
                                                     {CQXString("recursive"), CQXString("true")}};
  EXPECT_EQ(selection.properties, properties);
}

// ---- Streams that do not import ----

TEST(TimelineImport, BadStreamsYieldNoStoreWithTheFramingsText) {
  // The fixture to import and the text that must be logged for it, without the tag.
  struct Row {
    const char* fixture;
    const char* message;
  };
  // The first two fail in the framing around the message. The other two get past it and fail when
  // the message itself is parsed, which gives one common text whatever the cause.
  const std::vector<Row> rows = {
      {"empty.bin", "Failed to read magic number bytes."},
      {"timeline_2_15_corrupt.bin", "Checksum validation failed."},
      {"timeline_inttype_4.bin", "Failed to parse timeline stream"},
      {"timeline_selection_without_binding.bin", "Failed to parse timeline stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const std::string bytes = Fixtures::Get().Read(row.fixture);
    // A new capture for each row, so the errors of one fixture are not counted for the next.
    qxtest::LogCapture log;
    EXPECT_EQ(Import(bytes), nullptr);
    std::vector<std::string> errors;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      // Lower values are more severe, so this keeps errors and anything worse and leaves out
      // warnings and chatter.
      if (line.severity <= CQXLogSeverity::Error) errors.push_back(line.tag + ": " + line.message);
    }
    // The whole list is compared: exactly one error, with nothing logged on top of it by a later
    // stage.
    EXPECT_EQ(errors, std::vector<std::string>{std::string("QxAEFilterUtilities: ") + row.message});
  }

  // A file that does not open gives no store, and the import says nothing of it.
  qxtest::LogCapture log;
  EXPECT_EQ(CQXAEFilterUtilities::LoadTimelineBackingStore(CQXString("/nonexistent/Menu.timeline")), nullptr);
  // Reporting an unreadable file is left to the caller; the decoder does so, as the last test
  // shows.
  EXPECT_TRUE(log.Lines().empty());
}

// ---- Through the asset decoder ----

class TimelineImportDecoder : public ::testing::Test {
 protected:
  // The reader is installed before anything is loaded, and the decoder is registered with this
  // fixture's own loader, so each test starts with a loader that knows timelines.
  void SetUp() override {
    IQXCompositionReader::SetInstance(&reader);
    // Held as a pointer to the base class because AddDecoder takes it by reference, which a
    // unique_ptr to the derived class would not match.
    std::unique_ptr<CQXAssetDecoder> decoder = std::make_unique<CQXAssetDecoderTimelineSource>();
    loader.AddDecoder(decoder);
  }
  // The global instance points at a member of this fixture. It is cleared here, before the members
  // are destroyed, so that no later test reaches a reader that is gone.
  void TearDown() override { IQXCompositionReader::SetInstance(nullptr); }

  // Goes from asset to source to store and returns null if the asset is missing or of another
  // class, or if its store is of another kind. Callers assert on the result.
  static std::shared_ptr<CQXTimelineBackingStore> StoreOf(const std::shared_ptr<CQXAsset>& asset) {
    const std::shared_ptr<CQXAssetTimelineSource> source = QxAssetCast<CQXAssetTimelineSource>(asset);
    if (source == nullptr) return nullptr;
    EXPECT_TRUE(source->IsLoaded());
    const std::shared_ptr<CQXTimelineBackingStore> store =
        std::dynamic_pointer_cast<CQXTimelineBackingStore>(source->GetBackingStore());
    if (store != nullptr) {
      // The size reported by the asset has to be that of the store, as the store is where its data
      // sits.
      EXPECT_EQ(source->GetApproximateSize().mainMemory, store->GetSizeInBytes());
    }
    return store;
  }

  CQXAECompositionReader reader;
  CQXAssetLoader loader;
  qxtest::TempDir dir;
};

// The general fixture (a version 2.15 stream with a checksum), from a ".timeline" file and from
// memory: the store holds its tracks and markers.
TEST_F(TimelineImportDecoder, ATimelineFileBecomesATimelineSourceWithItsStore) {
  const std::string bytes = Fixtures::Get().Read("timeline_2_15.bin");
  const std::string path = (dir / "Menu.timeline").string();
  // Without the file the load below would fail for the wrong reason, so the test stops here.
  ASSERT_TRUE(qxtest::WriteFile(path, bytes));

  const std::shared_ptr<CQXAsset> fromFile =
      loader.LoadFromPath(CQXAssetTimelineSource::GetClassTypeInfo(), CQXString(path), nullptr);
  const std::shared_ptr<CQXAsset> fromMemory =
      loader.LoadFromMemory(CQXAssetTimelineSource::GetClassTypeInfo(), reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size(), nullptr);
  // Both ways of loading run through the same checks and must give the same store.
  for (const std::shared_ptr<CQXAsset>& asset : {fromFile, fromMemory}) {
    const std::shared_ptr<CQXTimelineBackingStore> store = StoreOf(asset);
    ASSERT_NE(store, nullptr);
    // The empty-named visibility track is not imported.
    std::vector<std::string> tracks;
    // Ids run from 0 without gaps, so counting up to the track count reaches every track.
    for (uint32_t id = 0; id < store->GetTrackCount(); ++id) {
      const CQXTimelineTrack* track = store->GetTrack(static_cast<int32_t>(id));
      ASSERT_NE(track, nullptr);
      tracks.push_back(track->GetTargetName().GetStdString() + " " + track->GetTypeName() + " " +
                       std::to_string(track->GetKeyTimeCount()));
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"title Position 2", "badge Orientation 1", "badge ShapePath 2",
                                                "badge ShapeGradientColors 1", "custom Invalid 1"}));
    // In milliseconds, as are the marker times below.
    EXPECT_EQ(store->GetDuration(), 2000u);
    ASSERT_EQ(store->GetMarkerCount(), 2u);
    EXPECT_EQ(store->GetMarkerName(0).GetStdString(), "in");
    EXPECT_EQ(store->GetMarkerAt(1)->code, 11);
    EXPECT_EQ(store->GetMarkerAt(1)->start, 1000u);
    EXPECT_EQ(store->GetMarkerAt(1)->duration, 1u);
  }
  // The path is checked for the asset that came from a file. The loop has already shown that this
  // asset is not null.
  EXPECT_EQ(fromFile->GetPath().GetStdString(), path);
}

TEST_F(TimelineImportDecoder, AFileOrBlockWithoutAStoreIsLoggedAndGivesNoAsset) {
  // One capture serves both halves, which works because the messages looked for differ.
  qxtest::LogCapture log;
  EXPECT_EQ(
      loader.LoadFromPath(CQXAssetTimelineSource::GetClassTypeInfo(), CQXString("/nonexistent/Menu.timeline"), nullptr),
      nullptr);
  // The import is silent about a file it cannot open, so this line with the path comes from the
  // layer above and is the one hint of what went wrong.
  EXPECT_TRUE(log.Contains("Timeline backing store [/nonexistent/Menu.timeline] could not be loaded."));

  const std::string corrupt = Fixtures::Get().Read("timeline_2_15_corrupt.bin");
  // The loader gives no asset at all when the store is missing, so callers never receive a
  // timeline source without its data.
  EXPECT_EQ(loader.LoadFromMemory(CQXAssetTimelineSource::GetClassTypeInfo(),
                                  reinterpret_cast<const uint8_t*>(corrupt.data()), corrupt.size(), nullptr),
            nullptr);
  // Both lines are expected, the cause from the framing and then the outcome from the decoder,
  // which has no path to name for a block of memory.
  EXPECT_TRUE(log.Contains("Checksum validation failed."));
  EXPECT_TRUE(log.Contains("Timeline backing store could not be loaded from memory"));
}

}  // namespace
