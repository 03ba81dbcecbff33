#pragma once
// Component-wise comparison of vectors for the core tests.
#include <gtest/gtest.h>

#include "engine/core/math.h"

namespace zp {

inline void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace zp
