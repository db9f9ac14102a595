#pragma once
// The React "transform" style prop: an array of one-member objects ([{"translateX": 10},
// {"rotate": "45deg"}, {"scale": 2}]) read into a flat record of separate components, not a
// matrix. Each operation writes one component (or the three scale components for "scale"); a
// later operation on the same component replaces the earlier value.
//
// Operations: "perspective"; "rotate" (= "rotateZ"), "rotateX", "rotateY", "skewX", "skewY",
// "skewZ" take an angle (ParseAngle); "scale", "scaleX", "scaleY", "scaleZ", "translateX",
// "translateY", "translateZ" take a float (a number, a boolean or a numeric text within the
// float range). Names are exact, letter case included.

#include <string>

#include <glm/vec3.hpp>

#include "dynamic/QxDynValue.h"

namespace qx::react {

struct Transform {
  float perspective = 0.0f;
  // Radians about x, y and z.
  glm::vec3 rotation{0.0f};
  // Radians.
  glm::vec3 skew{0.0f};
  glm::vec3 scale{1.0f};
  glm::vec3 translation{0.0f};

  friend bool operator==(const Transform&, const Transform&) = default;
};

// Applies every operation of the array in order to out. An array of objects whose members are all
// known operations with values that convert gives true; anything else gives false and leaves out
// partly written, so callers convert into a fresh record (TryInitFromValue does).
bool InitFromValue(Transform& out, const qx::dyn::Value& value);

// Applies the operation named name with its value; an unknown name or a value that does not
// convert gives false and writes nothing.
bool ApplyTransformOperation(Transform& transform, const std::string& name, const qx::dyn::Value& value);

// An angle in radians: a double as it is; a text "<number>rad" or "<number>deg" (leading white
// space allowed before the number, nothing between number and unit). Integers, other texts and
// other types give false.
bool ParseAngle(double& out, const qx::dyn::Value& value);

}  // namespace qx::react
