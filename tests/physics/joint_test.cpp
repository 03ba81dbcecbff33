// The configurable joint: its drive against the implicit damped spring it implements, the
// target-rotation convention, the anchor, the maximum force and the angular limits.
#include <cmath>

#include "tests/physics/physics_fixture.h"

namespace zp::test {
namespace {

// Angle of a rotation about x, radians.
float AngleAboutX(Quaternion q) {
  return 2 * std::atan2(q.x, q.w);
}

class JointTest : public PhysicsTest {
 protected:
  // A sphere of radius 0.5 and mass 1 (inertia 0.1) jointed to the world at its centre.
  ConfigurableJoint* Spinner(JointDrive drive, Quaternion target, SceneObject** out = nullptr) {
    Physics::SetGravity({0, 0, 0});
    SceneObject* o = Ball("spinner", {0, 0, 0}, 1, 0.5f);
    o->GetComponent<RigidBody>()->SetAngularDrag(0);
    o->GetComponent<RigidBody>()->SetMaxAngularVelocity(1000);  // the spring alone
    auto* j = o->AddComponent<ConfigurableJoint>();
    j->SetAngularXDrive(drive);
    j->SetAngularYZDrive(drive);
    j->SetTargetRotation(target);
    if (out) *out = o;
    return j;
  }
};

TEST_F(JointTest, DriveFollowsTheImplicitDampedSpring) {
  struct Case {
    float spring, damper;
  } cases[] = {
      {5000, 0},   // the balance drive: solved with the contacts
      {5000, 40},  // with a damper
      {500, 0},    // the pose drive
      {25, 0},     // the limp drive: applied as a computed impulse
      {25, 2},
  };
  const float h = 0.02f, inertia = 0.1f, theta = 0.8f;
  for (const Case& c : cases) {
    ResetStatics();
    // The spring alone, without the world's drive speed limit.
    PhysicsWorld::JointIntegrity integrity = PhysicsWorld::Get().Integrity();
    integrity.drive_speed_limit = 0;
    PhysicsWorld::Get().SetIntegrity(integrity);
    SceneObject* o = nullptr;
    Spinner({c.spring, c.damper, INFINITY}, Quaternion::AngleAxis(theta * kRad2Deg, {1, 0, 0}), &o);
    // The target reads as "turn to -theta about x": the error starts at +theta.
    float e = theta, w = 0;
    for (int n = 0; n < 40; ++n) {
      Steps(1);
      w = (w - h * c.spring * e / inertia) / (1 + h * (h * c.spring + c.damper) / inertia);
      e += h * w;
      float angle = AngleAboutX(o->GetNode()->Rotation());
      ASSERT_NEAR(angle + theta, e, 2e-3) << c.spring << " " << c.damper << " step " << n;
    }
  }
}

// The world's drive speed limit: a stiff drive far from its target turns the body no faster
// than the limit, still pushes through a load the spring alone would move, and settles.
TEST_F(JointTest, DriveSpeedLimitSlowsAStiffDriveWithoutWeakeningIt) {
  const float limit = PhysicsWorld::Get().Integrity().drive_speed_limit;
  ASSERT_GT(limit, 0);
  SceneObject* o = nullptr;
  Spinner({5000, 0, INFINITY}, Quaternion::AngleAxis(90, {1, 0, 0}), &o);
  // A load: a steady torque against the drive, as a figure's weight is for its balance drive.
  RigidBody* body = o->GetComponent<RigidBody>();
  float fastest = 0;
  for (int n = 0; n < 100; ++n) {
    body->AddTorque({200, 0, 0});
    Steps(1);
    fastest = std::max(fastest, std::fabs(body->AngularVelocity().x));
  }
  EXPECT_LT(fastest, limit * 1.05f);
  EXPECT_GT(fastest, limit * 0.8f);
  // At rest the spring holds the load at 200 / 5000 rad from the target.
  EXPECT_NEAR(AngleAboutX(o->GetNode()->Rotation()), -kPi / 2 + 200.0f / 5000, 0.01f);
}

TEST_F(JointTest, StiffDriveSettlesOnTheTargetAndStaysThere) {
  SceneObject* o = nullptr;
  // Unnormalised, as the game writes them: (1.5, 0, 0, 1) is 112.6 degrees about x.
  auto* j = Spinner({5000, 0, INFINITY}, {1.5f, 0, 0, 1}, &o);
  Steps(100);
  EXPECT_NEAR(AngleAboutX(o->GetNode()->Rotation()) * kRad2Deg, -112.62f, 0.2f);
  EXPECT_LT(j->DriveErrorDegrees(), 0.2f);
  EXPECT_LT(o->GetComponent<RigidBody>()->AngularVelocity().Magnitude(), 0.05f);
  // A zero target reads as the identity.
  j->SetTargetRotation({0, 0, 0, 0});
  Steps(100);
  EXPECT_NEAR(Quaternion::Angle(o->GetNode()->Rotation(), Quaternion::Identity()), 0, 0.2f);
}

TEST_F(JointTest, TargetIsInJointAxesRelativeToTheConnectedBody) {
  Physics::SetGravity({0, 0, 0});
  // The parent is turned 90 degrees about y; the child starts with the same rotation.
  Quaternion turn = Quaternion::AngleAxis(90, Vector3::Up());
  SceneObject* parent = Ball("parent", {0, 0, 0}, 1);
  parent->GetNode()->SetRotation(turn);
  parent->GetComponent<RigidBody>()->SetKinematic(true);
  SceneObject* child = Ball("child", {0, -2, 0}, 1);
  child->GetNode()->SetRotation(turn);
  auto* j = child->AddComponent<ConfigurableJoint>();
  j->SetConnectedBody(parent->GetComponent<RigidBody>());
  j->SetAnchor({0, 2, 0});
  j->SetAxis({0, 0, 1});  // joint x is the child's z
  j->SetSecondaryAxis({0, 1, 0});
  j->SetAngularXDrive({5000, 0, INFINITY});
  j->SetAngularYZDrive({5000, 0, INFINITY});
  Steps(1);
  EXPECT_NEAR(Quaternion::Angle(j->InitialRelativeRotation(), Quaternion::Identity()), 0, 1e-3);
  j->SetTargetRotation(Quaternion::AngleAxis(40, Vector3::Right()));
  Steps(100);
  // Desired: parent x relInit x J x inverse(q) x inverse(J) = turn x (-40 degrees about z).
  Quaternion want = turn * Quaternion::AngleAxis(-40, Vector3::Forward());
  EXPECT_LT(Quaternion::Angle(child->GetNode()->Rotation(), want), 0.5f);
  // Turning the parent carries the child's target along.
  Quaternion turn2 = Quaternion::AngleAxis(180, Vector3::Up());
  parent->GetNode()->SetRotation(turn2);
  Steps(150);
  want = turn2 * Quaternion::AngleAxis(-40, Vector3::Forward());
  EXPECT_LT(Quaternion::Angle(child->GetNode()->Rotation(), want), 0.5f);
}

TEST_F(JointTest, LockedAnchorHoldsAHangingBody) {
  SceneObject* parent = SceneObject::Create("hook");
  parent->GetNode()->SetPosition({0, 5, 0});
  parent->AddComponent<SphereCollider>()->SetRadius(0.1f);
  parent->AddComponent<RigidBody>()->SetKinematic(true);
  SceneObject* bob = Ball("bob", {1, 5, 0}, 3, 0.2f);
  auto* j = bob->AddComponent<ConfigurableJoint>();
  j->SetConnectedBody(parent->GetComponent<RigidBody>());
  j->SetAnchor({-1, 0, 0});
  Steps(200);  // swings as a pendulum of length 1 under gravity
  Vector3 p = bob->GetNode()->Position();
  EXPECT_NEAR(Vector3::Distance(p, {0, 5, 0}), 1, 0.01f);
  EXPECT_LT(p.y, 5);
  // The world as the other end: the anchor stays at its world point.
  SceneObject* free = Ball("free", {5, 5, 0}, 1, 0.2f);
  auto* fj = free->AddComponent<ConfigurableJoint>();
  fj->SetAnchor({0, 1, 0});
  Steps(100);
  EXPECT_NEAR(Vector3::Distance(free->GetNode()->Position(), {5, 6, 0}), 1, 0.01f);
}

TEST_F(JointTest, FreeLinearMotionKeepsOnlyTheDrive) {
  SceneObject* o = nullptr;
  auto* j = Spinner({5000, 0, INFINITY}, Quaternion::Identity(), &o);
  j->SetLinearLocked(false);
  RigidBody* body = o->GetComponent<RigidBody>();
  Steps(1);
  body->AddForce({0, 0, 3}, ForceMode::kImpulse);
  body->AddTorque({0.05f, 0, 0}, ForceMode::kImpulse);
  Steps(50);
  EXPECT_NEAR(o->GetNode()->Position().z, 3, 0.05f);  // moved freely for one second
  EXPECT_LT(Quaternion::Angle(o->GetNode()->Rotation(), Quaternion::Identity()), 0.5f);
}

TEST_F(JointTest, MaximumForceBoundsTheDrive) {
  SceneObject* o = nullptr;
  Spinner({5000, 0, 2}, Quaternion::AngleAxis(90, {1, 0, 0}), &o);
  Steps(1);
  // At most 2 N units for 0.02 s on an inertia of 0.1: 0.4 rad/s per step.
  EXPECT_NEAR(o->GetComponent<RigidBody>()->AngularVelocity().Magnitude(), 0.4f, 1e-3);
}

TEST_F(JointTest, AngularLimitStopsTheTwist) {
  SceneObject* o = nullptr;
  auto* j = Spinner({0, 0, INFINITY}, Quaternion::Identity(), &o);
  JointLimits lim;
  lim.enabled = true;
  lim.low_x = -20;
  lim.high_x = 30;
  j->SetAngularLimits(lim);
  RigidBody* body = o->GetComponent<RigidBody>();
  Steps(1);
  // Spun at 3 rad/s each way for a second: it stops at each limit (a step's travel is 3.4
  // degrees) instead of turning on; the push back out of the limit is slow.
  for (float w : {3.0f, -3.0f}) {
    body->SetAngularVelocity({w, 0, 0});
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 50; ++i) {
      Steps(1);
      float deg = AngleAboutX(o->GetNode()->Rotation()) * kRad2Deg;
      lo = std::min(lo, deg);
      hi = std::max(hi, deg);
    }
    if (w > 0) {
      EXPECT_GT(hi, 27);
      EXPECT_LT(hi, 34);
    } else {
      EXPECT_LT(lo, -17);
      EXPECT_GT(lo, -24);
    }
    EXPECT_LT(std::fabs(body->AngularVelocity().x), 0.5f);
  }
}

TEST_F(JointTest, DestroyingTheConnectedBodyFreesTheJoint) {
  Physics::SetGravity({0, 0, 0});
  SceneObject* a = Ball("a", {0, 0, 0});
  SceneObject* b = Ball("b", {0, -1, 0});
  auto* j = b->AddComponent<ConfigurableJoint>();
  j->SetConnectedBody(a->GetComponent<RigidBody>());
  Steps(2);
  EXPECT_TRUE(j->InWorld());
  Destroy(a);
  Steps(2);
  EXPECT_EQ(j->ConnectedBody(), nullptr);
  // Now linked to the world where the anchor is; the body keeps simulating.
  b->GetComponent<RigidBody>()->SetVelocity({1, 0, 0});
  Steps(5);
  EXPECT_TRUE(b->GetNode()->Position().IsFinite());
}

}  // namespace
}  // namespace zp::test
