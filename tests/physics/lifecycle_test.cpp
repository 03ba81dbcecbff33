// Random sequences of what the game does to physics objects between steps (make, destroy, switch
// on and off, move, re-parent, toggle kinematic, join, change shapes and layers), checked after
// every step against what the scene says should be simulated.
#include <random>

#include "tests/physics/physics_fixture.h"

namespace zp::test {
namespace {

// Counts what the scene graph says should be simulated, without asking the physics world, so that
// the two can be compared. Kinematic bodies count too; a collider with no body of its own adds
// nothing.
int ExpectedBodies() {
  int n = 0;
  for (SceneObject* r : Engine::Get().Roots())
    for (RigidBody* b : r->GetComponentsInChildren<RigidBody>())
      if (b->IsActiveAndEnabled() && !b->GetSceneObject()->IsDestroying()) ++n;
  return n;
}

// The parameter is the random seed, so a failing run can be repeated by its seed.
class LifecycleTest : public PhysicsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LifecycleTest, RandomOperationsKeepTheWorldConsistent) {
  std::mt19937 rng(GetParam());
  // The argument must be above zero, since it is the divisor. Callers that index a list check
  // first that it isn't empty.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto coin = [&](float p) { return std::uniform_real_distribution<float>(0, 1)(rng) < p; };
  Ground();
  std::vector<Ref<SceneObject>> objects;
  // Entries are never erased from the list; destroyed objects are filtered out here on each call
  // instead.
  auto live = [&]() {
    std::vector<SceneObject*> out;
    for (auto& r : objects)
      if (SceneObject* o = r.Get())
        if (!o->IsDestroying()) out.push_back(o);
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    auto all = live();
    int op = pick(12);
    // Null while nothing is alive, as in the first round, which is why the cases below test it
    // before use.
    SceneObject* o = all.empty() ? nullptr : all[pick(static_cast<int>(all.size()))];
    switch (op) {
      // Creation has two of the twelve numbers, twice the chance of any other operation.
      case 0:
      case 1: {  // a body, sometimes below another object
        Node* parent = (o && coin(0.5f)) ? o->GetNode() : nullptr;
        SceneObject* b =
            Ball("b", {static_cast<float>(pick(10)), 1.0f + pick(5), 0}, 1, 0.3f, parent);
        if (coin(0.3f)) b->SetLayer(kPlayersLayer);
        objects.push_back(b);
        break;
      }
      case 2:  // a collider without a body of its own
        if (o) {
          // This object can be picked later as well, so the cases that need a body or a sphere
          // look the component up first.
          SceneObject* c = SceneObject::Create("c", o->GetNode());
          c->GetNode()->SetLocalPosition({0.5f, 0, 0});
          c->AddComponent<BoxCollider>()->SetSize({0.3f, 0.3f, 0.3f});
          objects.push_back(c);
        }
        break;
      case 3:
        if (o) Destroy(o);
        break;
      case 4:
        if (o) o->SetActive(!o->ActiveSelf());
        break;
      case 5:
        if (o) o->GetNode()->SetPosition({static_cast<float>(pick(10)), 2, 0});
        break;
      case 6:
        if (o)
          if (auto* b = o->GetComponent<RigidBody>()) b->SetKinematic(!b->IsKinematic());
        break;
      case 7:  // a joint to another body or the world
        // An object gets at most one joint.
        if (o && o->GetComponent<RigidBody>() && !o->GetComponent<ConfigurableJoint>()) {
          auto* j = o->AddComponent<ConfigurableJoint>();
          j->SetAngularXDrive({500, 0, INFINITY});
          j->SetAngularYZDrive({500, 0, INFINITY});
          SceneObject* other = all[pick(static_cast<int>(all.size()))];
          // Picking the object itself leaves the joint without a connected body. The other object
          // may have no body, and then null is passed.
          if (other != o) j->SetConnectedBody(other->GetComponent<RigidBody>());
        }
        break;
      case 8:
        // The radius becomes 0.2, 0.3, 0.4 or 0.5.
        if (o)
          if (auto* c = o->GetComponent<SphereCollider>()) c->SetRadius(0.2f + 0.1f * pick(4));
        break;
      case 9:
        if (o) o->SetLayer(coin(0.5f) ? kPlayersLayer : Layers::kDefault);
        break;
      case 10:  // re-parent
        if (o && all.size() > 1) {
          SceneObject* p = all[pick(static_cast<int>(all.size()))];
          // Putting an object below itself or its own descendant would close a loop in the
          // hierarchy.
          if (p != o && !p->GetNode()->IsChildOf(o->GetNode()))
            o->GetNode()->SetParent(p->GetNode());
        }
        break;
      case 11:
        if (o)
          if (auto* b = o->GetComponent<RigidBody>()) b->AddForce({0, 5, 0}, ForceMode::kImpulse);
        break;
    }
    Steps(1);
    // Equality catches both a body left behind and one that was never added.
    ASSERT_EQ(PhysicsWorld::Get().BodyCount(), ExpectedBodies()) << "round " << round;
    for (SceneObject* s : live())
      ASSERT_TRUE(s->GetNode()->Position().IsFinite()) << "round " << round;
    // The result is ignored: the query just has to run on the changed world. It goes from y = 10
    // down to y = -10, crossing the ground.
    Physics::RaycastAll({5, 10, 0}, {0, -1, 0}, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifecycleTest, ::testing::Values(7u, 11u, 23u, 101u));

}  // namespace
}  // namespace zp::test
