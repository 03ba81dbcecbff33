// The figure-shaped rig on the physics layer: thirteen driven parts stand, follow a teleport of
// their top node as one piece, and survive a car-sized push.
#include <cmath>
#include <vector>

#include "tests/physics/physics_fixture.h"
#include "tests/support/physics_rig.h"

namespace zp::test {
namespace {

Node* RigRoot() {
  for (SceneObject* r : Engine::Get().Roots())
    if (r->Name() == "Figure0") return r->GetNode()->Child(0);
  return nullptr;
}

float TiltDegrees(Node* n) {
  return Vector3::Angle(n->Up(), Vector3::Up());
}

// Largest distance between a joint's anchor on its body and on the connected body.
float WorstJointGap() {
  float worst = 0;
  for (SceneObject* r : Engine::Get().Roots())
    for (ConfigurableJoint* j : r->GetComponentsInChildren<ConfigurableJoint>()) {
      RigidBody* c = j->ConnectedBody();
      if (!c) continue;
      Vector3 a = j->GetNode()->TransformPoint(j->Anchor());
      worst = std::max(worst, Vector3::Distance(a, j->ConnectedAnchorWorld()));
    }
  return worst;
}

TEST_F(PhysicsTest, RigStandsFollowsATeleportAndTakesAPush) {
  bench::BuildOnLayer(1);
  Node* root = RigRoot();
  ASSERT_NE(root, nullptr);
  float worst_tilt = 0;
  for (int i = 0; i < 150; ++i) {
    Steps(1);
    worst_tilt = std::max(worst_tilt, TiltDegrees(root));
  }
  EXPECT_LT(worst_tilt, 3);
  EXPECT_NEAR(root->Position().y, 1.0f, 0.05f);
  EXPECT_LT(WorstJointGap(), 0.01f);

  // Moving the figure's top node carries every part along, joints intact.
  Node* figure = root->Parent();
  Vector3 head_before = root->Find("Body/Head")->Position();
  figure->SetPosition(figure->Position() + Vector3(10, 0, 0));
  Steps(1);
  EXPECT_NEAR(root->Find("Body/Head")->Position().x, head_before.x + 10, 0.02f);
  EXPECT_LT(WorstJointGap(), 0.01f);
  Steps(50);
  EXPECT_LT(TiltDegrees(root), 3);

  // The remote figures' jump to a far position: all kinematic, move the Root, all dynamic again.
  auto bodies = figure->GetSceneObject()->GetComponentsInChildren<RigidBody>();
  ASSERT_EQ(bodies.size(), 13u);
  for (RigidBody* b : bodies) b->SetKinematic(true);
  root->SetPosition(root->Position() + Vector3(0, 0, -20));
  for (RigidBody* b : bodies) b->SetKinematic(false);
  Steps(1);
  EXPECT_NEAR(root->Find("Body/Head")->Position().z, head_before.z - 20, 0.05f);
  EXPECT_LT(WorstJointGap(), 0.01f);
  for (RigidBody* b : bodies)
    EXPECT_LT(b->Velocity().Magnitude(), 1.0f) << b->GetSceneObject()->Name();
  Steps(50);
  EXPECT_LT(TiltDegrees(root), 3);

  // A car's push: the figure is thrown and nothing blows up.
  RigidBody* body = root->GetSceneObject()->GetComponent<RigidBody>();
  const float z0 = root->Position().z;
  body->AddForce(Vector3(0, 0, 400) + Vector3(0, 20, 0), ForceMode::kImpulse);
  float max_speed = 0;
  for (int i = 0; i < 150; ++i) {
    Steps(1);
    max_speed = std::max(max_speed, body->Velocity().Magnitude());
    ASSERT_TRUE(root->Position().IsFinite());
  }
  // The prototype's figure slid about 5.9 units on such a push.
  EXPECT_GT(root->Position().z - z0, 2);
  EXPECT_LT(max_speed, 60);
  EXPECT_LT(WorstJointGap(), 0.02f);
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// Every body's pose after a crowd of rigs (and the props) has moved and collided for a while.
std::vector<float> CrowdPoses(int threads, int lanes = 4) {
  ResetStatics();
  PhysicsWorld::Get().SetSolverThreads(threads);
  PhysicsWorld::Get().SetSolverLanes(lanes);
  bench::BuildOnLayer(8);
  std::vector<RigidBody*> roots = bench::LayerRoots();
  for (int step = 0; step < 120; ++step) {
    for (size_t i = 0; i < roots.size(); ++i) {
      const float a = 0.03f * static_cast<float>(step) + static_cast<float>(i);
      roots[i]->SetVelocity({4 * std::cos(a), roots[i]->Velocity().y, 4 * std::sin(a)});
    }
    Engine::Get().RunFrames(1, 0.02f);
  }
  std::vector<float> poses;
  for (SceneObject* r : Engine::Get().Roots())
    for (RigidBody* b : r->GetComponentsInChildren<RigidBody>()) {
      const Vector3 p = b->GetNode()->Position();
      poses.insert(poses.end(), {p.x, p.y, p.z});
    }
  PhysicsWorld::Get().SetSolverThreads(1);
  PhysicsWorld::Get().SetSolverLanes(4);
  return poses;
}

// The islands (each rig apart from the others is one) are solved on several threads, and each
// thread solves several side by side, a row of each in turn; the result is the same, to the bit,
// as solving them one after another on one thread.
TEST_F(PhysicsTest, IslandsSolvedOnThreadsGiveTheSameStep) {
  const std::vector<float> one = CrowdPoses(1, 1);
  ASSERT_GT(one.size(), 100u);
  EXPECT_EQ(CrowdPoses(1, 4), one);
  EXPECT_EQ(CrowdPoses(1, 3), one);
  EXPECT_EQ(CrowdPoses(3, 2), one);
}

}  // namespace
}  // namespace zp::test
