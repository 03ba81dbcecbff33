// ZPController's arms: a punch winds the arm up in one frame and strikes in the next, pushing the
// hand and the torso forward and returning the arm to rest 0.3 s later; reaching stiffens the arm
// and torso drives and lifts the upper arm by a height the vertical rotate input accumulates.
// Target rotations are written as they stand (the joint normalises them).
#include "game/ragdoll/zp_controller.h"

using zp::Quaternion;
using BP = ZPBodyPart;

void ZPController::RagdollPunchLeft(bool input_punch) {
  if (!PunchingLeft && input_punch) {
    PunchingLeft = true;
    P(BP::Body).SetTargetRotation({-0.15f, 0.15f, 0, 1});
    P(BP::UpperLeftArm).SetTargetRotation({0.62f, -0.51f, 0.02f, 1});
    P(BP::LowerLeftArm).SetTargetRotation({-1.31f, 0.5f, 0.5f, 1});
  }
  if (PunchingLeft && !input_punch) {
    PunchingLeft = false;
    P(BP::Body).SetTargetRotation({-0.15f, -0.15f, 0, 1});
    P(BP::UpperLeftArm).SetTargetRotation({-0.74f, 0.04f, 0, 1});
    P(BP::LowerLeftArm).SetTargetRotation({-0.2f, 0, 0, 1});
    const zp::Vector3 impulse = P(BP::Root).Forward() * PunchForce;
    if (LeftHand) LeftHand->AddForce(impulse, zp::ForceMode::kImpulse);
    P(BP::Body).AddForce(impulse);
    StartRoutine(DoDelay(BP::UpperLeftArm, BP::LowerLeftArm));
  }
}

void ZPController::RagdollPunchRight(bool input_punch) {
  if (!PunchingRight && input_punch) {
    PunchingRight = true;
    P(BP::Body).SetTargetRotation({-0.15f, -0.15f, 0, 1});
    P(BP::UpperRightArm).SetTargetRotation({-0.62f, -0.51f, 0.02f, 1});
    P(BP::LowerRightArm).SetTargetRotation({1.31f, 0.5f, -0.5f, 1});
  }
  if (PunchingRight && !input_punch) {
    PunchingRight = false;
    P(BP::Body).SetTargetRotation({-0.15f, 0.15f, 0, 1});
    P(BP::UpperRightArm).SetTargetRotation({0.74f, 0.04f, 0, 1});
    P(BP::LowerRightArm).SetTargetRotation({0.2f, 0, 0, 1});
    const zp::Vector3 impulse = P(BP::Root).Forward() * PunchForce;
    if (RightHand) RightHand->AddForce(impulse, zp::ForceMode::kImpulse);
    P(BP::Body).AddForce(impulse);
    StartRoutine(DoDelay(BP::UpperRightArm, BP::LowerRightArm));
  }
}

zp::Routine ZPController::DoDelay(ZPBodyPart upper_arm, ZPBodyPart lower_arm) {
  co_await zp::Seconds(0.3f);
  P(upper_arm).ResetTargetRotation();
  P(lower_arm).ResetTargetRotation();
}

void ZPController::RagdollReachLeft() {
  if (PunchingLeft) return;
  if (InputReachingLeft) {
    if (!_reach_left_axis_used) {
      _reach_left_axis_used = true;
      P(BP::UpperLeftArm).SetAngularDrive(_reach_stiffness);
      P(BP::LowerLeftArm).SetAngularDrive(_reach_stiffness);
      P(BP::Body).SetAngularDrive(_core_stiffness);
    }
    float a = _rotate_y_axis_arms;
    if (a >= -1.2f && a <= 1.2f)
      a += InputRotateDirection.y / ReachSensitivity;
    else
      a = a > 1.2f ? 1.2f : -1.2f;
    _rotate_y_axis_arms = a;
    P(BP::UpperLeftArm).SetTargetRotation({-0.58f - a, -0.88f - a, -0.8f, 1});
    return;
  }
  if (_reach_left_axis_used) {
    if (_balanced) {
      P(BP::UpperLeftArm).SetAngularDrive(_pose_on);
      P(BP::LowerLeftArm).SetAngularDrive(_pose_on);
      P(BP::Body).SetAngularDrive(_pose_on);
    } else {
      P(BP::UpperLeftArm).SetAngularDrive(_drive_off);
      P(BP::LowerLeftArm).SetAngularDrive(_drive_off);
    }
    _reset_pose = true;
    _reach_left_axis_used = false;
  }
}

void ZPController::RagdollReachRight() {
  if (PunchingRight) return;
  if (InputReachingRight) {
    if (!_reach_right_axis_used) {
      _reach_right_axis_used = true;
      P(BP::UpperRightArm).SetAngularDrive(_reach_stiffness);
      P(BP::LowerRightArm).SetAngularDrive(_reach_stiffness);
      P(BP::Body).SetAngularDrive(_core_stiffness);
    }
    float a = _rotate_y_axis_arms;
    if (a >= -1.2f && a <= 1.2f)
      a += InputRotateDirection.y / ReachSensitivity;
    else
      a = a > 1.2f ? 1.2f : -1.2f;
    _rotate_y_axis_arms = a;
    P(BP::UpperRightArm).SetTargetRotation({a + 0.58f, -0.88f - a, 0.8f, 1});
    return;
  }
  if (_reach_right_axis_used) {
    if (_balanced) {
      P(BP::UpperRightArm).SetAngularDrive(_pose_on);
      P(BP::LowerRightArm).SetAngularDrive(_pose_on);
      P(BP::Body).SetAngularDrive(_pose_on);
    } else {
      P(BP::UpperRightArm).SetAngularDrive(_drive_off);
      P(BP::LowerRightArm).SetAngularDrive(_drive_off);
    }
    _reset_pose = true;
    _reach_right_axis_used = false;
  }
}
