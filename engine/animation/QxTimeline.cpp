/*
 * Plays the keyframe tracks of a backing store on scene nodes and can bend their motion to start
 * or end at values given at run time. Construction makes one instance for each played track;
 * callers then bind instances to nodes, and each advance of the range timeline reaches ApplyAt,
 * which evaluates every bound track and writes the result through the node's proxy. Overrides and
 * anchors leave the tracks untouched: Rebase turns them into a base, a scale and an offset that
 * Apply uses each frame. Overrides addressed by node find their tracks through the binding, so the
 * binding has to come first.
 */
#include "animation/QxTimeline.h"

#include <cmath>
#include <limits>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "animation/QxRangeTimelinePriv.h"
#include "animation/QxTimelineBackingStore.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxVariant.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxVectorCanvasNode.h"

QX_RTTI_REGISTER(CQXTimeline);

namespace {

// 2^-23, used as an absolute limit: values closer together than this count as not moving.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr const char* kTrackerTag = "Timeline Tracker";

// Orientations interpolate spherically and paths are not vectors: neither is re-based.
bool IsRebased(uint8_t type) { return type != CQXTimelineTrack::Orientation && type != CQXTimelineTrack::ShapePath; }

bool IsSeparatedPosition(uint8_t type) {
  // This test and the component index in SetPositionOverride both need the X, Y and Z types to be
  // consecutive and in that order.
  return type >= CQXTimelineTrack::SeparatedPositionX && type <= CQXTimelineTrack::SeparatedPositionZ;
}

// Component index of a value of any float kind, 0 past its end.
float Component(const CQXVariant& value, int index) {
  // A value that offers no float array is read through GetComponent instead.
  size_t count = 0;
  const float* values = value.GetAsFloatPointer(&count);
  if (values != nullptr) return static_cast<size_t>(index) < count ? values[index] : 0.0f;
  return value.GetComponent(index);
}

// A component the track does not move has a natural span of 0: it keeps a scale of 1 (a plain shift
// onto the override) instead of the division's infinity or NaN.
void FixStillComponents(CQXVariant& scale, const CQXVariant& start, const CQXVariant& end) {
  // For a track from (0, 5, 0) to (10, 5, 0) only x has a span to divide by; y and z get the scale
  // 1. A scale of another type than the start value is left as it is.
  if (start.GetType() == CQXVariant::FloatVec3 && scale.GetType() == CQXVariant::FloatVec3) {
    glm::vec3 s = scale.GetAsFloatVec3();
    const glm::vec3 a = start.GetAsFloatVec3();
    // An end value of another type counts as equal to the start, which makes every component a
    // still one.
    const glm::vec3 b = end.GetType() == CQXVariant::FloatVec3 ? end.GetAsFloatVec3() : a;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(a[i] - b[i]) < kEpsilon) s[i] = 1.0f;
    scale.Set(s);
  } else if (start.GetType() == CQXVariant::FloatVec2 && scale.GetType() == CQXVariant::FloatVec2) {
    glm::vec2 s = scale.GetAsFloatVec2();
    const glm::vec2 a = start.GetAsFloatVec2();
    const glm::vec2 b = end.GetType() == CQXVariant::FloatVec2 ? end.GetAsFloatVec2() : a;
    for (int i = 0; i < 2; ++i)
      if (std::fabs(a[i] - b[i]) < kEpsilon) s[i] = 1.0f;
    scale.Set(s);
  }
}

// One played track: its binding to a node and the terms that re-base it onto overrides.
struct TrackInstance {
  explicit TrackInstance(CQXTimelineTrack* played)
      : track(played),
        logarithmic(played->GetType() == CQXTimelineTrack::Scale || played->GetType() == CQXTimelineTrack::ShapeScale) {
  }

  // Recomputes the natural values, base, offset and scale from the overrides and the anchors.
  void Rebase(bool anchorEnd, bool anchorStart, uint64_t start, uint64_t end);
  // Evaluates the track at time and writes the value into the target.
  void Apply(uint64_t time, bool tracker);
  // Prints the value about to be written beside the track's own value, so the effect of an
  // override can be read from one line.
  void LogTracker(uint64_t time, const CQXVariant& applied, const CQXVariant& original) const;

  // Not owned: it points into the backing store, which the private part keeps alive for as long as
  // the instances exist.
  CQXTimelineTrack* track;
  // Null until a node is bound; Apply skips the track while it is null.
  std::shared_ptr<CQXSceneNodeProxy> target;
  // The overrides for the value at the timeline's start and end. An empty variant means no
  // override, so assigning one removes it.
  CQXVariant from;
  CQXVariant to;
  // The track's values at the timeline's start and end, kept while an override needs them.
  CQXVariant naturalStart;
  CQXVariant naturalEnd;
  // value' = (value - base) × scale + offset, on logarithms for a logarithmic track; empty base:
  // no re-basing.
  CQXVariant base;
  CQXVariant scale;
  CQXVariant offset;
  // Scales re-base by ratios, not differences.
  bool logarithmic;
};

}  // namespace

void TrackInstance::Rebase(bool anchorEnd, bool anchorStart, uint64_t start, uint64_t end) {
  // With equal anchor flags the motion is stretched between both ends; with one anchor it is
  // shifted whole to meet that end. Take a track running 0 to 10 with from = 20. Without anchors,
  // base = 10, offset = 10 and scale = (10 - 20) / (10 - 0) = -1, so it runs 20 to 10. With only
  // the start anchored, base = 0 and offset = 20 without a scale, so it runs 20 to 30.
  if (!IsRebased(track->GetType())) return;
  const bool hasFrom = from.HasValue();
  const bool hasTo = to.HasValue();

  // Every combination that counts as active further down also passes this test, so base and offset
  // are not taken from natural values that were just cleared.
  const bool needNatural = (anchorEnd && anchorStart) || (!anchorEnd && hasFrom) || (!anchorStart && hasTo);
  if (!needNatural) {
    naturalStart.Clear();
    naturalEnd.Clear();
  } else if (!naturalStart.HasValue() || !naturalEnd.HasValue()) {
    // Read from the track itself, not from applied values, so repeated changes of an override do
    // not add up. Later calls reuse the pair until it is cleared.
    naturalStart = track->GetValueAtTime(start);
    naturalEnd = track->GetValueAtTime(end);
  }

  // With a single anchor only the override at that end counts. The other one stays stored and
  // takes effect again when the anchors change.
  bool active = hasFrom || hasTo;
  if (anchorEnd && !anchorStart) active = hasTo;
  if (anchorStart && !anchorEnd) active = hasFrom;
  if (!active) {
    // Apply tests base alone to decide whether to re-base, so emptying it makes the track play its
    // own values.
    base.Clear();
    offset.Clear();
  } else if (anchorStart) {
    // base is the value that lands exactly on offset. In a stretched motion either end can serve,
    // because the scale carries the other end to its place.
    base = naturalStart;
    offset = hasFrom ? from : naturalStart;
  } else {
    base = naturalEnd;
    offset = hasTo ? to : naturalEnd;
  }
  if (active && logarithmic) {
    // On logarithms the shift in Apply becomes a multiplication: a scale track from 1 to 2 with
    // only the start anchored at 3 runs 3 to 6, not 3 to 4.
    base = QxVariantLog(base);
    offset = QxVariantLog(offset);
  }

  // The scale does not depend on which anchor is set, only on whether the motion is stretched
  // between two ends at all.
  const bool wantScale = anchorEnd == anchorStart && (hasFrom || hasTo);
  // Cleared before the early returns, so that a scale from former overrides cannot stay behind;
  // without one Apply does a plain shift.
  scale.Clear();
  if (!wantScale || !naturalStart.HasValue() || !naturalEnd.HasValue()) return;
  const CQXVariant::Type kind = naturalStart.GetType();
  const bool vector = kind == CQXVariant::FloatVec2 || kind == CQXVariant::FloatVec3;
  // A single number that does not move has no span to divide by, so it gets no scale and rests at
  // the offset. Vectors go on, since some of their components may still move.
  if (!vector && std::fabs(naturalEnd.GetAsFloat() - naturalStart.GetAsFloat()) < kEpsilon) return;
  // An end without an override keeps the track's own value, so the motion still meets it there.
  const CQXVariant& startValue = hasFrom ? from : naturalStart;
  const CQXVariant& endValue = hasTo ? to : naturalEnd;
  if (logarithmic) {
    scale =
        (QxVariantLog(endValue) - QxVariantLog(startValue)) / (QxVariantLog(naturalEnd) - QxVariantLog(naturalStart));
  } else {
    scale = (endValue - startValue) / (naturalEnd - naturalStart);
  }
  // This also serves logarithmic tracks: equal natural values have equal logarithms, so the same
  // components had a zero span.
  FixStillComponents(scale, naturalStart, naturalEnd);
}

void TrackInstance::Apply(uint64_t time, bool tracker) {
  if (target == nullptr) return;
  CQXVariant value = track->GetValueAtTime(time);
  // The copy of the unchanged value is made only while the tracker is on.
  CQXVariant original;
  if (tracker) original = value;
  // The steps must keep this order, because Rebase computes the terms for exactly it: logarithm,
  // base, scale, offset, and last the exponential that undoes the logarithm.
  if (base.HasValue()) {
    if (logarithmic) value = QxVariantLog(value);
    value -= base;
    if (scale.HasValue()) value *= scale;
    value += offset;
    if (logarithmic) value = QxVariantExp(value);
  }
  if (tracker) LogTracker(time, value, original);

  CQXSceneNodeProxy& node = *target;
  switch (track->GetType()) {
    case CQXTimelineTrack::Position:
      node.SetPosition(value.GetAsFloatVec3());
      break;
    case CQXTimelineTrack::SeparatedPositionX:
      node.SetPositionX(value.GetAsFloat());
      break;
    case CQXTimelineTrack::SeparatedPositionY:
      node.SetPositionY(value.GetAsFloat());
      break;
    case CQXTimelineTrack::SeparatedPositionZ:
      node.SetPositionZ(value.GetAsFloat());
      break;
    case CQXTimelineTrack::RotationX:
      node.SetRotationX(value.GetAsFloat());
      break;
    case CQXTimelineTrack::RotationY:
      node.SetRotationY(value.GetAsFloat());
      break;
    case CQXTimelineTrack::RotationZ:
      node.SetRotationZ(value.GetAsFloat());
      break;
    case CQXTimelineTrack::Orientation:
      node.SetOrientation(value.GetAsQuaternion());
      break;
    case CQXTimelineTrack::Scale:
      node.SetScale(value.GetAsFloatVec3());
      break;
    case CQXTimelineTrack::Opacity:
      node.SetOpacity(value.GetAsFloat());
      break;
    case CQXTimelineTrack::Visibility:
      // Any number other than 0 means visible.
      if (value.GetAsInt() != 0) {
        node.Show();
      } else {
        node.Hide();
      }
      break;
    case CQXTimelineTrack::AnchorPoint:
      node.SetPivot(value.GetAsFloatVec3());
      break;
    case CQXTimelineTrack::Custom:
      // The track's own id serves as the key of the custom property.
      node.SetCustomProperty(track->GetId(), value);
      break;
    default:
      // Shape properties go only into vector canvases; type 0 and unknown types write nothing.
      if (track->GetType() >= CQXTimelineTrack::ShapePosition && track->GetType() <= CQXTimelineTrack::ShapePath) {
        // If the bound node is not a vector canvas the cast gives null and the value is dropped.
        // The sub-target id tells the canvas which shape is meant.
        if (auto* canvas = QxRuntimeCast<CQXVectorCanvasNode>(node.GetNode()))
          canvas->SetShapeProperty(track->GetType(), track->GetSubTargetId(), value);
      }
      break;
  }
}

void TrackInstance::LogTracker(uint64_t time, const CQXVariant& applied, const CQXVariant& original) const {
  const uint8_t type = track->GetType();
  const char* name = track->GetTypeName();
  const auto at = static_cast<unsigned long long>(time);
  auto c = [](const CQXVariant& value, int index) { return static_cast<double>(Component(value, index)); };
  // Grouped by the number of components to print; a new track type needs a place here as well as
  // in Apply.
  switch (type) {
    case CQXTimelineTrack::Position:
    case CQXTimelineTrack::Scale:
    case CQXTimelineTrack::AnchorPoint:
      QX_LOG(kTrackerTag, CQXLogSeverity::Debug,
             "%6llu - %10s - x/y/z:%6.2f, %6.2f, %6.2f (original x/y/z: %6.2f, %6.2f, %6.2f)", at, name, c(applied, 0),
             c(applied, 1), c(applied, 2), c(original, 0), c(original, 1), c(original, 2));
      return;
    case CQXTimelineTrack::Visibility:
      QX_LOG(kTrackerTag, CQXLogSeverity::Debug, "%6llu - %10s - %6d", at, name, applied.GetAsInt());
      return;
    case CQXTimelineTrack::ShapePosition:
    case CQXTimelineTrack::ShapeEndPosition:
    case CQXTimelineTrack::ShapeScale:
    case CQXTimelineTrack::ShapeAnchorPoint:
    case CQXTimelineTrack::ShapeSize:
      QX_LOG(kTrackerTag, CQXLogSeverity::Debug, "%6llu - %10s - x/y:%6.2f, %6.2f (original x/y: %6.2f, %6.2f)", at,
             name, c(applied, 0), c(applied, 1), c(original, 0), c(original, 1));
      return;
    case CQXTimelineTrack::ShapeColor:
      QX_LOG(kTrackerTag, CQXLogSeverity::Debug,
             "%6llu - %10s - r/g/b:%6.2f, %6.2f, %6.2f (original r/g/b: %6.2f, %6.2f, %6.2f)", at, name, c(applied, 0),
             c(applied, 1), c(applied, 2), c(original, 0), c(original, 1), c(original, 2));
      return;
    // These kinds are left out of the trace.
    case CQXTimelineTrack::Orientation:
    case CQXTimelineTrack::ShapeGradientColors:
    case CQXTimelineTrack::ShapePath:
    case CQXTimelineTrack::Custom:
      return;
    default:
      // What remains between the two limits is printed as a single number.
      if (type == CQXTimelineTrack::Invalid || type > CQXTimelineTrack::ShapeOffset) return;
      QX_LOG(kTrackerTag, CQXLogSeverity::Debug, "%6llu - %10s - %6.2f (original: %6.2f)", at, name,
             static_cast<double>(applied.GetAsFloat()), static_cast<double>(original.GetAsFloat()));
      return;
  }
}

// ---- Private part ----

class CQXTimelinePriv final : public CQXRangeTimelinePriv {
 public:
  // A null marker, or one with an empty selection, plays every track of the store; otherwise only
  // the selected ones get an instance.
  CQXTimelinePriv(std::shared_ptr<CQXTimelineBackingStore> store, uint64_t start, uint64_t end,
                  const CQXTimelineMarker* marker);
  // Instances (and with them the node handles) go before the store they point into.
  ~CQXTimelinePriv() override;

  // The end flag comes first, here and in TrackInstance::Rebase; both are bool, so a swap would
  // compile unnoticed.
  void SetOverrideAnchors(bool anchorEnd, bool anchorStart) override;
  bool OverridePositionStart(CQXSceneNode* node, const glm::vec3& position) override;
  bool ClearPositionStartOverride(CQXSceneNode* node) override;
  bool OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position) override;
  bool ClearPositionEndOverride(CQXSceneNode* node) override;

  // Gives null for a track that was not selected or has been removed. The pointer holds only until
  // the instance list changes.
  TrackInstance* FindInstance(int32_t trackId);
  void Rebase(TrackInstance& instance) { instance.Rebase(m_anchorEnd, m_anchorStart, m_startTime, m_endTime); }
  // Sets F (from) or T of the position tracks bound to node: the whole vector for a position
  // track, one component for a separated one; an empty position clears it.
  bool SetPositionOverride(CQXSceneNode* node, const glm::vec3* position, bool from);
  // Stores an override and recomputes the terms at once. Writing from or to directly would leave
  // Apply working with the old ones.
  void SetOverride(TrackInstance& instance, const CQXVariant& value, bool from);

  // In the store's order, without the tracks that were not selected; the index arguments of the
  // public methods count in this list.
  std::vector<TrackInstance> m_instances;
  std::shared_ptr<CQXTimelineBackingStore> m_store;
  bool m_anchorEnd = false;
  bool m_anchorStart = false;
  CQXString m_markerName;

 protected:
  void ApplyAt(uint64_t time) override;
};

CQXTimelinePriv::CQXTimelinePriv(std::shared_ptr<CQXTimelineBackingStore> store, uint64_t start, uint64_t end,
                                 const CQXTimelineMarker* marker)
    : CQXRangeTimelinePriv(start, end), m_store(std::move(store)) {
  if (marker != nullptr) m_markerName = marker->name;
  if (m_store == nullptr) {
    QX_LOG("CQXTimelinePriv::Init", CQXLogSeverity::Error, "No backing store: the timeline plays no tracks");
    // No instances are made, but the range is already set, so such a timeline can still run and
    // complete, for example as a wait.
    return;
  }
  // Only reported: the range is kept as given, and the tracks are then evaluated at times past the
  // store's duration.
  if (m_endTime > uint64_t{m_store->GetDuration()}) {
    QX_LOG("CQXTimelinePriv::Init", CQXLogSeverity::Warning,
           "Timeline marker '%s' is outside the backing store's allocated range", m_markerName.GetCString());
  }
  const uint32_t count = m_store->GetTrackCount();
  m_instances.reserve(count);
  for (uint32_t id = 0; id < count; ++id) {
    CQXTimelineTrack* track = m_store->GetTrack(static_cast<int32_t>(id));
    // An id may have no track; the loop skips it and goes on.
    if (track == nullptr) continue;
    if (marker != nullptr && !marker->selection.empty()) {
      bool selected = false;
      for (const CQXTimelineTrackSelector& selector : marker->selection) {
        // Target, sub-target and type must all agree with the same selector.
        selected = selected || (selector.targetId == track->GetTargetId() &&
                                selector.subTargetId == track->GetSubTargetId() && selector.type == track->GetType());
      }
      if (!selected) continue;
    }
    m_instances.emplace_back(track);
    Rebase(m_instances.back());
  }
}

CQXTimelinePriv::~CQXTimelinePriv() {
  // Members are destroyed in reverse order of declaration, which would release m_store before
  // m_instances; clearing by hand turns that order round.
  m_instances.clear();
  m_store.reset();
}

void CQXTimelinePriv::ApplyAt(uint64_t time) {
  for (TrackInstance& instance : m_instances) instance.Apply(time, m_tracker);
}

TrackInstance* CQXTimelinePriv::FindInstance(int32_t trackId) {
  for (TrackInstance& instance : m_instances)
    if (instance.track->GetId() == trackId) return &instance;
  return nullptr;
}

void CQXTimelinePriv::SetOverride(TrackInstance& instance, const CQXVariant& value, bool from) {
  (from ? instance.from : instance.to) = value;
  Rebase(instance);
}

void CQXTimelinePriv::SetOverrideAnchors(bool anchorEnd, bool anchorStart) {
  // Unchanged flags would give the same terms, so the pass over all tracks is saved.
  if (anchorEnd == m_anchorEnd && anchorStart == m_anchorStart) return;
  m_anchorEnd = anchorEnd;
  m_anchorStart = anchorStart;
  for (TrackInstance& instance : m_instances) Rebase(instance);
}

bool CQXTimelinePriv::SetPositionOverride(CQXSceneNode* node, const glm::vec3* position, bool from) {
  // Without this a null node would match any proxy whose GetNode gives null.
  if (node == nullptr) return false;
  bool changed = false;
  for (TrackInstance& instance : m_instances) {
    if (instance.target == nullptr || instance.target->GetNode() != node) continue;
    const uint8_t type = instance.track->GetType();
    // Stays empty when position is null, and storing an empty value is what clears the override.
    CQXVariant value;
    if (type == CQXTimelineTrack::Position) {
      if (position != nullptr) value.Set(*position);
    } else if (IsSeparatedPosition(type)) {
      // For the position (1, 2, 3) a separated Y track has index 1 and takes 2.
      if (position != nullptr) value.Set((*position)[type - CQXTimelineTrack::SeparatedPositionX]);
    } else {
      continue;
    }
    SetOverride(instance, value, from);
    changed = true;
  }
  // True means that the node has a bound position track here, even if the override was the same
  // before; false tells the caller that nothing was set.
  return changed;
}

bool CQXTimelinePriv::OverridePositionStart(CQXSceneNode* node, const glm::vec3& position) {
  return SetPositionOverride(node, &position, true);
}

bool CQXTimelinePriv::ClearPositionStartOverride(CQXSceneNode* node) {
  return SetPositionOverride(node, nullptr, true);
}

bool CQXTimelinePriv::OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position) {
  return SetPositionOverride(node, &position, false);
}

bool CQXTimelinePriv::ClearPositionEndOverride(CQXSceneNode* node) { return SetPositionOverride(node, nullptr, false); }

// ---- Public object ----

namespace {

uint64_t SaturatingEnd(uint64_t start, uint64_t duration) {
  // Compares with the room left above start, because the sum itself could wrap to a small number.
  // With start = 2^64 - 10 the room is 9, so a duration of 20 gives 2^64 - 1.
  return duration > std::numeric_limits<uint64_t>::max() - start ? std::numeric_limits<uint64_t>::max()
                                                                 : start + duration;
}

CQXTimelinePriv& Priv(const CQXTimeline* timeline) {
  // The cast holds because each constructor of CQXTimeline passes a CQXTimelinePriv to its base.
  // The result is not const even for a const timeline, so const methods must take care not to
  // change it.
  return *static_cast<CQXTimelinePriv*>(CQXAbstractTimeline::GetPriv(timeline));
}

}  // namespace

// store is passed on as a copy, not moved: the duration is read from it in the same argument list,
// and the order in which arguments are evaluated is not fixed. A null store gives the empty range
// 0 .. 0.
CQXTimeline::CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, CQXSceneNode* owner)
    : CQXTimeline(store, 0, store != nullptr ? store->GetDuration() : 0, owner) {}

CQXTimeline::CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, uint64_t start, uint64_t duration,
                         CQXSceneNode* owner)
    : CQXRangeTimeline(
          std::make_unique<CQXTimelinePriv>(std::move(store), start, SaturatingEnd(start, duration), nullptr)) {
  SetOwner(owner);
}

// The marker is needed only during construction: its name is copied and its selection is used up
// while the instances are made.
CQXTimeline::CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, const CQXTimelineMarker& marker,
                         CQXSceneNode* owner)
    : CQXRangeTimeline(std::make_unique<CQXTimelinePriv>(std::move(store), marker.start,
                                                         SaturatingEnd(marker.start, marker.duration), &marker)) {
  SetOwner(owner);
}

CQXTimeline::~CQXTimeline() = default;

// Counts the tracks this timeline plays, which may be fewer than the store holds.
uint32_t CQXTimeline::GetTrackCount() const { return static_cast<uint32_t>(Priv(this).m_instances.size()); }

CQXTimelineTrack* CQXTimeline::GetTrack(uint32_t index) const {
  const std::vector<TrackInstance>& instances = Priv(this).m_instances;
  return index < instances.size() ? instances[index].track : nullptr;
}

void CQXTimeline::SetTrackTarget(int32_t trackId, CQXSceneNode* node) {
  if (TrackInstance* instance = Priv(this).FindInstance(trackId)) {
    // Binding again leaves the track's overrides as they are, even when the node is another one; a
    // null node unbinds the track. An unknown id does nothing.
    instance->target = node != nullptr ? node->GetProxy() : nullptr;
  }
}

// Takes a position in the list of played tracks, not a track id: if a marker selects the store's
// tracks 4 and 7, index 1 is track 7.
void CQXTimeline::SetTrackTargetAt(uint32_t index, CQXSceneNode* node) {
  std::vector<TrackInstance>& instances = Priv(this).m_instances;
  if (index < instances.size()) instances[index].target = node != nullptr ? node->GetProxy() : nullptr;
}

void CQXTimeline::ResetTrackTargets() {
  // Only the bindings go; overrides and anchors stay and apply to whatever is bound next.
  for (TrackInstance& instance : Priv(this).m_instances) instance.target.reset();
}

// Takes the track out of this timeline only; the store keeps it. The indexes of the tracks after
// it drop by one.
void CQXTimeline::RemoveTrack(int32_t trackId) {
  std::vector<TrackInstance>& instances = Priv(this).m_instances;
  for (auto it = instances.begin(); it != instances.end(); ++it) {
    if (it->track->GetId() == trackId) {
      instances.erase(it);
      // Leaves at once, since erase has made the iterator invalid; one call removes one instance
      // at most.
      return;
    }
  }
}

bool CQXTimeline::HasTrackWithTargetName(const CQXString& targetName) const {
  for (const TrackInstance& instance : Priv(this).m_instances)
    if (instance.track->GetTargetName() == targetName) return true;
  return false;
}

// Binds every track with this target name, not just the first. With clearOthers the remaining
// tracks lose their nodes, even when no name matches. The result reports a matching name, also
// when node is null and the call only unbinds.
bool CQXTimeline::SetTrackTargetByName(const CQXString& targetName, CQXSceneNode* node, bool clearOthers) {
  bool matched = false;
  for (TrackInstance& instance : Priv(this).m_instances) {
    if (instance.track->GetTargetName() == targetName) {
      instance.target = node != nullptr ? node->GetProxy() : nullptr;
      matched = true;
    } else if (clearOthers) {
      instance.target.reset();
    }
  }
  return matched;
}

void CQXTimeline::GetVisibilityTargets(std::vector<CQXSceneNode*>& targets) const {
  targets.clear();
  for (const TrackInstance& instance : Priv(this).m_instances) {
    if (instance.target != nullptr && instance.track->GetType() == CQXTimelineTrack::Visibility) {
      // One entry for each visibility track, so a node bound to two of them appears twice.
      targets.push_back(instance.target->GetNode());
    }
  }
}

// Addressed by id, so it works before a node is bound. The node itself changes only when the
// timeline next applies its tracks.
void CQXTimeline::SetTrackFromValue(int32_t trackId, const CQXVariant& value) {
  CQXTimelinePriv& priv = Priv(this);
  if (TrackInstance* instance = priv.FindInstance(trackId)) priv.SetOverride(*instance, value, true);
}

void CQXTimeline::SetTrackToValue(int32_t trackId, const CQXVariant& value) {
  CQXTimelinePriv& priv = Priv(this);
  if (TrackInstance* instance = priv.FindInstance(trackId)) priv.SetOverride(*instance, value, false);
}

// Reaches every track of this type that is bound to the node now; one bound later does not receive
// the value. SetTrackToValue for a node works the same way at the other end.
void CQXTimeline::SetTrackFromValue(CQXSceneNode* node, uint8_t trackType, const CQXVariant& value) {
  CQXTimelinePriv& priv = Priv(this);
  for (TrackInstance& instance : priv.m_instances) {
    if (instance.target != nullptr && instance.target->GetNode() == node && instance.track->GetType() == trackType) {
      priv.SetOverride(instance, value, true);
    }
  }
}

void CQXTimeline::SetTrackToValue(CQXSceneNode* node, uint8_t trackType, const CQXVariant& value) {
  CQXTimelinePriv& priv = Priv(this);
  for (TrackInstance& instance : priv.m_instances) {
    if (instance.target != nullptr && instance.target->GetNode() == node && instance.track->GetType() == trackType) {
      priv.SetOverride(instance, value, false);
    }
  }
}

bool CQXTimeline::GetOverrideAnchorEnd() const { return Priv(this).m_anchorEnd; }

bool CQXTimeline::GetOverrideAnchorStart() const { return Priv(this).m_anchorStart; }

const CQXString& CQXTimeline::GetMarkerName() const { return Priv(this).m_markerName; }
