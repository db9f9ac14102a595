#pragma once
// The value type of animation: a key time holds one, a track evaluated at a time yields one, and
// a timeline hands it to the node, material or effect property that the track drives.
//
// A variant is a CQXAny restricted to eight kinds; its kind is known by comparing the held type's
// table with the tables of those eight types. Reading converts between kinds (the getters log and
// return a neutral value where no conversion exists); interpolation and arithmetic need two values
// of one kind.
//
// Threads: a plain value, like CQXAny.

#include <cstddef>
#include <vector>

#include <glm/ext/quaternion_float.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/string/QxString.h"
#include "foundation/value/QxAny.h"

class CQXVariant : public CQXAny {
 public:
  // The codes are those the "Incorrect Type: %i" message prints.
  enum Type : int {
    None = 0,
    Float = 1,
    FloatVector = 2,
    FloatVec2 = 3,
    FloatVec3 = 4,
    Int = 5,
    IntVector = 6,
    Quaternion = 7,  // x, y, z, w
    String = 8,
  };

  CQXVariant();
  CQXVariant(float value);
  CQXVariant(const glm::vec2& value);
  CQXVariant(const glm::vec3& value);
  CQXVariant(float x, float y, float z);
  CQXVariant(int value);
  CQXVariant(const glm::quat& value);
  CQXVariant(const CQXString& value);
  CQXVariant(const float* values, size_t count);
  CQXVariant(std::vector<float>&& values);
  CQXVariant(const int* values, size_t count);
  CQXVariant(std::vector<int>&& values);

  void Set(float value);
  void Set(const glm::vec2& value);
  void Set(const glm::vec3& value);
  void Set(float x, float y, float z);
  void Set(int value);
  void Set(const glm::quat& value);
  void Set(const CQXString& value);
  void Set(const float* values, size_t count);
  void Set(std::vector<float>&& values);
  void Set(const int* values, size_t count);
  void Set(std::vector<int>&& values);
  void Clear() { Reset(); }

  bool HasValue() const { return !IsEmpty(); }
  // None for an empty variant and for a type outside the eight kinds.
  Type GetType() const;
  // Float: the value whatever the index; FloatVec2/FloatVec3: that component; Int: the value;
  // 0 for every other kind and an index out of range. Never logs.
  float GetComponent(int index) const;

  float GetAsFloat() const;
  // Floats truncate toward zero (saturating at the int range, NaN giving 0).
  int GetAsInt() const;
  glm::vec2 GetAsFloatVec2() const;
  glm::vec3 GetAsFloatVec3() const;
  // Vectors are read w, x, y, z; Euler angles (radians) become their rotation.
  glm::quat GetAsQuaternion() const;
  CQXString GetAsString() const;
  // The held floats and their number (a quaternion's in the order x, y, z, w); null, with count
  // untouched, for a kind without floats.
  const float* GetAsFloatPointer(size_t* count = nullptr) const;
  const int* GetAsIntPointer(size_t* count = nullptr) const;

  // Writes into output the value between this one (fraction 0) and target (fraction 1);
  // component i uses fractions[min(i, count - 1)]. Different kinds, strings and count 0 give an
  // empty output. output may be this variant or target.
  void Interpolate(const CQXVariant& target, const float* fractions, size_t count, CQXVariant& output) const;

  // Floats compare with an absolute tolerance of 2^-23, integers and strings exactly.
  bool operator==(const CQXVariant& other) const;
  bool operator!=(const CQXVariant& other) const { return !(*this == other); }

  // Component-wise on two values of one kind (vectors over the shorter length); false, and
  // nothing changed, for different kinds or a kind without the operation. Strings only append;
  // quaternions have none. Integers wrap in two's complement and divide by 0 into 0.
  bool operator+=(const CQXVariant& other);
  bool operator-=(const CQXVariant& other);
  bool operator*=(const CQXVariant& other);
  bool operator/=(const CQXVariant& other);
  // A copy of the left value with the compound operation applied (unchanged when refused).
  CQXVariant operator+(const CQXVariant& other) const;
  CQXVariant operator-(const CQXVariant& other) const;
  CQXVariant operator*(const CQXVariant& other) const;
  CQXVariant operator/(const CQXVariant& other) const;

  // Euler angles (pitch, yaw, roll, radians) of a rotation and back.
  static glm::vec3 QuaternionToEuler(const glm::quat& rotation);
  static glm::quat EulerToQuaternion(const glm::vec3& angles);
};

// The natural logarithm or the exponential of every component, as a new variant of the same kind:
// integers go through float and back (truncated, saturating, NaN giving 0); quaternions, strings
// and empty variants come back unchanged.
CQXVariant QxVariantLog(const CQXVariant& value);
CQXVariant QxVariantExp(const CQXVariant& value);
