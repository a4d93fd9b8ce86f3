/*
 * Row-major 4x4 products, identity and a y rotation; every product is built in a local array and
 * copied out at the end, which is how an output may alias an input.
 */
#include "native/matrix.h"

#include <cmath>
#include <cstring>

void Mat4_MulInto(const float* a, const float* b, float* out) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                     a[4 * i + 3] * b[12 + j];
    }
  }
  std::memcpy(out, r, sizeof r);
}

void Mat4_Identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Mat4_RotateY(float* out, const float* in, float angle) {
  float r[16];
  Mat4_Identity(r);
  const float c = std::cos(angle), s = std::sin(angle);
  r[0] = c;
  r[2] = -s;
  r[8] = s;
  r[10] = c;
  Mat4_MulInto(in, r, out);
}

float* Mat4_Multiply(float* out, const float* m1, const float* m2) {
  // The arguments are swapped: under the row-vector rule m1 is applied first.
  Mat4_MulInto(m2, m1, out);
  return out;
}
