/*
 * Moves a span of content along one axis and keeps its place twice: a clamped position, and a
 * tracked one that takes deltas unclamped, so that the gap between them tells how far a drag has
 * overshot. Drags, animation steps and direct jumps meet in MoveBy, which clamps, reports
 * overpull, moves and then notifies. A release goes through Fling, which plans a distance from the
 * measured velocity, clamps it, snaps it to a page when paging, and either starts the animation or
 * falls back to settling. BeginScroll and EndScroll bracket a scroll, with m_scrolling guarding
 * against a second start or end.
 */
#include "view/scroll/QxScrollController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "animation/QxTimeInterpolator.h"
#include "foundation/math/QxMath.h"
#include "signal/time/QxTime.h"
#include "view/scroll/QxInputInterpreter.h"

namespace {

// How close to an edge a move must come to count as reaching it.
constexpr float kReachTolerance = 0.3f;
constexpr float kMinimumVelocityScale = 0.5f;

bool Differs(float a, float b) { return std::fabs(a - b) >= FLT_EPSILON; }

// Anything strictly between -1 and 1 counts as no distance: 0.9 ends a scroll where 1.0 still
// starts an animation.
bool TruncatesToZero(float value) { return std::trunc(value) == 0.0f; }

}  // namespace

CQXScrollController::CQXScrollController() : m_interpreter(std::make_unique<CQXInputInterpreter>()) {}

// Defined here because the header only forward-declares CQXInputInterpreter, and unique_ptr needs
// the complete type to delete it.
CQXScrollController::~CQXScrollController() = default;

// ---- Setup ----

void CQXScrollController::SetRange(bool clamping, float start, float end, float overpullBefore, float overpullAfter) {
  // Repeating the same window must not disturb a scroll in progress, so only a real change reaches
  // the stop below.
  if (clamping == m_clamping && !Differs(start, m_rangeStart) && !Differs(end, m_rangeEnd) &&
      !Differs(overpullBefore, m_overpullBefore) && !Differs(overpullAfter, m_overpullAfter))
    return;
  m_clamping = clamping;
  m_rangeStart = start;
  m_rangeEnd = end;
  m_overpullBefore = overpullBefore;
  m_overpullAfter = overpullAfter;
  // Created on the first changed window; until then IsAnimationRunning treats the missing
  // animation as not running.
  if (m_animation == nullptr) {
    m_animation = std::make_unique<CQXAnimation>();
    m_animation->AddListener(this);
    m_animation->SetInterpolator(CQXInterpolateQuadEaseOut::GetShared());
  }
  m_animation->Stop();
  m_inputActive = false;
}

void CQXScrollController::SetPaging(bool enabled, bool carousel, float pageSize) {
  m_pageSize = pageSize;
  if (std::fabs(pageSize) < FLT_EPSILON) {
    m_paging = false;
    m_carouselPaging = false;
    return;
  }
  m_paging = enabled;
  m_carouselPaging = enabled && carousel;
}

void CQXScrollController::SetVelocityScale(float scale) {
  m_interpreter->SetVelocityScale(std::max(scale, kMinimumVelocityScale));
}

void CQXScrollController::SetViewport(bool animated, float position, float length) {
  const float previousLength = m_length;
  m_position = position;
  // The tracked copy restarts from the real place, which drops any overshoot gathered so far.
  m_trackedPosition = position;
  m_length = std::fabs(length);
  m_trackedEnd = position + m_length;
  if (m_length < previousLength && !m_inputActive && !IsAnimationRunning() && m_clamping && !m_wrapping)
    SettleToRest(animated);
}

// ---- Queries ----

void CQXScrollController::GetPositionAndSize(float& position, float& length) const {
  position = m_position;
  length = m_length;
}

float CQXScrollController::GetNormalizedPosition() const {
  const float window = GetWindowLength();
  // With a window of 0 to 100, length 300 and position -50 this is 50 / 200 = 0.25. The margin of
  // 1 in the condition keeps the divisor away from zero.
  if (window < m_length - 1.0f) return (m_rangeStart - m_position) / (m_length - window);
  return 0.0f;
}

void CQXScrollController::GetVisibleFractions(float& begin, float& end) const {
  if (m_length < FLT_EPSILON) {
    begin = 0.0f;
    end = 0.0f;
    return;
  }
  // Neither fraction is clamped: a pull past the start makes begin negative, and short content
  // resting at the start makes end exceed 1.
  begin = (m_rangeStart - m_position) / m_length;
  end = (m_rangeEnd - m_position) / m_length;
}

bool CQXScrollController::IsAnimationRunning() const {
  return m_animation != nullptr && m_animation->GetState() == CQXAnimation::Running;
}

int64_t CQXScrollController::GetVelocity() const {
  uint64_t span = 0;
  float distance = 0.0f;
  int32_t direction = 0;
  return m_interpreter->GetVelocity(span, distance, direction);
}

int32_t CQXScrollController::GetMeasuredDirection() const {
  uint64_t span = 0;
  float distance = 0.0f;
  int32_t direction = 0;
  m_interpreter->GetVelocity(span, distance, direction);
  return direction;
}

int32_t CQXScrollController::GetPageIndex() const {
  if (m_pageSize < FLT_EPSILON) return 0;
  const float centre = (m_rangeStart + m_rangeEnd) * 0.5f;
  // Window 0 to 100, page size 100 and position -120 give (50 + 120) / 100 = 1.7, so page 1. The
  // index is not bounded: content pulled far enough yields -1 or a page past the last.
  return static_cast<int32_t>(std::floor((centre - m_position) / m_pageSize));
}

int32_t CQXScrollController::GetPageCount() const {
  if (m_pageSize < FLT_EPSILON) return 0;
  auto count = static_cast<int32_t>(m_length / m_pageSize);
  // A remainder of more than 1 unit is a page of its own: with size 100, length 250 has 3 pages
  // but 200.5 has 2.
  if (m_length - static_cast<float>(count) * m_pageSize > 1.0f) ++count;
  return count;
}

float CQXScrollController::GetDistanceToPage(int32_t index) const {
  if (m_pageSize < FLT_EPSILON) return 0.0f;
  const float centre = (m_rangeStart + m_rangeEnd) * 0.5f;
  return centre - ((static_cast<float>(index) + 0.5f) * m_pageSize + m_position);
}

float CQXScrollController::GetDistanceToCenter() const {
  const float centre = (m_rangeStart + m_rangeEnd) * 0.5f;
  return centre - (m_length * 0.5f + m_position);
}

bool CQXScrollController::IsOutOfRange(float offset) const {
  if (m_wrapping) return false;
  // Content shorter than the window is out of range at every offset, since one of its two edges
  // must lie inside. GetDistanceToRange therefore aligns it to the start instead of snapping it to
  // a page.
  return m_position + offset > m_rangeStart || GetEndPosition() + offset < m_rangeEnd;
}

float CQXScrollController::GetLimitEnd() const {
  return m_length < GetWindowLength() ? m_rangeStart + m_length : m_rangeEnd;
}

float CQXScrollController::GetSettleDistance() { return GetDistanceToRange(m_position); }

float CQXScrollController::GetDistanceToRange(float x) {
  if (m_paging && !IsOutOfRange(0.0f)) return GetSnapDistance(0.0f);
  if (m_length <= GetWindowLength() || x > m_rangeStart) return m_rangeStart - x;
  if (GetEndPosition() < m_rangeEnd) return m_rangeEnd - GetEndPosition();
  return 0.0f;
}

float CQXScrollController::GetSnapDistance(float delta) {
  if (m_pageSize < FLT_EPSILON || m_length < FLT_EPSILON) return 0.0f;
  const int32_t count = GetPageCount();
  const float centre = (m_rangeStart + m_rangeEnd) * 0.5f;
  auto page = static_cast<int32_t>(std::floor((centre - (m_position + delta)) / m_pageSize));
  const bool bounded = m_clamping && !m_wrapping;
  if (m_inputActive && m_carouselPaging) {
    const int32_t current = GetPageIndex();
    // Only the sign of delta matters for a carousel release. The step counts from the page where
    // the input began, so a long drag still turns one page from there.
    if (std::fabs(delta) >= FLT_EPSILON) {
      page = m_pageAtInputStart + (delta < 0.0f ? 1 : -1);
    } else {
      page = current;
    }
    // A flick steps one page, never a whole turn.
    if (std::abs(page - current) >= count) page = page >= 0 ? page - count : page + count;
  } else if (bounded) {
    // Keeps a strong fling from choosing a page before the first or after the last.
    page = std::clamp(page, 0, std::max(count - 1, 0));
  }
  // Window 0 to 100, page size 100, position -120 and delta -90 choose page 2; the distance is 50
  // + 120 - 250 = -80, which puts that page at 0.
  float distance = centre - m_position - (static_cast<float>(page) + 0.5f) * m_pageSize;
  if (bounded) return distance;
  // Wrapping content takes the shorter way round.
  if (std::fabs(distance) > m_length * 0.5f) distance = distance >= 0.0f ? distance - m_length : distance + m_length;
  return distance;
}

// ---- Clamps ----

void CQXScrollController::ClampDelta(float& delta) {
  if (!m_clamping || m_wrapping) return;
  if (delta > 0.0f) {
    // Content already past the edge gets a delta of the opposite sign: at position 20 with range
    // start 0, a delta of 5 becomes -20.
    if (m_position + delta > m_rangeStart) delta = m_rangeStart - m_position;
  } else if (delta < 0.0f) {
    const float limitEnd = GetLimitEnd();
    if (GetEndPosition() + delta < limitEnd) delta = limitEnd - GetEndPosition();
  }
}

void CQXScrollController::ClampDragDelta(float& delta, float& limitEnd) {
  if (!m_clamping || m_wrapping) return;
  if (delta > 0.0f) {
    // Only whole units of the allowance count, so 40.7 lets the content go 40 past the edge.
    const float edge = m_rangeStart + std::trunc(m_overpullBefore);
    if (m_position + delta > edge) delta = edge - m_position;
  } else if (delta < 0.0f) {
    const float edge = limitEnd - std::trunc(m_overpullAfter);
    if (GetEndPosition() + delta < edge) delta = edge - GetEndPosition();
  }
}

bool CQXScrollController::ClampFlingDistance(float& distance, int32_t /*direction*/) {
  const float planned = distance;
  ClampDelta(distance);
  return distance != planned;
}

// ---- Movement ----

void CQXScrollController::MoveBy(bool useOverpull, bool notify, float delta, float inputCoordinate) {
  float limitEnd = GetLimitEnd();
  float applied = delta;
  if (m_inputActive || useOverpull) {
    // limitEnd goes in by reference, so an override that changes it also changes the out-of-range
    // reports and reachedEnd below.
    ClampDragDelta(applied, limitEnd);
  } else {
    ClampDelta(applied);
  }
  const float oldPosition = m_position;
  const float oldEnd = GetEndPosition();
  // Must run before the tracked values move, because the report adds delta to them itself. It gets
  // the unclamped delta: a drag of 10 against an edge without allowance moves nothing yet reports
  // 10.
  if (m_clamping && !m_wrapping) ReportOutOfRange(delta, limitEnd);

  ScrollListener* listener = notify ? m_scrollListener : nullptr;
  // A move outside a scroll is wrapped in its own started and ended pair.
  if (listener != nullptr && !m_scrolling) listener->OnScrollStarted(this);

  ScrollChange change;
  change.appliedDelta = applied;
  change.inputCoordinate = inputCoordinate;
  change.pageBefore = GetPageIndex();
  m_position += applied;
  m_trackedPosition += delta;
  m_trackedEnd += delta;
  change.pageAfter = GetPageIndex();
  if (listener == nullptr) return;
  const float newEnd = GetEndPosition();
  // The move has to come from outside the tolerance, so resting at an edge is not reported again:
  // -5 to -0.2 counts, -0.2 to 0 does not.
  change.reachedStart = std::fabs(oldPosition - m_rangeStart) >= kReachTolerance &&
                        std::fabs(m_position - m_rangeStart) < kReachTolerance;
  change.reachedEnd = std::fabs(oldEnd - limitEnd) >= kReachTolerance && std::fabs(newEnd - limitEnd) < kReachTolerance;
  listener->OnScrolled(this, change);
  if (!m_scrolling) listener->OnScrollEnded(this);
}

// The "entered" amount of either edge is measured against the limit end.
void CQXScrollController::ReportOutOfRange(float delta, float limitEnd) {
  OutOfRangeListener* listener = m_outOfRangeListener;
  const float trackedPosition = m_trackedPosition + delta;
  const float trackedEnd = m_trackedEnd + delta;
  // The state holds the sign of the delta that entered or last reversed the overpull, so a delta
  // of the other sign means the pull is turning back.
  const bool reversed =
      (delta < -FLT_EPSILON && m_overpullState == 1) || (delta > FLT_EPSILON && m_overpullState == -1);
  if (trackedPosition > m_rangeStart) {
    if (m_overpullState == 0) {
      if (listener != nullptr) listener->OnOverpullBeforeEntered(this, limitEnd - trackedEnd, delta);
      m_overpullState = QxSignOf(delta);
    }
    const float amount = trackedPosition - m_rangeStart;
    if (listener != nullptr) listener->OnOverpullBefore(this, amount, delta);
    if (reversed) {
      if (listener != nullptr) listener->OnOverpullBeforeReversed(this, amount, delta);
      // Drops the overshoot gathered while the content was held. With content at 40, tracked at 80
      // and delta -5, the reported amount is 75; then both continue from 40, and MoveBy takes them
      // to 35.
      m_trackedPosition = m_position;
      m_trackedEnd = GetEndPosition();
      m_overpullState = QxSignOf(delta);
    }
  } else if (limitEnd > trackedEnd) {
    const float amount = limitEnd - trackedEnd;
    if (m_overpullState == 0) {
      if (listener != nullptr) listener->OnOverpullAfterEntered(this, amount, delta);
      m_overpullState = QxSignOf(delta);
    }
    if (listener != nullptr) listener->OnOverpullAfter(this, amount, delta);
    if (reversed) {
      if (listener != nullptr) listener->OnOverpullAfterReversed(this, amount, delta);
      m_trackedPosition = m_position;
      m_trackedEnd = GetEndPosition();
      m_overpullState = QxSignOf(delta);
    }
  } else {
    // The stored sign picks the notification, so a pull before the start that was reversed on the
    // way returns as negative.
    if (listener != nullptr && m_overpullState == -1) listener->OnReturnedFromNegative(this);
    if (listener != nullptr && m_overpullState == 1) listener->OnReturnedFromPositive(this);
    m_overpullState = 0;
  }
}

void CQXScrollController::BeginInput(uint64_t time, float coordinate) {
  // Read first, because EndScroll stops the animation.
  const bool wasRunning = IsAnimationRunning();
  EndScroll();
  BeginScroll(wasRunning);
  m_inputActive = true;
  // Taken after the interrupted scroll has ended, since stopping a settle moves the content to its
  // target and may change the page.
  m_pageAtInputStart = GetPageIndex();
  m_interpreter->AddSample(time, coordinate);
}

void CQXScrollController::UpdateInput(uint64_t time, float coordinate) {
  if (!m_inputActive) return;
  StopAnimation();
  const float difference = m_interpreter->AddSample(time, coordinate);
  MoveBy(false, true, difference, coordinate);
}

void CQXScrollController::EndInput(uint64_t time, float coordinate) {
  if (!m_inputActive) return;
  // The last sample counts towards the velocity only; the difference it returns is not applied to
  // the content.
  m_interpreter->AddSample(time, coordinate);
  m_lastInputCoordinate = coordinate;
  NotifyReleased();
  // Input stays active during Fling because the one-page step of a carousel in GetSnapDistance
  // depends on it.
  Fling();
  m_inputActive = false;
}

void CQXScrollController::AnimateBy(uint64_t duration, float distance, CQXTimeInterpolator* interpolator,
                                    bool overpullWhileAnimating) {
  if (std::fabs(distance) < FLT_EPSILON) return;
  m_overpullWhileAnimating = overpullWhileAnimating;
  // Does nothing when a scroll is already under way, so a new animation takes that scroll over
  // without a second started notification.
  BeginScroll(false);
  NotifyReleased();
  StartAnimation(duration, distance, true, interpolator != nullptr ? interpolator : CQXInterpolateSigmoid::GetShared());
}

void CQXScrollController::AnimateToFraction(uint64_t duration, float fraction, CQXTimeInterpolator* interpolator) {
  // The target position is -fraction × (length - window): length 300, window 100 and fraction 0.5
  // aim at -100, which from -40 is a distance of -60.
  const float distance = -m_position - fraction * (m_length - GetWindowLength());
  if (std::fabs(distance) < FLT_EPSILON) return;
  AnimateBy(duration, distance, interpolator, true);
}

void CQXScrollController::ScrollToFraction(bool notify, float fraction) {
  const float distance = -m_position - fraction * (m_length - GetWindowLength());
  if (std::fabs(distance) < FLT_EPSILON) return;
  MoveBy(false, notify, distance, 0.0f);
}

void CQXScrollController::Reset() {
  // Comes before the clearing because finishing a settle can still change the position through
  // MoveBy.
  StopAnimation();
  m_interpreter->Reset(false);
  m_position = 0.0f;
  m_length = 0.0f;
  m_trackedPosition = 0.0f;
  m_trackedEnd = 0.0f;
  m_inputActive = false;
  m_scrolling = false;
}

bool CQXScrollController::SettleToRest(bool animated) {
  StopAnimation();
  const float distance = GetSettleDistance();
  const bool moves = !TruncatesToZero(distance);
  if (!moves) {
    EndScroll();
  } else if (animated) {
    m_overpullWhileAnimating = false;
    // Not stopping in place means that an interrupted settle jumps to its target, so the content
    // is never left between resting places.
    StartAnimation(m_bounceDuration, distance, false, nullptr);
  } else {
    // Ending the scroll first lets MoveBy send its own started and ended pair for the jump.
    EndScroll();
    MoveBy(true, true, distance, 0.0f);
  }
  bool returned = false;
  if (m_overpullState != 0 && std::fabs(distance) < FLT_EPSILON) {
    m_overpullState = 0;
    returned = true;
  }
  if (m_outOfRangeListener != nullptr) {
    // Adds the overshoot to the way back: an animated settle with content at 40, tracked at 80 and
    // distance -40 reports 80 backward.
    const float settle = m_position - m_trackedPosition + distance;
    if (settle < 0.0f) {
      m_outOfRangeListener->OnSettleBackward(this, -settle);
      if (returned) m_outOfRangeListener->OnReturnedFromNegative(this);
    } else {
      m_outOfRangeListener->OnSettleForward(this, settle);
      if (returned) m_outOfRangeListener->OnReturnedFromPositive(this);
    }
  }
  // The overshoot has been reported, so the tracked copy rejoins the content before the next
  // animation step.
  m_trackedPosition = m_position;
  m_trackedEnd = GetEndPosition();
  return moves;
}

void CQXScrollController::Fling() {
  uint64_t span = 0;
  float distance = 0.0f;
  int32_t direction = 0;
  const int64_t velocity = m_interpreter->GetVelocity(span, distance, direction);
  const bool bounded = m_clamping && !m_wrapping;
  // Without measurable motion there is nothing to fling, but the content may have been released
  // past an edge or between pages.
  if (bounded && (span == 0 || TruncatesToZero(distance) || direction == 0)) {
    SettleToRest(true);
    return;
  }

  const auto base = static_cast<int64_t>(static_cast<float>(velocity) * m_flingFactor);
  // Velocity 800, factor 0.5 and duration 1000 give 400 × 1000 / 1000 = 400.
  float planned = static_cast<float>(base * static_cast<int64_t>(GetFlingDuration())) / 1000.0f;
  ClampFlingDistance(planned, direction);
  if (std::fabs(planned) < FLT_EPSILON && m_carouselPaging) {
    // Half a page in the measured direction gives GetSnapDistance a sign to step by; with a delta
    // of 0 it would stay on the current page.
    planned += direction > 0 ? m_pageSize * 0.5f : -m_pageSize * 0.5f;
    planned = GetSnapDistance(planned);
  } else if (m_paging) {
    planned = GetSnapDistance(planned);
  }

  if (std::fabs(planned) < FLT_EPSILON) {
    if (bounded) {
      SettleToRest(true);
    } else {
      EndScroll();
    }
    return;
  }
  const auto speed = static_cast<float>(velocity);
  // Clamping or snapping can turn the plan against the finger's motion; such a move runs as a
  // settle with the bounce duration, not as a fling.
  if (bounded && ((planned > 0.0f && speed < 0.0f) || (planned < 0.0f && speed > 0.0f))) {
    SettleToRest(true);
    return;
  }
  // Shortened flings take less time: at speed 800, a plan of 400 lasts half the fling duration,
  // while one clamped to 80 lasts a tenth.
  const float ratio = std::fabs(speed) < FLT_EPSILON ? 1.0f : std::min(std::fabs(planned / speed), 1.0f);
  StartAnimation(static_cast<uint64_t>(static_cast<float>(GetFlingDuration()) * ratio), planned, true, nullptr);
}

// ---- Scrolls and the animation ----

void CQXScrollController::BeginScroll(bool keepFirstSample) {
  if (m_scrolling) return;
  StopAnimation();
  m_interpreter->Reset(keepFirstSample);
  m_scrolling = true;
  m_scrollStartPosition = m_position;
  if (m_scrollListener != nullptr) m_scrollListener->OnScrollStarted(this);
}

void CQXScrollController::EndScroll() {
  m_interpreter->Reset(false);
  if (!m_scrolling) return;
  // Runs while m_scrolling is still set, so the closing jump of a settle belongs to this scroll
  // and sends no started and ended pair of its own.
  StopAnimation();
  m_inputActive = false;
  m_scrolling = false;
  m_overpullWhileAnimating = true;
  if (m_scrollListener != nullptr) m_scrollListener->OnScrollEnded(this);
}

void CQXScrollController::NotifyReleased() {
  if (m_scrolling && m_scrollListener != nullptr) m_scrollListener->OnScrollReleased(this);
}

void CQXScrollController::StartAnimation(uint64_t duration, float distance, bool stopInPlace,
                                         CQXTimeInterpolator* interpolator) {
  if (TruncatesToZero(distance)) {
    EndScroll();
    return;
  }
  m_animationDistance = distance;
  m_animationProgress = 0.0f;
  if (m_animation != nullptr) {
    // Stopped directly and not through StopAnimation, which would first jump by the distance just
    // stored for the new animation.
    m_animation->Stop();
    m_animation->SetInterpolator(interpolator != nullptr ? interpolator : CQXInterpolateQuadEaseOut::GetShared());
    m_animation->SetDuration(duration);
    m_animation->Start();
  }
  m_stopInPlace = stopInPlace;
}

void CQXScrollController::StopAnimation() {
  if (!IsAnimationRunning()) return;
  if (!m_stopInPlace) {
    // Progress is kept as distance travelled, not as a fraction: a settle of -40 stopped at -25
    // moves the remaining -15.
    MoveBy(false, true, m_animationDistance - m_animationProgress, 0.0f);
    m_animationProgress = m_animationDistance;
  }
  m_animation->Stop();
}

void CQXScrollController::OnAnimationUpdate(CQXAnimation* /*animation*/, float progress) {
  if (std::fabs(progress) < FLT_EPSILON) return;
  const float travelled = progress * m_animationDistance;
  const float coordinate = m_lastInputCoordinate + travelled;
  // Animation steps are sampled like pointer input, so the velocity can also be queried while an
  // animation runs.
  m_interpreter->AddSample(QxGetFrameworkTime().GetCurrentTimeMs(), coordinate);
  // Moves by the difference from the last step: over 200 units, progress 0.25 and then 0.4 move 50
  // and then 30.
  MoveBy(m_overpullWhileAnimating, true, travelled - m_animationProgress, coordinate);
  m_animationProgress = travelled;
}

void CQXScrollController::OnAnimationEnd(CQXAnimation* /*animation*/) { EndScroll(); }
