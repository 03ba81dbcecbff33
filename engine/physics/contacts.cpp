// Contact begin and end: after each step the touching collider pairs are read from Bullet's
// manifolds, sorted by a key of the two colliders, and diffed against the previous step's list.
#include <algorithm>

#include "engine/physics/bullet_impl.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp {

namespace {

// The collider of one side of a manifold point: a body's compound child, or its single collider,
// or a static collider.
Collider* ColliderOf(const btCollisionObject* o, int index) {
  if (o->getUserIndex() == kKindStatic) return static_cast<Collider*>(o->getUserPointer());
  if (o->getUserIndex() != kKindBody) return nullptr;
  auto* body = static_cast<RigidBody*>(o->getUserPointer());
  const auto& cs = body->Colliders();
  if (cs.empty()) return nullptr;
  if (o->getCollisionShape()->isCompound()) {
    if (index >= 0 && index < static_cast<int>(cs.size())) return cs[index];
    return cs[0];
  }
  return cs[0];
}

// Velocity of a side at a world point as the step began; kinematic bodies as they moved.
Vector3 VelocityAt(const btCollisionObject* o, const btVector3& p) {
  const btRigidBody* rb = btRigidBody::upcast(o);
  if (!rb || o->getUserIndex() != kKindBody) return Vector3();
  Vector3 r = FromBt(p - rb->getCenterOfMassPosition());
  if (rb->isKinematicObject())
    return FromBt(rb->getLinearVelocity()) + Vector3::Cross(FromBt(rb->getAngularVelocity()), r);
  const auto* body = static_cast<const RigidBody*>(o->getUserPointer());
  return body->PreStepVelocity() + Vector3::Cross(body->PreStepAngularVelocity(), r);
}

uint64_t PairKey(const Collider* a, const Collider* b) {
  return (static_cast<uint64_t>(a->HandleIndex()) << 32) | b->HandleIndex();
}

// The event as seen from the other side of the pair.
Contact Flip(const Contact& c) {
  Contact f;
  f.this_collider = c.other_collider;
  f.other_collider = c.this_collider;
  f.other_object = c.this_collider ? c.this_collider->GetSceneObject() : nullptr;
  f.other_body = c.this_collider ? c.this_collider->AttachedRigidBody() : nullptr;
  f.point = c.point;
  f.normal = -c.normal;
  f.relative_velocity = -c.relative_velocity;
  f.impulse = -c.impulse;
  return f;
}

// Sends the event to the components of the collider's object and of its body's object.
void Send(const Contact& c, bool begin) {
  Collider* self = c.this_collider;
  if (!self) return;
  SceneObject* objects[2] = {self->GetSceneObject(), nullptr};
  if (RigidBody* b = self->AttachedRigidBody())
    if (b->GetSceneObject() != objects[0]) objects[1] = b->GetSceneObject();
  for (SceneObject* o : objects) {
    if (!o || !o->ActiveInHierarchy()) continue;
    const auto& comps = o->Components();
    for (size_t i = 0; i < comps.size(); ++i) {
      Component* comp = comps[i].get();
      if (!comp->Created() || !comp->IsActiveAndEnabled()) continue;
      if (begin)
        comp->OnContactBegin(c);
      else
        comp->OnContactEnd(c);
    }
  }
}

}  // namespace

void PhysicsWorld::CollectContacts() {
  std::swap(previous_, touching_);
  touching_.clear();
  btCollisionDispatcher& d = impl_->dispatcher;
  const int n = d.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    const btManifoldPoint& first = m->getContactPoint(0);
    Collider* c0 = ColliderOf(o0, first.m_index0);
    Collider* c1 = ColliderOf(o1, first.m_index1);
    if (!c0 || !c1 || c0 == c1) continue;
    int deepest = 0;
    btScalar impulse = 0;
    for (int k = 0; k < points; ++k) {
      const btManifoldPoint& p = m->getContactPoint(k);
      impulse += p.getAppliedImpulse();
      if (p.getDistance() < m->getContactPoint(deepest).getDistance()) deepest = k;
    }
    const btManifoldPoint& p = m->getContactPoint(deepest);
    btVector3 at = (p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5);
    Contact c;  // as seen from side 0; the normal on B points toward A
    c.this_collider = c0;
    c.other_collider = c1;
    c.other_object = c1->GetSceneObject();
    c.other_body = c1->AttachedRigidBody();
    c.point = FromBt(at);
    c.normal = FromBt(p.m_normalWorldOnB);
    c.relative_velocity = VelocityAt(o1, at) - VelocityAt(o0, at);
    c.impulse = c.normal * static_cast<float>(impulse);
    Pair pair;
    if (c0->HandleIndex() > c1->HandleIndex()) c = Flip(c);
    pair.a = c.this_collider;
    pair.b = c.other_collider;
    pair.key = PairKey(c.this_collider, c.other_collider);
    pair.contact_a = c;
    touching_.push_back(pair);
  }
  std::sort(touching_.begin(), touching_.end(),
            [](const Pair& x, const Pair& y) { return x.key < y.key; });
  // Several manifolds of one collider pair count once; their impulses add up.
  size_t out = 0;
  for (size_t i = 0; i < touching_.size(); ++i) {
    if (out > 0 && touching_[out - 1].key == touching_[i].key) {
      touching_[out - 1].contact_a.impulse += touching_[i].contact_a.impulse;
      continue;
    }
    if (out != i) touching_[out] = touching_[i];
    ++out;
  }
  touching_.resize(out);

  began_.clear();
  ended_.clear();
  size_t a = 0, b = 0;
  while (a < touching_.size() || b < previous_.size()) {
    if (b == previous_.size() || (a < touching_.size() && touching_[a].key < previous_[b].key)) {
      began_.push_back(touching_[a++]);
    } else if (a == touching_.size() || previous_[b].key < touching_[a].key) {
      ended_.push_back(previous_[b++]);
    } else {
      // Still touching; a handle index reused by a new collider reads as a new pair.
      if (!(touching_[a].a == previous_[b].a && touching_[a].b == previous_[b].b)) {
        ended_.push_back(previous_[b]);
        began_.push_back(touching_[a]);
      }
      ++a;
      ++b;
    }
  }
}

void PhysicsWorld::DeliverContacts() {
  if (delivering_) return;
  delivering_ = true;
  // Handlers may switch objects off; read every collider through its handle at delivery.
  for (size_t i = 0; i < ended_.size(); ++i) {
    Pair& p = ended_[i];
    Contact c = p.contact_a;
    c.this_collider = p.a.Get();
    c.other_collider = p.b.Get();
    c.other_object = c.other_collider ? c.other_collider->GetSceneObject() : nullptr;
    c.other_body = c.other_collider ? c.other_collider->AttachedRigidBody() : nullptr;
    Send(c, false);
    Contact f = Flip(c);
    f.this_collider = c.other_collider;
    Send(f, false);
  }
  for (size_t i = 0; i < began_.size(); ++i) {
    Pair& p = began_[i];
    Contact c = p.contact_a;
    c.this_collider = p.a.Get();
    c.other_collider = p.b.Get();
    if (!c.this_collider || !c.other_collider) continue;
    c.other_object = c.other_collider->GetSceneObject();
    c.other_body = c.other_collider->AttachedRigidBody();
    Send(c, true);
    Send(Flip(c), true);
  }
  began_.clear();
  ended_.clear();
  delivering_ = false;
}

}  // namespace zp
