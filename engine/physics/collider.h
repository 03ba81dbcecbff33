#pragma once
// Collision shapes. A collider belongs to the nearest rigid body on its object or above it; a
// collider with no body above it is static. Sizes are in the node's local units and scaled by the
// node's lossy scale when the shape is built (a later change of scale is not followed). Changing a
// shape rebuilds it before the next step; moving a body's collider on a child node moves it on the
// body at the next step (the centre of mass stays). A body made of several colliders collides,
// and is seen by rays, on its own object's layer, with the material of its first collider.
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/physics/physics.h"

class btCollisionShape;
class btCollisionObject;
class btTriangleIndexVertexArray;

namespace zp {

class RigidBody;

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  /// Centre of the shape in the node's local space, units.
  Vector3 Center() const { return center_; }
  void SetCenter(Vector3 c);
  /// Triggers report contacts but do not push.
  bool IsTrigger() const { return trigger_; }
  void SetTrigger(bool trigger);
  /// Friction coefficient (0.6 by default); a pair uses the mean of its two colliders.
  float Friction() const { return friction_; }
  void SetFriction(float f);
  /// Bounciness in [0, 1] (0 by default); a pair uses the mean of its two colliders.
  float Bounciness() const { return bounciness_; }
  void SetBounciness(float b);

  /// The rigid body this collider is part of; null for a static collider.
  RigidBody* AttachedRigidBody() const { return body_; }
  /// True while the collider takes part in the simulation.
  bool InWorld() const { return in_world_; }

  // For the physics layer.
  /// Makes the Bullet shape at the given scale (without the centre offset).
  virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const = 0;
  /// Volume of the unscaled shape, units^3 (weights the centre of mass of a compound body).
  virtual float Volume() const = 0;

 protected:
  void Changed();
  /// Takes the collider (and the body it is part of) out of the simulation until the next pass.
  void Release();
  /// True when the shape differs between dynamic and kinematic bodies.
  virtual bool DependsOnMotion() const { return false; }

 private:
  friend class PhysicsWorld;
  friend class RigidBody;
  void MakeStatic();

  Vector3 center_;
  float friction_ = 0.6f, bounciness_ = 0;
  bool trigger_ = false;
  // Maintained by the world.
  RigidBody* body_ = nullptr;
  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> static_object_;  // when no body owns it
  Node* built_parent_ = nullptr;
  Vector3 built_scale_;
  int child_index_ = -1;        // index in the body's compound, -1 for a body's single shape
  uint64_t built_version_ = 0;  // the node's placement version when its body was built
  int layer_ = -1;
  bool in_world_ = false;
  bool needs_build_ = true;
  Vector3 synced_position_;
  Quaternion synced_rotation_;
};

/// A box of `Size` (full extents, units) about the centre.
class BoxCollider : public Collider {
 public:
  Vector3 Size() const { return size_; }
  void SetSize(Vector3 s);
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const override;
  float Volume() const override { return size_.x * size_.y * size_.z; }

 private:
  Vector3 size_ = Vector3::One();
};

class SphereCollider : public Collider {
 public:
  /// Radius, units (scaled by the largest component of the lossy scale).
  float Radius() const { return radius_; }
  void SetRadius(float r);
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const override;
  float Volume() const override;

 private:
  float radius_ = 0.5f;
};

/// A capsule along a local axis: `Height` is the full length including both caps.
class CapsuleCollider : public Collider {
 public:
  float Radius() const { return radius_; }
  void SetRadius(float r);
  /// Full height, units; never less than twice the radius.
  float Height() const { return height_; }
  void SetHeight(float h);
  /// Axis of the capsule: 0 = x, 1 = y (default), 2 = z.
  int Direction() const { return direction_; }
  void SetDirection(int axis);
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const override;
  float Volume() const override;

 private:
  float radius_ = 0.5f, height_ = 2;
  int direction_ = 1;
};

/// The convex hull of a point set in local space.
class ConvexCollider : public Collider {
 public:
  const std::vector<Vector3>& Points() const { return points_; }
  void SetPoints(std::vector<Vector3> points);
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const override;
  float Volume() const override;

 private:
  std::vector<Vector3> points_;
};

/// A triangle mesh for static and kinematic scenery. On a dynamic body it acts as the convex hull
/// of its vertices (Bullet cannot simulate a concave mesh).
class MeshCollider : public Collider {
 public:
  MeshCollider();
  ~MeshCollider() override;
  /// Vertices in local space and three indices per triangle.
  void SetMesh(std::vector<Vector3> vertices, std::vector<int> indices);
  const std::vector<Vector3>& Vertices() const { return vertices_; }
  const std::vector<int>& Indices() const { return indices_; }
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale, bool for_dynamic) const override;
  float Volume() const override;

 protected:
  bool DependsOnMotion() const override { return true; }

 private:
  std::vector<Vector3> vertices_;
  std::vector<int> indices_;
  mutable std::unique_ptr<btTriangleIndexVertexArray> mesh_;
  mutable std::vector<float> scaled_;
};

}  // namespace zp
