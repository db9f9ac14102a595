#pragma once
// The keyframe timeline: a range timeline (QxRangeTimeline.h) that plays a range of a timeline backing
// store (the whole store, a time range or a marker) by evaluating every selected track at the
// current time and writing the value into the scene node the track is bound to. Built by the
// store's CreateTimeline forms; the caller binds the tracks to nodes afterwards (SetTrackTarget,
// SetTrackTargetByName).
//
// A layout or view can re-base a track so that it starts from or ends at a value of its own (the
// from and to overrides); the override anchors say which end stays put.
//
// Nodes are held through their weak handles: a timeline never keeps a node alive, and a write to
// a node that is gone does nothing. The backing store is kept alive by every timeline built on it.
//
// Threads: the main thread only, like every timeline; nothing is locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/QxRangeTimeline.h"
#include "foundation/string/QxString.h"

class CQXSceneNode;
class CQXTimelineBackingStore;
class CQXTimelineTrack;
class CQXVariant;
struct CQXTimelineMarker;

class CQXTimeline : public CQXRangeTimeline {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimeline, QX_RTTI_NON_INSTANTIABLE, CQXRangeTimeline)

 public:
  // The whole store: 0 .. its duration.
  CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, CQXSceneNode* owner);
  // start .. start + duration, milliseconds.
  CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, uint64_t start, uint64_t duration, CQXSceneNode* owner);
  // The marker's range, and only the tracks its selection names (every track for an empty one).
  CQXTimeline(std::shared_ptr<CQXTimelineBackingStore> store, const CQXTimelineMarker& marker, CQXSceneNode* owner);
  ~CQXTimeline() override;

  uint32_t GetTrackCount() const;
  // The track played at index (ascending track id); null past the end.
  CQXTimelineTrack* GetTrack(uint32_t index) const;

  // Binds the first track with that id to node (null: unbinds it); nothing without such a track.
  void SetTrackTarget(int32_t trackId, CQXSceneNode* node);
  // Binds the track played at index (see GetTrack); nothing past the end.
  void SetTrackTargetAt(uint32_t index, CQXSceneNode* node);
  void ResetTrackTargets();
  // Stops playing the first track with that id.
  void RemoveTrack(int32_t trackId);
  bool HasTrackWithTargetName(const CQXString& targetName) const;
  // Binds every track animating the layer of that name to node (null: unbinds them); clearOthers
  // unbinds every other track. True when some track has that name.
  bool SetTrackTargetByName(const CQXString& targetName, CQXSceneNode* node, bool clearOthers);
  // The nodes bound to visibility tracks, in track order (null for a node that is gone).
  void GetVisibilityTargets(std::vector<CQXSceneNode*>& targets) const;

  // Re-base the first track with that id onto a start (from) or end (to) value; an empty value
  // drops the override.
  void SetTrackFromValue(int32_t trackId, const CQXVariant& value);
  void SetTrackToValue(int32_t trackId, const CQXVariant& value);
  // The same for every track of that type bound to node.
  void SetTrackFromValue(CQXSceneNode* node, uint8_t trackType, const CQXVariant& value);
  void SetTrackToValue(CQXSceneNode* node, uint8_t trackType, const CQXVariant& value);
  bool GetOverrideAnchorEnd() const;
  bool GetOverrideAnchorStart() const;

  // Empty unless the timeline was built on a marker.
  const CQXString& GetMarkerName() const;
};
