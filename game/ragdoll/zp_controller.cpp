// ZPController: set-up, the frame and physics-step call orders, the balance and limp state, the
// centre of mass and the fixed-point position.
#include "game/ragdoll/zp_controller.h"

#include <cmath>
#include <memory>

#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/services/zp_player_data.h"

namespace {
constexpr float kInfinity = INFINITY;
}  // namespace

void ZPController::InitZPController(zp::Color random_color) {
  _cached_parts.clear();
  // The index doubles as the ZPBodyPart value, so BodyParts must be in enum order or a joint would
  // get another part's drives and targets.
  for (size_t i = 0; i < BodyParts.size(); ++i) {
    auto part = static_cast<ZPBodyPart>(i);
    _cached_parts.emplace(part, ZPPart(part, BodyParts[i]));
  }
  _balance_on = {BalanceStrength, 0, kInfinity};
  _pose_on = {LimbStrength, 0, kInfinity};
  _core_stiffness = {CoreStrength, 0, kInfinity};
  _reach_stiffness = {ArmReachStiffness, 0, kInfinity};
  _drive_off = {LimpStrength, 0, kInfinity};
  _drive_struck = {StruckLimpStrength > 0 ? StruckLimpStrength : LimpStrength, 0, kInfinity};
  if (!BecomeRagdollInAir) SwitchRagdollStatus(false);
  _body_color = random_color;
  // The figure's own material: a copy of its body material in `random_color`. A figure is drawn
  // by one renderer per part, so every renderer that shares the first one's material gets the
  // copy (other materials, such as the eyes, stay shared).
  std::vector<zp::MeshRenderer*> renderers =
      GetSceneObject()->GetComponentsInChildren<zp::MeshRenderer>();
  if (!renderers.empty() && renderers.front()->SharedMaterial()) {
    const zp::MaterialPtr original = renderers.front()->SharedMaterial();
    auto own = std::make_shared<zp::Material>(*original);
    own->SetColor(random_color);
    // Compared against the saved original, since the first renderer's own material changes on the
    // first pass.
    for (zp::MeshRenderer* r : renderers)
      if (r->SharedMaterial() == original) r->SetSharedMaterial(own);
  }
  RootNode = BodyParts[static_cast<int>(ZPBodyPart::Root)]->GetNode();
}

void ZPController::UpdateZPController() {
  // Must precede RagdollMovement, which uses the floor velocity and then overwrites the Root
  // velocity measured here.
  SenseFloor();
  if (CanControls) {
    if (!InAir) {
      RagdollMovement(InputMoveDirection);
      if (CanPunch) {
        RagdollPunchLeft(InputPunchingLeft);
        RagdollPunchRight(InputPunchingRight);
        // Clearing the request is what lets the punch land: Punch winds up on true, and the false
        // passed in the next handled frame makes it strike.
        InputPunchingLeft = false;
        InputPunchingRight = false;
      }
    }
    if (CanControls) {
      if (BendingBody) BendingRagdollBody();
      RagdollReachLeft();
      RagdollReachRight();
    }
  }
  if (_balanced && UseStepPrediction) {
    RagdollStepPrediction();
    RefreshCenterOfMass();
  }
  if (!UseStepPrediction) ResetRagdollWalkCycle();
  CheckRagdollOnGround();
  RefreshCenterOfMass();
  ReCalcFixedPointPosition();
}

void ZPController::FixedUpdateZPController() {
  // Runs even without CanControls, so idle legs still ease back to rest.
  RagdollWalking();
  if (CanControls) {
    RagdollRotation();
    RagdollResetPose();
    RagdollGetUpJumping();
  }
}

// Sets drives and balance together. Calling it again with true is meaningful: RagdollMovement does
// so after clearing _struck, to swap the struck spring for the ordinary limp one.
void ZPController::SwitchRagdollStatus(bool is_ragdoll) {
  _is_ragdoll = is_ragdoll;
  _balanced = !is_ragdoll;
  if (!is_ragdoll) _struck = false;
  const zp::JointDrive limp = _struck ? _drive_struck : _drive_off;
  P(ZPBodyPart::Root).SetAngularDrive(is_ragdoll ? limp : _balance_on);
  const zp::JointDrive d = is_ragdoll ? limp : _pose_on;
  P(ZPBodyPart::Head).SetAngularDrive(d);
  // A reaching arm keeps its stiff drive; Reach picks the drive to restore on release.
  if (!_reach_right_axis_used) {
    P(ZPBodyPart::UpperRightArm).SetAngularDrive(d);
    P(ZPBodyPart::LowerRightArm).SetAngularDrive(d);
  }
  if (!_reach_left_axis_used) {
    P(ZPBodyPart::UpperLeftArm).SetAngularDrive(d);
    P(ZPBodyPart::LowerLeftArm).SetAngularDrive(d);
  }
  for (ZPBodyPart p :
       {ZPBodyPart::UpperRightLeg, ZPBodyPart::LowerRightLeg, ZPBodyPart::UpperLeftLeg,
        ZPBodyPart::LowerLeftLeg, ZPBodyPart::RightFoot, ZPBodyPart::LeftFoot})
    P(p).SetAngularDrive(d);
  if (!is_ragdoll) _reset_pose = true;
}

void ZPController::SenseFloor() {
  ZPPart& root = P(ZPBodyPart::Root);
  zp::RaycastHit hit;
  const bool found =
      zp::Physics::Raycast(root.Position(), zp::Vector3::Down(), BalanceHeight,
                           static_cast<uint32_t>(ZPPlayerData::LayerGroundMask), &hit);
  zp::Vector3 floor;
  if (found && hit.rigid_body) {
    const zp::RigidBody* b = hit.rigid_body;
    // Velocity of the surface at the hit point, linear plus angular cross arm. On a table turning
    // at 2 rad/s, a figure 3 units from the axis gets 6 units/s along the tangent.
    floor = b->Velocity() +
            zp::Vector3::Cross(b->AngularVelocity(), hit.point - b->WorldCenterOfMass());
    floor.y = 0;
  }
  _floor_velocity = floor;
  // Infinity counts as high above the floor in RagdollMovement's height test.
  _floor_distance = found ? hit.distance : INFINITY;
  _speed_over_floor = (root.Velocity() - floor).Magnitude();
}

void ZPController::CheckRagdollOnGround() {
  ZPPart& root = P(ZPBodyPart::Root);
  // Cast along the Root's own down, not the world's as in SenseFloor, so leaning shortens its
  // reach: tipped by 60 degrees, a 2.5 unit ray gets only 1.25 units lower and can miss the floor.
  const bool hit = zp::Physics::Raycast(root.Position(), root.Down(), BalanceHeight,
                                        static_cast<uint32_t>(ZPPlayerData::LayerGroundMask));
  if (hit) {
    // A hit alone does not restore balance: until the figure is slow, not jumping and not
    // reaching, _balanced keeps its value. A miss clears it at once.
    if (!InAir && !IsJumping && !_reach_right_axis_used && !_reach_left_axis_used && !_balanced &&
        _speed_over_floor < 1 && AutoGetUpWhenPossible) {
      _balanced = true;
      _struck = false;
    }
  } else {
    _balanced = false;
  }
  if (BecomeRagdollInAir) {
    // Switches only when the two flags disagree, so the drives are not rewritten every frame.
    if (_balanced && _is_ragdoll)
      SwitchRagdollStatus(false);
    else if (!_balanced && !_is_ragdoll)
      SwitchRagdollStatus(true);
  }
}

void ZPController::RefreshCenterOfMass() {
  float mass = 0;
  zp::Vector3 sum;
  for (auto& [_, part] : _cached_parts) {
    mass += part.Mass();
    sum += part.MassMultiplyPosition();
  }
  // Two parts of mass 3 at height 1 and mass 1 at height 2 give (3 + 2) / 4 = 1.25. The mass test
  // avoids dividing by zero.
  if (CenterOfMassPoint && mass > 0) CenterOfMassPoint->SetPosition(sum / mass);
}

void ZPController::ReCalcFixedPointPosition() {
  if (CenterOfMassPoint)
    FixedPointPosition = zp::Vector3Int::FloorToInt(CenterOfMassPoint->Position());
}
