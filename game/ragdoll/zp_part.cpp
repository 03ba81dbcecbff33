/*
 * Looks up a body part's node, rigid body and joint once and forwards drives, impulses and target
 * rotations to them. The constructor reads the joint's target straight away, so the object must
 * already carry its ConfigurableJoint.
 */
#include "game/ragdoll/zp_part.h"

#include <algorithm>

ZPPart::ZPPart(ZPBodyPart p, zp::SceneObject* part_object)
    : part(p),
      _part_object(part_object),
      _part_node(part_object->GetNode()),
      _part_rigid(part_object->GetComponent<zp::RigidBody>()),
      _part_joint(part_object->GetComponent<zp::ConfigurableJoint>()),
      _part_default_rotation(_part_joint->TargetRotation()) {}

void ZPPart::SetAngularDrive(zp::JointDrive drive) {
  _part_joint->SetAngularXDrive(drive);
  _part_joint->SetAngularYZDrive(drive);
}

void ZPPart::AddForce(zp::Vector3 force) {
  _part_rigid->AddForce(force, zp::ForceMode::kImpulse);
}

void ZPPart::ResetTargetRotation() {
  _part_joint->SetTargetRotation(_part_default_rotation);
}

// Works from the current target, so repeated calls close in step by step: 0 keeps the target, 1
// reaches the rest.
void ZPPart::ResetTargetRotation(float damp) {
  _part_joint->SetTargetRotation(zp::Quaternion::Lerp(
      _part_joint->TargetRotation(), _part_default_rotation, std::clamp(damp, 0.0f, 1.0f)));
}
