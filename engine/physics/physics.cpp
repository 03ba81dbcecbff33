/*
 * Answers ray queries against the Bullet world and changes its global settings: gravity, the layer
 * matrix and whether rays report triggers. Both casts turn their arguments into two end points,
 * run one Bullet ray test through a collector callback, and map what it hit back to the engine's
 * collider, body and object. The settings live in the single physics world's implementation
 * object, so a change made by one caller holds for the next.
 */
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_impl.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp {

namespace {

// The user pointer's type depends on the user index: a Collider for statics, a RigidBody for
// bodies. For a compound body the child index selects the collider, which works only because
// RigidBody::Build adds the children in the order of Colliders().
Collider* HitCollider(const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info) {
  if (o->getUserIndex() == kKindStatic) return static_cast<Collider*>(o->getUserPointer());
  if (o->getUserIndex() != kKindBody) return nullptr;
  const auto& cs = static_cast<RigidBody*>(o->getUserPointer())->Colliders();
  if (cs.empty()) return nullptr;
  if (o->getCollisionShape()->isCompound() && info) {
    int i = info->m_triangleIndex;  // the compound's child index
    if (i >= 0 && i < static_cast<int>(cs.size())) return cs[i];
  }
  return cs[0];
}

// Collects the nearest hit, or every hit, of colliders in the layer mask.
struct RayCollector : public btCollisionWorld::RayResultCallback {
  btVector3 from, to;
  bool all = false;
  bool triggers = true;
  RaycastHit nearest;
  std::vector<RaycastHit>* hits = nullptr;

  RayCollector(const btVector3& f, const btVector3& t, uint32_t mask) : from(f), to(t) {
    m_collisionFilterGroup = -1;  // the ray itself belongs to every layer
    m_collisionFilterMask = static_cast<int>(mask);
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (!RayResultCallback::needsCollision(proxy)) return false;
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    // An object without contact response counts as a trigger here, so a body is skipped only when
    // Build marked the whole body as one.
    return triggers || o->hasContactResponse();
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
    Collider* c = HitCollider(r.m_collisionObject, r.m_localShapeInfo);
    // Returning the current fraction unchanged drops this hit without shortening the ray, so
    // colliders behind it can still be found.
    if (!c) return m_closestHitFraction;
    btVector3 n = normal_in_world
                      ? r.m_hitNormalLocal
                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    RaycastHit h;
    h.point = FromBt(from.lerp(to, r.m_hitFraction));
    h.normal = FromBt(n.normalized());
    // The fraction runs from 0 to 1 along the ray: 0.25 of a 40-unit ray is a distance of 10.
    h.distance = static_cast<float>((to - from).length() * r.m_hitFraction);
    h.collider = c;
    h.rigid_body = c->AttachedRigidBody();
    h.object = c->GetSceneObject();
    // hasHit() tests this pointer, so Raycast would report a miss without it.
    m_collisionObject = r.m_collisionObject;
    // When collecting all hits the closest fraction is never reduced, since Bullet would then cull
    // everything farther away. The nearest-only path below does reduce it for that very reason.
    if (all) {
      // One hit per collider: keep the nearest.
      for (auto& e : *hits)
        if (e.collider == c) {
          if (h.distance < e.distance) e = h;
          return m_closestHitFraction;
        }
      hits->push_back(h);
      return m_closestHitFraction;
    }
    m_closestHitFraction = r.m_hitFraction;
    nearest = h;
    return r.m_hitFraction;
  }
};

// Rejects a zero direction, a non-finite origin and a distance that is zero, negative or NaN; the
// negated comparison is what catches NaN. An infinite distance becomes 1e6 units, because the end
// point must be finite.
bool RayEnds(Vector3 origin, Vector3 direction, float max_distance, btVector3* from,
             btVector3* to) {
  Vector3 d = direction.Normalized();
  if (d.SqrMagnitude() == 0 || !(max_distance > 0) || !origin.IsFinite()) return false;
  float len = std::isfinite(max_distance) ? max_distance : 1e6f;
  *from = ToBt(origin);
  *to = ToBt(origin + d * len);
  return true;
}

}  // namespace

bool Physics::Raycast(Vector3 origin, Vector3 direction, float max_distance, uint32_t layer_mask,
                      RaycastHit* hit) {
  btVector3 from, to;
  if (!RayEnds(origin, direction, max_distance, &from, &to)) return false;
  auto& impl = PhysicsWorld::Get().impl();
  RayCollector cb(from, to, layer_mask);
  cb.triggers = impl.hit_triggers;
  impl.world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  // The caller's hit is left untouched on a miss.
  if (hit) *hit = cb.nearest;
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(Vector3 origin, Vector3 direction, float max_distance,
                                            uint32_t layer_mask) {
  std::vector<RaycastHit> hits;
  btVector3 from, to;
  if (!RayEnds(origin, direction, max_distance, &from, &to)) return hits;
  auto& impl = PhysicsWorld::Get().impl();
  RayCollector cb(from, to, layer_mask);
  cb.all = true;
  cb.hits = &hits;
  cb.triggers = impl.hit_triggers;
  impl.world.rayTest(from, to, cb);
  // Bullet reports hits in the order it visits objects, not by distance.
  std::sort(hits.begin(), hits.end(),
            [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

void Physics::SetQueriesHitTriggers(bool hit) {
  PhysicsWorld::Get().impl().hit_triggers = hit;
}
bool Physics::QueriesHitTriggers() {
  return PhysicsWorld::Get().impl().hit_triggers;
}

// Both rows are updated to keep the matrix symmetric: ignoring layers 3 and 5 clears 5's bit in
// row 3 and 3's bit in row 5. Layers outside 0..31 are ignored, which also keeps the array access
// in bounds.
void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  auto& impl = PhysicsWorld::Get().impl();
  uint32_t* m = impl.filter.collide;
  if (ignore) {
    m[a] &= ~Layers::Mask(b);
    m[b] &= ~Layers::Mask(a);
  } else {
    m[a] |= Layers::Mask(b);
    m[b] |= Layers::Mask(a);
  }
  impl.matrix_changed = true;
}

bool Physics::GetIgnoreLayerCollision(int a, int b) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (PhysicsWorld::Get().impl().filter.collide[a] & Layers::Mask(b)) == 0;
}

Vector3 Physics::Gravity() {
  return PhysicsWorld::Get().impl().gravity;
}
void Physics::SetGravity(Vector3 g) {
  auto& impl = PhysicsWorld::Get().impl();
  impl.gravity = g;
  impl.world.setGravity(ToBt(g));
  // Bodies take the world's gravity when they are added; update those already in.
  auto& objects = impl.world.getCollisionObjectArray();
  // Bodies that opted out keep their zero gravity. Setting gravity does not wake a sleeping body,
  // and bodies outside the world read the new value when ApplyFlags runs in their next build.
  for (int i = 0; i < objects.size(); ++i)
    if (auto* rb = btRigidBody::upcast(objects[i]))
      if (!(rb->getFlags() & BT_DISABLE_WORLD_GRAVITY)) rb->setGravity(ToBt(g));
}

void Physics::SyncTransforms() {
  PhysicsWorld::Get().Sync();
}

}  // namespace zp
