#pragma once
// The common public type of every timeline: a playable span of time with a start and an end in
// milliseconds, a current position, a direction, a running and a looping flag. While it runs, the
// engine clock (QxGetFrameworkTime) advances it once per frame; each advance moves the position,
// applies what the timeline drives there and reports changes of the play state through signals.
//
// The object is thin: its state and behaviour live in a private part (CQXAbstractTimelinePriv,
// QxAbstractTimelinePriv.h) that it owns and that is the object registered with the clock. Kinds
// (the plain and keyframe timelines, groups, the loop) differ only in their private part.
//
// The public operations register with the clock (starts and resumes) or unregister (pause, abort,
// stop) and then call the private part; seeks leave the registration alone. A timeline held by a
// group is moved by the group's private part and never registered by it.
//
// Signals: the directional signal comes first, then the general one; the direction is the reverse
// flag at the moment of emission. A slot may destroy the timeline, also from inside the clock's
// update; the timeline emits nothing further once it is gone.
//
// Threads: the main thread only: the clock that advances timelines, every operation and every
// emission. Nothing here locks.

#include <cstdint>
#include <memory>

#include <glm/fwd.hpp>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "scene/manager/QxTimelineProxy.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAbstractTimelinePriv;
class CQXSceneNode;
class CQXSceneNodeProxy;

class CQXAbstractTimeline : public CQXSignalHandler, public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAbstractTimeline, QX_RTTI_NON_INSTANTIABLE)

 public:
  // Deletes the private part (which leaves the clock, its groups and clears the proxy), then the
  // signals go with their connections.
  ~CQXAbstractTimeline() override;
  CQXAbstractTimeline(const CQXAbstractTimeline&) = delete;
  CQXAbstractTimeline& operator=(const CQXAbstractTimeline&) = delete;

  // Play from the beginning of the direction the reverse flag names.
  void Start();
  void StartForward();
  void StartReverse();
  // Play on from the current position; a running timeline only takes the direction.
  void Resume();
  void ResumeForward();
  void ResumeReverse();
  // Stops running where it is (Paused); nothing when not running.
  void Pause();
  // Stops running where it is with Aborted only; nothing when not running.
  void Abort();
  // Jumps to the end of the current direction and completes.
  void Stop();
  // milliseconds is relative to the start.
  void SeekToTime(uint64_t milliseconds);
  void SeekToPercentage(float fraction);

  bool IsRunning() const;
  bool IsReversed() const;
  bool IsLooping() const;
  // The direction the next start or resume takes.
  void SetReversed(bool reversed);
  void SetForward();
  void SetReverse();
  void SetLooping(bool looping);

  // current - start.
  uint64_t GetCurrentTime() const;
  // (current - start) / (end - start).
  float GetPercentage() const;
  // end - start.
  uint64_t GetDuration() const;
  uint64_t GetStartTime() const;

  const std::shared_ptr<CQXTimelineProxy>& GetProxy() const;
  // Null clears the owner. The timeline never keeps the node alive.
  void SetOwner(CQXSceneNode* node);
  const std::shared_ptr<CQXSceneNodeProxy>& GetOwner() const;

  // While a running timeline with this flag is updated, the clock holds input back.
  void SetBlocksInput(bool blocksInput);
  // Tracker lines ("Timeline Tracker", debug) follow the timeline's progress.
  void EnableTracker();
  void DisableTracker();

  // Which end of the motion position overrides keep; kinds without tracks ignore them.
  void SetOverrideAnchors(bool anchorEnd, bool anchorStart);
  // Make the position tracks that move node start from, or end at, position; true when the
  // timeline has such a track.
  bool OverridePositionStart(CQXSceneNode* node, const glm::vec3& position);
  bool ClearPositionStartOverride(CQXSceneNode* node);
  bool OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position);
  bool ClearPositionEndOverride(CQXSceneNode* node);

  // The private part of timeline (null for null), for groups that drive their children.
  static CQXAbstractTimelinePriv* GetPriv(const CQXAbstractTimeline* timeline);

  CQXSignal<> Play;
  CQXSignal<> Paused;
  CQXSignal<> Aborted;
  CQXSignal<> Started;
  CQXSignal<> Completed;
  CQXSignal<> Looped;
  CQXSignal<> PlayForward;
  CQXSignal<> PlayReverse;
  CQXSignal<> PausedForward;
  CQXSignal<> PausedReverse;
  CQXSignal<> StartedForward;
  CQXSignal<> StartedReverse;
  CQXSignal<> CompletedForward;
  CQXSignal<> CompletedReverse;

 protected:
  // Takes a ready private part and attaches it (its proxy and back pointer then name this
  // object). Kinds pass their own private part.
  explicit CQXAbstractTimeline(std::unique_ptr<CQXAbstractTimelinePriv> priv);

 private:
  std::unique_ptr<CQXAbstractTimelinePriv> m_priv;
};
