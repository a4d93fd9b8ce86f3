#pragma once
// 4x4 f32 matrices by rows, for row vectors (a point is p x M; a product
// A x B applies A first). Every helper is correct when its output is also
// one of its inputs.

// out = a x b.
void Mat4_MulInto(const float* a, const float* b, float* out);
void Mat4_Identity(float* m);
// out = in x R, R the rotation about y by `angle` radians (R[0][0] = cos,
// R[0][2] = -sin, R[2][0] = sin, R[2][2] = cos).
void Mat4_RotateY(float* out, const float* in, float angle);
// out = m2 x m1; returns out.
float* Mat4_Multiply(float* out, const float* m1, const float* m2);
