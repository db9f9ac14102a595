/*
 * Moves a value node frame by frame along a frame list, a damped spring or an exponential decay.
 * Each constructor ends in ResetConfig, which parses the configuration into locals, stores it and
 * clears m_started. The next RunAnimationStep then opens a pass: the first pass takes its start
 * value from the node, so that value is as late as possible. Later steps compute the position from
 * the time elapsed in the pass, not from the previous position, and write it with SetRawValue.
 * When a pass ends, m_started is cleared for another one or m_finished is set.
 */
#include "animated/AnimationDriver.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "animated/AnimatedNode.h"
#include "dynamic/QxDynErrors.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

constexpr const char* kAnimationDriverTag = "AnimationDriver";
// One 60 Hz frame.
constexpr double kFrameMicroseconds = 16666.666666666668;
constexpr double kFrameMilliseconds = 16.666666666666668;
// The longest step a spring takes in one frame, in seconds.
constexpr double kMaxSpringStep = 0.064;

void RequireObject(const qx::dyn::Value& config) {
  if (!config.isObject()) throw qx::dyn::TypeError("object", config.type());
}

// The frame-based count: the number truncated toward zero to 32 bits. A count past them (Infinity
// among them) is the nearest end, logged: as a 32-bit count it would be undefined. NaN counts
// nothing and refuses the configuration.
int32_t FrameIterations(const qx::dyn::Value& value) {
  // Truncation makes 2.9 count as 2, and -0.5 as 0, which finishes at once. Positive Infinity
  // becomes 2147483647 passes, not endless repetition; only -1 means that.
  const double count = std::trunc(value.asDouble());
  if (std::isnan(count)) throw qx::dyn::ConversionError(qx::dyn::ConversionCode::LossOfPrecision, "NaN");
  // Both 32-bit limits are exact as doubles, so the range test below has no rounding gap and the
  // cast after it is always defined.
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  if (count >= kLowest && count <= kHighest) return static_cast<int32_t>(count);
  const int32_t clamped = count < kLowest ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  QX_LOG(kAnimationDriverTag, CQXLogSeverity::Warning, "Iterations %g are taken as %d.", count, clamped);
  return clamped;
}

}  // namespace

AnimationDriver::AnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                 AnimationEndCallback endCallback)
    : m_animationId(animationId), m_node(std::move(node)), m_endCallback(std::move(endCallback)) {
  // Every step dereferences m_node without a check, so a null node has to stop here, before a
  // driver exists.
  if (m_node == nullptr) {
    QX_LOG(kAnimationDriverTag, CQXLogSeverity::Fatal,
           "Null ValueAnimatedNode passed to animation driver with ID %llu.",
           static_cast<unsigned long long>(m_animationId));
    std::abort();
  }
}

AnimationDriver::~AnimationDriver() = default;

// ---- frames ----

FrameBasedAnimationDriver::FrameBasedAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                                     AnimationEndCallback endCallback, const qx::dyn::Value& config)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  ResetConfig(config);
}

void FrameBasedAnimationDriver::ResetConfig(const qx::dyn::Value& config) {
  RequireObject(config);
  // A new list replaces the one of the previous configuration: time and iterations restart too.
  std::vector<double> frames;
  if (const qx::dyn::Value* list = config.find("frames")) {
    if (!list->isArray()) throw qx::dyn::TypeError("array", list->type());
    frames.reserve(list->size());
    for (const qx::dyn::Value& frame : *list) frames.push_back(frame.asDouble());
  }
  const qx::dyn::Value* toValue = config.find("toValue");
  const double target = toValue != nullptr ? toValue->asDouble() : 0.0;
  const qx::dyn::Value* iterations = config.find("iterations");
  const int32_t count = iterations != nullptr ? FrameIterations(*iterations) : 1;

  // Everything that can throw has run by now, so a malformed configuration leaves the running
  // animation untouched. m_fromValue is not reset: going back to iteration 1 makes the next step
  // read it from the node again.
  m_frames = std::move(frames);
  m_toValue = target;
  m_iterations = count;
  m_finished = m_iterations == 0;
  m_elapsedMicroseconds = 0;
  m_currentIteration = 1;
  m_started = false;
}

// The first step of a pass ignores its delta and shows entry 0; later steps add theirs. Once the
// entries run out, the pass ends on toValue. An empty list therefore jumps to toValue in its first
// step.
void FrameBasedAnimationDriver::RunAnimationStep(uint64_t deltaMicroseconds) {
  if (m_started) {
    m_elapsedMicroseconds += static_cast<int64_t>(deltaMicroseconds);
  } else {
    m_started = true;
    // Only the first pass reads the start value. On a repeat the node already holds toValue, and
    // reading it again would leave no distance to animate.
    if (m_currentIteration == 1) m_fromValue = m_node->GetRawValue();
  }
  if (m_finished) return;

  // Picks the nearest entry, without blending neighbours: 40000 microseconds / 16666.67 = 2.4
  // gives entry 2. With a start of 10, toValue 20 and an entry of 0.5 the node gets 10 + 0.5 * 10
  // = 15.
  const auto index = static_cast<uint64_t>(std::round(static_cast<double>(m_elapsedMicroseconds) / kFrameMicroseconds));
  if (index + 1 <= m_frames.size()) {
    m_node->SetRawValue(m_fromValue + m_frames[index] * (m_toValue - m_fromValue));
    return;
  }
  // A negative count other than -1 fails both tests and ends after one pass.
  if (m_iterations == -1 || m_currentIteration < m_iterations) {
    ++m_currentIteration;
    m_elapsedMicroseconds = 0;
    m_started = false;
  } else {
    m_finished = true;
  }
  m_node->SetRawValue(m_toValue);
}

// ---- spring ----

SpringAnimationDriver::SpringAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                             AnimationEndCallback endCallback, const qx::dyn::Value& config)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  // Must come before ResetConfig, which copies m_velocity into m_initialVelocity. Later resets do
  // not read "initialVelocity" again; they start from the speed the spring has at that moment.
  m_velocity = config["initialVelocity"].asDouble();
  ResetConfig(config);
}

void SpringAnimationDriver::ResetConfig(const qx::dyn::Value& config) {
  RequireObject(config);
  // Every key is read before any field changes, so that a bad configuration leaves a running
  // spring as it was.
  const double stiffness = config["stiffness"].asDouble();
  const bool overshootClamping = config["overshootClamping"].asBool();
  const double toValue = config["toValue"].asDouble();
  const double restSpeedThreshold = config["restSpeedThreshold"].asDouble();
  const double restDisplacementThreshold = config["restDisplacementThreshold"].asDouble();
  const qx::dyn::Value* iterations = config.find("iterations");
  const int64_t count = iterations != nullptr ? iterations->asInt() : 1;
  const double damping = config["damping"].asDouble();
  const double mass = config["mass"].asDouble();

  m_started = false;
  m_stiffness = stiffness;
  m_initialVelocity = m_velocity;
  m_overshootClamping = overshootClamping;
  m_toValue = toValue;
  m_restSpeedThreshold = restSpeedThreshold;
  m_restDisplacementThreshold = restDisplacementThreshold;
  m_time = 0.0;
  m_iterations = count;
  m_finished = m_iterations == 0;
  // Zero tells the next step to record m_startValue anew; repeats count from 1.
  m_currentIteration = 0;
  // With stiffness 100, mass 1 and damping 10 the ratio is 10 / (2 * 10) = 0.5, the natural
  // frequency 10 and the damped one about 8.66. Above a ratio of 1 the damped frequency is NaN,
  // which is harmless because only the under-damped branch of Advance uses it.
  m_dampingRatio = damping / (2.0 * std::sqrt(stiffness * mass));
  m_naturalFrequency = std::sqrt(stiffness / mass);
  m_dampedFrequency = m_naturalFrequency * std::sqrt(1.0 - m_dampingRatio * m_dampingRatio);
}

void SpringAnimationDriver::RunAnimationStep(uint64_t deltaMicroseconds) {
  if (!m_started) {
    if (m_currentIteration == 0) {
      m_currentIteration = 1;
      m_startValue = m_node->GetRawValue();
    }
    // Advance tests for rest before it moves, so m_position must be the node's value by then.
    m_position = m_fromValue = m_node->GetRawValue();
    m_time = 0.0;
    m_started = true;
  }
  Advance(static_cast<double>(deltaMicroseconds) / 1000000.0);
  // Written before the rest test, so that the final position, snapped to the target by Advance,
  // reaches the node.
  m_node->SetRawValue(m_position);
  if (!IsAtRest()) return;
  if (m_iterations == -1 || m_currentIteration < m_iterations) {
    m_started = false;
    // A repeat puts the node back at the start within the same step; the next step reads its
    // m_fromValue from there.
    m_node->SetRawValue(m_startValue);
    ++m_currentIteration;
  } else {
    m_finished = true;
  }
}

// Evaluates the closed-form solution at the total time of the pass. The ratio selects the branch:
// below 1 oscillates, 1 is critical, above 1 creeps in without oscillating.
void SpringAnimationDriver::Advance(double dt) {
  if (IsAtRest()) return;
  // A late frame of 0.1 s advances the spring by 0.064 s only; the rest is dropped, so the motion
  // is delayed instead of jumping.
  dt = std::min(dt, kMaxSpringStep);
  m_time += dt;
  const double t = m_time;
  const double x0 = m_toValue - m_fromValue;
  const double zeta = m_dampingRatio;
  const double omega0 = m_naturalFrequency;
  const double vi = m_initialVelocity;
  if (zeta < 1.0) {
    const double omega1 = m_dampedFrequency;
    const double envelope = std::exp(-zeta * omega0 * t);
    const double a = vi + zeta * omega0 * x0;
    const double sn = std::sin(omega1 * t);
    const double cs = std::cos(omega1 * t);
    m_position = m_toValue - envelope * (a * sn / omega1 + x0 * cs);
    m_velocity = zeta * omega0 * envelope * (a * sn / omega1 + x0 * cs) - envelope * (a * cs - x0 * omega1 * sn);
  } else if (zeta == 1.0 || !(zeta > 1.0) || !(omega0 > 0.0)) {
    // Critically damped; also a spring without stiffness (no natural frequency, a damping ratio
    // that is infinite or undefined), which this form turns into a glide at the initial speed.
    const double envelope = std::exp(-omega0 * t);
    m_position = m_toValue - envelope * (x0 + (vi + omega0 * x0) * t);
    m_velocity = envelope * (vi * (omega0 * t - 1.0) + t * x0 * omega0 * omega0);
  } else {
    // Over-damped: two decaying exponentials. The critically damped formula does not solve this
    // spring's equation and lets it settle at the wrong speed.
    const double root = omega0 * std::sqrt(zeta * zeta - 1.0);
    // Both rates are negative, so both terms die out. With a natural frequency of 10 and a ratio
    // of 2, root is about 17.32 and the rates are about -37.32 and -2.68.
    const double fast = -zeta * omega0 - root;
    const double slow = -zeta * omega0 + root;
    // Displacement from toValue and its speed at the start of the segment.
    const double y0 = -x0;
    const double v0 = -vi;
    // The two coefficients solve cFast + cSlow = y0 and cFast * fast + cSlow * slow = v0, the
    // conditions at time 0. The divisor is not zero, since root is positive in this branch.
    const double cFast = (v0 - slow * y0) / (fast - slow);
    const double cSlow = y0 - cFast;
    const double eFast = std::exp(fast * t);
    const double eSlow = std::exp(slow * t);
    m_position = m_toValue + cFast * eFast + cSlow * eSlow;
    m_velocity = cFast * fast * eFast + cSlow * slow * eSlow;
  }
  // Landing exactly on the target with zero speed makes the caller's IsAtRest true for thresholds
  // of zero or more, also after a clamped overshoot that was still moving fast.
  if (IsAtRest() || (m_overshootClamping && IsOvershooting())) {
    if (m_stiffness > 0.0) {
      m_position = m_toValue;
    } else {
      // Without stiffness nothing pulls towards the target, so the place where the spring stopped
      // becomes the target.
      m_toValue = m_position;
    }
    m_fromValue = m_position;
    m_velocity = 0.0;
  }
}

// Both conditions are needed: a spring crossing its target is near but fast, and one at a turning
// point is slow but far away. A stiffness of practically zero waives the distance.
bool SpringAnimationDriver::IsAtRest() const {
  if (m_restSpeedThreshold < std::abs(m_velocity)) return false;
  return std::abs(m_toValue - m_position) <= m_restDisplacementThreshold ||
         std::abs(static_cast<float>(m_stiffness)) < 1.1920929e-7f;
}

// Overshoot is judged from the side the pass started on. A pass that starts exactly at its target
// has no side and is never clamped.
bool SpringAnimationDriver::IsOvershooting() const {
  if (!(m_stiffness > 0.0)) return false;
  return (m_fromValue < m_toValue && m_position > m_toValue) || (m_fromValue > m_toValue && m_position < m_toValue);
}

// ---- decay ----

DecayAnimationDriver::DecayAnimationDriver(uint64_t animationId, std::shared_ptr<ValueAnimatedNode> node,
                                           AnimationEndCallback endCallback, const qx::dyn::Value& config)
    : AnimationDriver(animationId, std::move(node), std::move(endCallback)) {
  // Read only here, so a later ResetConfig changes the deceleration and the iterations but keeps
  // this velocity.
  m_velocity = config["velocity"].asDouble();
  ResetConfig(config);
}

void DecayAnimationDriver::ResetConfig(const qx::dyn::Value& config) {
  const double deceleration = config["deceleration"].asDouble();
  RequireObject(config);
  const qx::dyn::Value* iterations = config.find("iterations");
  const int64_t count = iterations != nullptr ? iterations->asInt() : 1;

  m_deceleration = deceleration;
  m_iterations = count;
  m_finished = m_iterations == 0;
  m_fromValue = 0.0;
  m_lastValue = 0.0;
  m_currentIteration = 1;
  // A new configuration starts a fresh run from where the node is now.
  m_started = false;
  m_elapsedMilliseconds = 0.0;
}

// The node approaches start + velocity / (1 - deceleration). With velocity 1 and deceleration
// 0.998 that is 500 units away, and the first step covers about 16.4 of them.
void DecayAnimationDriver::RunAnimationStep(uint64_t deltaMicroseconds) {
  if (!m_started) {
    m_started = true;
    // The first step counts as one nominal frame whatever its delta. At time 0 the value would
    // equal m_lastValue, and the rest test below would end the pass at once.
    m_elapsedMilliseconds = kFrameMilliseconds;
    if (m_currentIteration == 1) {
      m_fromValue = m_node->GetRawValue();
    } else {
      m_node->SetRawValue(m_fromValue);
    }
    m_lastValue = m_fromValue;
  } else {
    m_elapsedMilliseconds += static_cast<double>(deltaMicroseconds) / 1000.0;
  }
  const double value = m_fromValue + m_velocity / (1.0 - m_deceleration) *
                                         (1.0 - std::exp(-(1.0 - m_deceleration) * m_elapsedMilliseconds));
  // A step that moves the value by less than 0.1 ends the pass. The last pass returns without
  // writing that value; a pass to be repeated still writes it, and the next step goes back to
  // m_fromValue.
  if (std::abs(m_lastValue - value) < 0.1) {
    if (m_iterations == -1 || m_currentIteration < m_iterations) {
      ++m_currentIteration;
      m_started = false;
      m_elapsedMilliseconds = 0.0;
    } else {
      m_finished = true;
      return;
    }
  }
  m_lastValue = value;
  m_node->SetRawValue(value);
}

}  // namespace qx::react
