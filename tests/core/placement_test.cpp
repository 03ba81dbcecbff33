// World placement under rotated, non-uniformly scaled parents, and rotations near their edges.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/core/expect_near.h"

namespace zp {
namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
};

// A stretched parent with a turned child: the child's axes are not the parent's, so the inverse
// cannot divide by the product of the scales after undoing the rotation.
TEST_F(PlacementTest, InverseTransformPointUndoesTransformPointThroughEveryLevel) {
  Node* a = SceneObject::Create("a")->GetNode();
  a->SetLocalScale({2, 1, 0.5f});
  a->SetLocalRotation(Quaternion::Euler(10, 30, 0));
  a->SetLocalPosition({1, -2, 3});
  Node* b = SceneObject::Create("b", a)->GetNode();
  b->SetLocalRotation(Quaternion::Euler(0, 90, 20));
  b->SetLocalScale({1, 3, 1});
  b->SetLocalPosition({0.5f, 0, 1});
  Node* c = SceneObject::Create("c", b)->GetNode();
  c->SetLocalRotation(Quaternion::Euler(45, 0, 0));

  for (Vector3 p : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{-2, 0.5f, 4}}) {
    ExpectNear(c->InverseTransformPoint(c->TransformPoint(p)), p);
    ExpectNear(b->InverseTransformPoint(b->TransformPoint(p)), p);
  }
  // The simplest case: a parent stretched along x, a child turned a quarter about up.
  Node* s = SceneObject::Create("s")->GetNode();
  s->SetLocalScale({2, 1, 1});
  Node* t = SceneObject::Create("t", s)->GetNode();
  t->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  ExpectNear(t->TransformPoint({1, 0, 0}), {0, 0, -1});
  ExpectNear(t->InverseTransformPoint({0, 0, -1}), {1, 0, 0});

  // Setting a world position below such a chain lands there.
  c->SetPosition({1, 2, 3});
  ExpectNear(c->Position(), {1, 2, 3});
  Node* d = SceneObject::Create("d", t)->GetNode();
  d->SetPosition({4, -1, 2});
  ExpectNear(d->Position(), {4, -1, 2});
}

TEST_F(PlacementTest, ReparentingKeepsWorldAxesUnderARotatedStretchedParent) {
  Node* p = SceneObject::Create("p")->GetNode();
  p->SetLocalScale({2, 1, 1});
  p->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  p->SetLocalPosition({3, 0, 0});
  Node* k = SceneObject::Create("k")->GetNode();
  k->SetPosition({1, 1, 1});
  k->SetLocalScale({1, 2, 3});
  Vector3 before_x = k->TransformPoint({1, 0, 0});
  Vector3 before_y = k->TransformPoint({0, 1, 0});
  Vector3 before_z = k->TransformPoint({0, 0, 1});
  k->SetParent(p, true);
  // p's x axis lies along the world's -z, so k's world x (length 1) falls on p's unstretched z.
  ExpectNear(k->TransformPoint({1, 0, 0}), before_x);
  ExpectNear(k->TransformPoint({0, 1, 0}), before_y);
  ExpectNear(k->TransformPoint({0, 0, 1}), before_z);
  ExpectNear(k->LocalScale(), {1, 2, 1.5f});
  // And back out to the top level.
  k->SetParent(nullptr, true);
  ExpectNear(k->LocalScale(), {1, 2, 3});
  ExpectNear(k->Position(), {1, 1, 1});
}

TEST_F(PlacementTest, EulerAnglesRoundTripEverywhereIncludingTheGimbalEdges) {
  float worst = 0;
  for (float x : {-180.f, -95.f, -90.2f, -90.f, -89.9f, -45.f, 0.f, 30.f, 89.8f, 89.97f, 90.f,
                  90.1f, 90.25f, 135.f, 270.f})
    for (float y = -180; y <= 180; y += 30)
      for (float z = -180; z <= 180; z += 45) {
        Quaternion q = Quaternion::Euler(x, y, z);
        Vector3 e = q.EulerAngles();
        EXPECT_TRUE(e.x >= 0 && e.x < 360 && e.y >= 0 && e.y < 360 && e.z >= 0 && e.z < 360);
        worst = std::max(worst, Quaternion::Angle(q, Quaternion::Euler(e)));
      }
  EXPECT_LT(worst, 0.02f);
  // The measure itself resolves small angles.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Euler(0, 0.01f, 0), Quaternion::Identity()), 0.01f,
              1e-3f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Euler(0.03f, 0, 0), Quaternion::Euler(0, 0, 0.04f)),
              0.05f, 2e-3f);
}

TEST_F(PlacementTest, LookAndFromToRotationsAtTheirDegenerateInputs) {
  struct Case {
    Vector3 forward, up;
  };
  for (Case c :
       {Case{{0, 1, 0}, {0, 1, 0}}, Case{{0, -1, 0}, {0, 1, 0}}, Case{{1, 0, 0}, {1, 0, 0}},
        Case{{0, 0, 3}, {0, 0, -1}}, Case{{2, 1, 0}, {0, 0, 0}}}) {
    Quaternion q = Quaternion::LookRotation(c.forward, c.up);
    ExpectNear(q * Vector3::Forward(), c.forward.Normalized());
    EXPECT_NEAR(Quaternion::Dot(q, q), 1, 1e-5f);
    EXPECT_NEAR(Vector3::Dot(q * Vector3::Up(), q * Vector3::Forward()), 0, 1e-5f);
  }
  for (Vector3 a : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, -2}, Vector3{1, 2, 3},
                    Vector3{-0.3f, 0.1f, 5}}) {
    Vector3 n = a.Normalized();
    ExpectNear(Quaternion::FromToRotation(a, -a) * n, -n);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::FromToRotation(a, -a), Quaternion::Identity()), 180,
                0.01f);
    ExpectNear(Quaternion::FromToRotation(a, a * 2) * n, n);
  }
}

TEST_F(PlacementTest, VectorSmoothDampNeverPassesTheTarget) {
  struct Case {
    Vector3 start, velocity;
    float dt;
  };
  for (Case c : {Case{{0, 0, 0}, {5, 0, 0}, 0.02f}, Case{{0, 0, 0}, {50, 0, 0}, 0.1f},
                 Case{{3, 0, 0}, {-20, 0, 0}, 0.02f}, Case{{0, 0, 0}, {0, 0, 0}, 0.5f}}) {
    Vector3 x = c.start, v = c.velocity;
    const Vector3 target{1, 0, 0};
    float side = c.start.x < target.x ? 1.f : -1.f;
    for (int i = 0; i < 200; ++i) {
      x = mathf::SmoothDamp(x, target, v, 0.3f, c.dt);
      EXPECT_LE((x.x - target.x) * side, 1e-6f);
    }
    ExpectNear(x, target, 1e-3f);
  }
}

}  // namespace
}  // namespace zp
