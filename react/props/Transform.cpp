/*
 * Turns a JavaScript array such as [{"rotate": "45deg"}, {"scaleX": 2}] into the fields of one
 * Transform. InitFromValue passes each object member to ApplyTransformOperation, which looks the
 * name up in kTransformOperations and calls the setter found there. Setters overwrite components
 * instead of multiplying matrices, so the last write to a component wins and the order of
 * different operations is not kept. Components that no operation names keep the value the caller
 * passed in.
 */
#include "props/Transform.h"

#include <array>
#include <sstream>
#include <string_view>

#include "foundation/math/QxMath.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

namespace {

using TransformSetter = bool (*)(Transform&, const qx::dyn::Value&);

struct TransformOperation {
  std::string_view name;
  TransformSetter apply;
};

bool TransformSetPerspective(Transform& transform, const qx::dyn::Value& value) {
  const std::optional<float> number = TryInitFromValue<float>(value);
  if (!number) return false;
  transform.perspective = *number;
  return true;
}

// Overwrites all three axes: scale 2 followed by scaleX 3 gives (3, 2, 2), while the reverse order
// gives (2, 2, 2).
bool TransformSetUniformScale(Transform& transform, const qx::dyn::Value& value) {
  const std::optional<float> number = TryInitFromValue<float>(value);
  if (!number) return false;
  transform.scale = glm::vec3(*number);
  return true;
}

// Field and axis are template arguments, so each instance is a plain function that fits
// TransformSetter.
template <glm::vec3 Transform::* Member, int Component>
bool TransformSetComponent(Transform& transform, const qx::dyn::Value& value) {
  const std::optional<float> number = TryInitFromValue<float>(value);
  if (!number) return false;
  (transform.*Member)[Component] = *number;
  return true;
}

template <glm::vec3 Transform::* Member, int Component>
bool TransformSetAngle(Transform& transform, const qx::dyn::Value& value) {
  double angle = 0.0;
  if (!ParseAngle(angle, value)) return false;
  (transform.*Member)[Component] = static_cast<float>(angle);
  return true;
}

// "rotate" and "rotateZ" write the same component. Keep the count equal to the rows: a larger one
// would add an entry with an empty name and a null setter.
constexpr std::array<TransformOperation, 15> kTransformOperations = {{
    {"perspective", TransformSetPerspective},
    {"rotate", TransformSetAngle<&Transform::rotation, 2>},
    {"rotateX", TransformSetAngle<&Transform::rotation, 0>},
    {"rotateY", TransformSetAngle<&Transform::rotation, 1>},
    {"rotateZ", TransformSetAngle<&Transform::rotation, 2>},
    {"skewX", TransformSetAngle<&Transform::skew, 0>},
    {"skewY", TransformSetAngle<&Transform::skew, 1>},
    {"skewZ", TransformSetAngle<&Transform::skew, 2>},
    {"scale", TransformSetUniformScale},
    {"scaleX", TransformSetComponent<&Transform::scale, 0>},
    {"scaleY", TransformSetComponent<&Transform::scale, 1>},
    {"scaleZ", TransformSetComponent<&Transform::scale, 2>},
    {"translateX", TransformSetComponent<&Transform::translation, 0>},
    {"translateY", TransformSetComponent<&Transform::translation, 1>},
    {"translateZ", TransformSetComponent<&Transform::translation, 2>},
}};

}  // namespace

// An empty array succeeds and changes nothing. On failure, the operations already applied stay in
// out.
bool InitFromValue(Transform& out, const qx::dyn::Value& value) {
  if (!value.isArray()) return false;
  for (const qx::dyn::Value& element : value) {
    if (!element.isObject()) return false;
    for (const qx::dyn::Member& member : element.members()) {
      if (!member.key().isString()) return false;
      if (!ApplyTransformOperation(out, std::string(member.key().getString()), member.value())) return false;
    }
  }
  return true;
}

bool ApplyTransformOperation(Transform& transform, const std::string& name, const qx::dyn::Value& value) {
  for (const TransformOperation& operation : kTransformOperations) {
    if (operation.name == name) return operation.apply(transform, value);
  }
  return false;
}

// Gives radians: a number is taken unchanged, and text needs a "deg" or "rad" suffix. out is
// written only on success.
bool ParseAngle(double& out, const qx::dyn::Value& value) {
  if (value.isDouble()) {
    out = value.getDouble();
    return true;
  }
  if (!value.isString()) return false;
  const std::string_view text = value.getString();
  if (text.size() < 3) return false;
  const std::string_view unit = text.substr(text.size() - 3);
  const bool degrees = unit == "deg";
  if (!degrees && unit != "rad") return false;
  const std::string_view number = text.substr(0, text.size() - 3);
  // The angle pattern this replaces ("^(.*)(rad|deg)$") never matched across a line break.
  if (number.find_first_of("\n\r") != std::string_view::npos) return false;
  std::istringstream stream{std::string(number)};
  float angle = 0.0f;
  stream >> angle;
  // Reaching the end proves the whole text was a number: "45deg" passes, but "45 deg" stops at the
  // blank and fails, as does a bare "deg".
  if (stream.fail() || !stream.eof()) return false;
  if (degrees) angle *= kQxDegreesToRadians;
  out = static_cast<double>(angle);
  return true;
}

}  // namespace qx::react
