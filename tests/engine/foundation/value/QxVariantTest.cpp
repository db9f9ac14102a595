/*
 * Checks a variant that holds one value of eight kinds, or none: how it is built, copied, moved,
 * converted, compared, interpolated and used in arithmetic. Expected results are often built as
 * variants too, so many checks rest on the variant's own equality, which has a test of its own.
 * GLM supplies the reference for rotations. Tests of logging open a capture before the calls they
 * watch, because getters report a missing conversion to the log and return a neutral value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "QxLogCapture.h"
#include "foundation/value/QxVariant.h"

namespace {

// Takes w last, whereas GLM's four-float constructor by default takes it first; setting the fields
// by name keeps the two orders from being mixed up.
glm::quat Quat(float x, float y, float z, float w) {
  glm::quat q;
  q.x = x;
  q.y = y;
  q.z = z;
  q.w = w;
  return q;
}

void ExpectQuatNear(const glm::quat& expected, const glm::quat& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
  EXPECT_NEAR(expected.w, actual.w, tolerance);
}

CQXVariant Interpolated(const CQXVariant& a, const CQXVariant& b, std::vector<float> fractions) {
  // Starting from the int 99 makes an untouched output visible: tests that expect an empty result
  // would find a value.
  CQXVariant out(99);
  a.Interpolate(b, fractions.data(), fractions.size(), out);
  return out;
}

}  // namespace

TEST(VariantKinds, EachConstructorGivesItsKindAndCopiesAreDeep) {
  const float floats[] = {1.0f, 2.0f};
  const int ints[] = {3, 4, 5};
  const struct {
    CQXVariant value;
    CQXVariant::Type type;
  } cases[] = {
      {CQXVariant(), CQXVariant::None},
      {CQXVariant(1.5f), CQXVariant::Float},
      {CQXVariant(floats, 2), CQXVariant::FloatVector},
      {CQXVariant(std::vector<float>{1.0f}), CQXVariant::FloatVector},
      {CQXVariant(glm::vec2(1.0f, 2.0f)), CQXVariant::FloatVec2},
      {CQXVariant(glm::vec3(1.0f, 2.0f, 3.0f)), CQXVariant::FloatVec3},
      {CQXVariant(1.0f, 2.0f, 3.0f), CQXVariant::FloatVec3},
      {CQXVariant(7), CQXVariant::Int},
      {CQXVariant(ints, 3), CQXVariant::IntVector},
      {CQXVariant(std::vector<int>{1}), CQXVariant::IntVector},
      {CQXVariant(Quat(0, 0, 0, 1)), CQXVariant::Quaternion},
      {CQXVariant(CQXString("text")), CQXVariant::String},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type, c.value.GetType());
    EXPECT_EQ(c.type != CQXVariant::None, c.value.HasValue());
    const CQXVariant copy(c.value);
    EXPECT_EQ(c.value, copy);
  }

  // A type outside the eight kinds is None, though the variant holds it.
  CQXVariant other;
  // The qualified call reaches the base class's Set, past the variant's own, and stores a double,
  // which is not one of the kinds. A held value and the type None can thus occur together.
  other.CQXAny::Set(2.5);
  EXPECT_EQ(CQXVariant::None, other.GetType());
  EXPECT_TRUE(other.HasValue());

  CQXVariant vector(std::vector<float>{1.0f, 2.0f});
  CQXVariant copy = vector;
  vector += CQXVariant(std::vector<float>{10.0f, 10.0f});
  EXPECT_EQ(CQXVariant(std::vector<float>{1.0f, 2.0f}), copy);

  vector.Set(4);
  EXPECT_EQ(CQXVariant::Int, vector.GetType());
  vector.Clear();
  EXPECT_FALSE(vector.HasValue());
}

// Timelines hand vector values on by moving them: the buffer must change owner, not be copied.
TEST(VariantKinds, AMovedVectorKeepsItsBufferAndLeavesTheSourceEmpty) {
  CQXVariant floats(std::vector<float>{1.0f, 2.0f, 3.0f});
  const float* buffer = floats.GetAsFloatPointer();
  CQXVariant moved(std::move(floats));
  // Reading a moved-from variant is intended here: the class has to leave it empty, not merely in
  // some valid state, and the Set at the end shows that it can be filled again.
  EXPECT_FALSE(floats.HasValue());
  EXPECT_EQ(CQXVariant::None, floats.GetType());
  EXPECT_EQ(buffer, moved.GetAsFloatPointer());

  CQXVariant assigned(CQXString("old"));
  assigned = std::move(moved);
  EXPECT_FALSE(moved.HasValue());
  EXPECT_EQ(buffer, assigned.GetAsFloatPointer());
  EXPECT_EQ(CQXVariant(std::vector<float>{1.0f, 2.0f, 3.0f}), assigned);

  floats.Set(2);
  EXPECT_EQ(2, floats.GetAsInt());
}

TEST(VariantConversion, GettersConvertBetweenKinds) {
  EXPECT_FLOAT_EQ(7.0f, CQXVariant(7).GetAsFloat());
  // Truncates toward zero, so -2.9 gives -2, not -3. The kinds with several components give their
  // first one, and for a quaternion that is x.
  EXPECT_EQ(-2, CQXVariant(-2.9f).GetAsInt());
  EXPECT_FLOAT_EQ(2.0f, CQXVariant(glm::vec2(2.0f, 3.0f)).GetAsFloat());
  EXPECT_FLOAT_EQ(0.25f, CQXVariant(Quat(0.25f, 0, 0, 1)).GetAsFloat());
  EXPECT_FLOAT_EQ(4.0f, CQXVariant(std::vector<int>{4, 5}).GetAsFloat());
  EXPECT_FLOAT_EQ(2.5f, CQXVariant(CQXString("2.5")).GetAsFloat());
  EXPECT_FLOAT_EQ(0.0f, CQXVariant(CQXString("")).GetAsFloat());
  EXPECT_EQ(42, CQXVariant(CQXString("42")).GetAsInt());
  EXPECT_EQ(0, CQXVariant(CQXString("x1")).GetAsInt());
  EXPECT_EQ(9, CQXVariant(std::vector<float>{9.7f}).GetAsInt());
  // Out of the int range: saturated, not undefined.
  EXPECT_EQ(std::numeric_limits<int>::max(), CQXVariant(1e20f).GetAsInt());
  EXPECT_EQ(0, CQXVariant(std::nanf("")).GetAsInt());
  // Empty vectors have no element 0.
  EXPECT_EQ(0, CQXVariant(std::vector<int>{}).GetAsInt());
  EXPECT_FLOAT_EQ(0.0f, CQXVariant(std::vector<float>{}).GetAsFloat());

  EXPECT_EQ(glm::vec2(5.0f, 0.0f), CQXVariant(std::vector<float>{5.0f}).GetAsFloatVec2());
  EXPECT_EQ(glm::vec2(1.0f, 2.0f), CQXVariant(glm::vec3(1.0f, 2.0f, 3.0f)).GetAsFloatVec2());
  EXPECT_EQ(glm::vec2(3.0f, 0.0f), CQXVariant(3).GetAsFloatVec2());
  EXPECT_EQ(glm::vec3(1.0f, 2.0f, 0.0f), CQXVariant(glm::vec2(1.0f, 2.0f)).GetAsFloatVec3());
  EXPECT_EQ(glm::vec3(1.0f, 2.0f, 0.0f), CQXVariant(std::vector<int>{1, 2}).GetAsFloatVec3());
  EXPECT_EQ(glm::vec3(1.5f, 0.0f, 0.0f), CQXVariant(1.5f).GetAsFloatVec3());

  // Vectors read as w, x, y, z.
  ExpectQuatNear(Quat(0, 0, 0, 1), CQXVariant(std::vector<float>{1.0f}).GetAsQuaternion(), 0.0f);
  // The first element goes to w, so {1, 2, 3, 4} becomes x 2, y 3, z 4, w 1. The one-element
  // vector above gives the identity, with no partial fill, while the single float below becomes w
  // with x, y and z at 0.
  ExpectQuatNear(Quat(2, 3, 4, 1), CQXVariant(std::vector<int>{1, 2, 3, 4}).GetAsQuaternion(), 0.0f);
  ExpectQuatNear(Quat(0, 0, 0, 0.5f), CQXVariant(0.5f).GetAsQuaternion(), 0.0f);

  EXPECT_EQ(CQXString("0.250"), CQXVariant(0.25f).GetAsString());
  EXPECT_EQ(CQXString("-12"), CQXVariant(-12).GetAsString());
  EXPECT_EQ(CQXString("abc"), CQXVariant(CQXString("abc")).GetAsString());
}

TEST(VariantConversion, MissingConversionsLogAndGiveNeutralValues) {
  qxtest::LogCapture log;
  const CQXVariant empty;
  EXPECT_FLOAT_EQ(0.0f, empty.GetAsFloat());
  EXPECT_EQ(0, empty.GetAsInt());
  EXPECT_EQ(glm::vec3(0.0f), empty.GetAsFloatVec3());
  ExpectQuatNear(Quat(0, 0, 0, 1), empty.GetAsQuaternion(), 0.0f);
  EXPECT_TRUE(empty.GetAsString().IsEmpty());
  size_t count = 77;
  // A failed pointer request returns null and does not write the count, so 77 survives. Callers
  // must set the count beforehand or test the pointer before using it.
  EXPECT_EQ(nullptr, empty.GetAsFloatPointer(&count));
  EXPECT_EQ(77u, count);
  EXPECT_EQ(6u, log.Count("Variant uninitialized"));
  for (const auto& line : log.Lines()) EXPECT_EQ(CQXLogSeverity::Error, line.severity);

  log.Clear();
  EXPECT_TRUE(CQXVariant(1.0f, 2.0f, 3.0f).GetAsString().IsEmpty());
  EXPECT_TRUE(log.Contains("Incorrect Type: 4"));
  EXPECT_EQ("CQXVariant::GetAsString", log.Lines().back().tag);
  EXPECT_EQ(glm::vec2(0.0f), CQXVariant(CQXString("1")).GetAsFloatVec2());
  EXPECT_TRUE(log.Contains("Incorrect Type: 8"));
  ExpectQuatNear(Quat(0, 0, 0, 1), CQXVariant(CQXString("1")).GetAsQuaternion(), 0.0f);
  EXPECT_EQ(nullptr, CQXVariant(1.0f).GetAsIntPointer(&count));
  EXPECT_TRUE(log.Contains("Incorrect Type: 1"));
  EXPECT_EQ(77u, count);
}

TEST(VariantConversion, PointersExposeTheHeldNumbers) {
  size_t count = 0;
  const CQXVariant quaternion(Quat(1, 2, 3, 4));
  const float* q = quaternion.GetAsFloatPointer(&count);
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(4u, count);
  // The order is x, y, z, w, unlike the conversion from a vector, which reads w first. Feeding
  // these four floats back as a FloatVector would thus give x 2, y 3, z 4, w 1.
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), std::vector<float>(q, q + 4));

  const CQXVariant vec3(1.0f, 2.0f, 3.0f);
  const float* v = vec3.GetAsFloatPointer(&count);
  EXPECT_EQ(3u, count);
  EXPECT_EQ(3.0f, v[2]);

  count = 5;
  EXPECT_EQ(nullptr, CQXVariant(std::vector<float>{}).GetAsFloatPointer(&count));
  // An empty vector is of the right kind, so the count is set to 0 although the pointer is null; a
  // wrong kind leaves the count alone.
  EXPECT_EQ(0u, count);

  const CQXVariant ints(std::vector<int>{7, 8});
  const int* i = ints.GetAsIntPointer(&count);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(8, i[1]);
}

TEST(VariantConversion, GetComponentNeverLogs) {
  qxtest::LogCapture log;
  // A scalar float answers with its value for index 5 as well, while the fixed-size vectors answer
  // 0 outside their range, below as well as above. A quaternion gives 0 even for index 0, where x
  // is 1.
  EXPECT_FLOAT_EQ(2.0f, CQXVariant(2.0f).GetComponent(5));
  EXPECT_FLOAT_EQ(3.0f, CQXVariant(glm::vec2(2.0f, 3.0f)).GetComponent(1));
  EXPECT_FLOAT_EQ(0.0f, CQXVariant(glm::vec2(2.0f, 3.0f)).GetComponent(2));
  EXPECT_FLOAT_EQ(4.0f, CQXVariant(2.0f, 3.0f, 4.0f).GetComponent(2));
  EXPECT_FLOAT_EQ(0.0f, CQXVariant(2.0f, 3.0f, 4.0f).GetComponent(-1));
  EXPECT_FLOAT_EQ(6.0f, CQXVariant(6).GetComponent(0));
  EXPECT_FLOAT_EQ(0.0f, CQXVariant(Quat(1, 2, 3, 4)).GetComponent(0));
  EXPECT_FLOAT_EQ(0.0f, CQXVariant().GetComponent(0));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(VariantEquality, FloatsCompareWithinTwoToTheMinus23) {
  EXPECT_EQ(CQXVariant(1.0f), CQXVariant(1.0f + 1e-8f));
  EXPECT_NE(CQXVariant(1.0f), CQXVariant(1.001f));
  EXPECT_EQ(CQXVariant(), CQXVariant());
  EXPECT_NE(CQXVariant(1.0f), CQXVariant(1));
  EXPECT_NE(CQXVariant(1), CQXVariant(2));
  EXPECT_NE(CQXVariant(std::vector<float>{1.0f}), CQXVariant(std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(CQXVariant(std::vector<int>{1, 2}), CQXVariant(std::vector<int>{1, 2}));
  EXPECT_NE(CQXVariant(Quat(0, 0, 0, 1)), CQXVariant(Quat(0, 0, 0, -1)));
  EXPECT_NE(CQXVariant(CQXString("a")), CQXVariant(CQXString("ab")));
  EXPECT_NE(CQXVariant(), CQXVariant(0));
}

TEST(VariantInterpolate, ComponentsUseTheirOwnFractionsOrTheLastOne) {
  EXPECT_EQ(CQXVariant(5.0f), Interpolated(CQXVariant(0.0f), CQXVariant(10.0f), {0.5f}));
  EXPECT_EQ(CQXVariant(glm::vec2(1.0f, 4.0f)),
            Interpolated(CQXVariant(glm::vec2(0.0f, 0.0f)), CQXVariant(glm::vec2(2.0f, 4.0f)), {0.5f, 1.0f}));
  // Component i takes fraction i, and once the list runs out the last fraction is repeated: x uses
  // 0.5, y uses 1.0, and z uses 1.0 again, giving 5, 10, 10.
  EXPECT_EQ(CQXVariant(5.0f, 10.0f, 10.0f),
            Interpolated(CQXVariant(0.0f, 0.0f, 0.0f), CQXVariant(10.0f, 10.0f, 10.0f), {0.5f, 1.0f}));
  // The result has the shorter of the two lengths, so 20 has no partner and is dropped: 0 + 0.5 *
  // 10 = 5 and 10 + 0.5 * 10 = 15.
  EXPECT_EQ(CQXVariant(std::vector<int>{5, 15}),
            Interpolated(CQXVariant(std::vector<int>{0, 10, 20}), CQXVariant(std::vector<int>{10, 20}), {0.5f}));
  EXPECT_EQ(CQXVariant(std::vector<float>{1.0f, 2.0f}),
            Interpolated(CQXVariant(std::vector<float>{0.0f, 0.0f}), CQXVariant(std::vector<float>{4.0f, 2.0f, 9.0f}),
                         {0.25f, 1.0f}));
  // Integers truncate toward zero.
  EXPECT_EQ(CQXVariant(-3), Interpolated(CQXVariant(0), CQXVariant(-7), {0.5f}));
  // The integer difference cannot overflow.
  EXPECT_EQ(CQXVariant(std::vector<int>{0}),
            Interpolated(CQXVariant(std::vector<int>{std::numeric_limits<int>::min()}),
                         CQXVariant(std::vector<int>{std::numeric_limits<int>::max()}), {0.5f}));
}

TEST(VariantInterpolate, TheFloatStepIsOneFusedMultiplyAdd) {
  // a + f·(b − a) rounded once; rounding the product on its own gives 1.60021925 here.
  const float a = 1.0f;
  const float b = 3.00073099f;
  const float f = 0.3f;
  const CQXVariant out = Interpolated(CQXVariant(a), CQXVariant(b), {f});
  // Compares the raw floats exactly. The two candidates are one float step, 2^-23, apart, too
  // close to rely on the variant's own equality, which has a tolerance of that size.
  EXPECT_EQ(std::fma(f, b - a, a), *out.Get<float>());
  EXPECT_EQ(1.60021937f, *out.Get<float>());
}

TEST(VariantInterpolate, MismatchedKindsStringsAndNoFractionsGiveEmpty) {
  EXPECT_FALSE(Interpolated(CQXVariant(1.0f), CQXVariant(1), {0.5f}).HasValue());
  EXPECT_FALSE(Interpolated(CQXVariant(CQXString("a")), CQXVariant(CQXString("b")), {0.5f}).HasValue());
  EXPECT_FALSE(Interpolated(CQXVariant(), CQXVariant(), {0.5f}).HasValue());
  CQXVariant out(1);
  CQXVariant(1.0f).Interpolate(CQXVariant(2.0f), nullptr, 0, out);
  EXPECT_FALSE(out.HasValue());
}

TEST(VariantInterpolate, OutputMayBeAnInput) {
  CQXVariant a(std::vector<float>{0.0f, 10.0f});
  const float half = 0.5f;
  // The output is the left input, so each element must be read before it is overwritten, and the
  // old vector must stay alive until then: 0 and 10 move halfway to 10 and 20.
  a.Interpolate(CQXVariant(std::vector<float>{10.0f, 20.0f}), &half, 1, a);
  EXPECT_EQ(CQXVariant(std::vector<float>{5.0f, 15.0f}), a);
}

TEST(VariantSlerp, MatchesGlmAlongTheShortArc) {
  const glm::quat a = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
  const glm::quat b = glm::angleAxis(2.1f, glm::normalize(glm::vec3(-0.5f, 1.0f, 3.0f)));
  const glm::quat c = -b;  // The same rotation: the short arc is the one toward b.
  for (const glm::quat& target : {b, c}) {
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      SCOPED_TRACE(t);
      const CQXVariant out = Interpolated(CQXVariant(a), CQXVariant(target), {t});
      ASSERT_EQ(CQXVariant::Quaternion, out.GetType());
      // Both targets are held against the slerp toward b. For c that requires flipping the sign,
      // so at t = 1 the result is b and not c, even though c was passed in.
      ExpectQuatNear(glm::slerp(a, b, t), *out.Get<glm::quat>(), 2e-6f);
    }
  }
  // Equal rotations take the linear branch and return the value itself.
  const CQXVariant same = Interpolated(CQXVariant(a), CQXVariant(a), {0.7f});
  // With an angle of 0 the usual slerp weights would divide by sin 0, which the linear branch
  // avoids; the tolerance of 0 demands the input back unchanged.
  ExpectQuatNear(a, *same.Get<glm::quat>(), 0.0f);
}

TEST(VariantEuler, ConversionsMatchGlm) {
  const glm::vec3 angles[] = {
      {0.0f, 0.0f, 0.0f}, {0.5f, -0.3f, 1.2f}, {-2.0f, 1.0f, 0.25f}, {3.0f, -1.4f, -2.5f}, {0.1f, 1.5f, 0.2f},
  };
  for (const glm::vec3& euler : angles) {
    SCOPED_TRACE(euler.x);
    const glm::quat expected(euler);  // GLM's Euler constructor: (pitch, yaw, roll) in radians.
    ExpectQuatNear(expected, CQXVariant(euler).GetAsQuaternion(), 1e-6f);
    ExpectQuatNear(glm::quat(glm::vec3(euler.x, euler.y, 0.0f)),
                   CQXVariant(glm::vec2(euler.x, euler.y)).GetAsQuaternion(), 1e-6f);

    const glm::vec3 back = CQXVariant(expected).GetAsFloatVec3();
    const glm::vec3 glmBack = glm::eulerAngles(expected);
    EXPECT_NEAR(glmBack.x, back.x, 2e-6f);
    EXPECT_NEAR(glmBack.y, back.y, 2e-6f);
    EXPECT_NEAR(glmBack.z, back.z, 2e-6f);
    const glm::vec2 pitchYaw = CQXVariant(expected).GetAsFloatVec2();
    EXPECT_NEAR(glm::pitch(expected), pitchYaw.x, 2e-6f);
    EXPECT_NEAR(glm::yaw(expected), pitchYaw.y, 2e-6f);
  }
  // The yaw term is clamped: a slightly denormalised quaternion at 90° gives π/2, not NaN.
  const glm::quat steep = Quat(0.0f, 0.7072f, 0.0f, 0.7072f);
  // The sine of yaw is 2 * (w * y - x * z) = 2 * 0.7072 * 0.7072, about 1.00026. That is outside
  // the domain of asin, which would return NaN without the clamp to 1.
  EXPECT_NEAR(1.5707963f, CQXVariant(steep).GetAsFloatVec3().y, 1e-6f);
}

TEST(VariantArithmetic, CompoundOperatorsOnOneKind) {
  CQXVariant f(6.0f);
  EXPECT_TRUE(f += CQXVariant(2.0f));
  EXPECT_TRUE(f /= CQXVariant(4.0f));
  EXPECT_EQ(CQXVariant(2.0f), f);

  CQXVariant v(1.0f, 2.0f, 3.0f);
  EXPECT_TRUE(v *= CQXVariant(2.0f, 3.0f, 4.0f));
  EXPECT_EQ(CQXVariant(2.0f, 6.0f, 12.0f), v);
  EXPECT_EQ(CQXVariant(glm::vec2(-1.0f, 1.0f)), CQXVariant(glm::vec2(1.0f, 2.0f)) - CQXVariant(glm::vec2(2.0f, 1.0f)));

  // Vectors go over the shorter length and keep the rest.
  CQXVariant list(std::vector<int>{10, 20, 30});
  EXPECT_TRUE(list -= CQXVariant(std::vector<int>{1, 2}));
  EXPECT_EQ(CQXVariant(std::vector<int>{9, 18, 30}), list);
  // Integer division by 0 gives 0 for that element and leaves the others alone: 9 / 2 = 4, 18 / 0
  // = 0, 30 / 7 = 4.
  EXPECT_TRUE(list /= CQXVariant(std::vector<int>{2, 0, 7}));
  EXPECT_EQ(CQXVariant(std::vector<int>{4, 0, 4}), list);

  CQXVariant i(7);
  EXPECT_TRUE(i /= CQXVariant(0));
  EXPECT_EQ(CQXVariant(0), i);
  CQXVariant big(std::numeric_limits<int>::max());
  EXPECT_TRUE(big += CQXVariant(1));
  EXPECT_EQ(CQXVariant(std::numeric_limits<int>::min()), big);
  CQXVariant lowest(std::numeric_limits<int>::min());
  // The quotient, 2147483648, does not fit an int, and the plain C++ division would be undefined.
  // The result wraps back to the minimum, just as the addition above wraps from maximum to
  // minimum.
  EXPECT_TRUE(lowest /= CQXVariant(-1));
  EXPECT_EQ(CQXVariant(std::numeric_limits<int>::min()), lowest);

  CQXVariant text(CQXString("ab"));
  EXPECT_TRUE(text += CQXVariant(CQXString("cd")));
  EXPECT_EQ(CQXVariant(CQXString("abcd")), text);
  EXPECT_FALSE(text -= CQXVariant(CQXString("cd")));
  // Appending a string to itself must cope with a source that grows. The result also shows that
  // the refused -= left "abcd" unchanged.
  EXPECT_TRUE(text += text);
  EXPECT_EQ(CQXVariant(CQXString("abcdabcd")), text);

  CQXVariant q(Quat(0, 0, 0, 1));
  EXPECT_FALSE(q += CQXVariant(Quat(0, 0, 0, 1)));
  CQXVariant mixed(1.0f);
  EXPECT_FALSE(mixed += CQXVariant(1));
  // The binary operator returns a variant and so cannot report failure; with different kinds it
  // gives back the left operand.
  EXPECT_EQ(CQXVariant(1.0f), mixed + CQXVariant(1));
  EXPECT_FALSE(CQXVariant() += CQXVariant());
}

TEST(VariantArithmetic, LogAndExpPerComponent) {
  EXPECT_EQ(CQXVariant(std::log(2.0f)), QxVariantLog(CQXVariant(2.0f)));
  EXPECT_EQ(CQXVariant(std::exp(1.0f), std::exp(2.0f), 1.0f), QxVariantExp(CQXVariant(1.0f, 2.0f, 0.0f)));
  EXPECT_EQ(CQXVariant(std::vector<float>{0.0f, 1.0f}),
            QxVariantLog(CQXVariant(std::vector<float>{1.0f, std::exp(1.0f)})));
  // Integer results are truncated: ln 10 = 2.30 gives 2, and below e^3 = 20.09 gives 20.
  EXPECT_EQ(CQXVariant(std::vector<int>{2, 0}), QxVariantLog(CQXVariant(std::vector<int>{10, 1})));
  EXPECT_EQ(CQXVariant(20), QxVariantExp(CQXVariant(3)));
  // A logarithm without a finite value saturates instead of being undefined.
  EXPECT_EQ(CQXVariant(std::numeric_limits<int>::min()), QxVariantLog(CQXVariant(0)));
  EXPECT_EQ(CQXVariant(0), QxVariantLog(CQXVariant(-1)));
  const CQXVariant q(Quat(1, 2, 3, 4));
  // Quaternions and strings come back as they went in, with no failure reported, and an empty
  // variant stays empty.
  EXPECT_EQ(q, QxVariantLog(q));
  EXPECT_EQ(CQXVariant(CQXString("x")), QxVariantExp(CQXVariant(CQXString("x"))));
  EXPECT_FALSE(QxVariantExp(CQXVariant()).HasValue());
}
