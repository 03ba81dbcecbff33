#pragma once
// One body part of a ragdoll figure: its scene object, node, rigid body and configurable joint
// behind the few accessors the controller and the obstacles use. A plain object owned by the
// controller's part table; it lives as long as the figure.
#include "engine/core/object.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "game/ragdoll/zp_body_part.h"

class ZPPart {
 public:
  /// Takes the object's node, rigid body and joint and records the joint's target as the rest.
  ZPPart(ZPBodyPart part, zp::SceneObject* part_object);

  ZPBodyPart part;  ///< which part this is

  /// World position of the part's node, units.
  zp::Vector3 Position() const { return _part_node->Position(); }
  /// World forward (+z) axis of the node.
  zp::Vector3 Forward() const { return _part_node->Forward(); }
  /// World up (+y) axis of the node.
  zp::Vector3 Up() const { return _part_node->Up(); }
  /// The negated Up.
  zp::Vector3 Down() const { return -Up(); }
  /// World rotation of the node.
  zp::Quaternion Rotation() const { return _part_node->Rotation(); }
  /// Linear velocity of the rigid body, units/s.
  zp::Vector3 Velocity() const { return _part_rigid->Velocity(); }
  void SetVelocity(zp::Vector3 v) { _part_rigid->SetVelocity(v); }
  /// Mass of the rigid body, mass units.
  float Mass() const { return _part_rigid->Mass(); }
  /// Mass x Position.
  zp::Vector3 MassMultiplyPosition() const { return Position() * Mass(); }
  /// The joint's target rotation (x, y, z, w), as written (never renormalised here).
  zp::Quaternion TargetRotation() const { return _part_joint->TargetRotation(); }
  void SetTargetRotation(zp::Quaternion q) { _part_joint->SetTargetRotation(q); }
  /// Sets the joint's angular X and YZ drives to the same drive.
  void SetAngularDrive(zp::JointDrive drive);
  /// The joint's angular X drive (the YZ drive is set alike by SetAngularDrive).
  zp::JointDrive AngularDrive() const { return _part_joint->AngularXDrive(); }
  /// Adds `force` to the body as an impulse (N s: an instant change of momentum).
  void AddForce(zp::Vector3 force);
  /// Target rotation back to the rest rotation recorded at construction, exactly.
  void ResetTargetRotation();
  /// Target rotation moves toward the rest by normalised lerp with `damp` clamped to [0, 1].
  void ResetTargetRotation(float damp);

  /// The part's scene object.
  zp::SceneObject* PartObject() const { return _part_object; }
  /// The part's node.
  zp::Node* PartNode() const { return _part_node; }
  /// The part's rigid body.
  zp::RigidBody* PartRigid() const { return _part_rigid; }
  /// The part's configurable joint.
  zp::ConfigurableJoint* PartJoint() const { return _part_joint; }
  /// The rest target rotation recorded at construction.
  zp::Quaternion DefaultRotation() const { return _part_default_rotation; }

 private:
  zp::SceneObject* _part_object;
  zp::Node* _part_node;
  zp::RigidBody* _part_rigid;
  zp::ConfigurableJoint* _part_joint;
  zp::Quaternion _part_default_rotation;
};
