// ZPController's set-up, drives per state, call orders, ground check and fixed-point position.
#include <cmath>

#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"

#include "tests/ragdoll/ragdoll_fixture.h"

namespace zp::test {
namespace {

using BP = ZPBodyPart;

const BP kPoseParts[] = {BP::Head,         BP::UpperRightArm, BP::LowerRightArm, BP::UpperLeftArm,
                         BP::LowerLeftArm, BP::UpperRightLeg, BP::LowerRightLeg, BP::UpperLeftLeg,
                         BP::LowerLeftLeg, BP::RightFoot,     BP::LeftFoot};

TEST_F(RagdollTest, DrivesFollowTheStrengthSettings) {
  ZPController* c = MakeFigure();
  // The template sets its own balance strength (the controller's default is 5000).
  const JointDrive balance{c->BalanceStrength, 0, INFINITY}, pose{500, 0, INFINITY},
      off{25, 0, INFINITY};
  EXPECT_EQ(probe_.balance_on(), balance);
  EXPECT_EQ(probe_.pose_on(), pose);
  EXPECT_EQ(probe_.drive_off(), off);
  EXPECT_EQ(probe_.core_stiffness(), (JointDrive{1500, 0, INFINITY}));
  EXPECT_EQ(probe_.reach_stiffness(), (JointDrive{2000, 0, INFINITY}));
  EXPECT_EQ(c->RootNode, c->BodyParts[0]->GetNode());
}

TEST_F(RagdollTest, EachFigureGetsItsOwnBodyMaterialInItsColour) {
  ZPController* a = MakeFigure();
  SceneObject* other = Instantiate("Bobby");
  auto* b = other->GetComponent<ZPController>();
  b->InitZPController({0, 0, 1, 1});
  auto renderers_a = a->GetSceneObject()->GetComponentsInChildren<MeshRenderer>();
  auto renderers_b = b->GetSceneObject()->GetComponentsInChildren<MeshRenderer>();
  ASSERT_GT(renderers_a.size(), 13u);
  const MaterialPtr skin_a = renderers_a.front()->SharedMaterial();
  const MaterialPtr skin_b = renderers_b.front()->SharedMaterial();
  EXPECT_NE(skin_a, skin_b);
  EXPECT_EQ(skin_a->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(skin_b->color, (Color{0, 0, 1, 1}));
  int skinned = 0, others = 0;
  for (MeshRenderer* r : renderers_a) {
    if (r->SharedMaterial() == skin_a)
      ++skinned;
    else
      ++others;
  }
  EXPECT_EQ(skinned, 12);  // the thirteen parts but the feet, and the neck
  EXPECT_EQ(others, 7);    // eyes, hands, feet and belly keep their shared materials
}

TEST_F(RagdollTest, StandingAndLimpDrivesPerPart) {
  ZPController* c = MakeFigure();
  const JointDrive body_before = c->Part(BP::Body).AngularDrive();
  // Standing after the set-up (the model does not go limp in the air).
  EXPECT_TRUE(c->Balanced());
  EXPECT_FALSE(c->IsRagdoll());
  EXPECT_EQ(c->Part(BP::Root).AngularDrive(), probe_.balance_on());
  for (BP p : kPoseParts) EXPECT_EQ(c->Part(p).AngularDrive(), probe_.pose_on()) << int(p);
  for (BP p : kPoseParts)  // both drives of a joint are set alike
    EXPECT_EQ(c->Part(p).PartJoint()->AngularYZDrive(), probe_.pose_on()) << int(p);

  probe_.SwitchRagdollStatus(true);
  EXPECT_FALSE(c->Balanced());
  EXPECT_TRUE(c->IsRagdoll());
  EXPECT_EQ(c->Part(BP::Root).AngularDrive(), probe_.drive_off());
  for (BP p : kPoseParts) EXPECT_EQ(c->Part(p).AngularDrive(), probe_.drive_off()) << int(p);
  EXPECT_EQ(c->Part(BP::Body).AngularDrive(), body_before);  // never switched

  probe_.reset_pose() = false;
  probe_.SwitchRagdollStatus(false);
  EXPECT_TRUE(probe_.reset_pose());
  EXPECT_EQ(c->Part(BP::Root).AngularDrive(), probe_.balance_on());
}

TEST_F(RagdollTest, GoingLimpLeavesAReachingArmStiff) {
  ZPController* c = MakeFigure();
  c->InputReachingRight = true;
  probe_.ReachRight();
  probe_.SwitchRagdollStatus(true);
  EXPECT_EQ(c->Part(BP::UpperRightArm).AngularDrive(), probe_.reach_stiffness());
  EXPECT_EQ(c->Part(BP::LowerRightArm).AngularDrive(), probe_.reach_stiffness());
  EXPECT_EQ(c->Part(BP::UpperLeftArm).AngularDrive(), probe_.drive_off());
}

TEST_F(RagdollTest, ModelThatGoesLimpInTheAirKeepsTemplateDrivesUntilTheFirstSwitch) {
  ZPController* c = MakeFigure("Stretch");
  ASSERT_TRUE(c->BecomeRagdollInAir);
  EXPECT_FALSE(probe_.reset_pose());  // the set-up switched nothing
  // Lifted clear of the ground: the ground check loses balance and the drives go limp.
  c->Part(BP::Root).PartNode()->GetSceneObject()->GetNode()->Parent()->SetPosition({0, 10, 0});
  Physics::SyncTransforms();
  probe_.CheckRagdollOnGround();
  EXPECT_FALSE(c->Balanced());
  EXPECT_TRUE(c->IsRagdoll());
  EXPECT_EQ(c->Part(BP::Root).AngularDrive(), probe_.drive_off());
}

TEST_F(RagdollTest, GroundRayFollowsTheRootsOwnAxisAndSpeedGatesGettingUp) {
  ZPController* c = MakeFigure();
  Node* root = c->Part(BP::Root).PartNode();
  const Vector3 upright = root->Position();
  // On its side: the ray along the Root's down axis runs parallel to the floor and misses.
  root->SetRotation(Quaternion::Euler(0, 0, 90));
  Physics::SyncTransforms();
  probe_.CheckRagdollOnGround();
  EXPECT_FALSE(c->Balanced());
  // Upright again but moving fast: still off balance.
  root->SetPositionAndRotation(upright, Quaternion::Identity());
  Physics::SyncTransforms();
  c->Part(BP::Root).SetVelocity({3, 0, 0});
  probe_.CheckRagdollOnGround();
  EXPECT_FALSE(c->Balanced());
  // Slow: balanced, but not while jumping, reaching, or with getting up disabled.
  c->Part(BP::Root).SetVelocity({0.5f, 0, 0});
  struct Case {
    bool is_jumping, reaching, auto_get_up, balanced;
  };
  for (const Case& k : {Case{true, false, true, false}, Case{false, true, true, false},
                        Case{false, false, false, false}, Case{false, false, true, true}}) {
    probe_.balanced() = false;
    c->IsJumping = k.is_jumping;
    probe_.reach_left_used() = k.reaching;
    c->AutoGetUpWhenPossible = k.auto_get_up;
    probe_.CheckRagdollOnGround();
    EXPECT_EQ(c->Balanced(), k.balanced) << k.is_jumping << k.reaching << k.auto_get_up;
  }
}

TEST_F(RagdollTest, FixedPointPositionIsTheFloorCell) {
  ZPController* c = MakeFigure();
  struct Case {
    Vector3 com;
    Vector3Int cell;
  };
  for (const Case& k :
       {Case{{2.7f, -0.3f, 10.0f}, {2, -1, 10}}, Case{{-0.0001f, 0, 0.9999f}, {-1, 0, 0}},
        Case{{-2.0f, 3.0f, -0.5f}, {-2, 3, -1}}}) {
    c->CenterOfMassPoint->SetPosition(k.com);
    c->ReCalcFixedPointPosition();
    EXPECT_EQ(c->FixedPointPosition, k.cell) << k.com.x << " " << k.com.y << " " << k.com.z;
  }
}

TEST_F(RagdollTest, CentreOfMassIsTheMassWeightedMeanOfTheParts) {
  ZPController* c = MakeFigure();
  float m = 0;
  Vector3 s;
  for (int i = 0; i < kZPBodyPartCount; ++i) {
    ZPPart& p = c->Part(static_cast<BP>(i));
    m += p.Mass();
    s += p.Position() * p.Mass();
  }
  c->CenterOfMassPoint->SetPosition({50, 50, 50});
  c->RefreshCenterOfMass();
  const Vector3 com = c->CenterOfMassPoint->Position();
  EXPECT_NEAR(com.x, s.x / m, 1e-4f);
  EXPECT_NEAR(com.y, s.y / m, 1e-4f);
  EXPECT_NEAR(com.z, s.z / m, 1e-4f);
  EXPECT_GT(com.y, 0.5f);
  EXPECT_LT(com.y, 1.3f);
}

TEST_F(RagdollTest, WithoutControlsOnlyTheWalkCycleAndTheBookkeepingRun) {
  ZPController* c = MakeFigure();
  c->CanControls = false;
  c->InputMoveDirection = {1, 1};
  c->InputPunchingLeft = true;
  c->InputReachingRight = true;
  c->InputJumping = true;
  c->FaceDirection = {1, 0, 0};
  c->BendingBody = true;
  c->InputRotateDirection = {0, 10};
  probe_.walk_forward() = true;  // a walk under way keeps stepping
  probe_.reset_pose() = true;
  const Quaternion root_target = c->Part(BP::Root).TargetRotation();
  const Quaternion body_target = c->Part(BP::Body).TargetRotation();
  c->CenterOfMassPoint->SetPosition({50, 50, 50});
  AsPhysicsStep();
  c->FixedUpdateZPController();
  c->UpdateZPController();
  EXPECT_TRUE(probe_.step_right() || probe_.step_left());  // the walk cycle ran
  EXPECT_LT(c->CenterOfMassPoint->Position().y, 5);        // the centre of mass was refreshed
  EXPECT_EQ(c->FixedPointPosition, Vector3Int::FloorToInt(c->CenterOfMassPoint->Position()));
  EXPECT_FALSE(probe_.move_axis_used());  // no movement
  EXPECT_FALSE(c->PunchingLeft);          // no punch ...
  EXPECT_TRUE(c->InputPunchingLeft);      // ... and the request is not cleared
  EXPECT_FALSE(probe_.reach_right_used());
  EXPECT_FALSE(c->Jumping);
  EXPECT_TRUE(c->InputJumping);
  EXPECT_TRUE(probe_.reset_pose());
  EXPECT_EQ(c->Part(BP::Root).TargetRotation(), root_target);
  EXPECT_EQ(c->Part(BP::Body).TargetRotation(), body_target);
  EXPECT_EQ(probe_.body_bend(), 0);
}

TEST_F(RagdollTest, StepPredictionOnlyWhileBalancedAndTheCycleResetsWithoutIt) {
  ZPController* c = MakeFigure();
  // Off balance: the centre of mass far ahead of the feet starts no walk.
  probe_.balanced() = false;
  c->AutoGetUpWhenPossible = false;  // keep the ground check from restoring balance
  c->Part(BP::Root).SetVelocity({0, 0, 0});
  c->CenterOfMassPoint->SetPosition({0, 1, 5});
  c->UpdateZPController();
  EXPECT_FALSE(probe_.walk_forward());
  // Without step prediction every frame clears an idle cycle.
  c->UseStepPrediction = false;
  probe_.step_right() = true;
  probe_.step_r_timer() = 0.1f;
  c->UpdateZPController();
  EXPECT_FALSE(probe_.step_right());
  EXPECT_EQ(probe_.step_r_timer(), 0);
  // ... but not one that a walk flag keeps going.
  probe_.walk_forward() = true;
  probe_.step_right() = true;
  c->UpdateZPController();
  EXPECT_TRUE(probe_.step_right());
}

TEST_F(RagdollTest, PunchRequestsWaitWhileInTheAir) {
  ZPController* c = MakeFigure();
  c->InAir = true;
  c->InputPunchingLeft = true;
  c->UpdateZPController();
  EXPECT_FALSE(c->PunchingLeft);
  EXPECT_TRUE(c->InputPunchingLeft);  // neither handled nor cleared
  c->InAir = false;
  c->UpdateZPController();
  EXPECT_TRUE(c->PunchingLeft);  // wound up in the first frame on the ground
  EXPECT_FALSE(c->InputPunchingLeft);
  c->UpdateZPController();
  EXPECT_FALSE(c->PunchingLeft);  // and struck in the next
}

TEST_F(RagdollTest, ReachingStillRunsInTheAir) {
  ZPController* c = MakeFigure();
  c->InAir = true;
  c->InputReachingLeft = true;
  c->UpdateZPController();
  EXPECT_TRUE(probe_.reach_left_used());
}

}  // namespace
}  // namespace zp::test
