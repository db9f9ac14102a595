#include "foundation/math/QxMath.h"

#include <cmath>
#include <limits>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace {

// a*b - c*d with one rounding for a*b.
template <typename T>
T Det2(T a, T b, T c, T d) {
  return std::fma(a, b, -(c * d));
}

// m and out are 16 values each, read as rows r of four (m[4r + c]); reading them as columns gives
// the transposed inverse, which is the same inverse read as columns, so storage order does not
// matter.
template <typename T>
bool Invert(const T* m, T* out) {
  // 2x2 sub-determinants of the first two rows (s) and the last two rows (c).
  const T s0 = Det2(m[0], m[5], m[4], m[1]);
  const T s1 = Det2(m[0], m[6], m[4], m[2]);
  const T s2 = Det2(m[0], m[7], m[4], m[3]);
  const T s3 = Det2(m[1], m[6], m[5], m[2]);
  const T s4 = Det2(m[1], m[7], m[5], m[3]);
  const T s5 = Det2(m[2], m[7], m[6], m[3]);
  const T c0 = Det2(m[8], m[13], m[12], m[9]);
  const T c1 = Det2(m[8], m[14], m[12], m[10]);
  const T c2 = Det2(m[8], m[15], m[12], m[11]);
  const T c3 = Det2(m[9], m[14], m[13], m[10]);
  const T c4 = Det2(m[9], m[15], m[13], m[11]);
  const T c5 = Det2(m[10], m[15], m[14], m[11]);

  // The adjugate goes to a local first so that out may alias in.
  T adj[16];
  adj[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
  adj[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
  adj[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
  adj[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
  adj[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
  adj[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
  adj[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
  adj[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
  adj[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
  adj[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
  adj[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
  adj[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
  adj[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
  adj[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
  adj[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
  adj[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;

  // Laplace expansion along the first row.
  const T det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
  for (int i = 0; i < 16; ++i) out[i] = adj[i];
  if (std::fabs(det) < std::numeric_limits<T>::epsilon()) return false;
  // A division per entry keeps entries exact where the determinant is a power of two.
  for (int i = 0; i < 16; ++i) out[i] /= det;
  return true;
}

}  // namespace

bool QxInvertMatrix(const glm::mat4& in, glm::mat4& out) { return Invert(&in[0][0], &out[0][0]); }

bool QxInvertMatrix(const glm::dmat4& in, glm::dmat4& out) { return Invert(&in[0][0], &out[0][0]); }

bool QxDiffers(const glm::vec3& a, const glm::vec3& b) {
  return QxDiffers(a.x, b.x) || QxDiffers(a.y, b.y) || QxDiffers(a.z, b.z);
}
