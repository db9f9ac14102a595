/*
 * Turns the input samples of a gesture into a release velocity. Reset starts a gesture, AddSample
 * writes each sample into a ring, and GetVelocity walks back from the newest one. All reads find
 * their slot by counting back from the write index.
 */
#include "view/scroll/QxInputInterpreter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/diagnostics/QxLog.h"

namespace {

// Pairs looked at, newest first.
constexpr int32_t kMaxPairs = 9;
// The measured window ends once it spans this much.
constexpr uint64_t kWindowMilliseconds = 100;
// Below this a fresh gesture counts as resting.
constexpr int64_t kMinimumVelocity = 30;
// Less travel than this in the window is no fling.
constexpr float kMinimumDistance = 15.0f;
// Units per second at scale 1; a scale of 2 allows 10000.
constexpr float kMaximumVelocity = 5000.0f;

}  // namespace

void CQXInputInterpreter::Reset(bool keepFirst) {
  m_times.fill(0);
  m_coordinates.fill(0.0f);
  m_writeIndex = 0;
  m_firstSampleTime = 0;
  m_firstSamplePending = true;
  m_keepFirstSample = keepFirst;
}

float CQXInputInterpreter::AddSample(uint64_t time, float coordinate) {
  const auto slot = static_cast<size_t>(m_writeIndex);
  m_times[slot] = time;
  m_coordinates[slot] = coordinate;
  if (m_firstSamplePending) {
    // Kept apart from the ring, which overwrites its oldest slot from the sixteenth sample on.
    m_firstSampleTime = time;
    m_firstSamplePending = false;
  }
  m_writeIndex = (m_writeIndex + 1) % kSampleCount;
  if (IsEmpty(1) || IsEmpty(2)) return 0.0f;
  const auto newest = static_cast<size_t>(SlotOf(1));
  const auto previous = static_cast<size_t>(SlotOf(2));
  if (m_times[newest] == m_times[previous]) m_times[newest] += 1;
  return m_coordinates[newest] - m_coordinates[previous];
}

int64_t CQXInputInterpreter::GetVelocity(uint64_t& span, float& distance, int32_t& direction) const {
  // With the first sample kept, times 1000, 1040, 1080, 1120 and coordinates 0, 10, 20, 30 give
  // distance 30 over 120 ms, so 250 units per second.
  const uint64_t last = m_times[static_cast<size_t>(SlotOf(1))];
  span = 0;
  distance = 0.0f;
  int32_t directionSum = 0;
  for (int32_t age = 2; age <= kMaxPairs + 1; ++age) {
    if (IsEmpty(age)) break;
    const auto slot = static_cast<size_t>(SlotOf(age));
    // A fresh gesture of just two samples therefore measures nothing and yields 0.
    if (!m_keepFirstSample && m_times[slot] == m_firstSampleTime) break;
    if (IsEmpty(age - 1)) break;
    const float delta = m_coordinates[static_cast<size_t>(SlotOf(age - 1))] - m_coordinates[slot];
    if (std::fabs(delta) >= FLT_EPSILON) directionSum += delta > 0.0f ? 1 : -1;
    // Tested before adding, so the pair that reaches 100 ms still counts in full. Older pairs only
    // vote on the direction.
    if (span < kWindowMilliseconds) {
      distance += std::fabs(delta);
      span = last - m_times[slot];
    }
  }
  direction = directionSum > 0 ? 1 : (directionSum < 0 ? -1 : 0);

  int64_t velocity = 0;
  if (span != 0) {
    const auto scaled = static_cast<int64_t>(distance * 1000.0f);
    velocity = static_cast<int64_t>(static_cast<uint64_t>(scaled) / span);
  }
  // Slow motion is dropped for a fresh gesture only; the distance limit below holds for both
  // kinds.
  if ((span == 0 || velocity < kMinimumVelocity) && !m_keepFirstSample) velocity = 0;
  if (distance < kMinimumDistance) velocity = 0;
  velocity = std::min(velocity, static_cast<int64_t>(m_velocityScale * kMaximumVelocity));
  return direction == -1 ? -velocity : velocity;
}

// Returns 0 while the ring is empty.
uint64_t CQXInputInterpreter::GetLastSampleTime() const { return m_times[static_cast<size_t>(SlotOf(1))]; }

void CQXInputInterpreter::Dump() const {
  for (int32_t i = 0; i < kSampleCount; ++i) {
    const auto slot = static_cast<size_t>(i);
    QX_LOG("CQXInputInterpreter::Dump", CQXLogSeverity::Debug, "at %llu : %f",
           static_cast<unsigned long long>(m_times[slot]), static_cast<double>(m_coordinates[slot]));
  }
}
