/*
 * Pins down the edge behaviour of the small helpers: hue to colour, tolerant comparison, and
 * creating and normalising nodes. The colour and comparison tests call static functions and need
 * no scene. The hierarchy tests build real scene objects, so their fixture resets the engine's
 * statics around each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "game/ragdoll/zp_component.h"
#include "game/ragdoll/zp_helper.h"
#include "game/ragdoll/zp_math.h"
#include "game/services/zp_layers.h"

namespace {

// Hue runs from 0 to 1 at full saturation, and a half channel rounds up: 0.25 gives red 127.5,
// stored as 128. At 0.9 blue is 0.6 * 255 = 153. Exactly 1 does not wrap round to red but gives
// mid grey.
TEST(ZPHelperTest, HueToColourCorners) {
  struct Case {
    float h;
    zp::Color32 rgb;
  } cases[] = {
      {0.0f, {255, 0, 0, 255}},       {0.5f, {0, 255, 255, 255}},  {1.0f, {128, 128, 128, 255}},
      {1.0f / 6, {255, 255, 0, 255}}, {0.25f, {128, 255, 0, 255}}, {0.75f, {128, 0, 255, 255}},
      {0.9f, {255, 0, 153, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(ZPHelper::HSL2RGB(c.h), c.rgb) << "h = " << c.h;
}

TEST(ZPMathTest, StrictBoundsAndNotANumber) {
  EXPECT_FALSE(ZPMath::IsZero(0.0001f));
  EXPECT_TRUE(ZPMath::IsZero(0.00009f));
  EXPECT_TRUE(ZPMath::IsZero(-0.00009f));
  float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so both scalar tests fail and neither is the negation of the
  // other. The vector version does report a NaN vector as different.
  EXPECT_FALSE(ZPMath::IsTheSameValue(nan, 1.0f));
  EXPECT_FALSE(ZPMath::IsNotTheSameValue(nan, 1.0f));
  EXPECT_TRUE(ZPMath::IsNotTheSameValue(zp::Vector3{nan, 0, 0}, zp::Vector3{}));
  // The vector limit lies between 0.009 and 0.011, which fits 0.0001 applied to the squared
  // distance: 0.000081 passes, 0.000121 does not.
  EXPECT_TRUE(ZPMath::IsTheSameValue(zp::Vector3{0.009f, 0, 0}, zp::Vector3{}));
  EXPECT_FALSE(ZPMath::IsTheSameValue(zp::Vector3{0.011f, 0, 0}, zp::Vector3{}));
  EXPECT_FLOAT_EQ(ZPMath::FLOAT_EPSILON_NEGATIVE, -0.0001f);
}

// Resetting on both sides keeps objects from leaking in from an earlier test or out to a later
// one.
class HierarchyTest : public ::testing::Test {
 protected:
  void SetUp() override { zp::ResetStatics(); }
  void TearDown() override { zp::ResetStatics(); }
};

struct Marker : ZPComponent {};

TEST_F(HierarchyTest, CreateChildSitsAtTheParentsOriginOnItsLayer) {
  zp::SceneObject* parent = zp::SceneObject::Create("player");
  parent->SetLayer(ZPLayers::PLAYERS);
  // Moved, turned and scaled so that a child keeping its world pose would show non-identity local
  // values.
  parent->GetNode()->SetPosition({3, 4, 5});
  parent->GetNode()->SetRotation(zp::Quaternion::Euler(0, 45, 0));
  parent->GetNode()->SetLocalScale({2, 2, 2});
  Marker* m = ZPHelper::CreateChild<Marker>(parent->GetNode(), "hud");
  zp::Node* n = m->GetNode();
  EXPECT_EQ(n->Parent(), parent->GetNode());
  EXPECT_EQ(n->Name(), "hud");
  EXPECT_EQ(m->GetSceneObject()->Layer(), ZPLayers::PLAYERS);
  EXPECT_EQ(n->LocalPosition(), zp::Vector3::Zero());
  EXPECT_EQ(n->LocalRotation(), zp::Quaternion::Identity());
  EXPECT_EQ(n->LocalScale(), zp::Vector3::One());

  // Normalize takes the parent's layer over the whole subtree, inactive parts included.
  zp::SceneObject* deep = zp::SceneObject::Create("deep", n);
  deep->SetActive(false);
  deep->SetLayer(3);
  // Changing n's own layer shows that Normalize reads the layer from n's parent.
  m->GetSceneObject()->SetLayer(0);
  ZPHelper::Normalize(n);
  EXPECT_EQ(deep->Layer(), ZPLayers::PLAYERS);
}

// With no parent to copy from, Normalize leaves layers 5 and 6 alone but still moves the node from
// (1, 1, 1) back to the origin.
TEST_F(HierarchyTest, NormalizeWithoutParentKeepsLayersAndComponentAccessorsWork) {
  zp::SceneObject* o = zp::SceneObject::Create("lonely");
  o->SetLayer(5);
  zp::SceneObject* child = zp::SceneObject::Create("child", o->GetNode());
  child->SetLayer(6);
  o->GetNode()->SetLocalPosition({1, 1, 1});
  auto* m = o->AddComponent<Marker>();
  m->InitBaseComponent();
  m->Normalize();
  EXPECT_EQ(o->Layer(), 5);
  EXPECT_EQ(child->Layer(), 6);
  EXPECT_EQ(m->Position(), zp::Vector3::Zero());
  m->SetForward({1, 0, 0});
  EXPECT_NEAR(m->Forward().x, 1, 1e-5f);
  m->SetActive(false);
  EXPECT_FALSE(m->Active());
  zp::Node* c = m->CreateChild("made");
  EXPECT_EQ(c->Parent(), o->GetNode());
  EXPECT_EQ(c->GetSceneObject()->Layer(), 5);
}

}  // namespace
