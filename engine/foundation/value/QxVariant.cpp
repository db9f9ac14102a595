/*
 * Stores one value of eight kinds in the CQXAny base and converts, blends, compares and combines
 * such values. GetType derives the kind from the base's type table, and nearly all other
 * operations switch on that kind before they read the storage with Get. The getters convert where
 * a rule exists; otherwise they log and return a neutral default. Operations on two variants need
 * the same stored type and do no conversion: arithmetic reports a mismatch with false and leaves
 * its target alone, while Interpolate clears its output. Integer results are kept defined
 * throughout, by saturating when they come from floats and by wrapping when they come from integer
 * arithmetic.
 */
#include "foundation/value/QxVariant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <utility>

#include "foundation/diagnostics/QxLog.h"

namespace {

// The absolute tolerance of float comparisons: 2^-23.
constexpr float kTolerance = 1.1920929e-7f;

// Float to int by truncation toward zero. A value outside the int range, which a plain cast
// leaves undefined, saturates; NaN gives 0.
int TruncateToInt(float value) {
  // NaN must be caught first: it compares false with both limits below and would reach the cast.
  if (std::isnan(value)) return 0;
  // The limit is 2^31 because the largest int, 2147483647, has no exact float. The next float
  // below 2^31 is 2147483520, which fits, so 2.9 gives 2 and 3e9 gives 2147483647.
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// a + f·(b − a) with a single rounding.
float Lerp(float a, float b, float f) { return std::fma(f, b - a, a); }

// The comparison is strict and absolute. 0 and 1e-7 are near, but between two values of magnitude
// 1 or more the test amounts to equality, since neighbouring floats there are at least 2^-23
// apart. NaN is near nothing, itself included.
bool Near(float a, float b) { return std::fabs(a - b) < kTolerance; }

// Integer arithmetic in two's complement, so that overflowing values wrap instead of being
// undefined.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int WrapSub(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// 65536 times 65536 is 2^32, which wraps to 0.
int WrapMul(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Division that is defined for all pairs of ints; the quotient is truncated toward zero, so 7 / -2
// gives -3.
int SafeDiv(int a, int b) {
  if (b == 0) return 0;
  // The smallest int divided by -1 does not fit in an int. Negating by wrapped subtraction gives
  // the smallest int back instead of undefined behaviour.
  if (b == -1) return WrapSub(0, a);
  return a / b;
}

// The address of a type's table serves as the type's identity, which GetType compares with the
// table of the stored value.
template <class T>
const CQXAnyTypeTable* Table() {
  return &CQXAny::GetTypeTable<T>();
}

void LogUninitialized(const char* tag) { QX_LOG(tag, CQXLogSeverity::Error, "Variant uninitialized"); }

void LogIncorrectType(const char* tag, CQXVariant::Type type) {
  QX_LOG(tag, CQXLogSeverity::Error, "Incorrect Type: %i", static_cast<int>(type));
}

// Logs why a getter has no value to give: the variant is empty, or its kind has no conversion.
void LogNoConversion(const char* tag, const CQXVariant& variant) {
  // GetType returns None both for an empty variant and for a stored type outside the eight kinds,
  // so emptiness has to be asked for separately.
  if (variant.IsEmpty()) {
    LogUninitialized(tag);
  } else {
    LogIncorrectType(tag, variant.GetType());
  }
}

// Short vectors are padded with zeros by this: {5} read as three components is (5, 0, 0).
float ElementOr0(const std::vector<float>& values, size_t index) {
  return index < values.size() ? values[index] : 0.0f;
}

// The conversion to float is exact up to a magnitude of 2^24; 16777217 becomes 16777216.
float ElementOr0(const std::vector<int>& values, size_t index) {
  return index < values.size() ? static_cast<float>(values[index]) : 0.0f;
}

// Sets the members by name, so the order x, y, z, w used here does not depend on the argument
// order of a glm::quat constructor, which by default takes w first.
glm::quat MakeQuat(float x, float y, float z, float w) {
  glm::quat result;
  result.x = x;
  result.y = y;
  result.z = z;
  result.w = w;
  return result;
}

// The rotation that changes nothing, returned by GetAsQuaternion when there is no conversion.
const glm::quat kIdentity = MakeQuat(0.0f, 0.0f, 0.0f, 1.0f);

// Spherical interpolation at constant angular speed, from a at t = 0 to b (or its negative) at t =
// 1. Both inputs are expected to have unit length, since their dot product is taken as the cosine
// of the angle between them. t is not clamped.
glm::quat Slerp(const glm::quat& a, glm::quat b, float t) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // The short arc: q and −q are one rotation.
  if (dot < 0.0f) {
    b = MakeQuat(-b.x, -b.y, -b.z, -b.w);
    dot = -dot;
  }
  // Nearly equal rotations: sin θ is too small to divide by.
  if (dot > 1.0f - kTolerance) {
    // This branch also takes dot products that rounding has pushed above 1, for which acos would
    // return NaN. The result is not normalised again; between unit quaternions this close its
    // length stays about 1.
    return MakeQuat(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t));
  }
  const float theta = std::acos(dot);
  const float sinTheta = std::sin(theta);
  // The weights are divided by sin θ below. For θ = 45° and t = 0.5 both are sin 22.5° / sin 45°,
  // about 0.541; at t = 0 they are 1 and 0.
  const float wa = std::sin((1.0f - t) * theta);
  const float wb = std::sin(t * theta);
  return MakeQuat((wa * a.x + wb * b.x) / sinTheta, (wa * a.y + wb * b.y) / sinTheta, (wa * a.z + wb * b.z) / sinTheta,
                  (wa * a.w + wb * b.w) / sinTheta);
}

// Combines the common length only and never resizes target. Adding {10, 20} to {1, 2, 3} gives
// {11, 22, 3}, and surplus elements of other are ignored.
template <class Element, class Op>
void ElementWise(std::vector<Element>& target, const std::vector<Element>& other, Op op) {
  const size_t count = std::min(target.size(), other.size());
  for (size_t i = 0; i < count; ++i) target[i] = op(target[i], other[i]);
}

enum class Arithmetic { Add, Subtract, Multiply, Divide };

// Division by zero is left to floating-point rules and gives an infinity or NaN, unlike the
// integer case, which gives 0.
float FloatOp(Arithmetic op, float a, float b) {
  switch (op) {
    case Arithmetic::Add:
      return a + b;
    case Arithmetic::Subtract:
      return a - b;
    case Arithmetic::Multiply:
      return a * b;
    case Arithmetic::Divide:
      return a / b;
  }
  // Reached only if op is none of the four enumerators.
  return a;
}

// The integer counterpart goes through the wrapping helpers, so overflow and a zero divisor stay
// defined.
int IntOp(Arithmetic op, int a, int b) {
  switch (op) {
    case Arithmetic::Add:
      return WrapAdd(a, b);
    case Arithmetic::Subtract:
      return WrapSub(a, b);
    case Arithmetic::Multiply:
      return WrapMul(a, b);
    case Arithmetic::Divide:
      return SafeDiv(a, b);
  }
  return a;
}

// Applies fn to each component and keeps the kind of the value. Quaternions, strings and empty
// variants come back as unchanged copies, without a log entry, so a caller cannot tell from the
// result that fn was not applied.
template <class Fn>
CQXVariant MapComponents(const CQXVariant& value, Fn fn) {
  switch (value.GetType()) {
    case CQXVariant::Float:
      return CQXVariant(fn(*value.Get<float>()));
    case CQXVariant::FloatVec2: {
      const glm::vec2& v = *value.Get<glm::vec2>();
      return CQXVariant(glm::vec2(fn(v.x), fn(v.y)));
    }
    case CQXVariant::FloatVec3: {
      const glm::vec3& v = *value.Get<glm::vec3>();
      return CQXVariant(fn(v.x), fn(v.y), fn(v.z));
    }
    case CQXVariant::FloatVector: {
      // Works on a copy, because value is the caller's and must not change.
      std::vector<float> result = *value.Get<std::vector<float>>();
      for (float& element : result) element = fn(element);
      return CQXVariant(std::move(result));
    }
    case CQXVariant::Int:
      // Integers take a detour through float and are truncated: the logarithm of 10 is about 2.303
      // and is stored as 2. An infinite result saturates and NaN becomes 0.
      return CQXVariant(TruncateToInt(fn(static_cast<float>(*value.Get<int>()))));
    case CQXVariant::IntVector: {
      std::vector<int> result = *value.Get<std::vector<int>>();
      for (int& element : result) element = TruncateToInt(fn(static_cast<float>(element)));
      return CQXVariant(std::move(result));
    }
    default:
      return value;
  }
}

}  // namespace

CQXVariant::CQXVariant() = default;
// The value constructors start from an empty base and forward to the matching Set, so the choice
// of stored type is made in one place.
CQXVariant::CQXVariant(float value) { Set(value); }
CQXVariant::CQXVariant(const glm::vec2& value) { Set(value); }
CQXVariant::CQXVariant(const glm::vec3& value) { Set(value); }
CQXVariant::CQXVariant(float x, float y, float z) { Set(x, y, z); }
CQXVariant::CQXVariant(int value) { Set(value); }
CQXVariant::CQXVariant(const glm::quat& value) { Set(value); }
CQXVariant::CQXVariant(const CQXString& value) { Set(value); }
CQXVariant::CQXVariant(const float* values, size_t count) { Set(values, count); }
CQXVariant::CQXVariant(std::vector<float>&& values) { Set(std::move(values)); }
CQXVariant::CQXVariant(const int* values, size_t count) { Set(values, count); }
CQXVariant::CQXVariant(std::vector<int>&& values) { Set(std::move(values)); }

// The qualification CQXAny:: is essential here and in the overloads below. A plain Set(value)
// would pick this same overload and recurse without end.
void CQXVariant::Set(float value) { CQXAny::Set(value); }
void CQXVariant::Set(const glm::vec2& value) { CQXAny::Set(value); }
void CQXVariant::Set(const glm::vec3& value) { CQXAny::Set(value); }
// Three floats are stored as a glm::vec3 and are therefore indistinguishable from one set
// directly.
void CQXVariant::Set(float x, float y, float z) { CQXAny::Set(glm::vec3(x, y, z)); }
void CQXVariant::Set(int value) { CQXAny::Set(value); }
void CQXVariant::Set(const glm::quat& value) { CQXAny::Set(value); }
void CQXVariant::Set(const CQXString& value) { CQXAny::Set(value); }
// The elements are copied, so the array need not outlive the call. A null pointer gives an empty
// vector whatever count says; the variant is then of kind FloatVector and not empty.
void CQXVariant::Set(const float* values, size_t count) {
  CQXAny::Set(values != nullptr ? std::vector<float>(values, values + count) : std::vector<float>());
}
void CQXVariant::Set(std::vector<float>&& values) { CQXAny::Set(std::move(values)); }
void CQXVariant::Set(const int* values, size_t count) {
  CQXAny::Set(values != nullptr ? std::vector<int>(values, values + count) : std::vector<int>());
}
void CQXVariant::Set(std::vector<int>&& values) { CQXAny::Set(std::move(values)); }

// A new kind needs a line here as well as a case in the switches; until then its values report
// None, as an empty variant does.
CQXVariant::Type CQXVariant::GetType() const {
  const CQXAnyTypeTable* table = GetTable();
  if (table == nullptr) return None;
  if (table == Table<float>()) return Float;
  if (table == Table<glm::vec3>()) return FloatVec3;
  if (table == Table<glm::quat>()) return Quaternion;
  if (table == Table<glm::vec2>()) return FloatVec2;
  if (table == Table<int>()) return Int;
  if (table == Table<std::vector<float>>()) return FloatVector;
  if (table == Table<std::vector<int>>()) return IntVector;
  if (table == Table<CQXString>()) return String;
  return None;
}

// A scalar answers for any index, even a negative one, so Float 2 acts like a vector with 2 in all
// places. Vectors give 0 outside their range. Other kinds give 0 too, without a log entry.
float CQXVariant::GetComponent(int index) const {
  switch (GetType()) {
    case Float:
      return *Get<float>();
    case FloatVec2:
      return index >= 0 && index < 2 ? (*Get<glm::vec2>())[index] : 0.0f;
    case FloatVec3:
      return index >= 0 && index < 3 ? (*Get<glm::vec3>())[index] : 0.0f;
    case Int:
      return static_cast<float>(*Get<int>());
    default:
      return 0.0f;
  }
}

// Kinds with several components give their first, which for a quaternion is x. An empty vector or
// string gives 0 and is not logged; the error is reserved for variants without a conversion.
float CQXVariant::GetAsFloat() const {
  static constexpr const char* kTag = "CQXVariant::GetAsFloat";
  switch (GetType()) {
    case Float:
      return *Get<float>();
    case FloatVec2:
      return Get<glm::vec2>()->x;
    case FloatVec3:
      return Get<glm::vec3>()->x;
    case Quaternion:
      return Get<glm::quat>()->x;
    case FloatVector:
      return ElementOr0(*Get<std::vector<float>>(), 0);
    case Int:
      return static_cast<float>(*Get<int>());
    case IntVector:
      return ElementOr0(*Get<std::vector<int>>(), 0);
    case String: {
      const CQXString& text = *Get<CQXString>();
      return text.IsEmpty() ? 0.0f : text.ToFloat();
    }
    case None:
      break;
  }
  LogNoConversion(kTag, *this);
  return 0.0f;
}

// Follows GetAsFloat in its choice of component, with fractions cut off toward zero and values out
// of range saturated.
int CQXVariant::GetAsInt() const {
  static constexpr const char* kTag = "CQXVariant::GetAsInt";
  switch (GetType()) {
    case Int:
      return *Get<int>();
    case IntVector: {
      const std::vector<int>& values = *Get<std::vector<int>>();
      // Read directly and not through ElementOr0, whose result is a float and would lose digits of
      // large integers.
      return values.empty() ? 0 : values[0];
    }
    case Float:
      return TruncateToInt(*Get<float>());
    case FloatVec2:
      return TruncateToInt(Get<glm::vec2>()->x);
    case FloatVec3:
      return TruncateToInt(Get<glm::vec3>()->x);
    case Quaternion:
      return TruncateToInt(Get<glm::quat>()->x);
    case FloatVector:
      return TruncateToInt(ElementOr0(*Get<std::vector<float>>(), 0));
    case String: {
      const CQXString& text = *Get<CQXString>();
      if (text.IsEmpty()) return 0;
      std::istringstream stream(text.GetStdString());
      int value = 0;
      // Parsing stops at the first character that does not belong to an integer: "12abc" gives 12
      // and "3.7" gives 3. Text without a leading number, or with one too large for an int, fails
      // the extraction and gives 0.
      return (stream >> value) ? value : 0;
    }
    case None:
      break;
  }
  LogNoConversion(kTag, *this);
  return 0;
}

// Longer values are cut to two components and shorter ones filled with zeros. A scalar goes to x
// alone, whereas GetComponent would repeat it.
glm::vec2 CQXVariant::GetAsFloatVec2() const {
  static constexpr const char* kTag = "CQXVariant::GetAsFloatVec2";
  switch (GetType()) {
    case FloatVec2:
      return *Get<glm::vec2>();
    case FloatVec3: {
      const glm::vec3& v = *Get<glm::vec3>();
      return {v.x, v.y};
    }
    case Float:
      return {*Get<float>(), 0.0f};
    case Int:
      return {static_cast<float>(*Get<int>()), 0.0f};
    case FloatVector: {
      const std::vector<float>& values = *Get<std::vector<float>>();
      return {ElementOr0(values, 0), ElementOr0(values, 1)};
    }
    case IntVector: {
      const std::vector<int>& values = *Get<std::vector<int>>();
      return {ElementOr0(values, 0), ElementOr0(values, 1)};
    }
    case Quaternion: {
      // A quaternion is first turned into Euler angles in radians; x and y are kept and the
      // rotation about z is dropped.
      const glm::vec3 euler = QuaternionToEuler(*Get<glm::quat>());
      return {euler.x, euler.y};
    }
    case String:
    case None:
      break;
  }
  LogNoConversion(kTag, *this);
  return {0.0f, 0.0f};
}

// A quaternion becomes Euler angles here, not its raw x, y and z. GetAsQuaternion reads a
// three-component value by the same convention, which makes the two conversions counterparts.
glm::vec3 CQXVariant::GetAsFloatVec3() const {
  static constexpr const char* kTag = "CQXVariant::GetAsFloatVec3";
  switch (GetType()) {
    case FloatVec3:
      return *Get<glm::vec3>();
    case FloatVec2: {
      const glm::vec2& v = *Get<glm::vec2>();
      return {v.x, v.y, 0.0f};
    }
    case Float:
      return {*Get<float>(), 0.0f, 0.0f};
    case Int:
      return {static_cast<float>(*Get<int>()), 0.0f, 0.0f};
    case FloatVector: {
      const std::vector<float>& values = *Get<std::vector<float>>();
      return {ElementOr0(values, 0), ElementOr0(values, 1), ElementOr0(values, 2)};
    }
    case IntVector: {
      const std::vector<int>& values = *Get<std::vector<int>>();
      return {ElementOr0(values, 0), ElementOr0(values, 1), ElementOr0(values, 2)};
    }
    case Quaternion:
      return QuaternionToEuler(*Get<glm::quat>());
    case String:
    case None:
      break;
  }
  LogNoConversion(kTag, *this);
  return {0.0f, 0.0f, 0.0f};
}

// Two or three components are taken as Euler angles in radians, but plain numbers and vectors are
// taken as raw quaternion components. The raw ones are not normalised, so Float 5 gives (0, 0, 0,
// 5).
glm::quat CQXVariant::GetAsQuaternion() const {
  static constexpr const char* kTag = "CQXVariant::GetAsQuaternion";
  switch (GetType()) {
    case Quaternion:
      return *Get<glm::quat>();
    case FloatVec3:
      return EulerToQuaternion(*Get<glm::vec3>());
    case FloatVec2: {
      const glm::vec2& v = *Get<glm::vec2>();
      return EulerToQuaternion({v.x, v.y, 0.0f});
    }
    case Float:
      return MakeQuat(0.0f, 0.0f, 0.0f, *Get<float>());
    case Int:
      return MakeQuat(0.0f, 0.0f, 0.0f, static_cast<float>(*Get<int>()));
    case FloatVector: {
      const std::vector<float>& v = *Get<std::vector<float>>();
      // The vector is read with w first: {1, 0, 0, 0} is the identity. This differs from the
      // x-first sequence that GetAsFloatPointer exposes. Missing elements are 0.
      return MakeQuat(ElementOr0(v, 1), ElementOr0(v, 2), ElementOr0(v, 3), ElementOr0(v, 0));
    }
    case IntVector: {
      const std::vector<int>& v = *Get<std::vector<int>>();
      return MakeQuat(ElementOr0(v, 1), ElementOr0(v, 2), ElementOr0(v, 3), ElementOr0(v, 0));
    }
    case String:
    case None:
      break;
  }
  LogNoConversion(kTag, *this);
  return kIdentity;
}

// Only strings and the two scalar kinds have a text form; vectors and quaternions are logged and
// give an empty string.
CQXString CQXVariant::GetAsString() const {
  static constexpr const char* kTag = "CQXVariant::GetAsString";
  switch (GetType()) {
    case String:
      return *Get<CQXString>();
    case Float:
      return CQXString::FromFloatWithPrecision(3, true, false, *Get<float>());
    case Int:
      return CQXString::FromValue(*Get<int>());
    default:
      break;
  }
  LogNoConversion(kTag, *this);
  return CQXString();
}

// Returns a pointer into the variant's own storage, so it must not be used after the variant is
// changed or destroyed. Integer kinds are refused because no float exists in the storage to point
// to. On refusal count is left unwritten, so the caller must test the pointer or initialise count.
const float* CQXVariant::GetAsFloatPointer(size_t* count) const {
  static constexpr const char* kTag = "CQXVariant::GetAsFloatPointer";
  const float* data = nullptr;
  size_t size = 0;
  switch (GetType()) {
    case Float:
      data = Get<float>();
      size = 1;
      break;
    case FloatVec2:
      data = &Get<glm::vec2>()->x;
      size = 2;
      break;
    case FloatVec3:
      data = &Get<glm::vec3>()->x;
      size = 3;
      break;
    case Quaternion:
      // Treats the four members as an array starting at x, which matches glm's default memory
      // order x, y, z, w.
      data = &Get<glm::quat>()->x;
      size = 4;
      break;
    case FloatVector: {
      const std::vector<float>& values = *Get<std::vector<float>>();
      // An empty vector may return a non-null data pointer, so null is given explicitly. Here
      // count is still set to 0 and nothing is logged.
      data = values.empty() ? nullptr : values.data();
      size = values.size();
      break;
    }
    default:
      LogNoConversion(kTag, *this);
      return nullptr;
  }
  if (count != nullptr) *count = size;
  return data;
}

// Same lifetime and failure rules as GetAsFloatPointer, for integer storage. A float kind is not
// converted.
const int* CQXVariant::GetAsIntPointer(size_t* count) const {
  static constexpr const char* kTag = "CQXVariant::GetAsIntPointer";
  const int* data = nullptr;
  size_t size = 0;
  switch (GetType()) {
    case Int:
      data = Get<int>();
      size = 1;
      break;
    case IntVector: {
      const std::vector<int>& values = *Get<std::vector<int>>();
      data = values.empty() ? nullptr : values.data();
      size = values.size();
      break;
    }
    default:
      LogNoConversion(kTag, *this);
      return nullptr;
  }
  if (count != nullptr) *count = size;
  return data;
}

// Blends from this variant to target, component by component. Fractions are not clamped, so values
// outside 0 to 1 extrapolate. If output is this variant or the target, a mismatch or missing
// fractions clears that variant too.
void CQXVariant::Interpolate(const CQXVariant& target, const float* fractions, size_t count, CQXVariant& output) const {
  if (!IsSameType(target) || fractions == nullptr || count == 0) {
    output.Clear();
    return;
  }
  // Components beyond the last fraction reuse it: {0.5, 1} on a three-component vector gives 0.5,
  // 1 and 1, and a single fraction drives all of them. The early return above guarantees that
  // count - 1 does not wrap.
  const auto fraction = [&](size_t component) { return fractions[std::min(component, count - 1)]; };
  // The result is built apart: output may be this variant or the target.
  CQXVariant result;
  switch (GetType()) {
    case Float:
      result.Set(Lerp(*Get<float>(), *target.Get<float>(), fraction(0)));
      break;
    case FloatVec2: {
      const glm::vec2& a = *Get<glm::vec2>();
      const glm::vec2& b = *target.Get<glm::vec2>();
      result.Set(glm::vec2(Lerp(a.x, b.x, fraction(0)), Lerp(a.y, b.y, fraction(1))));
      break;
    }
    case FloatVec3: {
      const glm::vec3& a = *Get<glm::vec3>();
      const glm::vec3& b = *target.Get<glm::vec3>();
      result.Set(Lerp(a.x, b.x, fraction(0)), Lerp(a.y, b.y, fraction(1)), Lerp(a.z, b.z, fraction(2)));
      break;
    }
    case Int:
      // Truncated, not rounded: halfway from 0 to 5 is 2.5 and gives 2.
      result.Set(
          TruncateToInt(Lerp(static_cast<float>(*Get<int>()), static_cast<float>(*target.Get<int>()), fraction(0))));
      break;
    case FloatVector: {
      const std::vector<float>& a = *Get<std::vector<float>>();
      const std::vector<float>& b = *target.Get<std::vector<float>>();
      // The result has the shorter of the two lengths; the rest of the longer vector is dropped,
      // unlike in arithmetic, where the target keeps its surplus.
      std::vector<float> values(std::min(a.size(), b.size()));
      for (size_t i = 0; i < values.size(); ++i) values[i] = Lerp(a[i], b[i], fraction(i));
      result.Set(std::move(values));
      break;
    }
    case IntVector: {
      const std::vector<int>& a = *Get<std::vector<int>>();
      const std::vector<int>& b = *target.Get<std::vector<int>>();
      std::vector<int> values(std::min(a.size(), b.size()));
      for (size_t i = 0; i < values.size(); ++i) {
        // The difference is taken in integers, wide enough that it cannot overflow.
        const int64_t difference = static_cast<int64_t>(b[i]) - static_cast<int64_t>(a[i]);
        // From 10 to 20 at 0.25 this computes 0.25 * 10 + 10 = 12.5 and stores 12.
        values[i] = TruncateToInt(std::fma(fraction(i), static_cast<float>(difference), static_cast<float>(a[i])));
      }
      result.Set(std::move(values));
      break;
    }
    case Quaternion:
      // A rotation is blended as a whole, so only the first fraction counts.
      result.Set(Slerp(*Get<glm::quat>(), *target.Get<glm::quat>(), fraction(0)));
      break;
    // Strings cannot be blended; result stays empty and output is emptied with it.
    case String:
    case None:
      break;
  }
  output = result;
}

// Kinds are not converted, so Int 1 and Float 1 differ. Float components are compared with a
// tolerance, which makes equality non-transitive: a may equal b and b equal c while a and c
// differ.
bool CQXVariant::operator==(const CQXVariant& other) const {
  if (!IsSameType(other)) return false;
  switch (GetType()) {
    case Float:
      return Near(*Get<float>(), *other.Get<float>());
    case FloatVec2: {
      const glm::vec2& a = *Get<glm::vec2>();
      const glm::vec2& b = *other.Get<glm::vec2>();
      return Near(a.x, b.x) && Near(a.y, b.y);
    }
    case FloatVec3: {
      const glm::vec3& a = *Get<glm::vec3>();
      const glm::vec3& b = *other.Get<glm::vec3>();
      return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
    }
    case Quaternion: {
      const glm::quat& a = *Get<glm::quat>();
      const glm::quat& b = *other.Get<glm::quat>();
      // Compares components, not rotations: q and -q turn alike but are unequal here.
      return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z) && Near(a.w, b.w);
    }
    case Int:
      return *Get<int>() == *other.Get<int>();
    case String:
      return *Get<CQXString>() == *other.Get<CQXString>();
    case FloatVector: {
      const std::vector<float>& a = *Get<std::vector<float>>();
      const std::vector<float>& b = *other.Get<std::vector<float>>();
      // The form with both end iterators also requires equal lengths, so a vector is not equal to
      // its own prefix.
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), Near);
    }
    case IntVector:
      return *Get<std::vector<int>>() == *other.Get<std::vector<int>>();
    case None:
      // Two empty variants, or two values of one type outside the eight kinds.
      return IsEmpty();
  }
  return false;
}

namespace {

// Changes self in place through references into its storage. It returns false, with self
// untouched, when the types differ or the kind does not support op. Vectors of different lengths
// still count as a success.
bool Apply(CQXVariant& self, const CQXVariant& other, Arithmetic op) {
  if (!self.IsSameType(other)) return false;
  switch (self.GetType()) {
    case CQXVariant::Float: {
      float& a = *self.Get<float>();
      a = FloatOp(op, a, *other.Get<float>());
      return true;
    }
    case CQXVariant::FloatVec2: {
      glm::vec2& a = *self.Get<glm::vec2>();
      const glm::vec2& b = *other.Get<glm::vec2>();
      // Both results are computed before the assignment, so it does not matter if b refers to the
      // same vector as a.
      a = {FloatOp(op, a.x, b.x), FloatOp(op, a.y, b.y)};
      return true;
    }
    case CQXVariant::FloatVec3: {
      glm::vec3& a = *self.Get<glm::vec3>();
      const glm::vec3& b = *other.Get<glm::vec3>();
      a = {FloatOp(op, a.x, b.x), FloatOp(op, a.y, b.y), FloatOp(op, a.z, b.z)};
      return true;
    }
    case CQXVariant::Int: {
      int& a = *self.Get<int>();
      a = IntOp(op, a, *other.Get<int>());
      return true;
    }
    case CQXVariant::FloatVector: {
      // A copy first: other may be this very variant.
      const std::vector<float> b = *other.Get<std::vector<float>>();
      ElementWise(*self.Get<std::vector<float>>(), b, [op](float x, float y) { return FloatOp(op, x, y); });
      return true;
    }
    case CQXVariant::IntVector: {
      const std::vector<int> b = *other.Get<std::vector<int>>();
      ElementWise(*self.Get<std::vector<int>>(), b, [op](int x, int y) { return IntOp(op, x, y); });
      return true;
    }
    case CQXVariant::String: {
      // Addition means concatenation for strings; the other three operations have no meaning for
      // them.
      if (op != Arithmetic::Add) return false;
      // Copied so that appending a string to itself does not read from the text while it is being
      // extended.
      const CQXString b = *other.Get<CQXString>();
      self.Get<CQXString>()->Append(b);
      return true;
    }
    case CQXVariant::Quaternion:
    case CQXVariant::None:
      return false;
  }
  return false;
}

}  // namespace

// The compound operators return success as a bool, not a reference to the variant, so they cannot
// be chained like those of built-in types.
bool CQXVariant::operator+=(const CQXVariant& other) { return Apply(*this, other, Arithmetic::Add); }
bool CQXVariant::operator-=(const CQXVariant& other) { return Apply(*this, other, Arithmetic::Subtract); }
bool CQXVariant::operator*=(const CQXVariant& other) { return Apply(*this, other, Arithmetic::Multiply); }
bool CQXVariant::operator/=(const CQXVariant& other) { return Apply(*this, other, Arithmetic::Divide); }

// The bool from += is dropped here, and the other binary operators do likewise. With unsuitable
// operands the result is a plain copy of the left one: Float 1 + Int 2 gives Float 1.
CQXVariant CQXVariant::operator+(const CQXVariant& other) const {
  CQXVariant result(*this);
  result += other;
  return result;
}

CQXVariant CQXVariant::operator-(const CQXVariant& other) const {
  CQXVariant result(*this);
  result -= other;
  return result;
}

CQXVariant CQXVariant::operator*(const CQXVariant& other) const {
  CQXVariant result(*this);
  result *= other;
  return result;
}

// Integers divide as integers, so 7 / 2 gives 3 and 7 / 0 gives 0.
CQXVariant CQXVariant::operator/(const CQXVariant& other) const {
  CQXVariant result(*this);
  result /= other;
  return result;
}

// Returns radians about x, y and z, in that order, and expects a unit quaternion. For (0.7071, 0,
// 0, 0.7071) the pitch is atan2(1, 0), a quarter turn, and the other two are 0. Yaw comes from
// asin and lies within a quarter turn of 0, so angles with a larger yaw return from a round trip
// as a different triple for the same rotation.
glm::vec3 CQXVariant::QuaternionToEuler(const glm::quat& q) {
  const float pitch = std::atan2(2.0f * (q.y * q.z + q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
  // Rounding can push the value slightly past 1 or -1, where asin would return NaN; the clamp
  // prevents that.
  const float yaw = std::asin(std::clamp(-2.0f * (q.x * q.z - q.w * q.y), -1.0f, 1.0f));
  const float roll = std::atan2(2.0f * (q.x * q.y + q.w * q.z), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
  return {pitch, yaw, roll};
}

// The inverse convention of QuaternionToEuler: the rotation about x is applied first, then y, then
// z. Half angles are used because a unit quaternion holds the sine and cosine of half its turn.
// Angles (π/2, 0, 0) give x = w = 0.7071, and all zeros give the identity.
glm::quat CQXVariant::EulerToQuaternion(const glm::vec3& angles) {
  const float cx = std::cos(angles.x * 0.5f);
  const float cy = std::cos(angles.y * 0.5f);
  const float cz = std::cos(angles.z * 0.5f);
  const float sx = std::sin(angles.x * 0.5f);
  const float sy = std::sin(angles.y * 0.5f);
  const float sz = std::sin(angles.z * 0.5f);
  return MakeQuat(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                  cx * cy * cz + sx * sy * sz);
}

// Natural logarithm of each component. Zero gives negative infinity and negative numbers give NaN;
// in integer kinds these become the smallest int and 0.
CQXVariant QxVariantLog(const CQXVariant& value) {
  return MapComponents(value, [](float x) { return std::log(x); });
}

// Results too large for a float become infinity, which integer kinds store as the largest int. Int
// 1 gives 2, from 2.718.
CQXVariant QxVariantExp(const CQXVariant& value) {
  return MapComponents(value, [](float x) { return std::exp(x); });
}
