/*
 * Checks 4x4 matrix inversion in float and double, and the minimum and maximum of four integers.
 * The typed tests run once per matrix type and compare with glm or with results that can be worked
 * out by hand. The inversion reports through its return value whether the matrix was invertible,
 * and the tests also fix what the output holds when it was not.
 */
#include <gtest/gtest.h>

#include <climits>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/math/QxMath.h"

namespace {

template <typename Matrix>
class InvertMatrix : public ::testing::Test {};

using MatrixTypes = ::testing::Types<glm::mat4, glm::dmat4>;
TYPED_TEST_SUITE(InvertMatrix, MatrixTypes);

template <typename Matrix>
Matrix Diagonal(double a, double b, double c, double d) {
  Matrix m(0);
  m[0][0] = static_cast<typename Matrix::value_type>(a);
  m[1][1] = static_cast<typename Matrix::value_type>(b);
  m[2][2] = static_cast<typename Matrix::value_type>(c);
  m[3][3] = static_cast<typename Matrix::value_type>(d);
  return m;
}

template <typename Matrix>
void ExpectNear(const Matrix& actual, const Matrix& expected, double tolerance) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
  }
}

}  // namespace

TYPED_TEST(InvertMatrix, IdentityAndTranslationInvertExactly) {
  using Matrix = TypeParam;
  // Starts with 7 on the diagonal, so an output left unwritten cannot pass for the identity.
  Matrix out(7);
  EXPECT_TRUE(QxInvertMatrix(Matrix(1), out));
  EXPECT_EQ(out, Matrix(1));

  using Vector = glm::vec<3, typename Matrix::value_type>;
  // These offsets are exact in binary floating point even as float, which allows comparison
  // without a tolerance.
  const Matrix translation = glm::translate(Matrix(1), Vector(3.25, -40.5, 1e4));
  EXPECT_TRUE(QxInvertMatrix(translation, out));
  EXPECT_EQ(out, glm::translate(Matrix(1), Vector(-3.25, 40.5, -1e4)));
}

TYPED_TEST(InvertMatrix, GeneralMatrixMatchesGlmAndMayBeInvertedInPlace) {
  using Matrix = TypeParam;
  using Vector = glm::vec<3, typename Matrix::value_type>;
  Matrix m = glm::translate(Matrix(1), Vector(12, -7, 3));
  m = glm::rotate(m, typename Matrix::value_type(0.7), Vector(0.2, 1, -0.4));
  m = glm::scale(m, Vector(2, 0.5, 4));
  m[0][3] = typename Matrix::value_type(0.125);  // a projective row, so no entry is trivially 0 or 1

  Matrix out;
  ASSERT_TRUE(QxInvertMatrix(m, out));
  ExpectNear(out, glm::inverse(m), 1e-4);
  ExpectNear(m * out, Matrix(1), 1e-5);

  Matrix inPlace = m;
  // Source and target are the same object, so no entry may be overwritten while it is still
  // needed.
  ASSERT_TRUE(QxInvertMatrix(inPlace, inPlace));
  EXPECT_EQ(inPlace, out);
}

TYPED_TEST(InvertMatrix, SingularMatrixLeavesAdjugate) {
  using Matrix = TypeParam;
  // A zero third row and column: the adjugate of diag(a, b, 0, d) is diag(0, 0, abd, 0).
  Matrix out(7);
  // The one entry left is 2 * 3 * 5 = 30. The output is written although the result is false.
  EXPECT_FALSE(QxInvertMatrix(Diagonal<Matrix>(2, 3, 0, 5), out));
  EXPECT_EQ(out, Diagonal<Matrix>(0, 0, 30, 0));

  Matrix zero(0);
  EXPECT_FALSE(QxInvertMatrix(zero, out));
  EXPECT_EQ(out, zero);
}

// Determinant 1e-9: below float's epsilon, far above double's.
TEST(InvertMatrixPrecision, TinyScaleIsSingularInFloatOnly) {
  glm::mat4 floatOut;
  // 0.001 cubed is 1e-9, against an epsilon of about 1.2e-7 for float and 2.2e-16 for double. The
  // float output therefore holds the adjugate: 0.001 * 0.001 * 1 = 1e-6 for the first three
  // entries and 1e-9 for the last.
  EXPECT_FALSE(QxInvertMatrix(Diagonal<glm::mat4>(0.001, 0.001, 0.001, 1), floatOut));
  ExpectNear(floatOut, Diagonal<glm::mat4>(1e-6, 1e-6, 1e-6, 1e-9), 1e-12);

  glm::dmat4 doubleOut;
  EXPECT_TRUE(QxInvertMatrix(Diagonal<glm::dmat4>(0.001, 0.001, 0.001, 1), doubleOut));
  ExpectNear(doubleOut, Diagonal<glm::dmat4>(1000, 1000, 1000, 1), 1e-9);
}

TEST(MinMax4, FindsTheExtremeInEverySlot) {
  struct Case {
    int32_t a, b, c, d, min, max;
  };
  // The first four rows put the minimum in a, b, c and d in turn and the maximum in d, c, b and a.
  // The INT32 limits would expose a comparison done by subtraction, which overflows. The last row
  // is a tie of all four.
  const Case cases[] = {
      {INT32_MIN, 0, 1, INT32_MAX, INT32_MIN, INT32_MAX},
      {5, INT32_MIN, INT32_MAX, -5, INT32_MIN, INT32_MAX},
      {3, 9, -2, 4, -2, 9},
      {8, 1, 2, -9, -9, 8},
      {-1, -1, -1, -1, -1, -1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.a << " " << t.b << " " << t.c << " " << t.d);
    EXPECT_EQ(QxMin4(t.a, t.b, t.c, t.d), t.min);
    EXPECT_EQ(QxMax4(t.a, t.b, t.c, t.d), t.max);
  }
}
