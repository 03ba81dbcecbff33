// ZPController's arms: a punch winds the arm up in one frame and strikes in the next, pushing the
// hand and the torso forward and returning the arm to rest 0.3 s later; reaching stiffens the arm
// and torso drives and lifts the upper arm by a height the vertical rotate input accumulates.
// Target rotations are written as they stand (the joint normalises them). The two sides differ
// only in their parts, flags and target rows, so each operation runs one routine over its side.
#include "game/ragdoll/zp_controller.h"

using zp::Quaternion;
using BP = ZPBodyPart;

namespace {

// One side's target rows (x, y, z, w as written).
struct PunchPose {
  Quaternion wind_body, wind_upper, wind_lower;
  Quaternion strike_body, strike_upper, strike_lower;
};

constexpr PunchPose kLeftPunch{{-0.15f, 0.15f, 0, 1},   {0.62f, -0.51f, 0.02f, 1},
                               {-1.31f, 0.5f, 0.5f, 1}, {-0.15f, -0.15f, 0, 1},
                               {-0.74f, 0.04f, 0, 1},   {-0.2f, 0, 0, 1}};
constexpr PunchPose kRightPunch{{-0.15f, -0.15f, 0, 1},  {-0.62f, -0.51f, 0.02f, 1},
                                {1.31f, 0.5f, -0.5f, 1}, {-0.15f, 0.15f, 0, 1},
                                {0.74f, 0.04f, 0, 1},    {0.2f, 0, 0, 1}};

// Upper-arm target of a reach at height a.
Quaternion LeftReach(float a) {
  return {-0.58f - a, -0.88f - a, -0.8f, 1};
}
Quaternion RightReach(float a) {
  return {a + 0.58f, -0.88f - a, 0.8f, 1};
}

}  // namespace

struct ZPController::ArmSide {
  bool& punching;
  bool& reaching_input;
  bool& reach_used;
  zp::RigidBody* hand;
  BP upper, lower;
  const PunchPose& pose;
  Quaternion (*reach)(float);
};

ZPController::ArmSide ZPController::Left() {
  return {PunchingLeft, InputReachingLeft, _reach_left_axis_used,
          LeftHand,     BP::UpperLeftArm,  BP::LowerLeftArm,
          kLeftPunch,   &LeftReach};
}

ZPController::ArmSide ZPController::Right() {
  return {PunchingRight, InputReachingRight, _reach_right_axis_used,
          RightHand,     BP::UpperRightArm,  BP::LowerRightArm,
          kRightPunch,   &RightReach};
}

void ZPController::RagdollPunchLeft(bool input_punch) {
  Punch(Left(), input_punch);
}

void ZPController::RagdollPunchRight(bool input_punch) {
  Punch(Right(), input_punch);
}

void ZPController::RagdollReachLeft() {
  Reach(Left());
}

void ZPController::RagdollReachRight() {
  Reach(Right());
}

void ZPController::Punch(const ArmSide& s, bool input_punch) {
  if (!s.punching && input_punch) {
    s.punching = true;
    P(BP::Body).SetTargetRotation(s.pose.wind_body);
    P(s.upper).SetTargetRotation(s.pose.wind_upper);
    P(s.lower).SetTargetRotation(s.pose.wind_lower);
  }
  if (s.punching && !input_punch) {
    s.punching = false;
    P(BP::Body).SetTargetRotation(s.pose.strike_body);
    P(s.upper).SetTargetRotation(s.pose.strike_upper);
    P(s.lower).SetTargetRotation(s.pose.strike_lower);
    const zp::Vector3 impulse = P(BP::Root).Forward() * PunchForce;
    if (s.hand) s.hand->AddForce(impulse, zp::ForceMode::kImpulse);
    P(BP::Body).AddForce(impulse);
    StartRoutine(DoDelay(s.upper, s.lower));
  }
}

zp::Routine ZPController::DoDelay(ZPBodyPart upper_arm, ZPBodyPart lower_arm) {
  co_await zp::Seconds(0.3f);
  P(upper_arm).ResetTargetRotation();
  P(lower_arm).ResetTargetRotation();
}

void ZPController::Reach(const ArmSide& s) {
  if (s.punching) return;  // a wound-up arm does not reach
  if (s.reaching_input) {
    if (!s.reach_used) {
      s.reach_used = true;
      P(s.upper).SetAngularDrive(_reach_stiffness);
      P(s.lower).SetAngularDrive(_reach_stiffness);
      P(BP::Body).SetAngularDrive(_core_stiffness);
    }
    float a = _rotate_y_axis_arms;
    if (a >= -1.2f && a <= 1.2f)
      a += InputRotateDirection.y / ReachSensitivity;
    else
      a = a > 1.2f ? 1.2f : -1.2f;
    _rotate_y_axis_arms = a;
    P(s.upper).SetTargetRotation(s.reach(a));
    return;
  }
  if (s.reach_used) {  // the reach has just been released
    if (_balanced) {
      P(s.upper).SetAngularDrive(_pose_on);
      P(s.lower).SetAngularDrive(_pose_on);
      P(BP::Body).SetAngularDrive(_pose_on);
    } else {
      P(s.upper).SetAngularDrive(_drive_off);
      P(s.lower).SetAngularDrive(_drive_off);
    }
    _reset_pose = true;
    s.reach_used = false;
  }
}
