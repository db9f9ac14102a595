#include "composition/QxAETimelineImport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "animation/QxTimelineBackingStore.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEFilterStream.h"
#include "foundation/file/QxFile.h"

namespace CQXAEFilterUtilities {

namespace {

// Track type by AEBinding; a binding past the table (BINDING_MAX) imports as Invalid.
constexpr uint8_t kTrackTypeByBinding[] = {
    CQXTimelineTrack::Position,              // POSITION
    CQXTimelineTrack::RotationX,             // ROTATION_X
    CQXTimelineTrack::RotationY,             // ROTATION_Y
    CQXTimelineTrack::RotationZ,             // ROTATION_Z
    CQXTimelineTrack::Orientation,           // ORIENTATION
    CQXTimelineTrack::Scale,                 // SCALE
    CQXTimelineTrack::Opacity,               // OPACITY
    CQXTimelineTrack::SeparatedPositionX,    // SEP_POSITION_X
    CQXTimelineTrack::SeparatedPositionY,    // SEP_POSITION_Y
    CQXTimelineTrack::SeparatedPositionZ,    // SEP_POSITION_Z
    CQXTimelineTrack::Visibility,            // IS_VISIBLE
    CQXTimelineTrack::AnchorPoint,           // ANCHOR_POINT
    CQXTimelineTrack::Custom,                // CUSTOM
    CQXTimelineTrack::ShapePosition,         // SHAPE_POSITION
    CQXTimelineTrack::ShapeRotation,         // SHAPE_ROTATION
    CQXTimelineTrack::ShapeScale,            // SHAPE_SCALE
    CQXTimelineTrack::ShapeOpacity,          // SHAPE_OPACITY
    CQXTimelineTrack::ShapeAnchorPoint,      // SHAPE_ANCHOR_POINT
    CQXTimelineTrack::ShapeSize,             // SHAPE_SIZE
    CQXTimelineTrack::ShapeSkew,             // SHAPE_SKEW
    CQXTimelineTrack::ShapeSkewAxis,         // SHAPE_SKEW_AXIS
    CQXTimelineTrack::ShapeRoundness,        // SHAPE_ROUNDNESS
    CQXTimelineTrack::ShapeColor,            // SHAPE_COLOR
    CQXTimelineTrack::ShapeEndPosition,      // SHAPE_END_POSITION
    CQXTimelineTrack::ShapeHighlightLength,  // SHAPE_HIGHLIGHT_LENGTH
    CQXTimelineTrack::ShapeHighlightAngle,   // SHAPE_HIGHLIGHT_ANGLE
    CQXTimelineTrack::ShapeStrokeWidth,      // SHAPE_STROKE_WIDTH
    CQXTimelineTrack::ShapeMiterLimit,       // SHAPE_MITER_LIMIT
    CQXTimelineTrack::ShapeCopies,           // SHAPE_COPIES
    CQXTimelineTrack::ShapeOffset,           // SHAPE_OFFSET
    CQXTimelineTrack::ShapeEndOpacity,       // SHAPE_END_OPACITY
    CQXTimelineTrack::ShapePath,             // SHAPE_PATH
    CQXTimelineTrack::ShapeGradientColors,   // SHAPE_GRADIENT_COLORS
};
static_assert(sizeof(kTrackTypeByBinding) == aefilter::BINDING_MAX);

uint8_t TrackTypeOf(int binding) {
  return binding >= 0 && binding < aefilter::BINDING_MAX ? kTrackTypeByBinding[binding]
                                                         : static_cast<uint8_t>(CQXTimelineTrack::Invalid);
}

// Milliseconds of a time in seconds, truncated. A float outside the unsigned 32-bit range has no
// defined conversion, so the ends saturate and NaN gives 0.
uint32_t MillisecondsFrom(float milliseconds) {
  if (!(milliseconds > 0.0f)) return 0;
  if (milliseconds >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(milliseconds);
}

uint32_t SecondsToMilliseconds(float seconds) { return MillisecondsFrom(seconds * 1000.0f); }

// Euler angles in degrees, x then y then z, as a rotation.
glm::quat QuaternionFromEulerDegrees(float x, float y, float z) {
  constexpr float kRadiansPerDegree = 0.017453292f;
  const float hx = x * kRadiansPerDegree * 0.5f;
  const float hy = y * kRadiansPerDegree * 0.5f;
  const float hz = z * kRadiansPerDegree * 0.5f;
  const float cx = std::cos(hx);
  const float sx = std::sin(hx);
  const float cy = std::cos(hy);
  const float sy = std::sin(hy);
  const float cz = std::cos(hz);
  const float sz = std::sin(hz);
  glm::quat rotation;
  rotation.w = cx * cy * cz + sx * sy * sz;
  rotation.x = sx * cy * cz - cx * sy * sz;
  rotation.y = cx * sy * cz + sx * cy * sz;
  rotation.z = cx * cy * sz - sx * sy * cz;
  return rotation;
}

// Per vertex: the vertex, its in-tangent and its out-tangent, as x, y pairs; as many vertices as
// all three lists have.
CQXVariant PathValue(const aefilter::AEShapePathKeytime& path) {
  const int count = std::min({path.vertices_size(), path.intangents_size(), path.outtangents_size()});
  std::vector<float> values;
  values.reserve(static_cast<size_t>(count) * 6);
  for (int i = 0; i < count; ++i) {
    for (const aefilter::AEVector2* point : {&path.vertices(i), &path.intangents(i), &path.outtangents(i)}) {
      values.push_back(point->x());
      values.push_back(point->y());
    }
  }
  return CQXVariant(std::move(values));
}

// The first and the last stop only: rgb and opacity at the start, then at the end; 1 where there
// is no stop.
CQXVariant GradientValue(const aefilter::AEGradientColors& gradient) {
  std::vector<float> values(8, 1.0f);
  if (gradient.colorstops_size() > 0) {
    const aefilter::AEColor& first = gradient.colorstops(0).color();
    const aefilter::AEColor& last = gradient.colorstops(gradient.colorstops_size() - 1).color();
    values[0] = static_cast<float>(first.red());
    values[1] = static_cast<float>(first.green());
    values[2] = static_cast<float>(first.blue());
    values[4] = static_cast<float>(last.red());
    values[5] = static_cast<float>(last.green());
    values[6] = static_cast<float>(last.blue());
  }
  if (gradient.alphastops_size() > 0) {
    values[3] = gradient.alphastops(0).opacity();
    values[7] = gradient.alphastops(gradient.alphastops_size() - 1).opacity();
  }
  return CQXVariant(std::move(values));
}

CQXVariant KeyValue(const aefilter::AEKeytime& key) {
  switch (key.datatype()) {
    case aefilter::AE_FLOAT_DATA:
      return CQXVariant(key.fvalue1());
    case aefilter::AE_FLOAT_VECTOR_DATA:
      return CQXVariant(key.fvalue1(), key.fvalue2(), key.fvalue3());
    case aefilter::AE_INT_DATA:
      return CQXVariant(static_cast<int>(key.ivalue1()));
    case aefilter::AE_QUATERNION_DATA:
      return CQXVariant(QuaternionFromEulerDegrees(key.fvalue1(), key.fvalue2(), key.fvalue3()));
    case aefilter::AE_FLOAT_VEC2_DATA:
      return CQXVariant(glm::vec2(key.fvalue1(), key.fvalue2()));
    case aefilter::AE_VERTICES_DATA:
      return PathValue(key.vertices());
    case aefilter::AE_GRADIENT_COLORS_DATA:
      return GradientValue(key.gradientcolors());
  }
  return CQXVariant();
}

// Kind, eases and tangents; the value and the duration are the caller's.
void FillInterpolation(const aefilter::AEKeytime& key, CQXTimelineKeyTimeDescription& description) {
  switch (key.inttype()) {
    case aefilter::AE_INTERP_BEZIER:
      description.kind = CQXTimelineKeyTime::Bezier;
      // Older exporters wrote one ease entry in fields of their own; its influence marks it.
      if (key.has_obsoleteinfluencein()) {
        description.eases.push_back(
            {key.obsoletespeedin(), key.obsoleteinfluencein(), key.obsoletespeedout(), key.obsoleteinfluenceout()});
      } else {
        description.eases.reserve(static_cast<size_t>(key.easevalues_size()));
        for (const aefilter::AEKeytimeEase& ease : key.easevalues()) {
          description.eases.push_back({ease.speedin(), ease.influencein(), ease.speedout(), ease.influenceout()});
        }
      }
      break;
    case aefilter::AE_INTERP_HOLD:
      description.kind = CQXTimelineKeyTime::Hold;
      break;
    case aefilter::AE_INTERP_NONE:
    case aefilter::AE_INTERP_LINEAR:
      description.kind = CQXTimelineKeyTime::Linear;
      break;
  }
  description.inTangent[0] = key.sintangentx();
  description.inTangent[1] = key.sintangenty();
  description.inTangent[2] = key.sintangentz();
  description.outTangent[0] = key.souttangentx();
  description.outTangent[1] = key.souttangenty();
  description.outTangent[2] = key.souttangentz();
}

void AddKeyTimes(const aefilter::AETrack& source, CQXTimelineTrack& track) {
  // A message of at most 64 MiB cannot hold more keys than a track can reserve.
  track.ReserveKeyTimes(static_cast<size_t>(source.keytimes_size()));
  uint32_t previous = 0;
  for (const aefilter::AEKeytime& key : source.keytimes()) {
    CQXTimelineKeyTimeDescription description;
    description.value = KeyValue(key);
    // Keys stay in stream order: one earlier than its predecessor wraps its duration around the
    // 32-bit range, so that the track's sum still lands it at its own time.
    const uint32_t time = SecondsToMilliseconds(key.timeoffset());
    description.duration = static_cast<int32_t>(time - previous);
    previous = time;
    FillInterpolation(key, description);
    track.AddKeyTime(description);
  }
}

}  // namespace

std::shared_ptr<CQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString& path) {
  CQXAssetIStream stream(path);
  if (stream.fail()) return nullptr;
  return CreateTimelineBackingStoreFromStream(stream);
}

std::shared_ptr<CQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream) {
  aefilter::AETimeline timeline;
  if (!ParseTimelineStream(timeline, stream)) return nullptr;
  return BuildTimelineBackingStore(timeline);
}

std::shared_ptr<CQXTimelineBackingStore> BuildTimelineBackingStore(const aefilter::AETimeline& timeline) {
  auto store = std::make_shared<CQXTimelineBackingStore>();
  int32_t lastId = -1;
  for (const aefilter::AETrack& source : timeline.tracks()) {
    const CQXString targetName(source.targetname());
    if (targetName.IsEmpty()) continue;
    const uint8_t type = TrackTypeOf(source.binding());
    if (type == CQXTimelineTrack::Custom && source.keytimes_size() == 0) continue;
    CQXTimelineTrack* track = store->AddTrack(lastId + 1, type, targetName);
    if (track == nullptr) continue;
    lastId = track->GetId();
    track->SetTargetId(source.targetid());
    if (source.has_subtargetid()) track->SetSubTargetId(source.subtargetid());
    if (source.has_trackname()) track->SetName(CQXString(source.trackname()));
    AddKeyTimes(source, *track);
  }
  AddMarkers(timeline, *store);
  store->UpdateDuration();
  return store;
}

void AddMarkers(const aefilter::AETimeline& timeline, CQXTimelineBackingStore& store) {
  for (const aefilter::AEMarker& marker : timeline.markers()) {
    std::vector<CQXTimelineTrackSelector> selection;
    selection.reserve(static_cast<size_t>(marker.tracksselection_size()));
    for (const aefilter::AETrackIdentifier& identifier : marker.tracksselection()) {
      selection.push_back({identifier.targetid(), identifier.has_subtargetid() ? identifier.subtargetid() : -1,
                           TrackTypeOf(identifier.binding())});
    }

    // The part of a millisecond that truncating the start cuts off is carried into the duration,
    // in one rounding with the duration's own product.
    const float start = marker.starttime() * 1000.0f;
    const uint32_t startMilliseconds = MillisecondsFrom(start);
    const float cutOff = start - static_cast<float>(startMilliseconds);
    const uint32_t durationMilliseconds = MillisecondsFrom(std::fma(marker.duration(), 1000.0f, cutOff));

    std::map<CQXString, CQXString> properties;
    for (const aefilter::AEKeyPair& pair : marker.properties()) {
      properties.emplace(CQXString(pair.key()), CQXString(pair.value()));
    }

    if (marker.has_id()) {
      store.AddMarker(marker.id(), startMilliseconds, durationMilliseconds, std::move(selection),
                      std::move(properties));
    } else {
      store.AddMarker(CQXString(marker.name()), startMilliseconds, durationMilliseconds, std::move(selection),
                      std::move(properties));
    }
  }
}

}  // namespace CQXAEFilterUtilities
