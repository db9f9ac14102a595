/*
 * Moves a time position between a start and an end in either direction, wraps or completes it at
 * the limit, and hands the result to ApplyAt. Seeks set the position and then run Update with no
 * elapsed time, so they share its wrapping, signals and completion. The position must stay within
 * the range, because Update subtracts unsigned values.
 */
#include "animation/QxRangeTimeline.h"

#include <cmath>
#include <limits>
#include <utility>

#include "animation/QxRangeTimelinePriv.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXRangeTimeline);

namespace {

constexpr const char* kTrackerTag = "Timeline Tracker";

uint64_t SaturatingSum(uint64_t a, uint64_t b) {
  // A plain sum that overflowed would fall below the start, and the private constructor would then
  // make the range empty.
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

void LogTracker(const char* format, uint64_t time) {
  // The format must hold exactly one %llu, which the cast matches.
  QX_LOG(kTrackerTag, CQXLogSeverity::Debug, format, static_cast<unsigned long long>(time));
}

}  // namespace

// ---- Private part ----

CQXRangeTimelinePriv::CQXRangeTimelinePriv(uint64_t startTime, uint64_t endTime)
    : CQXAbstractTimelinePriv(startTime, endTime < startTime ? startTime : endTime) {}

CQXRangeTimelinePriv::~CQXRangeTimelinePriv() = default;

bool CQXRangeTimelinePriv::Update(uint64_t elapsedMicroseconds) {
  const uint64_t step = elapsedMicroseconds / 1000;
  const uint64_t length = m_endTime - m_startTime;
  // A range of zero length has nowhere to wrap to, so it completes even when looping.
  const bool wraps = m_looping && length != 0;
  bool looped = false;
  bool completed = false;
  if (!m_reversed) {
    const uint64_t left = m_endTime - m_currentTime;
    if (step >= left) {
      if (wraps) {
        // In a range of 100 to 600, a step of 80 from 550 uses 50 to reach the end and lands on
        // 130. Hitting the end exactly gives 100.
        m_currentTime = m_startTime + (step - left) % length;
        looped = true;
      } else {
        m_currentTime = m_endTime;
        completed = true;
      }
    } else {
      m_currentTime += step;
    }
    if (m_tracker && m_currentTime == m_startTime) LogTracker("%6llu - START", m_currentTime);
  } else {
    const uint64_t left = m_currentTime - m_startTime;
    if (step < left) {
      m_currentTime -= step;
    } else if (wraps) {
      // The mirror case: a step of 80 back from 150 lands on 570, and hitting the start exactly
      // gives 600.
      m_currentTime = m_endTime - (step - left) % length;
      looped = true;
    } else {
      m_currentTime = m_startTime;
      completed = true;
    }
  }

  if (looped) {
    const LifeCheck life(*this);
    EmitLooped();
    if (life.IsGone()) return false;
  }
  // Reads the member again, so a seek made by a Looped listener is respected.
  ApplyAt(m_currentTime);
  if (!completed) return true;

  m_running = false;
  if (m_tracker) LogTracker("%6llu - COMPLETE", m_currentTime);
  const LifeCheck life(*this);
  EmitPaused();
  if (life.IsGone()) return false;
  EmitCompleted();
  return false;
}

void CQXRangeTimelinePriv::SeekToTime(uint64_t milliseconds) {
  uint64_t target = m_startTime + milliseconds;
  if (target < m_startTime) {
    target = m_startTime;  // the sum wrapped around
  } else if (target > m_endTime) {
    target = m_endTime;
  }
  // Times are relative to the start: in a range of 100 to 600, 50 means 150 and 900 is held at
  // 600.
  m_currentTime = target;
  // On a looping forward timeline, a seek to the very end wraps to the start here and emits
  // Looped.
  Update(0);
}

void CQXRangeTimelinePriv::SeekToPercentage(float fraction) {
  if (!(fraction > 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  const uint64_t length = m_endTime - m_startTime;
  const float share = static_cast<float>(length) * fraction;
  // The float length may round above the true one; the position stays within the range.
  const uint64_t offset = share >= static_cast<float>(length) ? length : static_cast<uint64_t>(share);
  m_currentTime = m_startTime + offset;
  Update(0);
}

// Does nothing at this level, so a plain range only keeps time and emits signals.
void CQXRangeTimelinePriv::ApplyAt(uint64_t) {}

// ---- Public object ----

CQXRangeTimeline::CQXRangeTimeline(uint64_t duration, CQXSceneNode* owner) : CQXRangeTimeline(0, duration, owner) {}

CQXRangeTimeline::CQXRangeTimeline(uint64_t start, uint64_t duration, CQXSceneNode* owner)
    : CQXRangeTimeline(std::make_unique<CQXRangeTimelinePriv>(start, SaturatingSum(start, duration))) {
  SetOwner(owner);
}

CQXRangeTimeline::CQXRangeTimeline(std::unique_ptr<CQXRangeTimelinePriv> priv) : CQXAbstractTimeline(std::move(priv)) {}

CQXRangeTimeline::~CQXRangeTimeline() = default;
