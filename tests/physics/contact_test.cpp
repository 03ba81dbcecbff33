// Ray casts against layer masks, the layers' collision matrix, and contact begin and end events.
#include "tests/physics/physics_fixture.h"

namespace zp::test {
namespace {

TEST_F(PhysicsTest, RaysFilterByLayerMask) {
  Ground();
  SceneObject* box = SceneObject::Create("box");
  box->SetLayer(kPlayersLayer);
  box->GetNode()->SetPosition({0, 2, 0});
  box->AddComponent<BoxCollider>();
  box->AddComponent<RigidBody>()->SetKinematic(true);
  Steps(1);
  struct Case {
    uint32_t mask;
    const char* expected;  // nullptr: no hit
    float y;
  } cases[] = {
      {Layers::Mask(kGroundLayer), "Ground", 0},
      {Layers::Mask(kPlayersLayer), "box", 2.5f},
      {Layers::Mask(kGroundLayer) | Layers::Mask(kPlayersLayer), "box", 2.5f},
      {Layers::Mask(Layers::kDefault), nullptr, 0},
      {0, nullptr, 0},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    bool got = Physics::Raycast({0, 10, 0}, {0, -3, 0}, 20, c.mask, &hit);
    ASSERT_EQ(got, c.expected != nullptr) << c.mask;
    if (!got) continue;
    EXPECT_EQ(hit.object->Name(), c.expected);
    EXPECT_NEAR(hit.point.y, c.y, 1e-3);
    EXPECT_NEAR(hit.distance, 10 - c.y, 1e-3);
    EXPECT_NEAR(hit.normal.y, 1, 1e-4);
  }
  // Too short a ray misses; RaycastAll lists both, nearest first.
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 7));
  auto all = Physics::RaycastAll({0, 10, 0}, {0, -1, 0}, 20);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].object, box);
  EXPECT_EQ(all[1].object->Name(), "Ground");
  // A zero direction or a non-positive length casts nothing.
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, 0, 0}, 20));
  EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 0));
}

TEST_F(PhysicsTest, LayerChangeAndTriggersInRays) {
  SceneObject* box = SceneObject::Create("box");
  box->GetNode()->SetPosition({0, 0, 0});
  auto* col = box->AddComponent<BoxCollider>();
  Steps(1);
  EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, Layers::Mask(0)));
  box->SetLayer(5);
  Steps(1);
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, Layers::Mask(0)));
  EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, Layers::Mask(5)));
  col->SetTrigger(true);
  Steps(1);
  EXPECT_TRUE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, Layers::Mask(5)));
  Physics::SetQueriesHitTriggers(false);
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, {0, -1, 0}, 10, Layers::Mask(5)));
}

TEST_F(PhysicsTest, ContactBeginsAndEndsOnceOnBothObjects) {
  SceneObject* ground = Ground();
  auto* ground_rec = ground->AddComponent<ContactRecorder>();
  SceneObject* ball = Ball("ball", {0, 1.5f, 0});
  auto* ball_rec = ball->AddComponent<ContactRecorder>();
  Steps(100);  // falls, bounces a little at most, rests
  ASSERT_EQ(ball_rec->Count(true), 1);
  ASSERT_EQ(ground_rec->Count(true), 1);
  EXPECT_EQ(ball_rec->Count(false), 0);
  const Contact& c = ball_rec->events[0].contact;
  EXPECT_EQ(c.other_object, ground);
  EXPECT_EQ(c.other_body, nullptr);
  EXPECT_EQ(c.this_collider, ball->GetComponent<Collider>());
  EXPECT_NEAR(c.normal.y, 1, 1e-3);  // from the ground toward the ball
  EXPECT_NEAR(c.point.y, 0, 0.05);
  EXPECT_GT(c.impulse.y, 0);  // the ground pushed the ball up
  // The approach speed: the ground rises toward the ball at about the speed of the fall from 1 m.
  EXPECT_GT(c.relative_velocity.y, 3.5f);
  EXPECT_LT(c.relative_velocity.y, 5.0f);
  const Contact& g = ground_rec->events[0].contact;
  EXPECT_EQ(g.other_object, ball);
  EXPECT_EQ(g.other_body, ball->GetComponent<RigidBody>());
  EXPECT_NEAR(g.normal.y, -1, 1e-3);
  EXPECT_LT(g.impulse.y, 0);

  ball->GetNode()->SetPosition({0, 5, 0});  // lifted away
  Steps(1);
  EXPECT_EQ(ball_rec->Count(false), 1);
  EXPECT_EQ(ground_rec->Count(false), 1);
  EXPECT_EQ(ball_rec->events.back().contact.other_object, ground);
  Steps(100);  // lands again: a second begin
  EXPECT_EQ(ball_rec->Count(true), 2);
  EXPECT_EQ(ground_rec->Count(true), 2);
}

TEST_F(PhysicsTest, ChildColliderContactsReachTheBodysObjectToo) {
  SceneObject* ground = Ground();
  SceneObject* body = SceneObject::Create("body");
  body->GetNode()->SetPosition({0, 1, 0});
  body->AddComponent<RigidBody>();
  auto* body_rec = body->AddComponent<ContactRecorder>();
  SceneObject* foot = SceneObject::Create("foot", body->GetNode());
  foot->GetNode()->SetLocalPosition({0, -0.5f, 0});
  foot->AddComponent<BoxCollider>()->SetSize({1, 0.2f, 1});
  auto* foot_rec = foot->AddComponent<ContactRecorder>();
  SceneObject* top = SceneObject::Create("top", body->GetNode());
  top->GetNode()->SetLocalPosition({0, 0.5f, 0});
  top->AddComponent<BoxCollider>()->SetSize({0.4f, 0.4f, 0.4f});
  auto* top_rec = top->AddComponent<ContactRecorder>();
  Steps(100);
  EXPECT_EQ(foot_rec->Count(true), 1);
  EXPECT_EQ(body_rec->Count(true), 1);
  EXPECT_EQ(top_rec->Count(true), 0);  // the upper part never touched
  EXPECT_EQ(body_rec->events[0].contact.this_collider, foot->GetComponent<Collider>());
  EXPECT_EQ(body_rec->events[0].contact.other_object, ground);
}

TEST_F(PhysicsTest, IgnoredLayerPairsPassThroughEachOther) {
  Ground();
  SceneObject* ball = Ball("ball", {0, 0.6f, 0});
  ball->SetLayer(kPlayersLayer);
  auto* rec = ball->AddComponent<ContactRecorder>();
  Steps(20);
  EXPECT_NEAR(ball->GetNode()->Position().y, 0.5f, 0.05f);
  EXPECT_EQ(rec->Count(true), 1);
  Physics::IgnoreLayerCollision(kPlayersLayer, kGroundLayer);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(kGroundLayer, kPlayersLayer));
  Steps(20);
  EXPECT_LT(ball->GetNode()->Position().y, 0);  // fell through
  EXPECT_EQ(rec->Count(false), 1);
  Physics::IgnoreLayerCollision(kPlayersLayer, kGroundLayer, false);
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(kGroundLayer, kPlayersLayer));
  ball->GetNode()->SetPosition({0, 0.6f, 0});
  Steps(20);
  EXPECT_NEAR(ball->GetNode()->Position().y, 0.5f, 0.05f);
  // Other pairs of layers were never affected.
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(kPlayersLayer, kPlayersLayer));
}

TEST_F(PhysicsTest, SwitchingAnObjectOffEndsItsContacts) {
  SceneObject* ground = Ground();
  auto* ground_rec = ground->AddComponent<ContactRecorder>();
  SceneObject* a = Ball("a", {0, 0.5f, 0});
  SceneObject* b = Ball("b", {3, 0.5f, 0});
  Steps(5);
  EXPECT_EQ(ground_rec->Count(true), 2);
  a->SetActive(false);
  Steps(1);
  ASSERT_EQ(ground_rec->Count(false), 1);
  EXPECT_EQ(ground_rec->events.back().contact.other_object, a);
  // A destroyed body's pair ends too; the other side is reported as gone.
  Destroy(b);
  Steps(2);
  ASSERT_EQ(ground_rec->Count(false), 2);
  EXPECT_EQ(ground_rec->events.back().contact.other_collider, nullptr);
  EXPECT_EQ(ground_rec->events.back().contact.other_object, nullptr);
}

TEST_F(PhysicsTest, TriggersReportContactsWithoutPushing) {
  SceneObject* zone = SceneObject::Create("zone");
  zone->GetNode()->SetPosition({0, 0, 0});
  auto* box = zone->AddComponent<BoxCollider>();
  box->SetSize({4, 1, 4});
  box->SetTrigger(true);
  auto* rec = zone->AddComponent<ContactRecorder>();
  SceneObject* ball = Ball("ball", {0, 2, 0}, 1, 0.25f);
  Steps(60);
  EXPECT_LT(ball->GetNode()->Position().y, -2);  // fell straight through
  EXPECT_EQ(rec->Count(true), 1);
  EXPECT_EQ(rec->Count(false), 1);
}

TEST_F(PhysicsTest, StaticMeshAndConvexColliders) {
  // A ramp of two triangles and a tetrahedron dropped onto it.
  SceneObject* ramp = SceneObject::Create("ramp");
  ramp->SetLayer(kGroundLayer);
  ramp->AddComponent<MeshCollider>()->SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}},
                                              {0, 2, 1, 0, 3, 2, 7});
  RaycastHit hit;
  Steps(1);
  ASSERT_TRUE(Physics::Raycast({1, 3, 1}, {0, -1, 0}, 5, Layers::Mask(kGroundLayer), &hit));
  EXPECT_EQ(hit.object, ramp);
  EXPECT_NEAR(hit.point.y, 0, 1e-4);
  SceneObject* rock = SceneObject::Create("rock");
  rock->GetNode()->SetPosition({0, 2, 0});
  rock->AddComponent<ConvexCollider>()->SetPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  rock->AddComponent<RigidBody>();
  auto* rec = rock->AddComponent<ContactRecorder>();
  Steps(100);
  EXPECT_EQ(rec->Count(true), 1);
  EXPECT_GT(rock->GetNode()->Position().y, -0.5f);
  EXPECT_LT(rock->GetNode()->Position().y, 1.0f);
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

TEST_F(PhysicsTest, MaterialsCombineByTheMean) {
  // Sliding: the box stops after v^2 / (2 mu g) with mu the mean of the two frictions.
  struct Slide {
    float ground, box;
  } slides[] = {{0.4f, 0.4f}, {0.2f, 0.6f}, {0.8f, 0.0f}};
  for (const Slide& s : slides) {
    ResetStatics();
    SceneObject* g = Ground();
    g->GetComponent<Collider>()->SetFriction(s.ground);
    SceneObject* box = SceneObject::Create("box");
    box->GetNode()->SetPosition({0, 0.5f, 0});
    box->AddComponent<BoxCollider>()->SetFriction(s.box);
    RigidBody* body = box->AddComponent<RigidBody>();
    Steps(5);
    body->SetVelocity({5, 0, 0});
    Steps(150);
    float mu = (s.ground + s.box) / 2;
    EXPECT_NEAR(box->GetNode()->Position().x, 25 / (2 * mu * 9.81f), 0.4f) << mu;
  }
  // Bouncing: a ball dropped with bounciness 0.8 on both sides comes back up clearly, one with
  // 0 on either side (mean 0.4 or 0) much less.
  float peaks[2];
  for (int k = 0; k < 2; ++k) {
    ResetStatics();
    SceneObject* g = Ground();
    g->GetComponent<Collider>()->SetBounciness(0.8f);
    SceneObject* ball = Ball("ball", {0, 2.5f, 0});
    ball->GetComponent<Collider>()->SetBounciness(k == 0 ? 0.8f : 0.0f);
    Steps(40);  // past the first impact
    float peak = 0;
    for (int i = 0; i < 40; ++i) {
      Steps(1);
      peak = std::max(peak, ball->GetNode()->Position().y);
    }
    peaks[k] = peak - 0.5f;
  }
  EXPECT_GT(peaks[0], 0.9f);  // about 0.8^2 x 2 = 1.28
  EXPECT_LT(peaks[0], 1.6f);
  EXPECT_LT(peaks[1], peaks[0] * 0.5f);
}

}  // namespace
// A figure's parts never collide with each other, also parts two joints apart that overlap; a
// body that leaves the group (its joint switched off) collides with them again, and a body outside
// the group always did.
TEST_F(PhysicsTest, PartsOfOneJointedGroupNeverCollide) {
  SceneObject* a = Ball("a", {0, 0, 0});
  SceneObject* b = Ball("b", {1.2f, 0, 0});
  SceneObject* c = Ball("c", {0.3f, 0, 0});   // overlaps a, jointed to it through b
  SceneObject* d = Ball("d", {-0.3f, 0, 0});  // overlaps a, no joint
  b->AddComponent<ConfigurableJoint>()->SetConnectedBody(a->GetComponent<RigidBody>());
  auto* cb = c->AddComponent<ConfigurableJoint>();
  cb->SetConnectedBody(b->GetComponent<RigidBody>());
  auto* rec = a->AddComponent<ContactRecorder>();
  auto touching = [&](SceneObject* other) {
    bool now = false;
    for (auto& e : rec->events)
      if (e.contact.other_object == other) now = e.begin;
    return now;
  };
  Steps(2);
  EXPECT_TRUE(touching(d));
  EXPECT_FALSE(touching(c));
  cb->SetEnabled(false);
  Steps(2);
  EXPECT_TRUE(touching(c));
}

}  // namespace zp::test
