/*
 * Checks the lookup of game templates by name and the lifetime of the persistent root object.
 * Names and flags that are not found give the first entry, while cars and rolling balls give an
 * empty optional. MakeResources creates the component whose lists the static lookups read, and the
 * fixture resets static state around a test so that no instance carries over.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_resources.h"

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { zp::ResetStatics(); }
  void TearDown() override { zp::ResetStatics(); }
};

ZPResources* MakeResources(std::vector<std::string> models, std::vector<std::string> flags) {
  zp::SceneObject* o = zp::SceneObject::Create("resources");
  o->SetActive(false);  // author the fields before the creation step, as a scene would
  auto* r = o->AddComponent<ZPResources>();
  for (auto& m : models) r->_ZPPlayers.push_back({m});
  for (auto& f : flags) r->_Flags.push_back({f});
  r->_Cars = {{"CarRed"}, {"CarBus"}};
  r->_RollingBalls = {{"BallBig"}};
  r->_HUD = {"NameLabel"};
  // Activation runs the creation step, which must see the finished lists, so the fields have to be
  // filled before this line.
  o->SetActive(true);
  return r;
}

TEST_F(ResourcesTest, LookupsFallBackToTheFirstEntryOrToNone) {
  MakeResources({"Bobby", "Slim", "Chunk"}, {"us", "eu", "kr", "kr_gray"});
  EXPECT_EQ(ZPResources::GetZPTemplate("Slim").name, "Slim");
  EXPECT_EQ(ZPResources::GetZPTemplate("slim").name, "Bobby");  // case matters
  EXPECT_EQ(ZPResources::GetServerFlag("kr_gray").name, "kr_gray");
  EXPECT_EQ(ZPResources::GetServerFlag("xx").name, "us");
  EXPECT_EQ(ZPResources::GetCarTemplate("CarBus")->name, "CarBus");
  EXPECT_FALSE(ZPResources::GetCarTemplate("Tank").has_value());
  EXPECT_FALSE(ZPResources::GetRollingBallTemplate("CarBus").has_value());
  EXPECT_EQ(ZPResources::HUD.name, "NameLabel");
}

TEST_F(ResourcesTest, RandomModelNames) {
  MakeResources({"Only"}, {"us"});
  zp::Random::InitState(1);
  // Notes the first value this seed yields. If choosing among a single model used up a draw, the
  // comparison below would get the second value instead.
  int before = zp::Random::Range(0, 1 << 30);
  zp::Random::InitState(1);
  EXPECT_EQ(ZPResources::GetRandomZPTemplateName(), "Only");
  EXPECT_EQ(zp::Random::Range(0, 1 << 30), before);  // a single model draws nothing

  zp::ResetStatics();
  MakeResources({"A", "B", "C"}, {"us"});
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(ZPResources::GetRandomZPTemplateName());
  EXPECT_EQ(seen, (std::set<std::string>{"A", "B", "C"}));
}

TEST_F(ResourcesTest, ThePersistentRootAndItsChildrenOutliveSceneLoads) {
  zp::Recipes::AddScene("Lobby", [] { zp::SceneObject::Create("lobby_thing"); });
  zp::SceneObject* root = zp::SceneObject::Create("Persistent");
  root->AddComponent<ZPPersistent>();
  ASSERT_TRUE(ZPPersistent::Instance);
  for (const char* name : {"Networks", "Players", "Cars", "Balls"})
    ZPPersistent::Instance->CreateChild(name);
  // The root is created before the load and checked after a frame has run in the new scene; its
  // four children must still be found under it.
  zp::Engine::Get().LoadScene("Lobby");
  zp::Engine::Get().RunFrame(0.02f);
  ASSERT_TRUE(ZPPersistent::Instance);
  for (const char* name : {"Networks", "Players", "Cars", "Balls"})
    EXPECT_NE(ZPPersistent::Instance->GetNode()->Find(name), nullptr) << name;
  zp::Destroy(root);
  zp::Engine::Get().RunFrame(0.02f);
  EXPECT_FALSE(ZPPersistent::Instance);  // reads as empty once the object is gone
}

}  // namespace
