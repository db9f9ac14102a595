/*
 * Maps the value of one parent node through a piecewise linear function. The constructor checks
 * the ranges once, so that Interpolate can pick a segment without size checks of its own.
 * Attaching sets the parent that Update reads; without a parent, or when it delivers no value, the
 * node keeps its last value.
 */
#include "animated/InterpolationAnimatedNode.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "dynamic/QxDynErrors.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

constexpr const char* kInterpolationNodeLogTag = "InterpolationAnimatedNode";

std::vector<double> ReadInterpolationRange(const qx::dyn::Value& config, const char* key) {
  std::vector<double> range;
  const qx::dyn::Value* entries = config.find(key);
  if (entries == nullptr) return range;
  if (!entries->isArray()) throw qx::dyn::TypeError("array", entries->type());
  range.reserve(entries->size());
  for (const qx::dyn::Value& entry : *entries) range.push_back(entry.asDouble());
  return range;
}

std::string ReadInterpolationExtrapolation(const qx::dyn::Value& config, const char* key) {
  // An absent key yields a string that matches none of the modes, so values outside the range are
  // logged and then extended.
  const qx::dyn::Value* extrapolation = config.find(key);
  return extrapolation != nullptr ? extrapolation->asString() : std::string();
}

}  // namespace

InterpolationAnimatedNode::InterpolationAnimatedNode(uint64_t tag, const qx::dyn::Value& config)
    : ValueAnimatedNode(tag) {
  if (!config.isObject()) throw qx::dyn::TypeError("object", config.type());
  m_inputRange = ReadInterpolationRange(config, "inputRange");
  m_outputRange = ReadInterpolationRange(config, "outputRange");
  m_extrapolateLeft = ReadInterpolationExtrapolation(config, "extrapolateLeft");
  m_extrapolateRight = ReadInterpolationExtrapolation(config, "extrapolateRight");
  // Every value must fall into a segment of both ranges, so that no update can read past either.
  if (m_inputRange.size() < 2) {
    throw std::invalid_argument("interpolation inputRange needs two entries or more, has " +
                                std::to_string(m_inputRange.size()));
  }
  // A longer outputRange is accepted; its surplus entries are never read.
  if (m_outputRange.size() < m_inputRange.size()) {
    throw std::invalid_argument("interpolation outputRange has " + std::to_string(m_outputRange.size()) +
                                " entries, fewer than the " + std::to_string(m_inputRange.size()) + " of inputRange");
  }
}

void InterpolationAnimatedNode::OnAttachedToNode(AnimatedNode* parent) { m_parent = parent; }

// Clears the pointer whichever parent is named, because Update would otherwise keep calling
// through it.
void InterpolationAnimatedNode::OnDetachedFromNode(AnimatedNode*) { m_parent = nullptr; }

void InterpolationAnimatedNode::Update() {
  if (m_parent == nullptr) return;
  m_parent->UseValue([this](double x) { m_value = Interpolate(x); });
}

double InterpolationAnimatedNode::Interpolate(double x) const {
  const size_t count = m_inputRange.size();
  size_t segment = 0;
  if (count > 2 && x > m_inputRange[1]) {
    // The last segment is the default and the loop tests only those between the first and the
    // last. For inputs 0, 10, 20, 30 an x of 10 stays in segment 0, 15 finds segment 1 and 25
    // falls through to segment 2. Writing the bound as index + 3 avoids an unsigned subtraction.
    segment = count - 2;
    for (size_t index = 1; index + 3 <= count; ++index) {
      if (x <= m_inputRange[index + 1]) {
        segment = index;
        break;
      }
    }
  }
  const double inMin = m_inputRange.at(segment);
  const double inMax = m_inputRange.at(segment + 1);
  const double outMin = m_outputRange.at(segment);
  const double outMax = m_outputRange.at(segment + 1);
  double result = x;
  // Only the first segment can have x below its start, and only the last can have x above its end,
  // so these two tests handle exactly the values outside the whole range.
  if (result < inMin) {
    if (m_extrapolateLeft == "identity") return x;
    if (m_extrapolateLeft == "clamp") {
      result = inMin;
    } else if (m_extrapolateLeft != "extend") {
      QX_LOG(kInterpolationNodeLogTag, CQXLogSeverity::Error, "Invalid extrapolation type %s for left extrapolation.",
             m_extrapolateLeft.c_str());
    }
  }
  if (result > inMax) {
    // For inputs 0 to 100 and outputs 0 to 1, an x of 150 gives 150 with "identity", 1 with
    // "clamp" and 1.5 with "extend". An unknown mode is logged and then behaves like "extend".
    if (m_extrapolateRight == "identity") return result;
    if (m_extrapolateRight == "clamp") {
      result = inMax;
    } else if (m_extrapolateRight != "extend") {
      QX_LOG(kInterpolationNodeLogTag, CQXLogSeverity::Error, "Invalid extrapolation type %s for right extrapolation.",
             m_extrapolateRight.c_str());
    }
  }
  // Compared as floats, so large neighbours can coincide: 16777216 and 16777217 become the same
  // float and yield NaN, though they differ as doubles.
  if (std::fabs(static_cast<float>(inMax) - static_cast<float>(inMin)) < 1.1920929e-7f) {
    QX_LOG(kInterpolationNodeLogTag, CQXLogSeverity::Error, "Detected division by zero.");
    return std::numeric_limits<double>::quiet_NaN();
  }
  return (outMax - outMin) * (result - inMin) / (inMax - inMin) + outMin;
}

}  // namespace qx::react
