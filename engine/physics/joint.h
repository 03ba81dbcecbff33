#pragma once
// A configurable joint links the rigid body on its object to a connected body (or to the world)
// and drives the body's rotation toward a target given in joint space.
//
// Joint space: X is `Axis`, Y is `SecondaryAxis` made orthogonal to X, Z = X x Y, all in the
// body's local space. When the joint is made (its first step in the world) it records
// relInit = inverse(connected rotation) x body rotation. A target q is normalised (a zero one
// reads as identity) and the drive pulls the body's rotation relative to the connected body
// toward relInit x J x inverse(q) x inverse(J), J being the joint axes' rotation. The drive is an
// implicit spring solved with the contacts (stable at any stiffness at the fixed step): X drive
// about the joint's X axis, YZ drive about Y and Z.
//
// Bodies linked by joints, directly or through others (a figure's parts), never collide with
// each other: the broadphase does not pair them.
#include <memory>

#include "engine/core/object.h"

class btTypedConstraint;

namespace zp {

class RigidBody;

/// A joint drive: spring (N units/rad), damper (N units s/rad), maximum force (N units).
struct JointDrive {
  float position_spring = 0;
  float position_damper = 0;
  float maximum_force = INFINITY;
  bool operator==(const JointDrive&) const = default;
};

/// Angular limits of the joint, degrees, on the rotation vector of the body relative to its rest
/// pose in joint axes (twist about X, swing about Y and Z). Disabled by default.
struct JointLimits {
  bool enabled = false;
  float low_x = -180, high_x = 180;
  float y = 180, z = 180;  // symmetric swing limits
};

class ConfigurableJoint : public Component {
 public:
  ConfigurableJoint();
  ~ConfigurableJoint() override;

  /// The body this one is linked to; null links it to the world.
  RigidBody* ConnectedBody() const { return connected_.Get(); }
  void SetConnectedBody(RigidBody* body);
  /// Joint origin in the body's local space, units.
  Vector3 Anchor() const { return anchor_; }
  void SetAnchor(Vector3 a);
  /// The joint's X axis in the body's local space.
  Vector3 Axis() const { return axis_; }
  void SetAxis(Vector3 a);
  /// The joint's Y axis in the body's local space (made orthogonal to Axis).
  Vector3 SecondaryAxis() const { return secondary_axis_; }
  void SetSecondaryAxis(Vector3 a);
  /// When true (default) the anchor stays on the connected body (or its world point); when false
  /// the body moves freely and only the drives act.
  bool LinearLocked() const { return linear_locked_; }
  void SetLinearLocked(bool locked);

  /// Target rotation in joint space, stored as written (not normalised).
  Quaternion TargetRotation() const { return target_; }
  void SetTargetRotation(Quaternion q) { target_ = q; }
  JointDrive AngularXDrive() const { return x_drive_; }
  void SetAngularXDrive(JointDrive d) { x_drive_ = d; }
  JointDrive AngularYZDrive() const { return yz_drive_; }
  void SetAngularYZDrive(JointDrive d) { yz_drive_ = d; }
  /// Fastest the drive turns the body toward its target, rad/s; 0 (default) takes the world's
  /// (PhysicsWorld::JointIntegrity::drive_speed_limit). The spring's strength is kept.
  float DriveSpeedLimit() const { return drive_speed_limit_; }
  void SetDriveSpeedLimit(float limit) { drive_speed_limit_ = limit > 0 ? limit : 0; }
  JointLimits AngularLimits() const { return limits_; }
  void SetAngularLimits(JointLimits l) { limits_ = l; }

  /// The anchor's world point as carried by the connected body (or the world); with a locked
  /// joint it stays on the anchor's own world point, TransformPoint(Anchor()).
  Vector3 ConnectedAnchorWorld() const;
  /// The body's rotation relative to the connected body when the joint was made.
  Quaternion InitialRelativeRotation() const { return rel_init_; }
  /// The world rotation the drive pulls the body toward now.
  Quaternion DriveTargetWorldRotation() const;
  /// Angle between the body's rotation and the drive's target, degrees.
  float DriveErrorDegrees() const;
  bool InWorld() const { return in_world_; }

 private:
  friend class PhysicsWorld;
  friend class DriveConstraint;
  friend class RigidBody;
  bool Build();
  void Release();
  // Moves the body onto the connected body's anchor when the gap's square exceeds `limit2`;
  // returns the gap found.
  float ProjectOntoAnchor(float limit2);
  // Takes the world's joint-integrity settings (speed limit, iterations).
  void ApplyIntegrity();
  Quaternion JointAxes() const { return joint_axes_; }
  void UpdateJointAxes();
  Quaternion ConnectedRotation() const;
  Quaternion BodyRotation() const;

  Ref<RigidBody> connected_;
  RigidBody* body_ = nullptr;  // the body on this object, while built
  RigidBody* built_connected_ = nullptr;
  Vector3 anchor_;
  Vector3 axis_ = Vector3::Right();
  Vector3 secondary_axis_ = Vector3::Up();
  Quaternion target_;
  Quaternion rel_init_;
  Quaternion joint_axes_;     // J: the joint axes as a rotation in the body's space
  Vector3 connected_anchor_;  // in the connected node's space, or world
  JointDrive x_drive_, yz_drive_;
  JointLimits limits_;
  float drive_speed_limit_ = 0;
  std::unique_ptr<btTypedConstraint> constraint_;
  bool linear_locked_ = true;
  bool rel_init_set_ = false;
  bool in_world_ = false;
  bool needs_build_ = true;
  bool build_failed_ = false;  // no body yet, or its connected body is out: retried on changes
};

}  // namespace zp
