/*
 * Implements starting, pausing, resuming, stopping and signalling for timelines, split between a
 * public object and a private part that listens to the clock. Public starts and resumes register
 * the part before calling it; pause, abort and stop unregister it first. The part changes its
 * state before it emits, and it reaches the signals through the back pointer set by Attach. A slot
 * may destroy the timeline, so code that continues after an emission holds a LifeCheck on the
 * shared proxy, which the part's destructor clears. Per-frame advance and seeking come from
 * derived kinds.
 */
#include "animation/QxAbstractTimeline.h"

#include <utility>

#include "animation/QxAbstractTimelinePriv.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"

QX_RTTI_REGISTER(CQXAbstractTimeline);

namespace {

// The scene manager's queued start request ends here, on the main thread.
void StartTimelineForward(CQXAbstractTimeline* timeline) { timeline->StartForward(); }

void Register(CQXAbstractTimelinePriv& priv) { QxGetFrameworkTime().AddUpdateListener(&priv); }

// When the listener reports no clock there is nothing to leave, and the call does nothing.
void Unregister(CQXAbstractTimelinePriv& priv) {
  if (CQXTime* clock = priv.GetClock()) clock->RemoveUpdateListener(&priv);
}

// A start that completes the timeline at once (an empty range) leaves the clock again, so the
// next frame does not complete it a second time. A slot may have destroyed it meanwhile.
void RegisterAndStart(CQXAbstractTimelinePriv& priv, void (CQXAbstractTimelinePriv::*start)()) {
  // Registration comes first because a slot run by the start may pause or destroy the timeline.
  // Registering afterwards would undo that pause or use a freed part.
  Register(priv);
  // The call below goes through a pointer to a virtual member, so a derived kind's override is the
  // one that runs.
  const CQXAbstractTimelinePriv::LifeCheck life(priv);
  (priv.*start)();
  if (!life.IsGone() && !priv.m_running) Unregister(priv);
}

}  // namespace

// ---- Private part ----

CQXAbstractTimelinePriv::CQXAbstractTimelinePriv(uint64_t startTime, uint64_t endTime)
    : m_proxy(std::make_shared<CQXTimelineProxy>(&StartTimelineForward)),
      m_currentTime(startTime),
      m_startTime(startTime),
      m_endTime(endTime) {}

CQXAbstractTimelinePriv::~CQXAbstractTimelinePriv() {
  // This has to come first: every LifeCheck still on the call stack shares the proxy and must read
  // null from here on, even after the part drops its own reference.
  m_proxy->Set(nullptr);
  // A group taking this child out must not edit the list being walked.
  const std::vector<CQXAbstractTimelinePriv*> parents = std::move(m_parentGroups);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly before any parent
  // is called.
  m_parentGroups.clear();
  for (CQXAbstractTimelinePriv* parent : parents) parent->RemoveTimeline(this, false);
  m_owner.reset();
  m_proxy.reset();
}

// Until this has run, the Emit methods find no public object and return silently.
void CQXAbstractTimelinePriv::Attach(CQXAbstractTimeline* timeline) {
  m_timeline = timeline;
  m_proxy->Set(timeline);
}

// The state is complete before Update(0), which applies the starting position and may already run
// slots. If that update ends the run, Play and Started are still emitted; only destruction cuts
// the sequence short.
void CQXAbstractTimelinePriv::Start(bool reversed, uint64_t from) {
  m_running = true;
  m_currentTime = from;
  m_reversed = reversed;
  const LifeCheck life(*this);
  Update(0);
  if (life.IsGone()) return;
  EmitPlay();
  if (life.IsGone()) return;
  EmitStarted();
  // The owner is a handle, not the node itself, so the node, its manager and the observer are each
  // checked before use.
  if (life.IsGone() || !m_owner) return;
  CQXSceneNode* node = m_owner->GetNode();
  CQXSceneManager* manager = node != nullptr ? node->GetSceneManager() : nullptr;
  IQXTimelineObserver* observer = manager != nullptr ? manager->GetTimelineObserver() : nullptr;
  if (observer != nullptr) observer->OnTimelineStarted(m_timeline);
}

void CQXAbstractTimelinePriv::Start() {
  if (m_reversed) {
    StartReverse();
  } else {
    StartForward();
  }
}

void CQXAbstractTimelinePriv::StartForward() { Start(false, m_startTime); }

// A reverse run begins at the end of the range: with a range of 1000 to 3000 the current time
// starts at 3000.
void CQXAbstractTimelinePriv::StartReverse() { Start(true, m_endTime); }

void CQXAbstractTimelinePriv::Pause() {
  if (!m_running) return;
  // The flag drops before the emission, so a slot may resume the timeline without having its
  // change overwritten here.
  m_running = false;
  EmitPaused();
}

void CQXAbstractTimelinePriv::Resume() {
  if (m_reversed) {
    ResumeReverse();
  } else {
    ResumeForward();
  }
}

void CQXAbstractTimelinePriv::ResumeForward() {
  // The direction is stored before the running check, so a running timeline turns around without
  // another Play, and EmitPlay below picks its signal from the new value.
  m_reversed = false;
  if (m_running) return;
  m_running = true;
  EmitPlay();
}

void CQXAbstractTimelinePriv::ResumeReverse() {
  m_reversed = true;
  if (m_running) return;
  m_running = true;
  EmitPlay();
}

// Seeks to fraction 1 when forward or 0 when reversed. A timeline that is not running only moves
// there and emits nothing from here; a running one emits Paused and then Completed.
void CQXAbstractTimelinePriv::Stop() {
  const LifeCheck life(*this);
  SeekToPercentage(m_reversed ? 0.0f : 1.0f);
  // The seek is virtual and may itself have ended the run or destroyed the timeline, so both are
  // tested before going on.
  if (life.IsGone() || !m_running) return;
  Pause();
  if (life.IsGone()) return;
  EmitCompleted();
}

void CQXAbstractTimelinePriv::Abort() {
  if (!m_running) return;
  m_running = false;
  EmitAborted();
}

void CQXAbstractTimelinePriv::SetOverrideAnchors(bool, bool) {}

bool CQXAbstractTimelinePriv::OverridePositionStart(CQXSceneNode*, const glm::vec3&) { return false; }

bool CQXAbstractTimelinePriv::ClearPositionStartOverride(CQXSceneNode*) { return false; }

bool CQXAbstractTimelinePriv::OverridePositionEnd(CQXSceneNode*, const glm::vec3&) { return false; }

bool CQXAbstractTimelinePriv::ClearPositionEndOverride(CQXSceneNode*) { return false; }

void CQXAbstractTimelinePriv::UpdateRange() {}

void CQXAbstractTimelinePriv::RemoveTimeline(CQXAbstractTimelinePriv*, bool) {}

namespace {

// The directional signal, then (unless a slot destroyed the timeline) the general one.
void EmitPair(const CQXAbstractTimelinePriv& priv, CQXSignal<>& directional, CQXSignal<>& general) {
  const CQXAbstractTimelinePriv::LifeCheck life(priv);
  directional.Emit();
  if (!life.IsGone()) general.Emit();
}

}  // namespace

void CQXAbstractTimelinePriv::EmitPlay() {
  if (m_timeline == nullptr) return;
  // The direction is read once, before the first slot runs; a slot that flips it does not change
  // which pair is emitted.
  EmitPair(*this, m_reversed ? m_timeline->PlayReverse : m_timeline->PlayForward, m_timeline->Play);
}

void CQXAbstractTimelinePriv::EmitPaused() {
  if (m_timeline == nullptr) return;
  EmitPair(*this, m_reversed ? m_timeline->PausedReverse : m_timeline->PausedForward, m_timeline->Paused);
}

void CQXAbstractTimelinePriv::EmitStarted() {
  if (m_timeline == nullptr) return;
  EmitPair(*this, m_reversed ? m_timeline->StartedReverse : m_timeline->StartedForward, m_timeline->Started);
}

void CQXAbstractTimelinePriv::EmitCompleted() {
  if (m_timeline == nullptr) return;
  EmitPair(*this, m_reversed ? m_timeline->CompletedReverse : m_timeline->CompletedForward, m_timeline->Completed);
}

void CQXAbstractTimelinePriv::EmitAborted() {
  // One signal and no later access to the part, so no LifeCheck is needed.
  if (m_timeline != nullptr) m_timeline->Aborted.Emit();
}

void CQXAbstractTimelinePriv::EmitLooped() {
  if (m_timeline != nullptr) m_timeline->Looped.Emit();
}

// ---- Public object ----

CQXAbstractTimeline::CQXAbstractTimeline(std::unique_ptr<CQXAbstractTimelinePriv> priv) : m_priv(std::move(priv)) {
  m_priv->Attach(this);
}

CQXAbstractTimeline::~CQXAbstractTimeline() { m_priv.reset(); }

// The parameter type of RegisterAndStart selects the Start overload without arguments.
void CQXAbstractTimeline::Start() { RegisterAndStart(*m_priv, &CQXAbstractTimelinePriv::Start); }

void CQXAbstractTimeline::StartForward() { RegisterAndStart(*m_priv, &CQXAbstractTimelinePriv::StartForward); }

void CQXAbstractTimeline::StartReverse() { RegisterAndStart(*m_priv, &CQXAbstractTimelinePriv::StartReverse); }

void CQXAbstractTimeline::Resume() {
  // Registering before the call lets a slot on Play pause the timeline and have it stay off the
  // clock.
  Register(*m_priv);
  m_priv->Resume();
}

void CQXAbstractTimeline::ResumeForward() {
  Register(*m_priv);
  m_priv->ResumeForward();
}

void CQXAbstractTimeline::ResumeReverse() {
  Register(*m_priv);
  m_priv->ResumeReverse();
}

void CQXAbstractTimeline::Pause() {
  // Unregistering comes first: a slot on Paused may resume the timeline, and leaving the clock
  // afterwards would cancel that new registration.
  Unregister(*m_priv);
  m_priv->Pause();
}

void CQXAbstractTimeline::Abort() {
  Unregister(*m_priv);
  m_priv->Abort();
}

void CQXAbstractTimeline::Stop() {
  // The same order matters here, since a slot on Completed may start the timeline again or destroy
  // it.
  Unregister(*m_priv);
  m_priv->Stop();
}

void CQXAbstractTimeline::SeekToTime(uint64_t milliseconds) { m_priv->SeekToTime(milliseconds); }

void CQXAbstractTimeline::SeekToPercentage(float fraction) { m_priv->SeekToPercentage(fraction); }

bool CQXAbstractTimeline::IsRunning() const { return m_priv->m_running; }

bool CQXAbstractTimeline::IsReversed() const { return m_priv->m_reversed; }

bool CQXAbstractTimeline::IsLooping() const { return m_priv->m_looping; }

// Only the flag changes: the position stays and no signal is emitted.
void CQXAbstractTimeline::SetReversed(bool reversed) { m_priv->m_reversed = reversed; }

void CQXAbstractTimeline::SetForward() { m_priv->m_reversed = false; }

void CQXAbstractTimeline::SetReverse() { m_priv->m_reversed = true; }

void CQXAbstractTimeline::SetLooping(bool looping) { m_priv->m_looping = looping; }

// The stored time is absolute within the range: with a start of 1000 and a current time of 1500
// this returns 500.
uint64_t CQXAbstractTimeline::GetCurrentTime() const { return m_priv->m_currentTime - m_priv->m_startTime; }

float CQXAbstractTimeline::GetPercentage() const {
  // The subtraction is done on integers before the conversion, so a large start time costs no
  // float precision. A range of 1000 to 3000 at 1500 gives 500 / 2000 = 0.25.
  return static_cast<float>(m_priv->m_currentTime - m_priv->m_startTime) /
         static_cast<float>(m_priv->m_endTime - m_priv->m_startTime);
}

uint64_t CQXAbstractTimeline::GetDuration() const { return m_priv->m_endTime - m_priv->m_startTime; }

uint64_t CQXAbstractTimeline::GetStartTime() const { return m_priv->m_startTime; }

const std::shared_ptr<CQXTimelineProxy>& CQXAbstractTimeline::GetProxy() const { return m_priv->m_proxy; }

void CQXAbstractTimeline::SetOwner(CQXSceneNode* node) {
  if (node != nullptr) {
    // The node's handle is stored rather than a node pointer; Start asks it for the node each
    // time.
    m_priv->m_owner = node->GetProxy();
  } else {
    m_priv->m_owner.reset();
  }
}

const std::shared_ptr<CQXSceneNodeProxy>& CQXAbstractTimeline::GetOwner() const { return m_priv->m_owner; }

void CQXAbstractTimeline::SetBlocksInput(bool blocksInput) { m_priv->m_blocksInput = blocksInput; }

void CQXAbstractTimeline::EnableTracker() { m_priv->m_tracker = true; }

void CQXAbstractTimeline::DisableTracker() { m_priv->m_tracker = false; }

void CQXAbstractTimeline::SetOverrideAnchors(bool anchorEnd, bool anchorStart) {
  m_priv->SetOverrideAnchors(anchorEnd, anchorStart);
}

bool CQXAbstractTimeline::OverridePositionStart(CQXSceneNode* node, const glm::vec3& position) {
  return m_priv->OverridePositionStart(node, position);
}

bool CQXAbstractTimeline::ClearPositionStartOverride(CQXSceneNode* node) {
  return m_priv->ClearPositionStartOverride(node);
}

bool CQXAbstractTimeline::OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position) {
  return m_priv->OverridePositionEnd(node, position);
}

bool CQXAbstractTimeline::ClearPositionEndOverride(CQXSceneNode* node) {
  return m_priv->ClearPositionEndOverride(node);
}

// The result is still owned by the timeline and is valid only as long as the timeline lives.
CQXAbstractTimelinePriv* CQXAbstractTimeline::GetPriv(const CQXAbstractTimeline* timeline) {
  return timeline != nullptr ? timeline->m_priv.get() : nullptr;
}
