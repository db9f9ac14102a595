#pragma once
// The private part of every timeline (see QxAbstractTimeline.h): its state, its clock listener and
// the virtual operations that the public object forwards to. Kinds derive from it and replace the
// operations the table in each kind names; the defaults here are the common behaviour.
//
// The private operations never register with the clock: the public operations do that, and a
// group moves its children by calling these operations directly.
//
// A slot connected to a signal this part emits may destroy the timeline. Code that emits and then
// goes on holds a CQXAbstractTimelinePriv::LifeCheck across the emission and stops when it reports
// the timeline gone.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/fwd.hpp>

#include "scene/manager/QxTimelineProxy.h"
#include "signal/time/QxTime.h"

class CQXAbstractTimeline;
class CQXSceneNode;
class CQXSceneNodeProxy;

class CQXAbstractTimelinePriv : public CQXTime::UpdateListener {
 public:
  // A fresh part: current = start, not running, forward, not looping.
  CQXAbstractTimelinePriv(uint64_t startTime, uint64_t endTime);
  // Clears the proxy, leaves every parent group (without touching this part's parent list), then
  // the owner and the proxy go, then the clock registration.
  ~CQXAbstractTimelinePriv() override;
  CQXAbstractTimelinePriv(const CQXAbstractTimelinePriv&) = delete;
  CQXAbstractTimelinePriv& operator=(const CQXAbstractTimelinePriv&) = delete;

  // Points the proxy and the back pointer at the public object that owns this part.
  void Attach(CQXAbstractTimeline* timeline);

  // The clock's entry points: the per-frame Update and the blocks-input query.
  bool OnUpdate(uint64_t elapsedMicroseconds) final { return Update(elapsedMicroseconds); }
  bool BlocksInput() override { return m_blocksInput; }

  // The per-frame advance; false when the timeline has stopped running (the clock then drops it).
  virtual bool Update(uint64_t elapsedMicroseconds) = 0;
  // The common start: running, current = from, direction = reversed; Update(0); Play and Started;
  // then the owner's scene manager's timeline observer hears of it.
  virtual void Start(bool reversed, uint64_t from);
  // StartReverse when reversed, else StartForward.
  virtual void Start();
  // Start(false, start time).
  virtual void StartForward();
  // Start(true, end time).
  virtual void StartReverse();
  // When running: not running, then EmitPaused.
  virtual void Pause();
  // ResumeReverse when reversed, else ResumeForward.
  virtual void Resume();
  // Forward; when not running: running, then EmitPlay.
  virtual void ResumeForward();
  // Reverse; when not running: running, then EmitPlay.
  virtual void ResumeReverse();
  // Seeks to the end of the current direction; when still running: Pause and EmitCompleted.
  virtual void Stop();
  // When running: not running, then EmitAborted. The position stays.
  virtual void Abort();
  // milliseconds relative to the start.
  virtual void SeekToTime(uint64_t milliseconds) = 0;
  virtual void SeekToPercentage(float fraction) = 0;

  // Position overrides: kinds with position tracks implement them; the defaults change nothing
  // and report no such track.
  virtual void SetOverrideAnchors(bool anchorEnd, bool anchorStart);
  virtual bool OverridePositionStart(CQXSceneNode* node, const glm::vec3& position);
  virtual bool ClearPositionStartOverride(CQXSceneNode* node);
  virtual bool OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position);
  virtual bool ClearPositionEndOverride(CQXSceneNode* node);
  // Recomputes the range from what the timeline holds; nothing for a timeline without children.
  virtual void UpdateRange();

  // Each emits its directional signal, then the general one (Aborted and Looped have none).
  virtual void EmitPlay();
  virtual void EmitPaused();
  virtual void EmitStarted();
  virtual void EmitCompleted();
  virtual void EmitAborted();
  virtual void EmitLooped();

  // Called on every parent group when a child is destroyed (unlinkChild false: the child's own
  // parent list is left alone). Groups take the child out; other kinds hold no children.
  virtual void RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild);

  // Held across an emission: reports whether a slot destroyed the timeline meanwhile.
  class LifeCheck {
   public:
    explicit LifeCheck(const CQXAbstractTimelinePriv& priv) : m_proxy(priv.m_proxy) {}
    bool IsGone() const { return m_proxy->Get() == nullptr; }

   private:
    std::shared_ptr<CQXTimelineProxy> m_proxy;
  };

  // The public object (null until attached).
  CQXAbstractTimeline* m_timeline = nullptr;
  std::shared_ptr<CQXTimelineProxy> m_proxy;
  // The owner node's weak handle; empty without an owner.
  std::shared_ptr<CQXSceneNodeProxy> m_owner;
  // The private parts of the groups that hold this timeline (kept by the groups).
  std::vector<CQXAbstractTimelinePriv*> m_parentGroups;
  uint64_t m_currentTime;
  uint64_t m_startTime;
  uint64_t m_endTime;
  bool m_running = false;
  bool m_reversed = false;
  bool m_blocksInput = false;
  bool m_tracker = false;
  bool m_looping = false;
};
