// Nodes, handles, activation, creation steps and deferred destruction.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/core/expect_near.h"

namespace zp {
namespace {

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
  int created = 0, destroyed = 0;  // members: the reset in TearDown still runs Probe's hooks
};

TEST_F(ObjectsTest, WorldPlacementComposesAndReparentingKeepsIt) {
  Node* a = SceneObject::Create("a")->GetNode();
  a->SetPosition({1, 2, 3});
  a->SetRotation(Quaternion::Euler(0, 90, 0));
  a->SetLocalScale({2, 2, 2});
  Node* b = SceneObject::Create("b", a)->GetNode();
  ExpectNear(b->Position(), {1, 2, 3});  // a child starts at its parent's origin
  b->SetLocalPosition({0, 0, 1});
  // +z of a turned 90 degrees about +y is +x; scaled by 2.
  ExpectNear(b->Position(), {3, 2, 3});
  ExpectNear(a->InverseTransformPoint(b->Position()), {0, 0, 1});
  Node* c = SceneObject::Create("c")->GetNode();
  c->SetPosition({-5, 0, 0});
  b->SetParent(c, true);
  ExpectNear(b->Position(), {3, 2, 3});
  ExpectNear(b->LossyScale(), {2, 2, 2});
  EXPECT_NEAR(Quaternion::Angle(b->Rotation(), Quaternion::Euler(0, 90, 0)), 0, 0.01f);
  b->SetParent(a, false);  // keeps the local placement instead
  ExpectNear(b->LocalPosition(), {8, 2, 3});
  a->SetParent(b->GetSceneObject()->GetNode());  // a cycle is refused
  EXPECT_EQ(a->Parent(), nullptr);
}

TEST_F(ObjectsTest, FindWalksAPathOfChildNames) {
  Node* map = SceneObject::Create("map")->GetNode();
  Node* floor = SceneObject::Create("floor_2", map)->GetNode();
  Node* tile = SceneObject::Create("tile_3_4", floor)->GetNode();
  EXPECT_EQ(map->Find("floor_2/tile_3_4"), tile);
  EXPECT_EQ(map->Find("floor_2"), floor);
  EXPECT_EQ(map->Find("floor_2/tile_9"), nullptr);
  EXPECT_EQ(map->Find("tile_3_4"), nullptr);  // children only, not any descendant
  EXPECT_EQ(map->Find(""), nullptr);
}

struct Probe : Component {
  int* created;
  int* destroyed;
  Probe(int* c, int* d) : created(c), destroyed(d) {}
  void OnCreate() override { ++*created; }
  void OnDestroyed() override { ++*destroyed; }
};

// Engine::Find keeps its last answer while nothing changes; every change that could change the
// answer is seen: an earlier match made, a rename, a re-parenting, the object freed.
TEST_F(ObjectsTest, EngineFindSeesEveryChangeOfTheTrees) {
  SceneObject* first = SceneObject::Create("first");
  SceneObject* course = SceneObject::Create("course");
  EXPECT_EQ(Engine::Get().Find("course"), course);
  EXPECT_EQ(Engine::Get().Find("course"), course);
  SceneObject* inner = SceneObject::Create("course", first->GetNode());  // first's tree comes first
  EXPECT_EQ(Engine::Get().Find("course"), inner);
  inner->SetName("inner");
  EXPECT_EQ(Engine::Get().Find("course"), course);
  EXPECT_EQ(Engine::Get().Find("inner"), inner);
  inner->SetName("course");
  EXPECT_EQ(Engine::Get().Find("course"), inner);
  SceneObject* last = SceneObject::Create("last");
  inner->GetNode()->SetParent(last->GetNode());  // last's tree comes after course
  EXPECT_EQ(Engine::Get().Find("course"), course);
  Destroy(course);
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(Engine::Get().Find("course"), inner);
}

TEST_F(ObjectsTest, HandlesReadEmptyOnlyAfterTheDeferredDestruction) {
  SceneObject* parent = SceneObject::Create("p");
  SceneObject* child = SceneObject::Create("c", parent->GetNode());
  Ref<Probe> probe = child->AddComponent<Probe>(&created, &destroyed);
  Ref<SceneObject> child_ref = child;
  EXPECT_EQ(created, 1);
  Destroy(parent);
  EXPECT_TRUE(child_ref);  // still there until the end of the frame
  EXPECT_TRUE(child->IsDestroying());
  Engine::Get().RunFrame(0.02f);
  EXPECT_FALSE(child_ref);
  EXPECT_FALSE(probe);
  EXPECT_EQ(destroyed, 1);
  // A new object may take the freed slot; the old handle stays empty.
  SceneObject* again = SceneObject::Create("again");
  EXPECT_FALSE(child_ref);
  EXPECT_TRUE(Ref<SceneObject>(again));
}

TEST_F(ObjectsTest, CreationStepWaitsForActivationAndForTheEndOfABuild) {
  SceneObject* o = SceneObject::Create("o");
  o->SetActive(false);
  auto* p = o->AddComponent<Probe>(&created, &destroyed);
  EXPECT_EQ(created, 0);
  o->SetActive(true);
  EXPECT_EQ(created, 1);
  o->SetActive(false);
  o->SetActive(true);
  EXPECT_EQ(created, 1);  // only the first activation creates
  EXPECT_TRUE(p->Created());

  int built_created = 0;
  Recipes::AddTemplate("pair", [&](Node* parent) {
    SceneObject* top = SceneObject::Create("top", parent);
    top->AddComponent<Probe>(&built_created, &destroyed);
    EXPECT_EQ(built_created, 0);  // deferred until the recipe is done
    SceneObject::Create("inner", top->GetNode())->AddComponent<Probe>(&built_created, &destroyed);
    return top;
  });
  SceneObject* top = Instantiate("pair", o->GetNode());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(built_created, 2);
  EXPECT_EQ(top->GetNode()->Parent(), o->GetNode());
  EXPECT_EQ(Instantiate("no such template"), nullptr);
  // Destroying a never-activated object runs no destruction hook for it.
  SceneObject* sleeper = SceneObject::Create("sleeper");
  sleeper->SetActive(false);
  sleeper->AddComponent<Probe>(&created, &destroyed);
  Destroy(sleeper);
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(ObjectsTest, PersistentTreesSurviveSceneLoadsAndOthersDoNot) {
  Recipes::AddScene("Empty", [] { SceneObject::Create("scene_thing"); });
  SceneObject* root = SceneObject::Create("root");
  SceneObject* under = SceneObject::Create("player", root->GetNode());
  DontDestroyOnLoad(root);
  Ref<SceneObject> loose = SceneObject::Create("loose");
  EXPECT_TRUE(under->IsPersistent());
  Engine::Get().LoadScene("Empty");
  EXPECT_TRUE(loose);  // the load waits for the end of the frame
  Engine::Get().RunFrame(0.02f);
  EXPECT_FALSE(loose);
  EXPECT_EQ(Engine::Get().Find("player"), under);
  EXPECT_NE(Engine::Get().Find("scene_thing"), nullptr);
  EXPECT_EQ(Engine::Get().ActiveScene(), "Empty");
  EXPECT_FALSE(Engine::Get().LoadScene("Nowhere"));
}

TEST_F(ObjectsTest, ComponentLookupsAcrossTheTree) {
  struct A : Component {};
  struct B : A {};
  SceneObject* top = SceneObject::Create("top");
  SceneObject* mid = SceneObject::Create("mid", top->GetNode());
  SceneObject* leaf = SceneObject::Create("leaf", mid->GetNode());
  leaf->AddComponent<B>();
  mid->AddComponent<A>();
  EXPECT_EQ(top->GetComponentsInChildren<A>().size(), 2u);
  EXPECT_NE(leaf->GetComponentInParent<A>(), nullptr);
  EXPECT_EQ(top->GetComponentInChildren<B>(), leaf->GetComponent<B>());
  mid->SetActive(false);
  EXPECT_EQ(top->GetComponentInChildren<B>(), nullptr);
  EXPECT_NE(top->GetComponentInChildren<B>(true), nullptr);
  EXPECT_FALSE(leaf->ActiveInHierarchy());
  EXPECT_TRUE(leaf->ActiveSelf());
}

}  // namespace
}  // namespace zp
