/*
 * Compares floats and points against an absolute tolerance, so from 1024 upward, where
 * neighbouring floats lie at least 0.00012 apart, two values match only when equal.
 */
#include "game/ragdoll/zp_math.h"

#include <cmath>

const float ZPMath::FLOAT_EPSILON = 0.0001f;
const float ZPMath::FLOAT_EPSILON_NEGATIVE = -0.0001f;

bool ZPMath::IsZero(float f) {
  return std::fabs(f) < FLOAT_EPSILON;
}
bool ZPMath::IsTheSameValue(float f1, float f2) {
  return std::fabs(f1 - f2) < FLOAT_EPSILON;
}
bool ZPMath::IsNotTheSameValue(float f1, float f2) {
  return FLOAT_EPSILON <= std::fabs(f1 - f2);
}
bool ZPMath::IsTheSameValue(zp::Vector3 p1, zp::Vector3 p2) {
  return IsZero((p1 - p2).SqrMagnitude());
}
// Being a negation, this is true for a distance that is not a number, unlike the float overload.
bool ZPMath::IsNotTheSameValue(zp::Vector3 p1, zp::Vector3 p2) {
  return !IsTheSameValue(p1, p2);
}
