// ZPPart's accessors and resets, and the feet's landing reports.
#include "game/ragdoll/zp_feet_controller.h"
#include "game/ragdoll/zp_part.h"
#include "tests/ragdoll/ragdoll_fixture.h"

namespace zp::test {
namespace {

using BP = ZPBodyPart;

TEST_F(RagdollTest, ResetTargetRotationRestoresTheRecordedRest) {
  ZPController* c = MakeFigure();
  ZPPart& arm = c->Part(BP::UpperLeftArm);
  const Quaternion rest = arm.DefaultRotation();
  arm.SetTargetRotation({0.62f, -0.51f, 0.02f, 1});
  // Two targets in a row, so a reset that only went back to the previous target would fail.
  arm.SetTargetRotation({-0.74f, 0.04f, 0, 1});
  arm.ResetTargetRotation();
  EXPECT_EQ(arm.TargetRotation(), rest);
}

TEST_F(RagdollTest, DampedResetIsClampedNormalisedLerp) {
  ZPController* c = MakeFigure();
  ZPPart& leg = c->Part(BP::UpperRightLeg);
  const Quaternion bent{1.5f, 0, 0, 1};
  // Length is sqrt(1.5² + 1²) = 1.803, so the unit form has x 0.832 and w 0.555; a damp of 0 must
  // already return this, not the raw 1.5.
  const Quaternion bent_unit = bent.Normalized();
  struct Case {
    float damp;
    Quaternion expected;
  };
  // Damp is clamped to 0..1: -3 must act as 0 and 7 as 1.
  for (const Case& k : {Case{0, bent_unit}, Case{-3, bent_unit}, Case{1, leg.DefaultRotation()},
                        Case{7, leg.DefaultRotation()}}) {
    leg.SetTargetRotation(bent);
    leg.ResetTargetRotation(k.damp);
    const Quaternion q = leg.TargetRotation();
    EXPECT_NEAR(q.x, k.expected.x, 1e-5f) << "damp " << k.damp;
    EXPECT_NEAR(q.w, k.expected.w, 1e-5f) << "damp " << k.damp;
  }
  leg.SetTargetRotation(bent);
  // The plain average of two different unit quaternions is shorter than 1, so the dot product
  // below shows whether the result was normalised.
  leg.ResetTargetRotation(0.5f);
  EXPECT_NEAR(Quaternion::Dot(leg.TargetRotation(), leg.TargetRotation()), 1, 1e-5f);
  EXPECT_GT(leg.TargetRotation().x, 0.05f);
  EXPECT_LT(leg.TargetRotation().x, bent_unit.x);
}

TEST_F(RagdollTest, AddForceIsAnImpulseThatMovesLightPartsMore) {
  ZPController* c = MakeFigure();
  ZPPart& head = c->Part(BP::Head);
  ZPPart& body = c->Part(BP::Body);
  ASSERT_LT(head.Mass(), body.Mass());
  for (int i = 0; i < kZPBodyPartCount; ++i) {  // free parts: no joint shares the push out
    c->Part(static_cast<BP>(i)).SetAngularDrive({});
    c->Part(static_cast<BP>(i)).PartJoint()->SetLinearLocked(false);
  }
  head.AddForce({0, 0, 10});
  body.AddForce({0, 0, 10});
  // An impulse gives 10 / mass at once; taken as a force over this 0.02 s step, it would give a
  // fiftieth of that.
  PhysicsWorld::Get().StepWorld(0.02f);
  EXPECT_NEAR(head.Velocity().z, 10 / head.Mass(), 0.15f * 10 / head.Mass());
  EXPECT_NEAR(body.Velocity().z, 10 / body.Mass(), 0.15f * 10 / body.Mass());
}

TEST_F(RagdollTest, FeetReportLandingOnlyOnTheGroundWhileInTheAir) {
  ZPController* c = MakeFigure();
  auto* feet = c->Part(BP::RightFoot).PartObject()->GetComponent<ZPFeetController>();
  ASSERT_NE(feet, nullptr);
  SceneObject* crate = SceneObject::Create("Crate");
  // Differs from the fixture's ground only in what the landing check should care about, the layer.
  crate->SetLayer(Layers::kDefault);
  struct Case {
    bool in_air, is_jumping;
    SceneObject* other;
    bool lands;
  };
  for (const Case& k : {Case{false, false, ground_, false}, Case{true, true, ground_, false},
                        Case{true, false, crate, false}, Case{true, false, ground_, true}}) {
    // Set anew for each case, because a landing clears InAir and raises the pose reset.
    c->InAir = k.in_air;
    c->IsJumping = k.is_jumping;
    c->Jumping = false;
    probe_.reset_pose() = false;
    Contact contact;
    contact.other_object = k.other;
    feet->OnContactBegin(contact);
    // InAir must end false if it began false or the contact counts as a landing; in the second
    // case it must stay true.
    EXPECT_EQ(!c->InAir, !k.in_air || k.lands) << k.in_air << k.is_jumping << k.other->Name();
    EXPECT_EQ(probe_.reset_pose(), k.lands);
  }
}

TEST_F(RagdollTest, FigureLandsThroughItsFeetAfterAJump) {
  ZPController* c = MakeFigure("Bobby", true);
  // Half a second to settle on the ground before the jump is requested.
  Engine::Get().RunFrames(30, 1.0f / 60);
  c->InputJumping = true;
  bool was_in_air = false;
  // The latch tells "not yet off the ground" from "landed again"; the wait is capped at 240
  // frames, 4 s.
  for (int i = 0; i < 240 && !(was_in_air && !c->InAir); ++i) {
    Engine::Get().RunFrame(1.0f / 60);
    was_in_air = was_in_air || c->InAir;
  }
  // Without this, a jump that never started would pass the check below.
  EXPECT_TRUE(was_in_air);
  EXPECT_FALSE(c->InAir);
}

}  // namespace
}  // namespace zp::test
