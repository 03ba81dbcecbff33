#pragma once
// Float comparisons with one fixed tolerance (32-bit floats).
#include "engine/core/math.h"

struct ZPMath {
  static const float FLOAT_EPSILON;           // 0.0001
  static const float FLOAT_EPSILON_NEGATIVE;  // -0.0001, read by nothing

  /// |f| < FLOAT_EPSILON.
  static bool IsZero(float f);
  /// |f1 - f2| < FLOAT_EPSILON (false when the difference is not a number).
  static bool IsTheSameValue(float f1, float f2);
  /// FLOAT_EPSILON <= |f1 - f2| (false when the difference is not a number).
  static bool IsNotTheSameValue(float f1, float f2);
  /// The squared distance is zero within tolerance, so the points are closer than 0.01.
  static bool IsTheSameValue(zp::Vector3 p1, zp::Vector3 p2);
  static bool IsNotTheSameValue(zp::Vector3 p1, zp::Vector3 p2);
};
