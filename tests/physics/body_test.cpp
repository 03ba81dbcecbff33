// Rigid bodies: free fall, forces and impulses, the angular speed cap, kinematic switching, and
// the synchronisation between nodes and bodies.
#include <cmath>

#include "tests/physics/physics_fixture.h"

namespace zp::test {
namespace {

TEST_F(PhysicsTest, FreeFallFollowsGravityStepByStep) {
  SceneObject* b = Ball("b", {0, 100, 0});
  Steps(50);  // one second
  const float g = 9.81f, h = 0.02f;
  const int n = 50;
  // Semi-implicit Euler: v_n = -g h n, y_n = y_0 - g h^2 n (n + 1) / 2.
  EXPECT_NEAR(b->GetComponent<RigidBody>()->Velocity().y, -g * h * n, 1e-3);
  EXPECT_NEAR(b->GetNode()->Position().y, 100 - g * h * h * n * (n + 1) / 2, 2e-3);
  EXPECT_NEAR(b->GetNode()->Position().x, 0, 1e-6);
}

TEST_F(PhysicsTest, ForceModesChangeMomentumAsDocumented) {
  Physics::SetGravity({0, 0, 0});
  struct Case {
    ForceMode mode;
    float mass;
    Vector3 force;
    float expected_vx;  // after one step
  } cases[] = {
      {ForceMode::kImpulse, 2, {10, 0, 0}, 5},        // impulse / mass
      {ForceMode::kImpulse, 8, {10, 0, 0}, 1.25f},    // a heavier body moves less
      {ForceMode::kVelocityChange, 8, {3, 0, 0}, 3},  // mass ignored
      {ForceMode::kForce, 2, {100, 0, 0}, 1},         // F h / m
      {ForceMode::kAcceleration, 2, {100, 0, 0}, 2},  // a h
  };
  for (const Case& c : cases) {
    ResetStatics();
    Physics::SetGravity({0, 0, 0});
    RigidBody* body = Ball("b", {0, 5, 0}, c.mass)->GetComponent<RigidBody>();
    Steps(1);  // joins the world
    body->AddForce(c.force, c.mode);
    Steps(1);
    EXPECT_NEAR(body->Velocity().x, c.expected_vx, 1e-4) << static_cast<int>(c.mode);
    Steps(1);  // forces act for one step only; impulses are not repeated
    EXPECT_NEAR(body->Velocity().x, c.expected_vx, 1e-4) << static_cast<int>(c.mode);
  }
}

TEST_F(PhysicsTest, ImpulseBeforeTheFirstStepIsKept) {
  Physics::SetGravity({0, 0, 0});
  RigidBody* body = Ball("b", {0, 5, 0}, 4)->GetComponent<RigidBody>();
  body->AddForce({0, 0, 8}, ForceMode::kImpulse);
  EXPECT_NEAR(body->Velocity().z, 2, 1e-5);
  Steps(5);
  EXPECT_NEAR(body->GetNode()->Position().z, 2 * 0.1f, 1e-4);
}

TEST_F(PhysicsTest, ImpulseAtAPointOffCentreAlsoTurns) {
  Physics::SetGravity({0, 0, 0});
  RigidBody* body = Ball("b", {0, 0, 0}, 1, 0.5f)->GetComponent<RigidBody>();
  Steps(1);
  body->AddForceAtPosition({0, 0, 1}, {0, 0.5f, 0}, ForceMode::kImpulse);
  EXPECT_NEAR(body->Velocity().z, 1, 1e-5);
  // Sphere inertia 2/5 m r^2 = 0.1; torque impulse r x J = (0.5, 0, 0).
  EXPECT_NEAR(body->AngularVelocity().x, 5, 1e-3);
}

TEST_F(PhysicsTest, AngularSpeedIsCappedBeforeIntegration) {
  Physics::SetGravity({0, 0, 0});
  RigidBody* body = Ball("b", {0, 0, 0})->GetComponent<RigidBody>();
  Steps(1);
  body->SetAngularVelocity({0, 50, 0});
  Steps(1);
  EXPECT_NEAR(body->AngularVelocity().Magnitude(), 7, 1e-4);
  // The body turned by at most 7 rad/s x 0.02 s in that step.
  float deg = Quaternion::Angle(Quaternion::Identity(), body->GetNode()->Rotation());
  EXPECT_NEAR(deg, 7 * 0.02f * kRad2Deg, 0.05);
  body->SetMaxAngularVelocity(20);
  body->SetAngularVelocity({0, 50, 0});
  Steps(1);
  EXPECT_NEAR(body->AngularVelocity().Magnitude(), 20, 1e-4);
}

TEST_F(PhysicsTest, MovedNodeTeleportsItsBodyAndTheBodiesBelowIt) {
  Physics::SetGravity({0, 0, 0});
  SceneObject* root = SceneObject::Create("figure");
  SceneObject* a = Ball("a", {0, 0, 0}, 1, 0.5f, root->GetNode());
  SceneObject* b = Ball("b", {0, 2, 0}, 1, 0.5f, a->GetNode());
  RigidBody* ra = a->GetComponent<RigidBody>();
  ra->SetVelocity({1, 0, 0});
  Steps(1);
  EXPECT_NEAR(a->GetNode()->Position().x, 0.02f, 1e-5);  // the node took the body's pose
  root->GetNode()->SetPosition({10, 0, 0});
  Steps(1);
  // Both bodies moved with the node; the velocity survives the teleport.
  EXPECT_NEAR(a->GetNode()->Position().x, 10.04f, 1e-4);
  EXPECT_NEAR(b->GetNode()->Position().x, 10, 1e-4);
  EXPECT_NEAR(b->GetNode()->Position().y, 2, 1e-4);
  EXPECT_NEAR(ra->Velocity().x, 1, 1e-5);
  // A ray sees the body where it is now, not where it was.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({10, 5, 0}, {0, -1, 0}, 10, Physics::kAllLayers, &hit));
  EXPECT_EQ(hit.object, b);
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10));
}

TEST_F(PhysicsTest, RotatedNodeTurnsItsBody) {
  Physics::SetGravity({0, 0, 0});
  SceneObject* o = SceneObject::Create("box");
  o->AddComponent<BoxCollider>()->SetSize({4, 0.2f, 0.2f});
  o->AddComponent<RigidBody>();
  Steps(1);
  o->GetNode()->SetRotation(Quaternion::AngleAxis(90, Vector3::Up()));
  Physics::SyncTransforms();
  // The long side now lies along z.
  EXPECT_TRUE(Physics::Raycast({0, 5, 1.5f}, {0, -1, 0}, 10));
  EXPECT_FALSE(Physics::Raycast({1.5f, 5, 0}, {0, -1, 0}, 10));
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsNodeAndSwitchesBack) {
  Ground();
  SceneObject* o = Ball("k", {0, 3, 0}, 2);
  RigidBody* body = o->GetComponent<RigidBody>();
  body->SetKinematic(true);
  Steps(10);
  EXPECT_NEAR(o->GetNode()->Position().y, 3, 1e-6);  // no gravity on a kinematic body
  o->GetNode()->SetPosition({4, 6, 0});
  Steps(1);
  EXPECT_NEAR(o->GetNode()->Position().x, 4, 1e-6);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({4, 10, 0}, {0, -1, 0}, 20, Physics::kAllLayers, &hit));
  EXPECT_EQ(hit.object, o);
  EXPECT_NEAR(hit.point.y, 6.5f, 1e-3);
  // Back to dynamic: mass and inertia return (a stale inverse inertia would spin it wrongly).
  body->SetKinematic(false);
  body->SetVelocity({0, 0, 0});
  body->AddForce({0, 0, 4}, ForceMode::kImpulse);
  body->AddTorque({1, 0, 0}, ForceMode::kImpulse);
  EXPECT_NEAR(body->Velocity().z, 2, 1e-5);
  EXPECT_NEAR(body->AngularVelocity().x, 1 / (0.4f * 2 * 0.25f), 1e-3);
  Steps(10);
  EXPECT_LT(o->GetNode()->Position().y, 6);  // falls again
}

TEST_F(PhysicsTest, KinematicBodyCarriesADynamicOneByItsMotion) {
  // A kinematic platform moved through its node has a velocity that friction passes on.
  SceneObject* platform = SceneObject::Create("platform");
  platform->GetNode()->SetPosition({0, -0.5f, 0});
  platform->AddComponent<BoxCollider>()->SetSize({20, 1, 20});
  platform->AddComponent<RigidBody>()->SetKinematic(true);
  SceneObject* box = SceneObject::Create("box");
  box->GetNode()->SetPosition({0, 0.5f, 0});
  box->AddComponent<BoxCollider>()->SetSize({1, 1, 1});
  box->AddComponent<RigidBody>();
  Steps(10);
  for (int i = 0; i < 50; ++i) {
    platform->GetNode()->SetPosition({0.02f * (i + 1), -0.5f, 0});  // 1 unit/s
    Steps(1);
  }
  EXPECT_NEAR(platform->GetComponent<RigidBody>()->Velocity().x, 1, 1e-3);
  EXPECT_GT(box->GetNode()->Position().x, 0.5f);
}

TEST_F(PhysicsTest, InactiveObjectsLeaveTheSimulation) {
  Ground();
  SceneObject* b = Ball("b", {0, 5, 0});
  Steps(1);
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 1);
  b->SetActive(false);
  Steps(10);
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 0);
  float y = b->GetNode()->Position().y;
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 20, Layers::Mask(0)));
  b->SetActive(true);
  Steps(1);
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 1);
  EXPECT_LT(b->GetNode()->Position().y, y);
}

TEST_F(PhysicsTest, BodyRestsOnTheGroundAndSleeps) {
  Ground();
  SceneObject* b = Ball("b", {0, 2, 0});
  Steps(250);
  EXPECT_NEAR(b->GetNode()->Position().y, 0.5f, 0.02f);
  EXPECT_TRUE(b->GetComponent<RigidBody>()->IsSleeping());
  b->GetComponent<RigidBody>()->SetVelocity({0, 5, 0});  // a velocity set wakes it
  Steps(5);
  EXPECT_GT(b->GetNode()->Position().y, 0.8f);
}

TEST_F(PhysicsTest, SleepingBodyFallsWhenItsSupportGoesAway) {
  // A floor tile switched off, or moved away, under a resting body.
  SceneObject* tile = Ground();
  SceneObject* b = Ball("b", {0, 0.5f, 0});
  Steps(250);
  ASSERT_TRUE(b->GetComponent<RigidBody>()->IsSleeping());
  tile->SetActive(false);
  Steps(10);
  EXPECT_LT(b->GetNode()->Position().y, 0.3f);
  tile->SetActive(true);
  b->GetNode()->SetPosition({0, 0.5f, 0});
  Steps(250);
  ASSERT_TRUE(b->GetComponent<RigidBody>()->IsSleeping());
  tile->GetNode()->SetPosition({0, -3, 0});
  Steps(10);
  EXPECT_LT(b->GetNode()->Position().y, 0.3f);
}

// Other nodes moving every step (a figure's centre-of-mass marker, a car) must not re-place
// bodies whose own nodes stayed put: that would wake every sleeping body each step.
TEST_F(PhysicsTest, BodyWhoseNodeDidNotMoveStaysAsleepWhileOtherNodesMove) {
  Ground();
  SceneObject* b = Ball("b", {0, 0.5f, 0});
  SceneObject* turned = Ball("turned", {3, 0.5f, 0});
  turned->GetNode()->SetRotation(Quaternion::Euler(10, 35, 0));
  SceneObject* marker = SceneObject::Create("marker");
  Steps(250);
  ASSERT_TRUE(b->GetComponent<RigidBody>()->IsSleeping());
  ASSERT_TRUE(turned->GetComponent<RigidBody>()->IsSleeping());
  const Vector3 rest = b->GetNode()->Position();
  for (int i = 0; i < 20; ++i) {
    marker->GetNode()->SetPosition({0.1f * i, 1, 0});
    Steps(1);
  }
  EXPECT_TRUE(b->GetComponent<RigidBody>()->IsSleeping());
  EXPECT_TRUE(turned->GetComponent<RigidBody>()->IsSleeping());
  EXPECT_EQ(b->GetNode()->Position(), rest);
  // Moving the body's own node still teleports and wakes it.
  b->GetNode()->SetPosition({0, 2, 0});
  Steps(1);
  EXPECT_FALSE(b->GetComponent<RigidBody>()->IsSleeping());
  EXPECT_GT(b->GetNode()->Position().y, 1.9f);
}

// Tools and tests reset the world between runs; what ran before must not change the next run.
TEST_F(PhysicsTest, ClearedWorldRepeatsASceneExactlyWhateverRanBefore) {
  auto run = [] {
    Ground();
    std::vector<SceneObject*> pile;
    for (int i = 0; i < 12; ++i) {  // a jumble of turned boxes falling onto each other
      SceneObject* o = SceneObject::Create("b" + std::to_string(i));
      o->GetNode()->SetPositionAndRotation({0.2f * (i % 3), 0.6f + 0.7f * i, 0.15f * (i % 4)},
                                           Quaternion::Euler(17.0f * i, 29.0f * i, 11.0f * i));
      o->AddComponent<BoxCollider>()->SetSize({1, 0.5f, 0.7f});
      o->AddComponent<RigidBody>()->SetMass(1 + 0.1f * i);
      pile.push_back(o);
    }
    Steps(150);
    std::vector<Vector3> at;
    for (SceneObject* b : pile) at.push_back(b->GetNode()->Position());
    return at;
  };
  const std::vector<Vector3> first = run();
  ResetStatics();
  for (int i = 0; i < 37; ++i) Ball("other" + std::to_string(i), {0.3f * i, 2, 0});
  Ground();
  Steps(3);
  ResetStatics();
  EXPECT_EQ(run(), first);
}

TEST_F(PhysicsTest, SteadyWorldRunsNoStructuralPasses) {
  Ground();
  Ball("b", {0, 3, 0});
  // Pieces that cannot join: a joint without a body, a collider under a switched-off body.
  SceneObject* lone = SceneObject::Create("lone");
  lone->AddComponent<ConfigurableJoint>();
  SceneObject* off = Ball("off", {5, 3, 0});
  off->GetComponent<RigidBody>()->SetEnabled(false);
  // A pooled object switched off before it ever joined.
  SceneObject* pooled = Ball("pooled", {-5, 3, 0});
  pooled->AddComponent<ConfigurableJoint>();
  pooled->SetActive(false);
  Steps(2);
  long passes = PhysicsWorld::Get().StructurePasses();
  Steps(20);
  EXPECT_EQ(PhysicsWorld::Get().StructurePasses(), passes);
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 1);
  // A change runs one.
  off->GetComponent<RigidBody>()->SetEnabled(true);
  Steps(3);
  EXPECT_EQ(PhysicsWorld::Get().StructurePasses(), passes + 1);
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 2);
}

TEST_F(PhysicsTest, StaticsResetRestoresTheSettings) {
  Physics::SetGravity({0, -1, 0});
  Physics::IgnoreLayerCollision(3, 4);
  Physics::SetQueriesHitTriggers(false);
  Ball("b", {0, 0, 0});
  Steps(1);
  ResetStatics();
  EXPECT_EQ(PhysicsWorld::Get().BodyCount(), 0);
  EXPECT_EQ(Physics::Gravity(), Vector3(0, -9.81f, 0));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(3, 4));
  EXPECT_TRUE(Physics::QueriesHitTriggers());
  EXPECT_EQ(Engine::Get().Physics(), &PhysicsWorld::Get());
}

TEST_F(PhysicsTest, CompoundCentreOfMassAndChildColliders) {
  Physics::SetGravity({0, 0, 0});
  // Two equal spheres, one on the body's object and one on a child without a body.
  SceneObject* o = Ball("dumbbell", {0, 0, 0});
  SceneObject* child = SceneObject::Create("end", o->GetNode());
  child->GetNode()->SetLocalPosition({2, 0, 0});
  child->AddComponent<SphereCollider>()->SetRadius(0.5f);
  RigidBody* body = o->GetComponent<RigidBody>();
  Steps(1);
  EXPECT_EQ(body->Colliders().size(), 2u);
  EXPECT_NEAR(body->WorldCenterOfMass().x, 1, 1e-5);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({2, 5, 0}, {0, -1, 0}, 10, Physics::kAllLayers, &hit));
  EXPECT_EQ(hit.object, child);
  EXPECT_EQ(hit.rigid_body, body);
  // The child moved along the body: the shape follows, the centre of mass stays where it was.
  child->GetNode()->SetLocalPosition({0, 0, 2});
  Steps(1);
  EXPECT_FALSE(Physics::Raycast({2, 5, 0}, {0, -1, 0}, 10));
  ASSERT_TRUE(Physics::Raycast({0, 5, 2}, {0, -1, 0}, 10, Physics::kAllLayers, &hit));
  EXPECT_EQ(hit.object, child);
  child->GetNode()->SetLocalPosition({2, 0, 0});
  Steps(1);
  // Spinning about the centre of mass moves the node's origin around it.
  body->SetAngularVelocity({0, 1, 0});
  Steps(25);
  EXPECT_NEAR(body->WorldCenterOfMass().x, 1, 1e-3);
  EXPECT_NEAR(Vector3::Distance(o->GetNode()->Position(), {1, 0, 0}), 1, 1e-3);
  EXPECT_GT(std::fabs(o->GetNode()->Position().z), 0.4f);
}

}  // namespace
}  // namespace zp::test
