/*
 * Checks the number-level helpers against results that can be worked out by hand: rotations and
 * their conventions, damping and rounding, seeded random draws, and layer names with their bit
 * masks. There is no fixture, so the tests that touch the random or layer state reset the statics
 * themselves before they begin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/diagnostics.h"
#include "engine/core/layers.h"
#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "tests/core/expect_near.h"

namespace zp {
namespace {

TEST(MathTest, APositiveTurnAboutUpCarriesForwardTowardRight) {
  ExpectNear(Quaternion::AngleAxis(90, Vector3::Up()) * Vector3::Forward(), Vector3::Right());
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), Vector3::Right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), Vector3::Down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), Vector3::Up());
  Quaternion q = Quaternion::Euler(30, 40, 50);
  // Three different angles about three axes, so a mismatch between the order of composing and of
  // reading back would show.
  ExpectNear(q.EulerAngles(), {30, 40, 50}, 1e-3f);
}

TEST(MathTest, LookRotationInverseAndInterpolation) {
  Quaternion look = Quaternion::LookRotation({1, 0, 1});
  ExpectNear(look * Vector3::Forward(), Vector3{1, 0, 1}.Normalized());
  ExpectNear(look * Vector3::Up(), Vector3::Up());
  // Looking straight up makes the direction parallel to the default up vector, which then can't
  // settle the roll; only the forward direction is checked.
  ExpectNear(Quaternion::LookRotation(Vector3::Up()) * Vector3::Forward(), Vector3::Up());
  EXPECT_EQ(Quaternion::LookRotation(Vector3::Zero()), Quaternion::Identity());

  // Its squared length is 4 + 4 = 8, so the inverse is tried on a quaternion that isn't of unit
  // length.
  Quaternion unnormalised{0, 2, 0, 2};
  Quaternion prod = unnormalised * Quaternion::Inverse(unnormalised);
  EXPECT_NEAR(Quaternion::Angle(prod, Quaternion::Identity()), 0, 0.05f);

  Quaternion a = Quaternion::Euler(0, 10, 0), b = Quaternion::Euler(0, 110, 0);
  // A quarter of the way from 10 to 110 degrees is 10 + 0.25 * 100 = 35.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 0.25f), Quaternion::Euler(0, 35, 0)), 0,
              0.05f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 2.0f), b), 0, 0.05f);  // clamped
  // The shorter arc even when b is given with the opposite sign.
  Quaternion nb{-b.x, -b.y, -b.z, -b.w};
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Lerp(a, nb, 0.5f), Quaternion::Euler(0, 60, 0)), 0,
              0.1f);
}

TEST(MathTest, SmoothDampSettlesWithoutOvershoot) {
  float v = 0, x = 0;
  float peak = 0;
  for (int i = 0; i < 200; ++i) {
    // The velocity v is carried from call to call. 200 steps of 0.02 make 4 seconds, long against
    // the smoothing time of 0.3.
    x = mathf::SmoothDamp(x, 10, v, 0.3f, 0.02f);
    peak = std::max(peak, x);
  }
  EXPECT_LE(peak, 10.0f);
  EXPECT_NEAR(x, 10.0f, 1e-3f);
  // 10 - 350 is -340, which wraps to the short way round, 20. A half turn comes out as +180, not
  // -180.
  EXPECT_FLOAT_EQ(mathf::DeltaAngle(350, 10), 20);
  EXPECT_FLOAT_EQ(mathf::DeltaAngle(10, 190), 180);
  EXPECT_EQ(mathf::RoundToEven(127.5f), 128);
  EXPECT_EQ(mathf::RoundToEven(126.5f), 126);
  // 0.5 * 255 is 127.5, a tie that goes to the even 128; 1.2 and -1 are clamped to 255 and 0.
  EXPECT_EQ(Color32::FromColor({0.5f, 1.2f, -1, 1}), (Color32{128, 255, 0, 255}));
}

TEST(RandomTest, SeededRangesReachBothEndsOfFloatsAndExcludeTheIntegerTop) {
  ResetStatics();
  Random::InitState(7);
  std::set<int> ints;
  for (int i = 0; i < 1000; ++i) ints.insert(Random::Range(0, 4));
  EXPECT_EQ(ints, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(Random::Range(5, 5), 5);
  // Started the wrong way round so that the draws replace both.
  float lo = 1, hi = 0;
  for (int i = 0; i < 200000; ++i) {
    float v = Random::Range(2.0f, 3.0f);
    EXPECT_TRUE(v >= 2.0f && v <= 3.0f);
    lo = std::min(lo, Random::Value());
    hi = std::max(hi, Random::Value());
  }
  // Among 200000 even draws about 20 fall within 0.0001 of either end, and the fixed seed makes
  // the outcome repeatable.
  EXPECT_LT(lo, 1e-4f);
  EXPECT_GT(hi, 1 - 1e-4f);
  Random::InitState(99);
  int first = Random::Range(0, 1000000);
  Random::InitState(99);
  EXPECT_EQ(Random::Range(0, 1000000), first);
}

TEST(LayersTest, NamesAndMasks) {
  ResetStatics();
  // The engine names only the default layer; the rest is the scenes' to name.
  EXPECT_EQ(Layers::NameToLayer("Default"), 0);
  EXPECT_EQ(Layers::LayerToName(8), "");
  EXPECT_EQ(Layers::NameToLayer("nope"), -1);
  EXPECT_EQ(Layers::NameToLayer(""), -1);
  EXPECT_EQ(Layers::Mask(9), 1u << 9);
  EXPECT_EQ(Layers::Mask(33), 1u << 1);  // low five bits
  EXPECT_EQ(Layers::Mask(-1), 1u << 31);
  Layers::Define(20, "Custom");
  EXPECT_EQ(Layers::LayerToName(20), "Custom");
  EXPECT_EQ(Layers::NameToLayer("Custom"), 20);
  int warnings = Diagnostics::WarningCount();
  // Valid layers are 0 to 31. Unlike Mask, Define doesn't wrap the number, which would have turned
  // 32 into layer 0.
  Layers::Define(32, "Outside");  // refused, said so
  EXPECT_EQ(Diagnostics::WarningCount(), warnings + 1);
  EXPECT_EQ(Layers::NameToLayer("Outside"), -1);
  ResetStatics();
  EXPECT_EQ(Layers::NameToLayer("Custom"), -1);
}

}  // namespace
}  // namespace zp
