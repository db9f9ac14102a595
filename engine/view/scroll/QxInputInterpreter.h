#pragma once
// The velocity meter of a scroll controller: a ring of the last fifteen input samples (time in
// milliseconds, coordinate on the axis) and the release velocity measured from the newest of them.
//
// A slot whose time is 0 is empty. The first sample of a gesture bounds the measurement unless the
// gesture caught content that was still moving (keep first sample): a flick on a moving list then
// measures from the grab and keeps even small velocities, so that it continues the motion.
//
// Threads: the main thread only, as its controller.

#include <array>
#include <cstddef>
#include <cstdint>

class CQXInputInterpreter {
 public:
  static constexpr int32_t kSampleCount = 15;

  CQXInputInterpreter() = default;
  virtual ~CQXInputInterpreter() = default;

  // Empties the ring; keepFirst decides whether the gesture's first sample counts in measurements.
  void Reset(bool keepFirst);
  // Records a sample; the difference between the two newest coordinates (0 with fewer than two).
  // A sample with the time of the one before it is moved 1 ms later, so that distinct samples
  // never span 0 ms.
  float AddSample(uint64_t time, float coordinate);
  // Signed units per second; span (ms), distance (units) and direction (-1, 0, +1) of the measured
  // window go to the out-arguments.
  int64_t GetVelocity(uint64_t& span, float& distance, int32_t& direction) const;
  uint64_t GetLastSampleTime() const;
  // At least 0.5 (the caller's business); the velocity cap is 5000 units/s times it.
  void SetVelocityScale(float scale) { m_velocityScale = scale; }
  float GetVelocityScale() const { return m_velocityScale; }
  bool IsKeepingFirstSample() const { return m_keepFirstSample; }
  // One DEBUG line per slot.
  void Dump() const;

 private:
  // Slot of sample -age (1 the newest, 15 the oldest).
  int32_t SlotOf(int32_t age) const { return ((m_writeIndex - age) % kSampleCount + kSampleCount) % kSampleCount; }
  bool IsEmpty(int32_t age) const { return m_times[static_cast<size_t>(SlotOf(age))] == 0; }

  float m_velocityScale = 1.0f;
  std::array<uint64_t, kSampleCount> m_times{};
  std::array<float, kSampleCount> m_coordinates{};
  int32_t m_writeIndex = 0;
  uint64_t m_firstSampleTime = 0;
  bool m_firstSamplePending = true;
  bool m_keepFirstSample = false;
};
