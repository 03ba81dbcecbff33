// ZPController's locomotion: sliding the Root toward the input, turning toward the facing, the
// timed step cycle of the legs (started by the input or by the centre of mass leaving the feet),
// bending the torso, jumping, landing and returning arms and torso to the rest pose.
//
// The legs are not solved by inverse kinematics: a step adds fixed increments to the x component
// of three leg joints' target rotations on every physics step, and an idle leg eases back to rest.
#include <algorithm>

#include "engine/core/time.h"
#include "game/ragdoll/zp_controller.h"
#include "game/ragdoll/zp_math.h"

using zp::Quaternion;
using zp::Vector3;
using BP = ZPBodyPart;

void ZPController::AddToTargetX(ZPBodyPart p, float delta) {
  ZPPart& part = P(p);
  Quaternion q = part.TargetRotation();
  q.x += delta;
  part.SetTargetRotation(q);
}

void ZPController::RagdollMovement(zp::Vector2 input) {
  ZPPart& root = P(BP::Root);
  // Limp, the figure is not steered, only slowed: the input would drag it along the floor and
  // keep it from coming to rest, the only way it gets up.
  const Vector3 d =
      _is_ragdoll ? Vector3::Zero() : root.Rotation() * Vector3{input.x, 0, input.y} * MoveSpeed;
  const Vector3 v = root.Velocity();
  // Struck: an obstacle's push moves the Root far faster than walking can. The figure loses its
  // balance then, whatever its ray says (a low, wide figure would otherwise slide away upright),
  // and goes loose (StruckLimpStrength). The push itself is braked as on a figure that steers, so
  // that a push throws a figure as far lying as standing. Off balance otherwise, the Root is
  // braked toward the floor under it by OffBalanceBrake: a stumbling figure stops and stands
  // again, a limp one comes to rest, on a still floor or a turning table alike. A struck figure
  // still moving fast over the floor is not braked: held back by its pelvis while a car sweeps
  // its legs, it was pressed upright against the car's front and landed on its feet.
  const bool struck = KnockSpeed > 0 && Vector3{v.x - d.x, 0, v.z - d.z}.Magnitude() > KnockSpeed;
  const bool steered = _balanced || struck;
  if (struck && !_struck) {
    _struck = true;
    _struck_flew = false;
    _struck_seconds = 0;
    if (BecomeRagdollInAir)
      SwitchRagdollStatus(true);
    else
      _balanced = false;
  }
  const bool high = _floor_distance > StruckBrakeHeight;
  if (_struck && StruckLandingEnds) {
    if (high) {
      _struck_flew = true;
    } else if (_struck_flew) {
      // Down from the strike's flight: an ordinary limp figure again.
      _struck = _struck_flew = false;
      if (_is_ragdoll) SwitchRagdollStatus(true);
    }
  }
  if (_struck) _struck_seconds += zp::Time::DeltaTime();
  const bool flying = _struck && StruckBrakeSpeed > 0 && _speed_over_floor > StruckBrakeSpeed &&
                      high && (StruckFlightSeconds <= 0 || _struck_seconds < StruckFlightSeconds);
  if (steered)
    root.SetVelocity(v + (Vector3{d.x, v.y, d.z} - v) * 0.8f);
  else if (!flying)
    root.SetVelocity(v + (Vector3{d.x + _floor_velocity.x, v.y, d.z + _floor_velocity.z} - v) *
                             OffBalanceBrake);

  const bool x_moves = ZPMath::IsNotTheSameValue(input.x, 0);
  const bool y_moves = ZPMath::IsNotTheSameValue(input.y, 0);
  if (x_moves || (y_moves && _balanced)) {
    if (!_walk_forward && !_move_axis_used) {
      _walk_forward = true;
      _move_axis_used = true;
      _is_key_down = true;
    }
  } else if (ZPMath::IsTheSameValue(input.x, 0) && ZPMath::IsTheSameValue(input.y, 0) &&
             _walk_forward && _move_axis_used) {
    _walk_forward = false;
    _move_axis_used = false;
    _is_key_down = false;
  }
}

void ZPController::RagdollRotation() {
  const Vector3 f{FaceDirection.x, 0, FaceDirection.z};
  if (ZPMath::IsZero(f.SqrMagnitude())) return;
  const Quaternion look = Quaternion::LookRotation(f.Normalized(), Vector3::Up());
  ZPPart& root = P(BP::Root);
  const float t = std::clamp(zp::Time::DeltaTime() * TurnSpeed, 0.0f, 1.0f);
  root.SetTargetRotation(Quaternion::Slerp(root.TargetRotation(), Quaternion::Inverse(look), t));
}

void ZPController::RagdollWalking() {
  if (InAir) return;
  const float dt = zp::Time::DeltaTime();
  ZPPart& rf = P(BP::RightFoot);
  ZPPart& lf = P(BP::LeftFoot);
  const Vector3 m = Vector3::Down() * FeetMountForce * dt;

  // Starting a step: the feet's order on the world z axis picks the first leg.
  if (_walk_forward) {
    if (rf.Position().z < lf.Position().z && !_step_left && !_alert_leg_right)
      _step_right = _alert_leg_right = _alert_leg_left = true;
    if (rf.Position().z > lf.Position().z && !_step_right && !_alert_leg_left)
      _step_left = _alert_leg_right = _alert_leg_left = true;
  }
  if (_walk_backward) {
    if (rf.Position().z > lf.Position().z && !_step_left && !_alert_leg_right)
      _step_right = _alert_leg_right = _alert_leg_left = true;
    if (rf.Position().z < lf.Position().z && !_step_right && !_alert_leg_left)
      _step_left = _alert_leg_right = _alert_leg_left = true;
  }

  // The right leg's block runs first, so a left step scheduled by the end of a right step
  // starts in this same physics step. The easing factors differ by side on purpose.
  if (_step_right)
    StepLeg(rf, BP::UpperRightLeg, BP::LowerRightLeg, BP::UpperLeftLeg, _step_r_timer, _step_right,
            _step_left, m);
  else
    IdleLeg(BP::UpperRightLeg, 8, BP::LowerRightLeg, 17, m);
  if (_step_left)
    StepLeg(lf, BP::UpperLeftLeg, BP::LowerLeftLeg, BP::UpperRightLeg, _step_l_timer, _step_left,
            _step_right, m);
  else
    IdleLeg(BP::UpperLeftLeg, 7, BP::LowerLeftLeg, 18, m);
}

void ZPController::StepLeg(ZPPart& foot, ZPBodyPart upper, ZPBodyPart lower, ZPBodyPart other_upper,
                           float& timer, bool& stepping, bool& other_step, Vector3 m) {
  const float dt = zp::Time::DeltaTime();
  timer += dt;
  foot.AddForce(m);
  if (_walk_forward) {
    AddToTargetX(upper, StepHeight * 0.09f);
    AddToTargetX(lower, StepHeight * -0.09f * 2);
    AddToTargetX(other_upper, StepHeight * -0.12f * 0.5f);
  }
  if (_walk_backward) {
    AddToTargetX(lower, StepHeight * -0.07f * 2);
    AddToTargetX(other_upper, StepHeight * 0.02f * 0.5f);
  }
  if (timer > StepDuration) {
    timer = 0;
    stepping = false;
    if (_walk_forward || _walk_backward) other_step = true;
  }
}

void ZPController::IdleLeg(ZPBodyPart upper, float upper_ease, ZPBodyPart lower, float lower_ease,
                           Vector3 m) {
  const float dt = zp::Time::DeltaTime();
  P(upper).ResetTargetRotation(dt * upper_ease);
  P(lower).ResetTargetRotation(dt * lower_ease);
  P(BP::RightFoot).AddForce(m);
  P(BP::LeftFoot).AddForce(m);
}

void ZPController::RagdollStepPrediction() {
  if (!_walk_forward && !_walk_backward) ResetRagdollWalkCycle();
  const float c = CenterOfMassPoint->Position().z;
  const float rf = P(BP::RightFoot).Position().z;
  const float lf = P(BP::LeftFoot).Position().z;
  if (c < rf && c < lf)
    _walk_backward = true;
  else if (!_is_key_down)
    _walk_backward = false;
  if (c > rf && c > lf)
    _walk_forward = true;
  else if (!_is_key_down)
    _walk_forward = false;
}

void ZPController::ResetRagdollWalkCycle() {
  if (_walk_forward || _walk_backward) return;
  _step_r_timer = 0;
  _step_l_timer = 0;
  _step_right = _step_left = _alert_leg_right = _alert_leg_left = false;
}

void ZPController::BendingRagdollBody() {
  float b = _rotate_y_axis_body;
  if (b >= -0.9f && b <= 0.9f)
    b += InputRotateDirection.y / ReachSensitivity;
  else
    b = b > 0.9f ? 0.9f : -0.9f;
  _rotate_y_axis_body = b;
  P(BP::Body).SetTargetRotation({b, 0, 0, 1});
}

void ZPController::RagdollResetPose() {
  if (!_reset_pose || Jumping) return;
  for (BP p : {BP::Body, BP::UpperRightArm, BP::LowerRightArm, BP::UpperLeftArm, BP::LowerLeftArm})
    P(p).ResetTargetRotation();
  _rotate_y_axis_arms = 0;
  _reset_pose = false;
}

void ZPController::RagdollGetUpJumping() {
  if (InputJumping) {
    if (!_jump_axis_used) {
      if (!InAir)
        Jumping = true;
      else if (!_balanced && BecomeRagdollInAir)
        SwitchRagdollStatus(false);
    }
    InputJumping = false;
    _jump_axis_used = true;
  } else {
    _jump_axis_used = false;
  }
  ZPPart& root = P(BP::Root);
  if (Jumping) {
    IsJumping = true;
    const Vector3 v = root.Velocity();
    root.SetVelocity({v.x, (root.Up() * JumpForce).y, v.z});
  }
  if (IsJumping) {
    _jumping_timer += zp::Time::DeltaTime();
    if (_jumping_timer > 0.2f) {
      _jumping_timer = 0;
      Jumping = false;
      IsJumping = false;
      InAir = true;
    }
  }
}

void ZPController::RagdollLanded() {
  if (InAir && !IsJumping && !Jumping) {
    InAir = false;
    _reset_pose = true;
  }
}
