/*
 * Holds keyframe animation data in memory and hands out timelines that play it. A store owns
 * tracks and markers, and a track owns its keys by value; importing code adds tracks, appends keys
 * to them, then calls UpdateDuration so that the store's length matches its content. Values can be
 * read straight from a track at a given time, or through a CQXTimeline built over the whole store,
 * a time range or a marker. Such a timeline shares ownership of the store, so the store itself
 * must already be held by a std::shared_ptr. Failed lookups and refused additions come back as
 * null or false, not as exceptions.
 */
#include "animation/QxTimelineBackingStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimeline.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

// Upper bound for per-dimension data on a key: eases, tangents, interpolators and spatial curves
// all index 0 to 2.
constexpr size_t kDimensions = 3;
constexpr size_t kMaxKeyTimes = 357913941;

// The figures of the size estimate: fixed record sizes, so the estimate is the same wherever it
// is computed.
constexpr uint64_t kKeyTimeObjectBytes = 12;
constexpr uint64_t kBasicKeyBytes = 28;
constexpr uint64_t kExtendedKeyBytes = 136;
constexpr uint64_t kEaseBytes = 16;
constexpr uint64_t kTrackObjectBytes = 12;
constexpr uint64_t kTrackPrivBytes = 88;
constexpr uint64_t kKeyTimeSlotBytes = 4;
constexpr uint64_t kStoreObjectBytes = 16;
constexpr uint64_t kStorePrivBytes = 36;
constexpr uint64_t kMarkerSlotBytes = 4;
constexpr uint64_t kMarkerBytes = 88;
constexpr uint64_t kSelectorBytes = 12;
// A reference to the track and its id.
constexpr uint64_t kTrackEntryBytes = 8;

// One dimension of a motion path, kept as the coefficients of a cubic polynomial so that
// evaluation needs no control points. At(0) is d and At(1) is a + b + c + d. A curve that was
// never set has zero coefficients and evaluates to 0 everywhere.
struct SpatialCurve {
  bool enabled = false;
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 0.0f;

  float At(float m) const { return a * m * m * m + b * m * m + c * m + d; }
};

// Replaces a speed that is practically zero with a small positive one, whatever its sign: 0 and
// -1e-8 both become 0.001, while -0.5 passes through unchanged.
float FixSpeed(float speed) { return std::fabs(speed) < 1.1920929e-7f ? 0.001f : speed; }

// Indexed directly by the track type value, so the rows must stay in the order of the type
// constants, with one row for each value from Invalid up to Custom. Inserting a type without its
// row here shifts the names of all later types.
const char* const kTrackTypeNames[] = {
    "Invalid",
    "Position",
    "SeparatedPositionX",
    "SeparatedPositionY",
    "SeparatedPositionZ",
    "RotationX",
    "RotationY",
    "RotationZ",
    "Orientation",
    "Scale",
    "Opacity",
    "Visibility",
    "AnchorPoint",
    "ShapePosition",
    "ShapeEndPosition",
    "ShapeRotation",
    "ShapeScale",
    "ShapeOpacity",
    "ShapeEndOpacity",
    "ShapeAnchorPoint",
    "ShapeSize",
    "ShapeSkew",
    "ShapeSkewAxis",
    "ShapeRoundness",
    "ShapeColor",
    "ShapeGradientColors",
    "ShapeHighlightLength",
    "ShapeHighlightAngle",
    "ShapeStrokeWidth",
    "ShapeMiterLimit",
    "ShapeCopies",
    "ShapeOffset",
    "ShapePath",
    "Custom",
};

struct ViewStateName {
  int32_t code;
  const char* name;
};

// Searched from the first row; 11 is not a code, and 32 stands in the eighth row.
constexpr ViewStateName kViewStateNames[] = {
    {1, "Up-Over"},
    {2, "Over-Up"},
    {3, "Down-Up"},
    {4, "Down-Checked"},
    {5, "Up-Focus"},
    {6, "Focus-Up"},
    {7, "Over-Down"},
    {32, "Down-Over"},
    {8, "Up-Over-Checked"},
    {9, "Over-Up-Checked"},
    {10, "Up-Focus-Checked"},
    {12, "Over-Down-Checked"},
    {13, "Down-Up-Checked"},
    {14, "Down-Off-Checked"},
    {15, "Down-Off"},
    {16, "Disable-Checked"},
    {17, "Disable"},
    {18, "Press"},
    {19, "Release"},
    {20, "Toggle-On"},
    {21, "FocusIn"},
    {22, "FocusOut"},
    {23, "Press-Checked"},
    {24, "Release-Checked"},
    {25, "Focus-Checked"},
    {26, "Toggle-Off"},
    {27, "ProgressStart"},
    {28, "ScrollStart"},
    {29, "ScrollShow"},
    {30, "ScrollHide"},
    {31, "ThumbSize"},
    {33, "FocusIn-Checked"},
    {34, "FocusOut-Checked"},
    {35, "FocusIn-Toggle-Transition"},
    {36, "FocusIn-Checked-Toggle-Transition"},
};

}  // namespace

// ---- Key times ----

struct CQXTimelineKeyTime::Priv {
  // Data that a plain key does without. It is allocated on first need, by a Bezier description, an
  // interpolator or a spatial curve, and then stays for the life of the key, even if the key is
  // later set to another kind.
  struct Extended {
    std::vector<CQXTimelineEase> eases;
    float inTangent[kDimensions] = {0.0f, 0.0f, 0.0f};
    float outTangent[kDimensions] = {0.0f, 0.0f, 0.0f};
    std::array<std::unique_ptr<CQXTimeInterpolator>, kDimensions> interpolators;
    std::array<SpatialCurve, kDimensions> curves;
  };

  CQXVariant value;
  // The gap between the previous key and this one, not the length of what follows this key.
  uint32_t duration = 0;
  // Absolute position on the track. Set leaves it alone; AddKeyTime derives it from the previous
  // key.
  uint32_t time = 0;
  uint8_t kind = Linear;
  std::unique_ptr<Extended> extended;

  Extended& MakeExtended() {
    if (extended == nullptr) extended = std::make_unique<Extended>();
    return *extended;
  }
};

CQXTimelineKeyTime::CQXTimelineKeyTime() : m_priv(std::make_unique<Priv>()) {}

CQXTimelineKeyTime::~CQXTimelineKeyTime() = default;

// The moved-from key is left without its private data, and the accessors dereference that pointer
// unchecked, so such a key may only be destroyed or assigned to. Being noexcept matters to
// std::vector, which moves keys when it grows.
CQXTimelineKeyTime::CQXTimelineKeyTime(CQXTimelineKeyTime&& other) noexcept : m_priv(std::move(other.m_priv)) {}

CQXTimelineKeyTime& CQXTimelineKeyTime::operator=(CQXTimelineKeyTime&& other) noexcept {
  m_priv = std::move(other.m_priv);
  return *this;
}

const CQXVariant& CQXTimelineKeyTime::GetValue() const { return m_priv->value; }
uint32_t CQXTimelineKeyTime::GetTime() const { return m_priv->time; }
void CQXTimelineKeyTime::SetTime(uint32_t time) { m_priv->time = time; }
uint32_t CQXTimelineKeyTime::GetDuration() const { return m_priv->duration; }
void CQXTimelineKeyTime::SetDuration(uint32_t duration) { m_priv->duration = duration; }
uint8_t CQXTimelineKeyTime::GetInterpolationType() const { return m_priv->kind; }
bool CQXTimelineKeyTime::IsExtended() const { return m_priv->extended != nullptr; }

// Overwrites value, duration and kind, and leaves the time, the interpolators and the spatial
// curves as they were. Tangents and eases are taken over only if the extended block exists: a
// Bezier description creates it first, while a plain key given a Linear or Hold description
// ignores them. A key that is already extended gets them copied whatever the new kind is.
void CQXTimelineKeyTime::Set(const CQXTimelineKeyTimeDescription& description) {
  if (description.kind == Bezier) m_priv->MakeExtended();
  m_priv->value = description.value;
  m_priv->duration = static_cast<uint32_t>(description.duration);
  m_priv->kind = description.kind;
  if (m_priv->extended == nullptr) return;
  Priv::Extended& extended = *m_priv->extended;
  std::copy(description.inTangent, description.inTangent + kDimensions, extended.inTangent);
  std::copy(description.outTangent, description.outTangent + kDimensions, extended.outTangent);
  // One ease per value dimension: a key set again replaces its eases rather than growing past three.
  extended.eases.clear();
  // Surplus eases are dropped: a description with five keeps its first three, and one with a
  // single ease leaves GetEaseCount at 1.
  const size_t count = std::min(kDimensions, description.eases.size());
  for (size_t i = 0; i < count; ++i) {
    CQXTimelineEase ease = description.eases[i];
    ease.speedIn = FixSpeed(ease.speedIn);
    ease.speedOut = FixSpeed(ease.speedOut);
    extended.eases.push_back(ease);
  }
}

size_t CQXTimelineKeyTime::GetEaseCount() const {
  return m_priv->extended != nullptr ? m_priv->extended->eases.size() : 0;
}

// The pointer goes into the ease vector, so it must not be kept across another Set, which clears
// and refills that vector.
const CQXTimelineEase* CQXTimelineKeyTime::GetEase(size_t index) const {
  if (m_priv->extended == nullptr || index >= m_priv->extended->eases.size()) return nullptr;
  return &m_priv->extended->eases[index];
}

const float* CQXTimelineKeyTime::GetInTangent() const {
  return m_priv->extended != nullptr ? m_priv->extended->inTangent : nullptr;
}

const float* CQXTimelineKeyTime::GetOutTangent() const {
  return m_priv->extended != nullptr ? m_priv->extended->outTangent : nullptr;
}

// The key takes ownership and destroys the interpolator it held for that dimension; passing null
// just removes it. With a dimension outside 0 to 2 the argument is destroyed on return and the
// stored interpolators stay as they are.
void CQXTimelineKeyTime::SetInterpolator(int dimension, std::unique_ptr<CQXTimeInterpolator> interpolator) {
  Priv::Extended& extended = m_priv->MakeExtended();
  if (dimension < 0 || dimension >= static_cast<int>(kDimensions)) return;
  extended.interpolators[dimension] = std::move(interpolator);
}

CQXTimeInterpolator* CQXTimelineKeyTime::GetInterpolator(int dimension) const {
  if (m_priv->extended == nullptr || dimension < 0 || dimension >= static_cast<int>(kDimensions)) return nullptr;
  return m_priv->extended->interpolators[dimension].get();
}

// Goes by the number of eases, not of interpolators: with one ease, only the interpolator of
// dimension 0 is reset. Empty slots are skipped.
void CQXTimelineKeyTime::ResetInterpolators() {
  if (m_priv->extended == nullptr) return;
  Priv::Extended& extended = *m_priv->extended;
  const size_t count = std::min(kDimensions, extended.eases.size());
  for (size_t i = 0; i < count; ++i) {
    if (extended.interpolators[i] != nullptr) extended.interpolators[i]->Reset();
  }
}

// Converts four Bezier control values into polynomial coefficients. The curve starts at p0 and
// ends at p3, while p1 and p2 shape it. For 0, 0, 10, 10 this gives d = 0, c = 0, b = 30 and a =
// -20, so halfway At(0.5) is -2.5 + 7.5 = 5.
void CQXTimelineKeyTime::SetSpatialCurve(int dimension, float p0, float p1, float p2, float p3) {
  Priv::Extended& extended = m_priv->MakeExtended();
  if (dimension < 0 || dimension >= static_cast<int>(kDimensions)) return;
  SpatialCurve& curve = extended.curves[dimension];
  curve.enabled = true;
  curve.d = p0;
  curve.c = 3.0f * p1 - 3.0f * p0;
  curve.b = 3.0f * p2 - 6.0f * p1 + 3.0f * p0;
  curve.a = p3 - 3.0f * p2 + 3.0f * p1 - p0;
}

float CQXTimelineKeyTime::GetValueComponent(int index) const { return m_priv->value.GetComponent(index); }

// Picks one of three sources: the spatial curves, interpolation towards the next key, or this
// key's own value when there is no next one. The fractions are progress between the two keys, with
// easing to be applied by the caller beforehand, since the eases and interpolators are not
// consulted here.
void CQXTimelineKeyTime::GetValueTowards(const CQXTimelineKeyTime* next, const float* fractions, size_t count,
                                         CQXVariant& output) const {
  const Priv::Extended* extended = m_priv->extended.get();
  // The first dimension's flag decides for all three, so the curves have to be set together; a
  // missing second or third one would yield 0 for its component. The curve path ignores the next
  // key, because the end point is already part of the curve, and it drives all components with the
  // first fraction so that they stay in step along the path.
  if (extended != nullptr && extended->curves[0].enabled && m_priv->value.GetType() == CQXVariant::FloatVec3 &&
      fractions != nullptr && count > 0) {
    const float m = fractions[0];
    output.Set(extended->curves[0].At(m), extended->curves[1].At(m), extended->curves[2].At(m));
    return;
  }
  if (next != nullptr) {
    m_priv->value.Interpolate(next->m_priv->value, fractions, count, output);
    return;
  }
  output = m_priv->value;
}

void CQXTimelineKeyTime::DumpSpatialCurves() const {
  if (m_priv->extended == nullptr) return;
  for (size_t i = 0; i < kDimensions; ++i) {
    const SpatialCurve& curve = m_priv->extended->curves[i];
    QX_LOG("CQXTimelineKeyTime", CQXLogSeverity::Debug, "%d - %s - A:%8.2f B:%8.2f C:%8.2f D:%8.2f",
           static_cast<int>(i), curve.enabled ? "On " : "Off", static_cast<double>(curve.a),
           static_cast<double>(curve.b), static_cast<double>(curve.c), static_cast<double>(curve.d));
  }
}

// Whether the extended figure applies depends on the block being present, not on the kind. A plain
// key counts 12 + 28 = 40 bytes; an extended one with room for three eases counts 12 + 136 + 3 *
// 16 = 196. Ease capacity is counted rather than size, since reserved room takes memory too.
uint64_t CQXTimelineKeyTime::GetSizeInBytes() const {
  if (m_priv->extended == nullptr) return kKeyTimeObjectBytes + kBasicKeyBytes;
  return kKeyTimeObjectBytes + kExtendedKeyBytes + kEaseBytes * m_priv->extended->eases.capacity();
}

// ---- Tracks ----

struct CQXTimelineTrack::Priv {
  // Kept by value in the order they were added, so growing the vector moves the keys to new
  // addresses.
  std::vector<CQXTimelineKeyTime> keyTimes;
  CQXString targetName;
  CQXString name;
  int32_t id = 0;
  int32_t targetId = -1;
  int32_t subTargetId = -1;
  uint8_t type = Invalid;
};

CQXTimelineTrack::CQXTimelineTrack(int32_t id, uint8_t type, const CQXString& targetName)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->id = id;
  m_priv->type = type;
  m_priv->targetName = targetName;
}

CQXTimelineTrack::~CQXTimelineTrack() = default;

int32_t CQXTimelineTrack::GetId() const { return m_priv->id; }
uint8_t CQXTimelineTrack::GetType() const { return m_priv->type; }
void CQXTimelineTrack::SetType(uint8_t type) { m_priv->type = type; }

// A type beyond Custom is reported as "Invalid" instead of reading past the end of the table.
const char* CQXTimelineTrack::GetTypeName() const {
  return m_priv->type <= Custom ? kTrackTypeNames[m_priv->type] : kTrackTypeNames[Invalid];
}

const CQXString& CQXTimelineTrack::GetTargetName() const { return m_priv->targetName; }
const CQXString& CQXTimelineTrack::GetName() const { return m_priv->name; }
void CQXTimelineTrack::SetName(const CQXString& name) { m_priv->name = name; }
int32_t CQXTimelineTrack::GetTargetId() const { return m_priv->targetId; }
void CQXTimelineTrack::SetTargetId(int32_t id) { m_priv->targetId = id; }
int32_t CQXTimelineTrack::GetSubTargetId() const { return m_priv->subTargetId; }
void CQXTimelineTrack::SetSubTargetId(int32_t id) { m_priv->subTargetId = id; }

// After a successful call, keys can be added up to count without the vector reallocating, so
// pointers from GetKeyTimes survive those additions. False leaves the track as it was.
bool CQXTimelineTrack::ReserveKeyTimes(size_t count) {
  // The count comes from a file; engine code reports a refusal instead of throwing.
  if (count > kMaxKeyTimes) {
    QX_LOG("CQXTimelineTrack", CQXLogSeverity::Error,
           "Cannot reserve %zu key times in track %d: at most %zu are supported.", count, m_priv->id, kMaxKeyTimes);
    return false;
  }
  m_priv->keyTimes.reserve(count);
  return true;
}

// Turns relative durations into absolute times: durations 0, 500 and 250 give keys at 0, 500 and
// 750. The first key counts from 0, so a first duration of 100 places it at 100 and leaves a
// lead-in. Later keys do not follow if an earlier one is moved with SetTime.
void CQXTimelineTrack::AddKeyTime(const CQXTimelineKeyTimeDescription& description) {
  CQXTimelineKeyTime key;
  key.Set(description);
  const uint32_t previous = m_priv->keyTimes.empty() ? 0 : m_priv->keyTimes.back().GetTime();
  key.SetTime(previous + key.GetDuration());
  m_priv->keyTimes.push_back(std::move(key));
}

// The track keeps ownership. The pointers are good only until the key vector reallocates, which
// AddKeyTime or ReserveKeyTimes can cause, so fetch them again after adding keys.
std::vector<CQXTimelineKeyTime*> CQXTimelineTrack::GetKeyTimes() {
  std::vector<CQXTimelineKeyTime*> keys;
  keys.reserve(m_priv->keyTimes.size());
  for (CQXTimelineKeyTime& key : m_priv->keyTimes) keys.push_back(&key);
  return keys;
}

size_t CQXTimelineTrack::GetKeyTimeCount() const { return m_priv->keyTimes.size(); }

// Adds up the gaps instead of reading the last key's time, so calling SetTime on a key does not
// change the result. The sum is 64 bits wide although a single duration has 32. A track without
// keys lasts 0.
uint64_t CQXTimelineTrack::GetDuration() const {
  uint64_t duration = 0;
  for (const CQXTimelineKeyTime& key : m_priv->keyTimes) duration += key.GetDuration();
  return duration;
}

// Blends in a straight line between the surrounding keys; eases, tangents, interpolators and
// spatial curves play no part. An empty track yields a default variant, and a time before the
// first key yields that key's value.
CQXVariant CQXTimelineTrack::GetValueAtTime(uint64_t time) const {
  const std::vector<CQXTimelineKeyTime>& keys = m_priv->keyTimes;
  if (keys.empty()) return CQXVariant();
  // next: the first key after time; previous: the one before it, the last key at or before time.
  // Past the last key there is no next and the last value holds. The search is written out
  // rather than std::upper_bound because an import keeps keys in file order, which need not be
  // sorted; on such keys it still ends on some valid pair.
  size_t low = 0;
  size_t high = keys.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    // A key exactly at the requested time counts as reached. When two keys share a time, the
    // search therefore passes both and the later one becomes previous, which makes the value jump
    // at that instant.
    if (static_cast<uint64_t>(keys[middle].GetTime()) <= time) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return keys.front().GetValue();
  const CQXTimelineKeyTime& previous = keys[low - 1];
  // The end test has to come first, because keys[low] does not exist past the last key. A Hold key
  // keeps its value right up to the next key, where the value switches at once.
  if (low == keys.size() || previous.GetInterpolationType() == CQXTimelineKeyTime::Hold) return previous.GetValue();
  const CQXTimelineKeyTime* next = &keys[low];
  const int64_t span = static_cast<int64_t>(next->GetTime()) - static_cast<int64_t>(previous.GetTime());
  const int64_t elapsed = static_cast<int64_t>(time) - static_cast<int64_t>(previous.GetTime());
  // The search leaves previous at or before time and next after it, so the fraction starts at 0
  // and stays below 1. With keys at 500 and 750, time 600 gives 100 / 250 = 0.4.
  const float fraction = span > 0 ? static_cast<float>(elapsed) / static_cast<float>(span) : 0.0f;
  CQXVariant value;
  previous.GetValue().Interpolate(next->GetValue(), &fraction, 1, value);
  return value;
}

uint64_t CQXTimelineTrack::GetSizeInBytes() const {
  uint64_t size = kTrackObjectBytes + kTrackPrivBytes + kKeyTimeSlotBytes * m_priv->keyTimes.capacity();
  for (const CQXTimelineKeyTime& key : m_priv->keyTimes) size += key.GetSizeInBytes();
  return size;
}

// ---- Backing store ----

class CQXTimelineBackingStorePriv {
 public:
  // The id is a copy that lets lookups skip the track object; it cannot drift, as a track's id is
  // set only in its constructor. Holding the track by pointer keeps its address stable, so a
  // pointer returned by AddTrack outlives later additions.
  struct TrackEntry {
    std::unique_ptr<CQXTimelineTrack> track;
    int32_t id;
  };

  std::vector<TrackEntry> tracks;
  // Held by pointer: callers keep pointers to markers while more are added.
  std::vector<std::unique_ptr<CQXTimelineMarker>> markers;
  // Cached length, written only by UpdateDuration; it is 0 until then.
  uint32_t duration = 0;

  // Both public AddMarker forms end here. Names and codes are not checked for duplicates: the
  // lookups search in the order of adding, so a later marker with the same name or code can be
  // reached only by index.
  void AddMarker(CQXString name, int32_t code, uint32_t start, uint32_t length,
                 std::vector<CQXTimelineTrackSelector>&& selection, std::map<CQXString, CQXString>&& properties) {
    auto marker = std::make_unique<CQXTimelineMarker>();
    marker->name = std::move(name);
    marker->code = code;
    marker->start = start;
    marker->duration = length;
    marker->selection = std::move(selection);
    marker->properties = std::move(properties);
    markers.push_back(std::move(marker));
  }
};

CQXTimelineBackingStore::CQXTimelineBackingStore() : m_priv(std::make_unique<CQXTimelineBackingStorePriv>()) {}

CQXTimelineBackingStore::~CQXTimelineBackingStore() = default;

// Ids are unique within a store. A duplicate adds nothing and returns null, not the existing
// track, so callers must test the result before adding keys.
CQXTimelineTrack* CQXTimelineBackingStore::AddTrack(int32_t id, uint8_t type, const CQXString& targetName) {
  if (GetTrack(id) != nullptr) {
    QX_LOG("CQXTimelineBackingStorePriv::AddTrack", CQXLogSeverity::Error, "Duplicate track ID [%d]", id);
    return nullptr;
  }
  m_priv->tracks.push_back({std::make_unique<CQXTimelineTrack>(id, type, targetName), id});
  return m_priv->tracks.back().track.get();
}

CQXTimelineTrack* CQXTimelineBackingStore::GetTrack(int32_t id) const {
  for (const CQXTimelineBackingStorePriv::TrackEntry& entry : m_priv->tracks) {
    if (entry.id == id) return entry.track.get();
  }
  return nullptr;
}

CQXTimelineTrack* CQXTimelineBackingStore::GetTrackAt(uint32_t index) const {
  return index < m_priv->tracks.size() ? m_priv->tracks[index].track.get() : nullptr;
}

// Type and target name together need not be unique; the track added first wins.
CQXTimelineTrack* CQXTimelineBackingStore::GetTrack(uint8_t type, const CQXString& targetName) const {
  for (const CQXTimelineBackingStorePriv::TrackEntry& entry : m_priv->tracks) {
    if (entry.track->GetType() == type && entry.track->GetTargetName() == targetName) return entry.track.get();
  }
  return nullptr;
}

uint32_t CQXTimelineBackingStore::GetTrackCount() const { return static_cast<uint32_t>(m_priv->tracks.size()); }

void CQXTimelineBackingStore::AddMarker(int32_t code, uint32_t start, uint32_t duration,
                                        std::vector<CQXTimelineTrackSelector> selection,
                                        std::map<CQXString, CQXString> properties) {
  // A code without a row in the name table, 11 for example, still gets its marker, with an empty
  // name; it can then be found by code or index.
  const char* name = QxGetViewStateTimelineNameText(code);
  m_priv->AddMarker(name != nullptr ? CQXString(name) : CQXString(), code, start, duration, std::move(selection),
                    std::move(properties));
}

void CQXTimelineBackingStore::AddMarker(const CQXString& name, uint32_t start, uint32_t duration,
                                        std::vector<CQXTimelineTrackSelector> selection,
                                        std::map<CQXString, CQXString> properties) {
  // Code 0 marks a marker known by name alone. That holds even for a name from the view-state
  // table: a marker added here as "Press" is not found under code 18.
  m_priv->AddMarker(name, 0, start, duration, std::move(selection), std::move(properties));
}

const CQXTimelineMarker* CQXTimelineBackingStore::GetMarker(const CQXString& name) const {
  for (const std::unique_ptr<CQXTimelineMarker>& marker : m_priv->markers) {
    if (marker->name == name) return marker.get();
  }
  return nullptr;
}

const CQXTimelineMarker* CQXTimelineBackingStore::GetMarkerByCode(int32_t code) const {
  // Markers added by name all carry 0, so without this test a search for 0 would return the first
  // of them.
  if (code == 0) return nullptr;
  for (const std::unique_ptr<CQXTimelineMarker>& marker : m_priv->markers) {
    if (marker->code == code) return marker.get();
  }
  return nullptr;
}

const CQXTimelineMarker* CQXTimelineBackingStore::GetMarkerAt(uint32_t index) const {
  return index < m_priv->markers.size() ? m_priv->markers[index].get() : nullptr;
}

uint32_t CQXTimelineBackingStore::GetMarkerCount() const { return static_cast<uint32_t>(m_priv->markers.size()); }

const CQXString& CQXTimelineBackingStore::GetMarkerName(uint32_t index) const {
  // The function returns a reference, so an index past the end needs an empty string that outlives
  // the call.
  static const CQXString kEmpty;
  return index < m_priv->markers.size() ? m_priv->markers[index]->name : kEmpty;
}

uint32_t CQXTimelineBackingStore::GetDuration() const { return m_priv->duration; }

// Takes the longest track: lengths of 750 and 1200 give 1200. Call it once keys have been added
// and before building a timeline over the whole store, since that range ends at this duration.
// With no tracks the earlier value is kept; tracks without keys count as 0.
void CQXTimelineBackingStore::UpdateDuration() {
  if (m_priv->tracks.empty()) return;
  int64_t longest = -1;
  for (const CQXTimelineBackingStorePriv::TrackEntry& entry : m_priv->tracks) {
    longest = std::max(longest, static_cast<int64_t>(entry.track->GetDuration()));
  }
  m_priv->duration = static_cast<uint32_t>(longest);
}

// An estimate from the fixed record sizes. Marker names and properties are not included, and
// neither are track names.
uint32_t CQXTimelineBackingStore::GetSizeInBytes() const {
  uint64_t size = kStoreObjectBytes + kStorePrivBytes + kMarkerSlotBytes * m_priv->markers.capacity();
  for (const std::unique_ptr<CQXTimelineMarker>& marker : m_priv->markers) {
    size += kMarkerBytes + kSelectorBytes * marker->selection.size();
  }
  size += kTrackEntryBytes * m_priv->tracks.capacity();
  for (const CQXTimelineBackingStorePriv::TrackEntry& entry : m_priv->tracks) size += entry.track->GetSizeInBytes();
  // Summed in 64 bits and capped, so a huge store reports the largest 32-bit value instead of
  // wrapping round to a small one.
  return static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

// ---- View-state names ----

bool QxGetViewStateTimelineName(int32_t code, CQXString& name) {
  const char* text = QxGetViewStateTimelineNameText(code);
  // An unknown code leaves the caller's string untouched.
  if (text == nullptr) return false;
  name = CQXString(text);
  return true;
}

// The text belongs to a static table, so the pointer stays valid and must not be freed. Null means
// the code has no row.
const char* QxGetViewStateTimelineNameText(int32_t code) {
  for (const ViewStateName& row : kViewStateNames) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

// The reverse lookup, over the same table: "Down-Over" gives 32. On failure the output code is not
// written, so check the result before using it.
bool QxGetViewStateCode(const CQXString& name, int32_t& code) {
  for (const ViewStateName& row : kViewStateNames) {
    if (name == row.name) {
      code = row.code;
      return true;
    }
  }
  return false;
}

// ---- Timelines over the store ----

namespace {

// The store as a shared owner for a new timeline; empty (logged) when no std::shared_ptr owns it,
// where the standard library would throw.
std::shared_ptr<CQXTimelineBackingStore> SharedStore(CQXTimelineBackingStore& store) {
  std::shared_ptr<CQXTimelineBackingStore> shared = store.weak_from_this().lock();
  if (shared == nullptr) {
    QX_LOG("CQXTimelineBackingStore", CQXLogSeverity::Error,
           "Cannot create a timeline: the backing store is not owned by a shared pointer");
  }
  return shared;
}

// Shared by the three marker forms. A marker that was not found gives null without a log entry, as
// opposed to a store without a shared owner, which is logged. The marker belongs to the store, and
// the shared pointer handed to the timeline keeps both alive.
std::unique_ptr<CQXTimeline> TimelineOnMarker(CQXTimelineBackingStore& store, const CQXTimelineMarker* marker,
                                              CQXSceneNode* owner) {
  if (marker == nullptr) return nullptr;
  std::shared_ptr<CQXTimelineBackingStore> shared = SharedStore(store);
  if (shared == nullptr) return nullptr;
  return std::make_unique<CQXTimeline>(std::move(shared), *marker, owner);
}

}  // namespace

std::unique_ptr<CQXTimeline> CQXTimelineBackingStore::CreateTimeline(CQXSceneNode* owner) {
  std::shared_ptr<CQXTimelineBackingStore> shared = SharedStore(*this);
  if (shared == nullptr) return nullptr;
  return std::make_unique<CQXTimeline>(std::move(shared), owner);
}

std::unique_ptr<CQXTimeline> CQXTimelineBackingStore::CreateTimeline(uint32_t start, uint32_t duration,
                                                                     CQXSceneNode* owner) {
  std::shared_ptr<CQXTimelineBackingStore> shared = SharedStore(*this);
  if (shared == nullptr) return nullptr;
  // Widened to 64 bits so that the end of the range can pass the 32-bit limit: a start of
  // 3000000000 and a duration of 2000000000 end at 5000000000.
  return std::make_unique<CQXTimeline>(std::move(shared), uint64_t{start}, uint64_t{duration}, owner);
}

// Code 0 never matches a marker, so it gives null.
std::unique_ptr<CQXTimeline> CQXTimelineBackingStore::CreateTimeline(int32_t code, CQXSceneNode* owner) {
  return TimelineOnMarker(*this, GetMarkerByCode(code), owner);
}

std::unique_ptr<CQXTimeline> CQXTimelineBackingStore::CreateTimeline(const CQXString& markerName, CQXSceneNode* owner) {
  return TimelineOnMarker(*this, GetMarker(markerName), owner);
}

// Counts markers in the order they were added, and so also reaches one whose name or code is
// hidden behind an earlier duplicate. An index past the end gives null.
std::unique_ptr<CQXTimeline> CQXTimelineBackingStore::CreateTimelineAt(uint32_t markerIndex, CQXSceneNode* owner) {
  return TimelineOnMarker(*this, GetMarkerAt(markerIndex), owner);
}
