/*
 * Keeps the settings of box, sphere, capsule, convex and mesh colliders and turns them into Bullet
 * shapes. Shape setters store a cleaned value and call Changed(), which only flags the collider;
 * the Bullet shape is made later through MakeShape(), for a static collider by MakeStatic().
 * Friction and bounciness need no new shape and are written straight to the live object. Release()
 * undoes a build, and must come first whenever data that a built shape points into is about to be
 * replaced.
 */
#include "engine/physics/collider.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_impl.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp {

Collider::Collider() {
  PhysicsWorld::Get().Register(this);
}
Collider::~Collider() {
  PhysicsWorld::Get().Unregister(this);
}

void Collider::Changed() {
  needs_build_ = true;
  PhysicsWorld::Get().MarkDirty();
}

void Collider::Release() {
  auto& world = PhysicsWorld::Get();
  if (body_) {
    // The body's shape is made of this collider's: rebuild it without.
    body_->Release();
    std::erase(body_->colliders_, this);
  }
  if (static_object_) {
    // MakeStatic() creates the object without adding it to the world, so it can exist while
    // in_world_ is false. Waking comes before removal, while the contacts that tell which bodies
    // touch it still exist; bodies asleep on it would otherwise stay hanging.
    if (in_world_) {
      WakeTouching(world.impl().dispatcher, static_object_.get());
      world.impl().world.removeCollisionObject(static_object_.get());
    }
    static_object_.reset();
  }
  in_world_ = false;
  world.MarkDirty();
}

// Builds the static object at the node's present pose and scale and remembers both; adding it to
// the world is left to the caller.
void Collider::MakeStatic() {
  Node* n = GetNode();
  Vector3 scale = n->LossyScale();
  shape_ = MakeShape(scale, false);
  built_scale_ = scale;
  static_object_ = std::make_unique<btCollisionObject>();
  static_object_->setCollisionShape(shape_.get());
  // Contact code reads this index to know that the user pointer is a Collider and not a RigidBody.
  static_object_->setUserIndex(kKindStatic);
  static_object_->setUserPointer(this);
  static_object_->setFriction(friction_);
  static_object_->setRestitution(bounciness_);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (trigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  static_object_->setCollisionFlags(flags);
  synced_position_ = n->Position();
  synced_rotation_ = n->Rotation();
  // The centre is scaled, then rotated with the node: with scale 2, no rotation and the node at x
  // = 5, a centre of x = 1 puts the object at x = 7.
  Vector3 center = Vector3::Scale(center_, scale);
  static_object_->setWorldTransform(
      btTransform(ToBt(synced_rotation_), ToBt(synced_position_ + synced_rotation_ * center)));
}

void Collider::SetCenter(Vector3 c) {
  center_ = c;
  Changed();
}
void Collider::SetTrigger(bool trigger) {
  trigger_ = trigger;
  Changed();
}
void Collider::SetFriction(float f) {
  friction_ = std::max(0.0f, f);
  if (static_object_) static_object_->setFriction(friction_);
  // A body has one material, that of its first collider, so the others only store their value.
  if (body_ && !body_->Colliders().empty() && body_->Colliders()[0] == this)
    body_->Bullet()->setFriction(friction_);
}
void Collider::SetBounciness(float b) {
  bounciness_ = std::clamp(b, 0.0f, 1.0f);
  if (static_object_) static_object_->setRestitution(bounciness_);
  if (body_ && !body_->Colliders().empty() && body_->Colliders()[0] == this)
    body_->Bullet()->setRestitution(bounciness_);
}

namespace {
float MaxAbs(Vector3 s) {
  return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}
Vector3 Abs(Vector3 s) {
  return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}
std::unique_ptr<btCollisionShape> Hull(const std::vector<Vector3>& points, Vector3 scale) {
  auto hull = std::make_unique<btConvexHullShape>();
  for (const Vector3& p : points) hull->addPoint(ToBt(Vector3::Scale(p, scale)), false);
  // An empty set becomes a single point at the origin, so the hull has at least one vertex. The
  // false arguments put off the bounds, which are computed once below.
  if (points.empty()) hull->addPoint(btVector3(0, 0, 0), false);
  hull->recalcLocalAabb();
  hull->optimizeConvexHull();
  return hull;
}
// Volume of the points' bounding box: a cheap weight for the centre of mass.
float BoxVolume(const std::vector<Vector3>& points) {
  if (points.empty()) return 0;
  Vector3 lo = points[0], hi = points[0];
  for (const Vector3& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // A flat set, such as a ground quad, has one zero extent and so weighs 0.
  Vector3 d = hi - lo;
  return d.x * d.y * d.z;
}
}  // namespace

void BoxCollider::SetSize(Vector3 s) {
  size_ = Abs(s);
  Changed();
}
std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 scale, bool) const {
  // Bullet takes half extents, which must not be negative under a mirroring scale: size (2, 1, 1)
  // at scale (-3, 1, 1) gives (3, 0.5, 0.5).
  Vector3 half = Vector3::Scale(size_, Abs(scale)) * 0.5f;
  return std::make_unique<btBoxShape>(ToBt(half));
}

void SphereCollider::SetRadius(float r) {
  radius_ = std::fabs(r);
  Changed();
}
float SphereCollider::Volume() const {
  return 4.0f / 3.0f * kPi * radius_ * radius_ * radius_;
}
std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 scale, bool) const {
  // A Bullet sphere cannot be stretched, so the largest scale counts: radius 0.5 at scale (1, 2,
  // 3) becomes 1.5.
  return std::make_unique<btSphereShape>(radius_ * MaxAbs(scale));
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = std::fabs(r);
  Changed();
}
void CapsuleCollider::SetHeight(float h) {
  height_ = std::fabs(h);
  Changed();
}
void CapsuleCollider::SetDirection(int axis) {
  direction_ = std::clamp(axis, 0, 2);
  Changed();
}
float CapsuleCollider::Volume() const {
  float cyl = std::max(0.0f, height_ - 2 * radius_);
  return kPi * radius_ * radius_ * (cyl + 4.0f / 3.0f * radius_);
}
std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 scale, bool) const {
  Vector3 s = Abs(scale);
  float along = direction_ == 0 ? s.x : (direction_ == 1 ? s.y : s.z);
  float across = direction_ == 0 ? std::max(s.y, s.z)
                                 : (direction_ == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
  float r = radius_ * across;
  // Bullet wants the length between the cap centres, not the full height. Radius 0.5 and height 2
  // along y at scale (2, 3, 1) give r = 1 and cyl = 6 - 2 = 4. At scale (4, 1, 1) r is 2 and cyl
  // stops at 0, leaving a sphere taller than the scaled height.
  float cyl = std::max(0.0f, height_ * along - 2 * r);
  if (direction_ == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
  if (direction_ == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
  return std::make_unique<btCapsuleShape>(r, cyl);
}

void ConvexCollider::SetPoints(std::vector<Vector3> points) {
  points_ = std::move(points);
  Changed();
}
float ConvexCollider::Volume() const {
  return BoxVolume(points_);
}
std::unique_ptr<btCollisionShape> ConvexCollider::MakeShape(Vector3 scale, bool) const {
  return Hull(points_, scale);
}

// Defined here because the header only forward-declares btTriangleIndexVertexArray, and the
// unique_ptr needs the full type to destroy it.
MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;
void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> indices) {
  Release();  // the built shape points into the old arrays
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  // Cuts an incomplete last triangle: 8 indices become 6.
  indices_.resize(indices_.size() / 3 * 3);
  // Triangles naming a vertex that does not exist are dropped.
  const int n = static_cast<int>(vertices_.size());
  size_t out = 0;
  for (size_t i = 0; i < indices_.size(); i += 3) {
    int a = indices_[i], b = indices_[i + 1], c = indices_[i + 2];
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
    // Compacts in place; out never passes i, and a, b and c were read first, so no unread index is
    // overwritten.
    indices_[out++] = a;
    indices_[out++] = b;
    indices_[out++] = c;
  }
  indices_.resize(out);
  Changed();
}
float MeshCollider::Volume() const {
  return BoxVolume(vertices_);
}
std::unique_ptr<btCollisionShape> MeshCollider::MakeShape(Vector3 scale, bool for_dynamic) const {
  if (for_dynamic || indices_.empty()) return Hull(vertices_, scale);
  // Bullet keeps pointers to indices_, scaled_ and mesh_ instead of copying them, so all three are
  // members and must stay unchanged while the shape is in use.
  scaled_.resize(vertices_.size() * 3);
  for (size_t i = 0; i < vertices_.size(); ++i) {
    Vector3 v = Vector3::Scale(vertices_[i], scale);
    scaled_[i * 3] = v.x;
    scaled_[i * 3 + 1] = v.y;
    scaled_[i * 3 + 2] = v.z;
  }
  mesh_ = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(indices_.size() / 3), const_cast<int*>(indices_.data()),
      static_cast<int>(3 * sizeof(int)), static_cast<int>(vertices_.size()), scaled_.data(),
      static_cast<int>(3 * sizeof(float)));
  return std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
}

}  // namespace zp
