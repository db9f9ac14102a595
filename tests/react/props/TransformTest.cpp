/*
 * Checks how an array of named operations becomes a Transform and which arrays are refused as a
 * whole. TransformOps builds the input, TransformWith the expected result, and a table sends each
 * input through TryInitFromValue. Operations apply in array order on top of the defaults, so a
 * later one overwrites the components that an earlier one set. Angles are doubles in radians or
 * texts ending in "deg" or "rad"; ParseAngle is also called directly, to show what it leaves in
 * its output when it fails.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>

#include "dynamic/QxDynJson.h"
#include "props/Transform.h"
#include "props/TryInitFromValue.h"

namespace qx::react {
namespace {

using qx::dyn::Value;

// Wraps each pair in an object of its own, so the order of operations is the order of the array
// and does not hang on the member order of an object.
Value TransformOps(std::initializer_list<std::pair<Value, Value>> operations) {
  Value array = Value::makeArray();
  for (const auto& [name, value] : operations) array.append(Value::makeObject({{name, value}}));
  return array;
}

// Starts from a default Transform, so a case names only the components it expects to change. The
// parameter is a plain function pointer, which the lambdas convert to because they capture
// nothing.
Transform TransformWith(void (*change)(Transform&)) {
  Transform transform;
  change(transform);
  return transform;
}

// Angles computed in single precision as the engine does, bits from Python's struct:
//   python3 -c "import struct; f=lambda x: struct.unpack('<f', struct.pack('<f', x))[0];
//     k=f(0.017453292); print([hex(struct.unpack('<I', struct.pack('<f', f(f(d)*k)))[0])
//     for d in (90, 45, 100, 20)])"
// gives 0x3fc90fdb, 0x3f490fdb, 0x3fdf66f3, 0x3eb2b8c2.
TEST(Transform, ReadsOperationsIntoTheirComponents) {
  struct Case {
    const char* label;
    Value value;
    // Empty when the conversion must fail.
    std::optional<Transform> expected;
  };
  // Accepted inputs come first, refused ones after the blank line. Order matters among the
  // accepted: scale 2 then scaleX 3 gives (3, 2, 2), while scaleX 3 then scale 2 gives (2, 2, 2),
  // as scale sets all three. For angles the value's type decides: the double 90.0 is 90 radians,
  // the integer 90 is refused. One bad operation refuses the array, so translateX 10 followed by
  // "foo" gives no Transform at all.
  const Case cases[] = {
      {"90deg", TransformOps({{"rotate", "90deg"}}),
       TransformWith([](Transform& t) { t.rotation.z = std::bit_cast<float>(0x3FC90FDBu); })},
      {"+45deg", TransformOps({{"rotateZ", "+45deg"}}),
       TransformWith([](Transform& t) { t.rotation.z = std::bit_cast<float>(0x3F490FDBu); })},
      {"1e2deg on x", TransformOps({{"rotateX", "1e2deg"}}),
       TransformWith([](Transform& t) { t.rotation.x = std::bit_cast<float>(0x3FDF66F3u); })},
      {"leading space", TransformOps({{"rotateY", " 90deg"}}),
       TransformWith([](Transform& t) { t.rotation.y = std::bit_cast<float>(0x3FC90FDBu); })},
      {"1.5rad", TransformOps({{"skewX", "1.5rad"}}), TransformWith([](Transform& t) { t.skew.x = 1.5f; })},
      {"double radians", TransformOps({{"skewY", 0.5}}), TransformWith([](Transform& t) { t.skew.y = 0.5f; })},
      {"double 90 is radians", TransformOps({{"skewZ", 90.0}}), TransformWith([](Transform& t) { t.skew.z = 90.0f; })},
      {"later rotate wins", TransformOps({{"rotate", "10deg"}, {"rotateZ", "20deg"}}),
       TransformWith([](Transform& t) { t.rotation.z = std::bit_cast<float>(0x3EB2B8C2u); })},
      {"scale", TransformOps({{"scale", 2}}), TransformWith([](Transform& t) { t.scale = glm::vec3(2.0f); })},
      {"scale then scaleX", TransformOps({{"scale", 2}, {"scaleX", 3}}),
       TransformWith([](Transform& t) { t.scale = glm::vec3(3.0f, 2.0f, 2.0f); })},
      {"scaleX then scale", TransformOps({{"scaleX", 3}, {"scale", 2}}),
       TransformWith([](Transform& t) { t.scale = glm::vec3(2.0f); })},
      {"scaleY scaleZ", TransformOps({{"scaleY", 4}, {"scaleZ", 5}}),
       TransformWith([](Transform& t) { t.scale = glm::vec3(1.0f, 4.0f, 5.0f); })},
      {"scaleX true", TransformOps({{"scale", 2}, {"scaleX", true}}),
       TransformWith([](Transform& t) { t.scale = glm::vec3(1.0f, 2.0f, 2.0f); })},
      {"translate text", TransformOps({{"translateX", "12"}, {"translateY", -3.5}, {"translateZ", 7}}),
       TransformWith([](Transform& t) { t.translation = glm::vec3(12.0f, -3.5f, 7.0f); })},
      {"perspective", TransformOps({{"perspective", 1000}}),
       TransformWith([](Transform& t) { t.perspective = 1000.0f; })},
      {"two members in one object", Value::makeArray(Value::makeObject({{"translateX", 10}, {"translateY", 20}})),
       TransformWith([](Transform& t) { t.translation = glm::vec3(10.0f, 20.0f, 0.0f); })},
      {"empty array", Value::makeArray(), Transform{}},
      {"empty object", Value::makeArray(Value::makeObject()), Transform{}},

      {"integer angle", TransformOps({{"rotate", 90}}), std::nullopt},
      {"no unit", TransformOps({{"rotate", "90"}}), std::nullopt},
      {"space before unit", TransformOps({{"rotate", "90 deg"}}), std::nullopt},
      {"upper-case unit", TransformOps({{"rotate", "90DEG"}}), std::nullopt},
      {"unit twice", TransformOps({{"rotate", "90degdeg"}}), std::nullopt},
      {"unit alone", TransformOps({{"rotate", "deg"}}), std::nullopt},
      {"line break before the number", TransformOps({{"rotate", "\n90deg"}}), std::nullopt},
      {"12px", TransformOps({{"translateX", "12px"}}), std::nullopt},
      {"float overflow", TransformOps({{"scale", 1e39}}), std::nullopt},
      {"null value", TransformOps({{"scale", nullptr}}), std::nullopt},
      {"matrix", TransformOps({{"matrix", Value::makeArray(1, 0, 0, 1)}}), std::nullopt},
      {"letter case of the name", TransformOps({{"RotateX", "1rad"}}), std::nullopt},
      {"object instead of array", Value::makeObject({{"rotate", "1rad"}}), std::nullopt},
      {"number element", Value::makeArray(5), std::nullopt},
      {"integer key", Value::makeArray(Value::makeObject({{1, 2}})), std::nullopt},
      {"unknown after known", TransformOps({{"translateX", 10}, {"foo", 1}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Transform> result = TryInitFromValue<Transform>(c.value);
    // Ends the test when only one side has a value, so the comparison below never dereferences an
    // empty expected result.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(*result, *c.expected);
    }
  }
}

// TryInitFromValue starts from the defaults, so a conversion describes the whole transform and
// not a change to an earlier one.
TEST(Transform, EachConversionStartsFromTheDefaults) {
  EXPECT_EQ(TryInitFromValue<Transform>(TransformOps({{"scale", 2}})).value().scale, glm::vec3(2.0f));
  // Names no scale, and so gets 1 on each axis rather than the 2 of the conversion before it.
  EXPECT_EQ(TryInitFromValue<Transform>(TransformOps({{"translateX", 1}})).value().scale, glm::vec3(1.0f));
}

TEST(Transform, ParseAngleTakesDoublesAndUnitTextsOnly) {
  // No accepted input below gives -1, so finding it later means that the output was not written.
  double angle = -1.0;
  // A double is taken as radians without any scaling.
  EXPECT_TRUE(ParseAngle(angle, Value(0.25)));
  EXPECT_EQ(angle, 0.25);
  EXPECT_TRUE(ParseAngle(angle, Value("2rad")));
  EXPECT_EQ(angle, 2.0);
  EXPECT_TRUE(ParseAngle(angle, Value("90deg")));
  // The float bits widened to double, about 1.57079637. EXPECT_EQ allows no tolerance, so an angle
  // worked out in double precision, about 1.57079633, would fail here.
  EXPECT_EQ(angle, static_cast<double>(std::bit_cast<float>(0x3FC90FDBu)));
  // Put back so that the refused calls can be seen to leave the output alone.
  angle = -1.0;
  // An integer and a boolean are refused although both are numbers elsewhere, for example in
  // scaleX, where true counts as 1.
  EXPECT_FALSE(ParseAngle(angle, Value(3)));
  EXPECT_FALSE(ParseAngle(angle, Value(true)));
  // Shorter than either unit, so the text has no room for a unit at its end.
  EXPECT_FALSE(ParseAngle(angle, Value("ra")));
  EXPECT_EQ(angle, -1.0);
}

}  // namespace
}  // namespace qx::react
