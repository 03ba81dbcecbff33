#pragma once
// 4x4 matrices for the renderer, column-major as OpenGL reads them. The world frame is
// left-handed (x right, y up, z forward); view matrices map it to OpenGL's eye space (looking
// along -z) by mirroring z, so projections are the usual OpenGL ones.
#include "engine/core/math.h"

namespace zp {

struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

  float& operator()(int row, int col) { return m[col * 4 + row]; }
  float operator()(int row, int col) const { return m[col * 4 + row]; }
  Matrix4 operator*(const Matrix4& b) const;
  /// Transforms a point (w = 1) and divides by w.
  Vector3 MultiplyPoint(Vector3 p) const;
  /// Transforms a point (w = 1) without the divide; w is returned in `w`.
  Vector3 MultiplyPoint(Vector3 p, float& w) const;
  Vector3 MultiplyVector(Vector3 v) const;

  static Matrix4 Identity() { return {}; }
  /// Translation, rotation and scale, applied scale first.
  static Matrix4 TRS(Vector3 t, Quaternion r, Vector3 s);
  /// World to eye space for a camera at `position` with `rotation` (its forward +z).
  static Matrix4 View(Vector3 position, Quaternion rotation);
  /// OpenGL perspective: vertical field of view in degrees, width / height, clip distances (m).
  static Matrix4 Perspective(float fov_deg, float aspect, float near_clip, float far_clip);
  /// OpenGL orthographic box in eye space.
  static Matrix4 Ortho(float left, float right, float bottom, float top, float near_clip,
                       float far_clip);
  static Matrix4 Inverse(const Matrix4& a);
};

}  // namespace zp
