#pragma once
// A rigid body on a scene object. Its shape is the compound of the colliders on its own object and
// on descendants that carry no rigid body of their own. Dynamic bodies move by the simulation and
// write their pose to their node after every step; kinematic bodies follow their node, moving over
// the next step with the velocity that motion implies (so they carry what rests on them). Moving
// a dynamic body's node between steps teleports the body (and, through the hierarchy, every body
// below it), keeping its velocity.
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/physics/physics.h"

class btRigidBody;
class btCollisionShape;
class btCompoundShape;

namespace zp {

class Collider;
class PhysicsWorld;

class RigidBody : public Component {
 public:
  RigidBody();
  ~RigidBody() override;

  /// Mass, mass units (> 0; smaller values are raised to 0.001).
  float Mass() const { return mass_; }
  void SetMass(float mass);

  /// Linear velocity of the centre of mass, units/s.
  Vector3 Velocity() const;
  void SetVelocity(Vector3 v);
  /// Angular velocity, rad/s (world axes).
  Vector3 AngularVelocity() const;
  void SetAngularVelocity(Vector3 w);

  /// Adds a force through the centre of mass (mode: see ForceMode).
  void AddForce(Vector3 force, ForceMode mode = ForceMode::kForce);
  /// Adds a force at a world point, which also turns the body.
  void AddForceAtPosition(Vector3 force, Vector3 world_point, ForceMode mode = ForceMode::kForce);
  /// Adds a torque (N units; kImpulse: N units s; kVelocityChange: rad/s) about world axes.
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::kForce);

  /// Kinematic bodies ignore forces and follow their node; others are simulated.
  bool IsKinematic() const { return kinematic_; }
  void SetKinematic(bool kinematic);
  bool UseGravity() const { return use_gravity_; }
  void SetUseGravity(bool use);

  /// Linear drag: velocity shrinks by drag x dt per step (1/s, 0 by default).
  float Drag() const { return drag_; }
  void SetDrag(float drag);
  /// Angular drag, as Drag for the angular velocity (1/s, 0.05 by default).
  float AngularDrag() const { return angular_drag_; }
  void SetAngularDrag(float drag);
  /// Cap on the angular speed applied before each step's integration, rad/s (7 by default).
  float MaxAngularVelocity() const { return max_angular_velocity_; }
  void SetMaxAngularVelocity(float w) { max_angular_velocity_ = w; }

  /// Whether the body may fall asleep when it rests (true by default; bodies with joints never do).
  bool SleepingAllowed() const { return sleeping_allowed_; }
  void SetSleepingAllowed(bool allowed);
  bool IsSleeping() const;
  void WakeUp();

  /// Linear and angular velocity as the last physics step began, units/s and rad/s.
  Vector3 PreStepVelocity() const { return pre_step_velocity_; }
  Vector3 PreStepAngularVelocity() const { return pre_step_angular_velocity_; }

  /// Centre of mass as an offset along the node's axes in world units (not scaled by the node);
  /// the volume-weighted centre of the colliders unless set.
  Vector3 CenterOfMass() const { return com_; }
  /// Fixes the centre of mass at such an offset instead of computing it from the colliders.
  void SetCenterOfMass(Vector3 local);
  /// Centre of mass in world space, units.
  Vector3 WorldCenterOfMass() const;

  /// The colliders that make up the body's shape (valid after the body joined the world).
  const std::vector<Collider*>& Colliders() const { return colliders_; }
  /// True while the body is part of the simulation.
  bool InWorld() const { return in_world_; }

  // For the physics layer.
  btRigidBody* Bullet() const { return body_.get(); }

 private:
  friend class PhysicsWorld;
  friend class ConfigurableJoint;
  friend class Collider;
  bool Build();  // (re)creates the Bullet body from the colliders; false when it has none
  void Release();
  void ApplyMassProperties();
  void ApplyFlags();
  void ApplyDamping();

  std::unique_ptr<btRigidBody> body_;
  std::unique_ptr<btCompoundShape> compound_;
  std::vector<Collider*> colliders_;
  float mass_ = 1;
  float drag_ = 0, angular_drag_ = 0.05f;
  float max_angular_velocity_ = 7;
  Vector3 velocity_, angular_velocity_;  // while not in the world
  Vector3 pending_impulse_, pending_torque_impulse_;
  Vector3 com_;
  bool com_fixed_ = false;
  bool kinematic_ = false;
  bool use_gravity_ = true;
  bool sleeping_allowed_ = true;
  bool in_world_ = false;
  bool needs_build_ = true;
  bool has_joint_ = false;
  int depth_ = 0;
  int group_slot_ = -1;  // index in the world's order during MarkJointedGroups
  int layer_ = -1;
  // Velocities at the start of the last step (the approach speed of its contacts).
  Vector3 pre_step_velocity_, pre_step_angular_velocity_;
  // The node pose the body was last synchronised with (world).
  Vector3 synced_position_;
  Quaternion synced_rotation_;
};

}  // namespace zp
