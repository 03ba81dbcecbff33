// ZPController's punches (wind-up, strike, impulses, the delayed return) and reaching.
#include "tests/ragdoll/ragdoll_fixture.h"

namespace zp::test {
namespace {

using BP = ZPBodyPart;

// Compares component by component, without normalising. The targets are stored raw with w = 1,
// such as {-0.15, 0.15, 0, 1}, so a target that was normalised on the way, or negated to the same
// rotation, fails.
void ExpectQ(Quaternion q, Quaternion e, const char* what) {
  EXPECT_NEAR(q.x, e.x, 1e-6f) << what;
  EXPECT_NEAR(q.y, e.y, 1e-6f) << what;
  EXPECT_NEAR(q.z, e.z, 1e-6f) << what;
  EXPECT_NEAR(q.w, e.w, 1e-6f) << what;
}

TEST_F(RagdollTest, PunchWindsUpThenStrikesInTheNextFrame) {
  ZPController* c = MakeFigure();
  struct Side {
    bool left;
    BP upper, lower;
    Quaternion wind_body, wind_upper, wind_lower, strike_body, strike_upper, strike_lower;
  };
  // The right side mirrors the left. The Body's y and the upper arm's x change sign in both
  // phases; the lower arm flips x and z on the wind-up and x on the strike.
  const Side sides[] = {{true,
                         BP::UpperLeftArm,
                         BP::LowerLeftArm,
                         {-0.15f, 0.15f, 0, 1},
                         {0.62f, -0.51f, 0.02f, 1},
                         {-1.31f, 0.5f, 0.5f, 1},
                         {-0.15f, -0.15f, 0, 1},
                         {-0.74f, 0.04f, 0, 1},
                         {-0.2f, 0, 0, 1}},
                        {false,
                         BP::UpperRightArm,
                         BP::LowerRightArm,
                         {-0.15f, -0.15f, 0, 1},
                         {-0.62f, -0.51f, 0.02f, 1},
                         {1.31f, 0.5f, -0.5f, 1},
                         {-0.15f, 0.15f, 0, 1},
                         {0.74f, 0.04f, 0, 1},
                         {0.2f, 0, 0, 1}}};
  for (const Side& s : sides) {
    // References into the controller, so each check below reads the flag as the last update left
    // it.
    bool& request = s.left ? c->InputPunchingLeft : c->InputPunchingRight;
    bool& wound = s.left ? c->PunchingLeft : c->PunchingRight;
    request = true;
    c->UpdateZPController();
    EXPECT_TRUE(wound);
    EXPECT_FALSE(request);
    ExpectQ(c->Part(BP::Body).TargetRotation(), s.wind_body, "wind-up body");
    ExpectQ(c->Part(s.upper).TargetRotation(), s.wind_upper, "wind-up upper arm");
    ExpectQ(c->Part(s.lower).TargetRotation(), s.wind_lower, "wind-up lower arm");
    // Nothing here clears the request before the third update, so the strike depends on the update
    // having consumed it even while the arm was already wound up.
    request = true;  // held: the wind-up stays
    c->UpdateZPController();
    EXPECT_TRUE(wound);
    c->UpdateZPController();
    EXPECT_FALSE(wound);
    ExpectQ(c->Part(BP::Body).TargetRotation(), s.strike_body, "strike body");
    ExpectQ(c->Part(s.upper).TargetRotation(), s.strike_upper, "strike upper arm");
    ExpectQ(c->Part(s.lower).TargetRotation(), s.strike_lower, "strike lower arm");
  }
}

TEST_F(RagdollTest, StrikeGivesHandAndTorsoTheForwardImpulse) {
  ZPController* c = MakeFigure();
  // A figure faces +z at first, so the quarter turn tells the Root's forward from the world's: the
  // push must show up in x and leave z near 0.
  c->Part(BP::Root).PartNode()->SetRotation(Quaternion::Euler(0, 90, 0));  // facing +x
  for (int i = 0; i < kZPBodyPartCount; ++i) {  // free parts, so each keeps its own impulse
    c->Part(static_cast<BP>(i)).SetAngularDrive({});
    c->Part(static_cast<BP>(i)).PartJoint()->SetLinearLocked(false);
  }
  // The node was turned directly, so the physics side needs the new pose before the punch and the
  // step.
  Physics::SyncTransforms();
  c->InputPunchingLeft = true;
  c->UpdateZPController();
  c->UpdateZPController();
  // An impulse shows as velocity once the world steps. With the parts unlinked it changes each by
  // force / mass, hence the two expected speeds; 15 percent is left for whatever else acts during
  // the step.
  PhysicsWorld::Get().StepWorld(0.02f);
  const float expected_hand = c->PunchForce / c->LeftHand->Mass();
  const float expected_body = c->PunchForce / c->Part(BP::Body).Mass();
  EXPECT_NEAR(c->LeftHand->Velocity().x, expected_hand, 0.15f * expected_hand);
  EXPECT_NEAR(c->Part(BP::Body).Velocity().x, expected_body, 0.15f * expected_body);
  EXPECT_NEAR(c->Part(BP::Body).Velocity().z, 0, 0.1f);
}

// Engine frames drive the controller here instead of direct calls, so the delay runs on frame
// time. After the strike frame, 15 frames make 0.25 s and the arm still holds its strike target; 6
// more make 0.35 s, and both arm parts are back at their defaults.
TEST_F(RagdollTest, ArmReturnsToRestThreeTenthsOfASecondAfterTheStrike) {
  ZPController* c = MakeFigure("Bobby", true);
  Engine::Get().RunFrames(5, 1.0f / 60);
  c->InputPunchingRight = true;
  Engine::Get().RunFrame(1.0f / 60);  // wind-up
  Engine::Get().RunFrame(1.0f / 60);  // strike, the delay starts
  ZPPart& upper = c->Part(BP::UpperRightArm);
  ZPPart& lower = c->Part(BP::LowerRightArm);
  EXPECT_NE(upper.TargetRotation(), upper.DefaultRotation());
  Engine::Get().RunFrames(15, 1.0f / 60);  // 0.25 s
  EXPECT_NE(upper.TargetRotation(), upper.DefaultRotation());
  Engine::Get().RunFrames(6, 1.0f / 60);  // past 0.3 s
  EXPECT_EQ(upper.TargetRotation(), upper.DefaultRotation());
  EXPECT_EQ(lower.TargetRotation(), lower.DefaultRotation());
  // The torso's strike twist stays until something else sets the Body.
  ExpectQ(c->Part(BP::Body).TargetRotation(), {-0.15f, 0.15f, 0, 1}, "body after the delay");
}

TEST_F(RagdollTest, ReachHeightAccumulatesWithBoundsAndSharedBetweenArms) {
  ZPController* c = MakeFigure();
  // ReachLeft divides the y input by 25 before adding it to the height, so 12.5 gives 0.5.
  c->InputRotateDirection = {0, 25 * 0.5f};  // +0.5 per arm per frame
  c->InputReachingLeft = true;
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    probe_.ReachLeft();
    seen.push_back(probe_.arms_height());
  }
  // The bound is tested before adding, so the height can overshoot by one step. The third call
  // takes 1.0 to 1.5; the fourth finds it above 1.2 and sets it to 1.2 instead of adding; the
  // fifth finds 1.2 still allowed and makes 1.7.
  const std::vector<float> expected{0.5f, 1.0f, 1.5f, 1.2f, 1.7f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-5f) << i;
  const float a = seen.back();
  // With a = 1.7 the target is {-2.28, -2.58, -0.8, 1}: the left arm subtracts the height from
  // both x and y.
  ExpectQ(c->Part(BP::UpperLeftArm).TargetRotation(), {-0.58f - a, -0.88f - a, -0.8f, 1},
          "left reach");
  EXPECT_EQ(c->Part(BP::UpperLeftArm).AngularDrive(), probe_.reach_stiffness());
  EXPECT_EQ(c->Part(BP::LowerLeftArm).AngularDrive(), probe_.reach_stiffness());
  EXPECT_EQ(c->Part(BP::Body).AngularDrive(), probe_.core_stiffness());
  // Both arms: the shared height moves twice per frame.
  probe_.arms_height() = 0;
  c->InputRotateDirection = {0, 25 * 0.1f};
  c->InputReachingRight = true;
  // ReachLeft brings the height to 0.1 and ReachRight to 0.2 before setting its own target. The
  // right arm therefore uses 0.2, adding it to x and subtracting it from y: {0.78, -1.08, 0.8, 1}.
  probe_.ReachLeft();
  probe_.ReachRight();
  EXPECT_NEAR(probe_.arms_height(), 0.2f, 1e-5f);
  ExpectQ(c->Part(BP::UpperRightArm).TargetRotation(), {0.2f + 0.58f, -0.88f - 0.2f, 0.8f, 1},
          "right reach");
}

// The release happens in the first ReachLeft call after the input drops, and the balance at that
// moment picks the drives: pose drives for arm and Body when balanced, slack arm drives when not.
// A pose reset is requested either way.
TEST_F(RagdollTest, ReleasingAReachRestoresOrSlackensTheDrives) {
  ZPController* c = MakeFigure();
  struct Case {
    bool balanced;
    JointDrive arm;
    bool body_back_to_pose;
  };
  for (const Case& k :
       {Case{true, probe_.pose_on(), true}, Case{false, probe_.drive_off(), false}}) {
    c->InputReachingLeft = true;
    // A real reach comes first, so the next call has stiffened drives and a set reach flag to
    // undo.
    probe_.ReachLeft();
    probe_.balanced() = k.balanced;
    probe_.reset_pose() = false;
    c->InputReachingLeft = false;
    probe_.ReachLeft();
    EXPECT_FALSE(probe_.reach_left_used());
    EXPECT_TRUE(probe_.reset_pose());
    EXPECT_EQ(c->Part(BP::UpperLeftArm).AngularDrive(), k.arm) << k.balanced;
    EXPECT_EQ(c->Part(BP::LowerLeftArm).AngularDrive(), k.arm) << k.balanced;
    EXPECT_EQ(c->Part(BP::Body).AngularDrive() == probe_.pose_on(), k.body_back_to_pose);
    // Leaves a drive unlike the pose drive, so the Body's value from the balanced case cannot
    // carry over into the unbalanced one.
    c->Part(BP::Body).SetAngularDrive({1234, 0, INFINITY});
  }
}

TEST_F(RagdollTest, WoundUpArmDoesNotReach) {
  ZPController* c = MakeFigure();
  // Set directly, without an update, so the wound-up flag alone is what keeps ReachLeft from
  // starting.
  c->PunchingLeft = true;
  c->InputReachingLeft = true;
  probe_.ReachLeft();
  EXPECT_FALSE(probe_.reach_left_used());
}

}  // namespace
}  // namespace zp::test
