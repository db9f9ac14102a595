/*
 * Changes where a scroll comes to rest so that chosen points of the content land on magnet lines
 * in the window. A gap is the signed distance from a line to a point, and subtracting it from the
 * scroll distance puts the point on the line. GetMagnetDistance picks the side by the direction of
 * motion, then takes either a point that crosses its line on the way or the one nearest to it at
 * the landing position. ClampFlingDistance feeds flings through the same choice.
 */
#include "view/scroll/QxMagnetScrollController.h"

#include <cfloat>
#include <cmath>

#include "foundation/math/QxMath.h"

void CQXMagnetScrollController::SetMagnet(int32_t kind, float offset) {
  switch (kind) {
    case BeginMagnet:
      m_beginOffset = offset;
      m_beginMagnet = true;
      break;
    case EndMagnet:
      m_endOffset = offset;
      m_endMagnet = true;
      break;
    case CenterMagnet:
      // The centre line takes the place of the begin line and switches the end line off, so begin
      // and shared points align to it and end points have no line.
      m_beginOffset = offset;
      m_endOffset = 0.0f;
      m_beginMagnet = true;
      m_endMagnet = false;
      break;
    default:
      break;
  }
}

void CQXMagnetScrollController::SetBeginEndMagnets(float begin, float end) {
  SetMagnet(BeginMagnet, begin);
  SetMagnet(EndMagnet, end);
}

void CQXMagnetScrollController::ClearMagnets() {
  // Removes the lines only; the points stay until ClearMagnetPoints.
  m_beginOffset = 0.0f;
  m_endOffset = 0.0f;
  m_beginMagnet = false;
  m_endMagnet = false;
}

void CQXMagnetScrollController::AddMagnetPoint(int32_t kind, float point) {
  switch (kind) {
    case BeginPoint:
      m_beginPoints.push_back(point);
      break;
    case EndPoint:
      m_endPoints.push_back(point);
      break;
    case SharedPoint:
      m_sharedPoints.push_back(point);
      break;
    default:
      break;
  }
}

void CQXMagnetScrollController::ClearMagnetPoints() {
  m_beginPoints.clear();
  m_endPoints.clear();
  m_sharedPoints.clear();
}

const std::vector<float>& CQXMagnetScrollController::GetMagnetPoints(int32_t kind) const {
  // Any kind other than begin or end reads the shared points.
  return kind == BeginPoint ? m_beginPoints : (kind == EndPoint ? m_endPoints : m_sharedPoints);
}

// ---- Targets ----

float CQXMagnetScrollController::MagnetGap(int32_t side, float position, float point) const {
  // Brings the position into one turn: with length 100, -30 becomes 70. The length must not be 0
  // here, which GetMagnetDistance checks before it measures.
  if (IsWrapping()) position -= GetLength() * std::floor(position / GetLength());
  // At position -130 a point at 200 sits at 70; with the line at 50 the gap is 20, and scrolling
  // by -20 closes it.
  return (position + point) - GetMagnetOffset(side);
}

float CQXMagnetScrollController::CloserGap(int32_t side, float position, float best, float point) const {
  if (!HasLine(side)) return best;
  const float gap = MagnetGap(side, position, point);
  // On equal size the earlier gap stays.
  return std::fabs(gap) < std::fabs(best) ? gap : best;
}

float CQXMagnetScrollController::NearestGap(const std::vector<float>& points, int32_t side, float delta,
                                            float best) const {
  // Measured where the scroll would land, not where it is now.
  const float position = GetPosition() + delta;
  for (const float point : points) {
    best = CloserGap(side, position, best, point);
    // A point just behind the window, one turn earlier.
    if (IsWrapping()) best = CloserGap(side, position, best, point - GetLength());
  }
  return best;
}

bool CQXMagnetScrollController::CrossedPoint(int32_t direction, int32_t side, float point, float delta,
                                             float& best) const {
  const float line = GetMagnetOffset(side);
  const float at = GetPosition() + point;
  // Both comparisons are strict: a point that starts on the line or lands exactly on it has not
  // crossed it. With the line at 50, a point at 60 and a delta of -20, the point ends at 40 and
  // has crossed.
  const bool crossed = direction < 0 ? (at + delta < line && line < at) : (at < line && line < at + delta);
  if (!crossed) return false;
  const float gap = CloserGap(side, GetPosition(), best, point);
  // The way to the line is the negated gap, less than one length. If it points against the motion,
  // a whole length is added in the direction of motion: 10 with direction -1 and length 100
  // becomes -90.
  float distance = std::fmod(-gap, GetLength());
  if (QxSignOf(distance) != QxSignOf(static_cast<float>(direction)))
    distance += static_cast<float>(QxSignOf(static_cast<float>(direction))) * GetLength();
  if (std::fabs(distance) < std::fabs(best)) best = distance;
  return true;
}

bool CQXMagnetScrollController::NearestCrossing(const std::vector<float>& points, int32_t direction, int32_t side,
                                                float delta, float& distance) const {
  // A missing line is crossed by nothing; measuring against it would start from FLT_MAX.
  if (!HasLine(side)) return false;
  float best = FLT_MAX;
  bool any = false;
  for (const float point : points) {
    // The |= operator does not short-circuit, so each candidate is still tested and can improve
    // best after a first hit.
    any |= CrossedPoint(direction, side, point, delta, best);
    if (IsWrapping()) {
      any |= CrossedPoint(direction, side, point + GetLength(), delta, best);
      any |= CrossedPoint(direction, side, point - GetLength(), delta, best);
    }
  }
  // The caller's distance is written only when something was crossed.
  if (any) distance = best;
  return any;
}

float CQXMagnetScrollController::GetMagnetDistance(float delta) {
  if (!IsClamping() && !IsWrapping()) return 0.0f;
  const float position = GetPosition();
  int32_t direction = GetMeasuredDirection();
  // The fallback is nonzero only while ClampFlingDistance is running.
  if (direction == 0) direction = m_fallbackDirection;
  const bool hasBeginPoints = !m_beginPoints.empty() || !m_sharedPoints.empty();
  const bool hasEndPoints = !m_endPoints.empty() || !m_sharedPoints.empty();
  // A side whose line does not exist attracts nothing (its gaps would be measured against a line
  // that is not there).
  const bool skipBegin = (direction < 0 && m_endMagnet) || !hasBeginPoints || !m_beginMagnet;
  // Backward motion prefers the end line and forward motion the begin line, if that line exists.
  // Without a direction both sides stay in and the smaller gap decides.
  const bool skipEnd = (direction > 0 && m_beginMagnet) || !(hasEndPoints && m_endMagnet);
  // Gaps on content without length would be taken modulo 0.
  const bool noLength = GetLength() < FLT_EPSILON && (IsWrapping() || m_crossingMode);

  if (m_crossingMode && !noLength) {
    // The first group with a crossing wins, even if a later group has a closer one. Without any
    // crossing the nearest gap is used below.
    float distance = 0.0f;
    if (NearestCrossing(m_sharedPoints, direction, 0, delta, distance)) return distance;
    if (!skipEnd && NearestCrossing(m_endPoints, direction, 1, delta, distance)) return distance;
    if (!skipBegin && NearestCrossing(m_beginPoints, direction, 0, delta, distance)) return distance;
  }
  if (!HasMagnet() || noLength || (skipBegin && skipEnd) || (skipEnd && !hasBeginPoints) ||
      (skipBegin && !hasEndPoints))
    return GetDistanceToRange(position + delta);

  float gap = 0.0f;
  float endGap = 0.0f;
  float beginGap = 0.0f;
  if (!skipEnd) {
    // The first point provides a real gap to start comparing from. An empty end list means the
    // shared list has points, since this side would be skipped otherwise.
    const float first = !m_endPoints.empty() ? m_endPoints.front() : m_sharedPoints.front();
    endGap = NearestGap(m_endPoints, 1, delta, MagnetGap(1, position + delta, first));
    endGap = NearestGap(m_sharedPoints, 1, delta, endGap);
    gap = endGap;
  }
  if (!skipBegin) {
    const float first = !m_beginPoints.empty() ? m_beginPoints.front() : m_sharedPoints.front();
    beginGap = NearestGap(m_beginPoints, 0, delta, MagnetGap(0, position + delta, first));
    beginGap = NearestGap(m_sharedPoints, 0, delta, beginGap);
    // A tie goes to the begin side. With a line at 0 and points at 100 and 200, landing at -130
    // gives gaps -30 and 70; -30 is chosen, and the scroll goes 30 further forward to rest at
    // -100.
    gap = skipEnd || std::fabs(beginGap) <= std::fabs(endGap) ? beginGap : endGap;
  }
  // The range test takes the gap from the current position, also for a fling.
  if (!IsOutOfRange(-gap)) return delta - gap;
  // The target would leave the window: align the content with the nearer edge instead.
  const float toStart = GetRangeStart() - position - delta;
  const float toEnd = GetRangeEnd() - GetEndPosition();
  return delta + (std::fabs(toStart) < std::fabs(toEnd) ? toStart : toEnd);
}

bool CQXMagnetScrollController::ClampFlingDistance(float& distance, int32_t direction) {
  // The base clamps first, so the magnets start from the distance it leaves.
  const bool clamped = CQXScrollController::ClampFlingDistance(distance, direction);
  if (!HasMagnet()) return clamped;
  // Passes the fling's direction to GetMagnetDistance for this one call, for when no direction was
  // measured; it is cleared right after so that later calls do not see it.
  m_fallbackDirection = direction;
  distance = GetMagnetDistance(distance);
  m_fallbackDirection = 0;
  // With a magnet the result is true even if the distance came out unchanged.
  return true;
}
