// ZPController's walk flags, step cycle, turning, bending, jump phases and pose reset.
#include <cmath>

#include "tests/ragdoll/ragdoll_fixture.h"

namespace zp::test {
namespace {

using BP = ZPBodyPart;

TEST_F(RagdollTest, MovementPullsTheRootVelocityMostOfTheWay) {
  ZPController* c = MakeFigure();
  c->Part(BP::Root).SetVelocity({0, -2, 0});
  probe_.Movement({0, 1});
  const Vector3 v = c->Part(BP::Root).Velocity();
  EXPECT_NEAR(v.z, 8, 1e-3f);   // 80 % of MoveSpeed along the Root's facing
  EXPECT_NEAR(v.y, -2, 1e-3f);  // vertical speed kept
  EXPECT_NEAR(v.x, 0, 1e-3f);
}

// A Root pushed far faster than walking (Bobby's KnockSpeed is 60) has been struck: the figure
// goes limp at once, and that frame's push is braked as on a standing figure. Off balance
// otherwise, the movement brakes the Root by OffBalanceBrake (here a half).
TEST_F(RagdollTest, StruckRootLosesTheBalanceAndOnlyAStandingOrStruckRootIsBraked) {
  struct Case {
    const char* what;
    bool balanced;
    float speed;
    bool balanced_after;
    float speed_after;
  };
  for (const Case& k :
       {Case{"standing, shoved", true, 50, true, 10},
        Case{"standing, struck", true, 100, false, 20}, Case{"limp, rolling", false, 50, false, 25},
        Case{"limp, struck again", false, 100, false, 20}}) {
    ZPController* c = MakeFigure();
    ASSERT_EQ(c->KnockSpeed, 60) << k.what;
    c->OffBalanceBrake = 0.5f;
    if (!k.balanced) probe_.SwitchRagdollStatus(true);
    c->Part(BP::Root).SetVelocity({k.speed, 0, 0});
    probe_.Movement({0, 0});
    EXPECT_EQ(probe_.balanced(), k.balanced_after) << k.what;
    EXPECT_EQ(probe_.is_ragdoll(), !k.balanced_after) << k.what;
    EXPECT_NEAR(c->Part(BP::Root).Velocity().x, k.speed_after, 1e-3f) << k.what;
    SetUp();  // a fresh world for the next case
  }
}

// A struck figure goes loose (Bobby's StruckLimpStrength 8, not the limp drives' 25) and flies
// on unbraked while it is fast (StruckBrakeSpeed 10) and high (StruckBrakeHeight 1.2 above the
// floor); slow or near the floor it is braked as any limp figure, and standing again ends it.
// Braked in the air, a car's strike held the pelvis back while the car swept the legs, and the
// figure landed on its feet.
TEST_F(RagdollTest, StruckFigureFliesLooseAndUnbrakedWhileFastAndHigh) {
  struct Case {
    const char* what;
    bool struck;
    float lift, speed, speed_after;
  };
  for (const Case& k : {Case{"limp, not struck, in the air", false, 3, 50, 25},
                        Case{"struck, in the air, fast", true, 3, 50, 50},
                        Case{"struck, in the air, slow", true, 3, 8, 4},
                        Case{"struck, near the floor, fast", true, 0, 50, 25}}) {
    ZPController* c = MakeFigure();
    const float loose = c->StruckLimpStrength;
    ASSERT_GT(loose, 0) << k.what;
    ASSERT_LT(loose, 25) << k.what;
    c->OffBalanceBrake = 0.5f;
    Node* holder = c->GetSceneObject()->GetNode()->Parent();
    holder->SetPosition(holder->Position() + Vector3{0, k.lift, 0});
    Physics::SyncTransforms();
    if (k.struck) {
      c->Part(BP::Root).SetVelocity({100, 0, 0});
      probe_.Movement({0, 0});
      ASSERT_TRUE(probe_.struck()) << k.what;
      EXPECT_EQ(c->Part(BP::Root).AngularDrive().position_spring, loose) << k.what;
      EXPECT_EQ(c->Part(BP::LowerLeftLeg).AngularDrive().position_spring, loose) << k.what;
    } else {
      probe_.SwitchRagdollStatus(true);
      EXPECT_EQ(c->Part(BP::Root).AngularDrive().position_spring, 25) << k.what;
    }
    c->Part(BP::Root).SetVelocity({k.speed, 0, 0});
    probe_.Movement({0, 0});
    EXPECT_NEAR(c->Part(BP::Root).Velocity().x, k.speed_after, 1e-3f) << k.what;
    probe_.SwitchRagdollStatus(false);
    EXPECT_FALSE(probe_.struck()) << k.what;
    SetUp();  // a fresh world for the next case
  }
}

TEST_F(RagdollTest, WalkFlagsFromTheMoveInput) {
  ZPController* c = MakeFigure();
  (void)c;
  struct Case {
    bool balanced;
    Vector2 input;
    bool starts;
  };
  for (const Case& k : {Case{true, {0, 1}, true}, Case{false, {0, 1}, false},
                        Case{false, {1, 0}, true}, Case{true, {0.00005f, 0}, false}}) {
    probe_.balanced() = k.balanced;
    probe_.walk_forward() = probe_.move_axis_used() = probe_.is_key_down() = false;
    probe_.Movement(k.input);
    EXPECT_EQ(probe_.walk_forward(), k.starts) << k.balanced << " " << k.input.x << k.input.y;
    EXPECT_EQ(probe_.move_axis_used(), k.starts);
    EXPECT_EQ(probe_.is_key_down(), k.starts);
  }
  // Releasing the input ends the walk.
  probe_.balanced() = true;
  probe_.Movement({0, 1});
  probe_.Movement({0, 0});
  EXPECT_FALSE(probe_.walk_forward());
  EXPECT_FALSE(probe_.move_axis_used());
  EXPECT_FALSE(probe_.is_key_down());
}

TEST_F(RagdollTest, ForwardStepAddsTheLegIncrementsEveryPhysicsStep) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  probe_.walk_forward() = true;
  probe_.step_right() = true;  // right leg already stepping: no trigger by the feet's order
  probe_.alert_right() = probe_.alert_left() = true;
  const float url = c->Part(BP::UpperRightLeg).TargetRotation().x;
  const float lrl = c->Part(BP::LowerRightLeg).TargetRotation().x;
  probe_.Walking();
  EXPECT_NEAR(c->Part(BP::UpperRightLeg).TargetRotation().x - url, 0.153f, 1e-5f);
  EXPECT_NEAR(c->Part(BP::LowerRightLeg).TargetRotation().x - lrl, -0.306f, 1e-5f);
  EXPECT_NEAR(probe_.step_r_timer(), 0.02f, 1e-6f);
  EXPECT_FALSE(probe_.step_left());
}

TEST_F(RagdollTest, StepEndsStrictlyAfterItsDurationAndHandsOverInTheSameStep) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  c->StepDuration = 0.05f;  // 0.02 s steps: 0.04 is not past it, 0.06 is
  probe_.walk_forward() = true;
  probe_.alert_right() = probe_.alert_left() = true;
  probe_.step_right() = true;
  probe_.Walking();
  probe_.Walking();
  EXPECT_TRUE(probe_.step_right());
  EXPECT_FALSE(probe_.step_left());
  probe_.Walking();
  EXPECT_FALSE(probe_.step_right());
  EXPECT_TRUE(probe_.step_left());
  EXPECT_EQ(probe_.step_r_timer(), 0);
  EXPECT_NEAR(probe_.step_l_timer(), 0.02f, 1e-6f);  // the left step began in that same step
}

TEST_F(RagdollTest, FeetOrderPicksTheFirstLegOnce) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  // The right foot stands ahead on z in this model, so a forward walk starts with the left leg.
  ASSERT_GT(c->Part(BP::RightFoot).Position().z, c->Part(BP::LeftFoot).Position().z);
  probe_.walk_forward() = true;
  probe_.Walking();
  EXPECT_TRUE(probe_.step_left());
  EXPECT_FALSE(probe_.step_right());
  EXPECT_TRUE(probe_.alert_left() && probe_.alert_right());
  // Walking backward starts with the right leg.
  probe_.walk_forward() = false;
  probe_.walk_backward() = true;
  probe_.step_left() = probe_.alert_left() = probe_.alert_right() = false;
  probe_.Walking();
  EXPECT_TRUE(probe_.step_right());
}

TEST_F(RagdollTest, StepPredictionFollowsTheCentreOfMassAgainstTheFeet) {
  ZPController* c = MakeFigure();
  const float ahead =
      std::max(c->Part(BP::RightFoot).Position().z, c->Part(BP::LeftFoot).Position().z) + 0.5f;
  const float behind =
      std::min(c->Part(BP::RightFoot).Position().z, c->Part(BP::LeftFoot).Position().z) - 0.5f;
  const float between =
      (c->Part(BP::RightFoot).Position().z + c->Part(BP::LeftFoot).Position().z) / 2;
  c->CenterOfMassPoint->SetPosition({0, 1, ahead});
  probe_.StepPrediction();
  EXPECT_TRUE(probe_.walk_forward());
  EXPECT_FALSE(probe_.walk_backward());
  // Back between the feet: the walk ends and the next prediction clears the cycle.
  c->CenterOfMassPoint->SetPosition({0, 1, between});
  probe_.step_left() = true;
  probe_.step_l_timer() = 0.1f;
  probe_.StepPrediction();
  EXPECT_FALSE(probe_.walk_forward());
  probe_.StepPrediction();
  EXPECT_FALSE(probe_.step_left());
  EXPECT_EQ(probe_.step_l_timer(), 0);
  // Held input keeps the walk going whatever the centre of mass does.
  probe_.is_key_down() = true;
  probe_.walk_forward() = true;
  probe_.StepPrediction();
  EXPECT_TRUE(probe_.walk_forward());
  c->CenterOfMassPoint->SetPosition({0, 1, behind});
  probe_.StepPrediction();
  EXPECT_TRUE(probe_.walk_backward());
}

TEST_F(RagdollTest, IdleLegsEaseBackToRest) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  ZPPart& url = c->Part(BP::UpperRightLeg);
  url.SetTargetRotation({1.2f, 0, 0, 1});
  for (int i = 0; i < 200; ++i) probe_.Walking();
  EXPECT_NEAR(url.TargetRotation().x, url.DefaultRotation().x, 1e-3f);
}

TEST_F(RagdollTest, TurningSlerpsTheRootTargetTowardTheInverseLook) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  ZPPart& root = c->Part(BP::Root);
  const Quaternion before = root.TargetRotation();
  c->FaceDirection = {0, 5, 0};  // no horizontal part: nothing changes
  probe_.Rotation();
  EXPECT_EQ(root.TargetRotation(), before);
  c->FaceDirection = {1, 3, 0};
  for (int i = 0; i < 200; ++i) probe_.Rotation();
  const Quaternion look = Quaternion::LookRotation({1, 0, 0});
  EXPECT_LT(Quaternion::Angle(root.TargetRotation(), Quaternion::Inverse(look)), 0.5f);
}

TEST_F(RagdollTest, TorsoBendStaysWithinItsBoundAfterOneFrame) {
  ZPController* c = MakeFigure();
  c->InputRotateDirection = {0, 25 * 0.4f};  // +0.4 per frame
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    probe_.Bending();
    seen.push_back(probe_.body_bend());
  }
  const std::vector<float> expected{0.4f, 0.8f, 1.2f, 0.9f, 1.3f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-5f) << i;
  EXPECT_EQ(c->Part(BP::Body).TargetRotation(), (Quaternion{seen.back(), 0, 0, 1}));
}

TEST_F(RagdollTest, ResetPoseWaitsForTheJumpAndKeepsTheBend) {
  ZPController* c = MakeFigure();
  c->Part(BP::UpperLeftArm).SetTargetRotation({0.5f, 0, 0, 1});
  probe_.arms_height() = 0.7f;
  probe_.body_bend() = 0.3f;
  probe_.reset_pose() = true;
  c->Jumping = true;
  probe_.ResetPose();
  EXPECT_TRUE(probe_.reset_pose());
  c->Jumping = false;
  probe_.ResetPose();
  EXPECT_FALSE(probe_.reset_pose());
  EXPECT_EQ(c->Part(BP::UpperLeftArm).TargetRotation(),
            c->Part(BP::UpperLeftArm).DefaultRotation());
  EXPECT_EQ(probe_.arms_height(), 0);
  EXPECT_EQ(probe_.body_bend(), 0.3f);
}

TEST_F(RagdollTest, JumpPhasesRunForJustOverAFifthOfASecond) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  c->InputJumping = true;
  probe_.GetUpJumping();
  EXPECT_TRUE(c->Jumping);
  EXPECT_TRUE(c->IsJumping);
  EXPECT_FALSE(c->InputJumping);
  EXPECT_NEAR(c->Part(BP::Root).Velocity().y, c->JumpForce, 1e-3f);
  c->InputJumping = true;  // a second request in the next step starts nothing new
  probe_.GetUpJumping();
  EXPECT_TRUE(c->Jumping);
  int steps = 2;
  while (c->IsJumping && steps < 50) {
    probe_.GetUpJumping();
    ++steps;
  }
  EXPECT_GE(steps, 10);  // 0.2 s of 0.02 s steps, and the timer must pass it
  EXPECT_LE(steps, 12);
  EXPECT_FALSE(c->Jumping);
  EXPECT_TRUE(c->InAir);
  // In the air a new request changes nothing while balanced.
  c->InputJumping = true;
  probe_.GetUpJumping();
  EXPECT_FALSE(c->Jumping);
  EXPECT_TRUE(c->InAir);
  // Landing ends the air phase and asks for the rest pose.
  probe_.reset_pose() = false;
  c->RagdollLanded();
  EXPECT_FALSE(c->InAir);
  EXPECT_TRUE(probe_.reset_pose());
}

TEST_F(RagdollTest, JumpSpeedFollowsTheRootsUpAxis) {
  ZPController* c = MakeFigure();
  AsPhysicsStep();
  Node* root = c->Part(BP::Root).PartNode();
  struct Case {
    float roll_deg, vy;
  };
  for (const Case& k : {Case{90, 0}, Case{180, -c->JumpForce}, Case{0, c->JumpForce}}) {
    root->SetRotation(Quaternion::Euler(0, 0, k.roll_deg));
    c->Jumping = c->IsJumping = c->InAir = false;
    c->InputJumping = true;
    probe_.GetUpJumping();
    probe_.GetUpJumping();  // next step: the request is gone, the velocity is applied again
    EXPECT_NEAR(c->Part(BP::Root).Velocity().y, k.vy, 1e-3f) << k.roll_deg;
  }
}

TEST_F(RagdollTest, JumpRequestInTheAirSwitchesTheDrivesOnForLimpModels) {
  ZPController* c = MakeFigure("Stretch");
  AsPhysicsStep();
  probe_.SwitchRagdollStatus(true);
  c->InAir = true;
  c->InputJumping = true;
  probe_.GetUpJumping();
  EXPECT_FALSE(c->IsRagdoll());
  EXPECT_TRUE(c->Balanced());
  EXPECT_FALSE(c->Jumping);
}

}  // namespace
}  // namespace zp::test
