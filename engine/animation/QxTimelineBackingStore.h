#pragma once
// The animation data of one composition timeline: its keyframe tracks, each with its key times,
// and its named markers (ranges of time with a selection of tracks). The timeline import fills a
// store once; afterwards it is read-only, shared by every keyframe timeline that plays it and
// cached as an asset.
//
// Also here: the table of the standard view-state marker names ("Up-Over", "FocusIn" and the
// rest) through which scene views find the timeline for a state change.
//
// Threads: filled completely on the thread that loads it before it is handed out; from then on it
// is only read (on the main thread), so nothing here locks.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "asset/core/QxAssetTimelineSource.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxVariant.h"
#include "scene/node/QxTrackTypes.h"

class CQXSceneNode;
class CQXTimeInterpolator;
class CQXTimeline;
class CQXTimelineBackingStorePriv;

// The easing of one value dimension of a key.
struct CQXTimelineEase {
  float speedIn = 0.0f;
  float influenceIn = 0.0f;
  float speedOut = 0.0f;
  float influenceOut = 0.0f;
};

// What a key time is added from.
struct CQXTimelineKeyTimeDescription {
  // CQXTimelineKeyTime::InterpolationType.
  uint8_t kind = 0;
  // Milliseconds since the previous key (since 0 for the first), taken as unsigned 32 bits.
  int32_t duration = 0;
  CQXVariant value;
  std::vector<CQXTimelineEase> eases;
  float inTangent[3] = {0.0f, 0.0f, 0.0f};
  float outTangent[3] = {0.0f, 0.0f, 0.0f};
};

// One key of a track. A key is basic (value, duration, time, kind) until something needs the
// extended part (eases, tangents, per-dimension interpolators, spatial curves): a bezier
// description, SetInterpolator or SetSpatialCurve. A moved-from key may only be destroyed or
// assigned to.
class CQXTimelineKeyTime : public CQXScriptableObject {
 public:
  enum InterpolationType : uint8_t { Linear = 0, Bezier = 1, Hold = 2 };

  CQXTimelineKeyTime();
  ~CQXTimelineKeyTime() override;
  CQXTimelineKeyTime(CQXTimelineKeyTime&& other) noexcept;
  CQXTimelineKeyTime& operator=(CQXTimelineKeyTime&& other) noexcept;
  CQXTimelineKeyTime(const CQXTimelineKeyTime&) = delete;
  CQXTimelineKeyTime& operator=(const CQXTimelineKeyTime&) = delete;

  const CQXVariant& GetValue() const;
  // Milliseconds from the start of the track.
  uint32_t GetTime() const;
  void SetTime(uint32_t time);
  // Milliseconds since the previous key.
  uint32_t GetDuration() const;
  void SetDuration(uint32_t duration);
  uint8_t GetInterpolationType() const;
  bool IsExtended() const;

  // Copies value, duration and kind; a bezier description makes the key extended first, and an
  // extended key also takes the tangents and up to three eases (speeds nearer 0 than 2^-23
  // become 0.001).
  void Set(const CQXTimelineKeyTimeDescription& description);

  // Extended keys only: 0 or null for a basic key or an index past the end.
  size_t GetEaseCount() const;
  const CQXTimelineEase* GetEase(size_t index) const;
  // Three floats each.
  const float* GetInTangent() const;
  const float* GetOutTangent() const;

  // Makes the key extended and replaces the interpolator of dimension 0, 1 or 2; another
  // dimension is ignored (the interpolator is deleted).
  void SetInterpolator(int dimension, std::unique_ptr<CQXTimeInterpolator> interpolator);
  // Null for a basic key or a dimension outside 0..2.
  CQXTimeInterpolator* GetInterpolator(int dimension) const;
  // Resets the interpolators of the first min(3, ease count) dimensions.
  void ResetInterpolators();

  // Makes the key extended and gives dimension 0..2 the cubic Bézier through p0..p3; another
  // dimension is ignored.
  void SetSpatialCurve(int dimension, float p0, float p1, float p2, float p3);

  float GetValueComponent(int index) const;
  // A FloatVec3 key whose first spatial curve is on follows its curves at fractions[0];
  // otherwise the value interpolated toward next (a copy of the value without next).
  void GetValueTowards(const CQXTimelineKeyTime* next, const float* fractions, size_t count, CQXVariant& output) const;
  // One debug line per dimension for an extended key.
  void DumpSpatialCurves() const;

  // The asset cache's estimate, in bytes.
  uint64_t GetSizeInBytes() const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

class CQXTimelineTrack : public CQXScriptableObject, public QxTrackTypes {
 public:
  // Target and sub-target ids start at -1, the name empty.
  CQXTimelineTrack(int32_t id, uint8_t type, const CQXString& targetName);
  ~CQXTimelineTrack() override;
  CQXTimelineTrack(const CQXTimelineTrack&) = delete;
  CQXTimelineTrack& operator=(const CQXTimelineTrack&) = delete;

  int32_t GetId() const;
  uint8_t GetType() const;
  void SetType(uint8_t type);
  // The type's name ("Position", "ShapeColor"…); "Invalid" for a type outside the table.
  const char* GetTypeName() const;
  // The name of the animated layer.
  const CQXString& GetTargetName() const;
  const CQXString& GetName() const;
  void SetName(const CQXString& name);
  int32_t GetTargetId() const;
  void SetTargetId(int32_t id);
  int32_t GetSubTargetId() const;
  void SetSubTargetId(int32_t id);

  // Room for count key times. More than 357913941 is refused (logged, false), never thrown.
  bool ReserveKeyTimes(size_t count);
  // Appends a key at the last key's time (0 for the first) plus the description's duration, in
  // unsigned 32-bit arithmetic: keys stay in the order added.
  void AddKeyTime(const CQXTimelineKeyTimeDescription& description);
  std::vector<CQXTimelineKeyTime*> GetKeyTimes();
  size_t GetKeyTimeCount() const;
  // The sum of the keys' durations.
  uint64_t GetDuration() const;

  // The value at time milliseconds: the last key at or before it interpolated toward the key
  // after it (held when it is a hold key); before the first key the first value, from the last
  // key on the last value; empty without keys.
  CQXVariant GetValueAtTime(uint64_t time) const;

  // The asset cache's estimate, in bytes.
  uint64_t GetSizeInBytes() const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// A track a marker's timeline plays: all three must match.
struct CQXTimelineTrackSelector {
  int32_t targetId = -1;
  // -1 for none.
  int32_t subTargetId = -1;
  uint8_t type = CQXTimelineTrack::Invalid;
};

struct CQXTimelineMarker {
  CQXString name;
  // The view-state code the marker was made from; 0 when made by name.
  int32_t code = 0;
  // Milliseconds.
  uint64_t start = 0;
  uint64_t duration = 0;
  // Empty: every track.
  std::vector<CQXTimelineTrackSelector> selection;
  // Scene views read "loop", "recursive" and "stop-recursion" as booleans.
  std::map<CQXString, CQXString> properties;
};

// A timeline-source asset holds the store through IQXTimelineBackingStore.
class CQXTimelineBackingStore : public std::enable_shared_from_this<CQXTimelineBackingStore>,
                                public IQXTimelineBackingStore {
 public:
  CQXTimelineBackingStore();
  ~CQXTimelineBackingStore() override;
  CQXTimelineBackingStore(const CQXTimelineBackingStore&) = delete;
  CQXTimelineBackingStore& operator=(const CQXTimelineBackingStore&) = delete;

  // The new track, owned by the store; null (logged) when a track has that id already.
  CQXTimelineTrack* AddTrack(int32_t id, uint8_t type, const CQXString& targetName);
  // The first match, or null.
  CQXTimelineTrack* GetTrack(int32_t id) const;
  CQXTimelineTrack* GetTrack(uint8_t type, const CQXString& targetName) const;
  uint32_t GetTrackCount() const;
  // The track at index in the order the tracks were added; null past the end.
  CQXTimelineTrack* GetTrackAt(uint32_t index) const;

  // Named from the view-state table (empty for a code outside it); the code is kept.
  void AddMarker(int32_t code, uint32_t start, uint32_t duration, std::vector<CQXTimelineTrackSelector> selection,
                 std::map<CQXString, CQXString> properties);
  // Code 0.
  void AddMarker(const CQXString& name, uint32_t start, uint32_t duration,
                 std::vector<CQXTimelineTrackSelector> selection, std::map<CQXString, CQXString> properties);
  // The first marker of that name, or null.
  const CQXTimelineMarker* GetMarker(const CQXString& name) const;
  // The first marker of that code, or null; null for code 0 without searching.
  const CQXTimelineMarker* GetMarkerByCode(int32_t code) const;
  // Null past the end.
  const CQXTimelineMarker* GetMarkerAt(uint32_t index) const;
  uint32_t GetMarkerCount() const;
  // A shared empty string past the end.
  const CQXString& GetMarkerName(uint32_t index) const;

  // Milliseconds; 0 until UpdateDuration.
  virtual uint32_t GetDuration() const;
  // The longest track's duration (low 32 bits); unchanged without tracks. The import calls it
  // after adding every track.
  void UpdateDuration();

  // The asset cache's estimate, in bytes: a fixed accounting of records and vector capacities,
  // not a measurement. Counted in 64 bits and saturated at 4294967295, the most an asset's size
  // can hold, so a huge store reads as huge rather than wrapping to small.
  uint32_t GetSizeInBytes() const override;

  // New keyframe timelines over this store, which they keep alive; owner (null allowed) is the
  // node they record as theirs. None binds its tracks: the caller does. Each is null (logged)
  // when the store is not owned by a std::shared_ptr.
  // The whole store.
  std::unique_ptr<CQXTimeline> CreateTimeline(CQXSceneNode* owner);
  // start .. start + duration, milliseconds.
  std::unique_ptr<CQXTimeline> CreateTimeline(uint32_t start, uint32_t duration, CQXSceneNode* owner);
  // The first marker of that view-state code; null for code 0 or when no marker has it.
  std::unique_ptr<CQXTimeline> CreateTimeline(int32_t code, CQXSceneNode* owner);
  // The marker GetMarker finds; null when there is none.
  std::unique_ptr<CQXTimeline> CreateTimeline(const CQXString& markerName, CQXSceneNode* owner);
  // The marker at index; null past the end.
  std::unique_ptr<CQXTimeline> CreateTimelineAt(uint32_t markerIndex, CQXSceneNode* owner);

 private:
  std::unique_ptr<CQXTimelineBackingStorePriv> m_priv;
};

// The view-state marker names. True and name written (code found) or false and name untouched.
bool QxGetViewStateTimelineName(int32_t code, CQXString& name);
// The table's text for the code, or null.
const char* QxGetViewStateTimelineNameText(int32_t code);
// True and code written for the first row of that name; false otherwise.
bool QxGetViewStateCode(const CQXString& name, int32_t& code);
