/*
 * Builds and applies matrices for column vectors: in a product the right-hand matrix acts first,
 * so projection * view * model takes a mesh point to clip space. A default Matrix4 is the
 * identity, and the builders overwrite only the entries they need, so the bottom row stays 0 0 0 1
 * except in Perspective. Points pick up the translation and may be divided by w; vectors use only
 * the upper 3x3 part.
 */
#include "engine/render/matrix.h"

#include <cmath>

namespace zp {

// The sums go into a separate r, so the operands stay intact while they are read, even in a * a.
Matrix4 Matrix4::operator*(const Matrix4& b) const {
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(row, k) * b(k, c);
      r(row, c) = s;
    }
  return r;
}

Vector3 Matrix4::MultiplyPoint(Vector3 p, float& w) const {
  const Matrix4& a = *this;
  w = a(3, 0) * p.x + a(3, 1) * p.y + a(3, 2) * p.z + a(3, 3);
  return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
          a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
          a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

Vector3 Matrix4::MultiplyPoint(Vector3 p) const {
  float w;
  Vector3 r = MultiplyPoint(p, w);
  // With w almost zero there is no finite point, so the undivided coordinates come back. A
  // negative w, from behind a perspective camera, is still divided.
  return std::fabs(w) > 1e-12f ? r / w : r;
}

Vector3 Matrix4::MultiplyVector(Vector3 v) const {
  const Matrix4& a = *this;
  return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z,
          a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
          a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

Matrix4 Matrix4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  Vector3 x = q * Vector3::Right(), y = q * Vector3::Up(), z = q * Vector3::Forward();
  Matrix4 r;
  for (int i = 0; i < 3; ++i) {
    // Each column is the image of one local axis, so s.x scales the whole first column; that makes
    // scale act before rotation.
    r(i, 0) = x[i] * s.x;
    r(i, 1) = y[i] * s.y;
    r(i, 2) = z[i] * s.z;
    r(i, 3) = t[i];
  }
  return r;
}

// Inverts a rotation and translation: the axes become rows and the last column moves p to the
// origin. With no rotation and p = (0, 0, -5), the world origin lands at eye z -5, five metres
// ahead.
Matrix4 Matrix4::View(Vector3 p, Quaternion q) {
  Vector3 x = q * Vector3::Right(), y = q * Vector3::Up(), z = q * Vector3::Forward();
  Matrix4 r;
  Vector3 rows[3] = {x, y, z * -1.0f};  // third row mirrored: forward becomes eye -z
  for (int i = 0; i < 3; ++i) {
    r(i, 0) = rows[i].x;
    r(i, 1) = rows[i].y;
    r(i, 2) = rows[i].z;
    r(i, 3) = -Vector3::Dot(rows[i], p);
  }
  return r;
}

// Depth runs from -1 at the near plane to 1 at the far one. With n = 1 and f = 3 the third row
// holds -2 and -3: eye z -1 gives -1 / 1 = -1 and eye z -3 gives 3 / 3 = 1. n and f must differ.
Matrix4 Matrix4::Perspective(float fov_deg, float aspect, float n, float f) {
  float t = 1.0f / std::tan(fov_deg * kDeg2Rad * 0.5f);
  Matrix4 r;
  r(0, 0) = t / aspect;
  r(1, 1) = t;
  r(2, 2) = (f + n) / (n - f);
  r(2, 3) = 2 * f * n / (n - f);
  // Makes w the distance ahead of the eye, so the divide shrinks far things; the identity's corner
  // 1 must be cleared for that.
  r(3, 2) = -1;
  r(3, 3) = 0;
  return r;
}

// Scales and shifts each axis to -1..1: l = 0 and rt = 10 give 0.2 and -1, so x = 10 maps to 1. Z
// is negated because the near plane lies at eye z -n.
Matrix4 Matrix4::Ortho(float l, float rt, float b, float t, float n, float f) {
  Matrix4 r;
  r(0, 0) = 2 / (rt - l);
  r(1, 1) = 2 / (t - b);
  r(2, 2) = -2 / (f - n);
  r(0, 3) = -(rt + l) / (rt - l);
  r(1, 3) = -(t + b) / (t - b);
  r(2, 3) = -(f + n) / (f - n);
  return r;
}

Matrix4 Matrix4::Inverse(const Matrix4& a) {
  // Cofactor expansion (the classic 4x4 inverse).
  const float* m = a.m;
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The first column of a times the first row of the still unscaled inverse gives the determinant.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Matrix4 r;
  // A singular matrix yields the identity, not an error. The limit is absolute: a uniform scale of
  // 1e-7 has determinant 1e-21 and counts as singular too.
  if (std::fabs(det) < 1e-20f) return r;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
  return r;
}

}  // namespace zp
