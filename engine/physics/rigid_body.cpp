/*
 * Wraps one Bullet body that lives as long as the component, while its shape and its place in the
 * world come and go. Build gathers the colliders into a shape, finds the centre of mass and places
 * the body; Release takes it out of the world and detaches the shapes. Simple setters act on the
 * Bullet body at once, whereas changes that affect the shape set needs_build_ and mark the world
 * dirty. Bullet's body origin is the centre of mass, not the node's position, so poses are shifted
 * by com_ on the way in.
 */
#include "engine/physics/rigid_body.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_impl.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/world.h"

namespace zp {

namespace {
// The shape of a body that has no colliders yet.
btEmptyShape& EmptyShape() {
  // Never deleted, so it outlives every body that points at it, even one destroyed during program
  // exit.
  static btEmptyShape* shape = new btEmptyShape();
  return *shape;
}
// Bullet's damping d shrinks velocity by (1 - d)^dt; drag shrinks it by (1 - drag dt) per step.
float DampingOfDrag(float drag) {
  // The conversion assumes steps of 0.02 s. With drag 1 a step keeps 0.98 of the velocity, so d =
  // 1 - 0.98^50, about 0.636, and Bullet's (1 - d)^0.02 gives 0.98 again. Drag of 50 or more gives
  // d = 1, which stops the body in one step.
  const float h = 0.02f;
  float per_step = std::clamp(1.0f - drag * h, 0.0f, 1.0f);
  return std::clamp(1.0f - std::pow(per_step, 1.0f / h), 0.0f, 1.0f);
}
}  // namespace

// The Bullet body exists from here on, so velocities and mass can be set before it joins the
// world. It has no motion state: poses are written to it directly.
RigidBody::RigidBody() {
  btRigidBody::btRigidBodyConstructionInfo info(mass_, nullptr, &EmptyShape(),
                                                btVector3(0.1f, 0.1f, 0.1f) * mass_);
  body_ = std::make_unique<btRigidBody>(info);
  body_->setUserIndex(kKindBody);
  body_->setUserPointer(this);
  ApplyDamping();
  PhysicsWorld::Get().Register(this);
}

RigidBody::~RigidBody() {
  // Members are destroyed after this call, so the Bullet body is still valid while the world
  // forgets it.
  PhysicsWorld::Get().Unregister(this);
}

void RigidBody::Release() {
  auto& world = PhysicsWorld::Get();
  if (in_world_) {
    // Joints hold this body: they leave first.
    for (ConfigurableJoint* j : world.joints_)
      if (j->body_ == this || j->built_connected_ == this) j->Release();
    // This must precede the removal, which discards the body's contact pairs.
    WakeTouching(world.impl().dispatcher, body_.get());
    world.impl().world.removeRigidBody(body_.get());
    in_world_ = false;
    world.MarkDirty();
  }
  for (Collider* c : colliders_) c->in_world_ = false;
  // The colliders' shapes may go away while the body is out of the world.
  body_->setCollisionShape(&EmptyShape());
  compound_.reset();
  needs_build_ = true;
}

// Prepares the body but does not add it to the world. With no colliders it still completes, using
// the empty shape, and returns false.
bool RigidBody::Build() {
  Node* node = GetNode();
  Vector3 pos = node->Position();
  Quaternion rot = node->Rotation();
  Quaternion inv = Quaternion::Inverse(rot);
  struct Part {
    Collider* c;
    Vector3 offset;
    Quaternion rotation;
  };
  std::vector<Part> parts;
  parts.reserve(colliders_.size());
  Vector3 weighted;
  float volume = 0;
  for (Collider* c : colliders_) {
    Node* cn = c->GetNode();
    Vector3 scale = cn->LossyScale();
    // A shape is made for one scale, so any change of scale replaces it; otherwise the existing
    // shape is reused.
    if (c->needs_build_ || !c->shape_ || !(scale == c->built_scale_)) {
      c->shape_ = c->MakeShape(scale, !kinematic_);
      c->built_scale_ = scale;
    }
    c->needs_build_ = false;
    c->built_parent_ = cn->Parent();
    c->built_version_ = cn->PlacementVersion();
    // Offsets are in the node's axes but in world units, since only its position and rotation are
    // undone, not its scale.
    Part p{c, inv * (cn->TransformPoint(c->Center()) - pos), inv * cn->Rotation()};
    // The absolute value keeps mirrored scales from giving negative weights, and the floor lets
    // flat colliders count and keeps the divisor above zero.
    float v = std::max(c->Volume() * std::fabs(scale.x * scale.y * scale.z), 1e-6f);
    weighted += p.offset * v;
    volume += v;
    parts.push_back(p);
  }
  // Volumes 1 and 3 at x = 0 and x = 4 put the centre at 12 / 4 = 3. A centre fixed by
  // SetCenterOfMass is left alone.
  if (!com_fixed_) com_ = volume > 0 ? weighted / volume : Vector3();

  // One collider at the centre of mass with the node's axes needs no compound.
  btCollisionShape* shape = &EmptyShape();
  compound_.reset();
  // With a computed centre a lone collider sits on it by construction, so only its rotation
  // matters; a fixed centre can also force a compound. The absolute value of w is used because q
  // and -q are the same rotation.
  bool single = parts.size() == 1 && (parts[0].offset - com_).SqrMagnitude() < 1e-12f &&
                std::fabs(parts[0].rotation.w) > 1.0f - 1e-7f;
  if (single) {
    shape = parts[0].c->shape_.get();
    parts[0].c->child_index_ = -1;
  } else if (!parts.empty()) {
    compound_ = std::make_unique<btCompoundShape>(false, static_cast<int>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
      // Children are placed relative to the centre of mass, the origin of the Bullet body.
      btTransform t(ToBt(parts[i].rotation), ToBt(parts[i].offset - com_));
      compound_->addChildShape(t, parts[i].c->shape_.get());
      parts[i].c->child_index_ = static_cast<int>(i);
    }
    shape = compound_.get();
  }
  body_->setCollisionShape(shape);
  const Collider* first = colliders_.empty() ? nullptr : colliders_[0];
  // Bullet holds one friction and one restitution per body, so the first collider decides for all
  // of them.
  body_->setFriction(first ? first->Friction() : 0.6f);
  body_->setRestitution(first ? first->Bounciness() : 0.0f);
  // One solid collider is enough to keep contact response for the whole body. The check on first
  // is needed because all_of is true for an empty list.
  bool trigger = first && std::all_of(colliders_.begin(), colliders_.end(),
                                      [](Collider* c) { return c->IsTrigger(); });
  int flags = body_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  body_->setCollisionFlags(trigger ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE : flags);

  btTransform t(ToBt(rot), ToBt(pos + rot * com_));
  body_->setWorldTransform(t);
  // Bullet derives a kinematic body's velocity from the difference between these two transforms,
  // so leaving the old one would turn a rebuild into a burst of speed.
  body_->setInterpolationWorldTransform(t);
  synced_position_ = pos;
  synced_rotation_ = rot;
  // Needs the new shape in place, as the inertia is computed from it.
  ApplyMassProperties();
  needs_build_ = false;
  for (Collider* c : colliders_) c->in_world_ = true;
  return !colliders_.empty();
}

void RigidBody::ApplyMassProperties() {
  btRigidBody* b = body_.get();
  int flags = b->getCollisionFlags();
  if (kinematic_) {
    b->setMassProps(0, btVector3(0, 0, 0));
    // Uses the flags read before setMassProps, because a mass of zero makes Bullet add its static
    // flag, and a kinematic body must not carry it.
    b->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
  } else {
    btVector3 inertia(0, 0, 0);
    btCollisionShape* shape = b->getCollisionShape();
    // The empty shape cannot compute an inertia, so a body without colliders gets a stand-alone
    // 0.1 x mass per axis.
    if (shape && shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE)
      shape->calculateLocalInertia(mass_, inertia);
    else
      inertia = btVector3(0.1f, 0.1f, 0.1f) * mass_;
    b->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    b->setMassProps(mass_, inertia);
  }
  // setMassProps changes only the local inverse inertia; the world-space one has to be refreshed
  // from it.
  b->updateInertiaTensor();
  ApplyFlags();
}

void RigidBody::ApplyFlags() {
  btRigidBody* b = body_.get();
  // Bullet's ordinary state setter will not leave DISABLE_DEACTIVATION, hence the forced calls. A
  // body in any other state is not reset here, only woken at the end.
  if (kinematic_ || !sleeping_allowed_ || has_joint_) {
    b->forceActivationState(DISABLE_DEACTIVATION);
  } else if (b->getActivationState() == DISABLE_DEACTIVATION) {
    b->forceActivationState(ACTIVE_TAG);
  }
  int f = b->getFlags();
  if (use_gravity_) {
    b->setFlags(f & ~BT_DISABLE_WORLD_GRAVITY);
    b->setGravity(ToBt(Physics::Gravity()));
  } else {
    b->setFlags(f | BT_DISABLE_WORLD_GRAVITY);
    // The flag only stops Bullet from assigning the world's gravity; the value already stored
    // would go on acting unless zeroed.
    b->setGravity(btVector3(0, 0, 0));
  }
  b->activate(true);
}

void RigidBody::ApplyDamping() {
  body_->setDamping(DampingOfDrag(drag_), DampingOfDrag(angular_drag_));
}

void RigidBody::SetMass(float mass) {
  // Zero would make the body static in Bullet, so -5 becomes 0.001. NaN and positive infinity pass
  // through max and become 1 on the next line.
  mass_ = std::max(mass, 0.001f);
  if (!std::isfinite(mass_)) mass_ = 1;
  ApplyMassProperties();
}

Vector3 RigidBody::Velocity() const {
  return FromBt(body_->getLinearVelocity());
}
void RigidBody::SetVelocity(Vector3 v) {
  // Non-finite input is dropped, since one NaN would spread through the solver to other bodies.
  if (!v.IsFinite()) return;
  body_->setLinearVelocity(ToBt(v));
  body_->activate(true);
}
Vector3 RigidBody::AngularVelocity() const {
  return FromBt(body_->getAngularVelocity());
}
void RigidBody::SetAngularVelocity(Vector3 w) {
  if (!w.IsFinite()) return;
  body_->setAngularVelocity(ToBt(w));
  body_->activate(true);
}

// Forces accumulate until the step, while impulses change the velocity immediately. Modes that
// ignore mass multiply by it first, cancelling Bullet's division: a velocity change of 3 on mass 2
// is an impulse of 6.
void RigidBody::AddForce(Vector3 force, ForceMode mode) {
  if (kinematic_ || !force.IsFinite()) return;
  btRigidBody* b = body_.get();
  switch (mode) {
    case ForceMode::kForce:
      b->applyCentralForce(ToBt(force));
      break;
    case ForceMode::kAcceleration:
      b->applyCentralForce(ToBt(force * mass_));
      break;
    case ForceMode::kImpulse:
      b->applyCentralImpulse(ToBt(force));
      break;
    case ForceMode::kVelocityChange:
      b->applyCentralImpulse(ToBt(force * mass_));
      break;
  }
  b->activate(true);
}

void RigidBody::AddForceAtPosition(Vector3 force, Vector3 world_point, ForceMode mode) {
  if (kinematic_ || !force.IsFinite() || !world_point.IsFinite()) return;
  btRigidBody* b = body_.get();
  // Bullet expects the lever arm from the centre of mass, here taken from the node's current pose.
  btVector3 rel = ToBt(world_point - WorldCenterOfMass());
  switch (mode) {
    case ForceMode::kForce:
      b->applyForce(ToBt(force), rel);
      break;
    case ForceMode::kAcceleration:
      b->applyForce(ToBt(force * mass_), rel);
      break;
    case ForceMode::kImpulse:
      b->applyImpulse(ToBt(force), rel);
      break;
    case ForceMode::kVelocityChange:
      b->applyImpulse(ToBt(force * mass_), rel);
      break;
  }
  b->activate(true);
}

void RigidBody::AddTorque(Vector3 torque, ForceMode mode) {
  if (kinematic_ || !torque.IsFinite()) return;
  btRigidBody* b = body_.get();
  switch (mode) {
    case ForceMode::kForce:
      b->applyTorque(ToBt(torque));
      break;
    case ForceMode::kAcceleration:
      // Torque is inertia times angular acceleration. The inverse tensor can be inverted because
      // kinematic bodies, whose tensor is zero, returned above.
      b->applyTorque(b->getInvInertiaTensorWorld().inverse() * ToBt(torque));
      break;
    case ForceMode::kImpulse:
      b->applyTorqueImpulse(ToBt(torque));
      break;
    case ForceMode::kVelocityChange:
      b->setAngularVelocity(b->getAngularVelocity() + ToBt(torque));
      break;
  }
  b->activate(true);
}

void RigidBody::SetKinematic(bool kinematic) {
  if (kinematic == kinematic_) return;
  auto& w = PhysicsWorld::Get().impl().world;
  bool was_in = in_world_;
  // Re-adding the body re-filters its pairs (static and kinematic bodies do not meet).
  if (was_in) w.removeRigidBody(body_.get());
  kinematic_ = kinematic;
  for (Collider* c : colliders_)
    if (c->DependsOnMotion()) {
      // The shape differs between moving and kinematic bodies, so it is remade at the next build;
      // the old one stays in use until then.
      c->needs_build_ = true;
      needs_build_ = true;
      PhysicsWorld::Get().MarkDirty();
    }
  if (kinematic) body_->setInterpolationWorldTransform(body_->getWorldTransform());
  ApplyMassProperties();
  if (was_in) {
    w.addRigidBody(body_.get(), static_cast<int>(Layers::Mask(layer_)), -1);
    ApplyFlags();
  }
}

void RigidBody::SetUseGravity(bool use) {
  use_gravity_ = use;
  ApplyFlags();
}
void RigidBody::SetDrag(float drag) {
  // Negative and NaN values both become 0.
  drag_ = std::max(0.0f, drag);
  ApplyDamping();
}
void RigidBody::SetAngularDrag(float drag) {
  angular_drag_ = std::max(0.0f, drag);
  ApplyDamping();
}
void RigidBody::SetSleepingAllowed(bool allowed) {
  sleeping_allowed_ = allowed;
  ApplyFlags();
}
bool RigidBody::IsSleeping() const {
  // A body merely waiting to be put to sleep still counts as awake.
  return in_world_ && body_->getActivationState() == ISLAND_SLEEPING;
}
void RigidBody::WakeUp() {
  body_->activate(true);
}

void RigidBody::SetCenterOfMass(Vector3 local) {
  com_ = local;
  com_fixed_ = true;
  // Child offsets and the Bullet pose are both relative to com_, so they are wrong until rebuilt.
  needs_build_ = true;
  PhysicsWorld::Get().MarkDirty();
}

Vector3 RigidBody::WorldCenterOfMass() const {
  const Node* n = GetNode();
  if (!n) return com_;
  // No scale is applied: a node at (10, 0, 0) without rotation and an offset of (0, 1, 0) gives
  // (10, 1, 0).
  return n->Position() + n->Rotation() * com_;
}

}  // namespace zp
