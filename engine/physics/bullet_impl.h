#pragma once
// Internal to engine/physics: the Bullet objects behind PhysicsWorld and conversions.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>

#include "engine/core/layers.h"
#include "engine/core/math.h"
#include "engine/physics/island_solver.h"
#include "engine/physics/world.h"

namespace zp {

inline btVector3 ToBt(Vector3 v) {
  return btVector3(v.x, v.y, v.z);
}
inline Vector3 FromBt(const btVector3& v) {
  return Vector3(v.x(), v.y(), v.z());
}
inline btQuaternion ToBt(Quaternion q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quaternion FromBt(const btQuaternion& q) {
  return Quaternion(q.x(), q.y(), q.z(), q.w());
}

// What a Bullet collision object's user index says its user pointer is.
enum ObjectKind : int { kKindNone = 0, kKindBody = 1, kKindStatic = 2 };

/// The dynamics world with a per-body angular speed cap, applied either before the constraint
/// solve or before integration.
class CappedDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  bool cap_before_solve = false;
  IslandSolver* islands = nullptr;  // solves the islands (on threads) instead of Bullet's loop

 protected:
  void solveConstraints(btContactSolverInfo& info) override;
  void integrateTransforms(btScalar time_step) override;

 private:
  void CapAngularSpeeds();
};

/// Resolves the solver's rows with SSE2 code of our own (row_solver.cpp), same results as
/// Bullet's scalar code, which Debian's build uses.
void UseSimdRows(btSequentialImpulseConstraintSolver& solver);

/// Broadphase filter: the layers' collision matrix, no pairs between two bodies that never move
/// by the simulation (static or kinematic) unless one is a trigger, and none between the parts
/// of one jointed group.
struct LayerPairFilter : public btOverlapFilterCallback {
  uint32_t collide[32];  // layer i collides with the layers set in collide[i]
  LayerPairFilter() { Reset(); }
  void Reset() {
    for (auto& m : collide) m = 0xffffffffu;
  }
  bool Collides(int group0, int group1) const;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

/// The dispatcher also checks the matrix for pairs found before it last changed.
class LayerDispatcher : public btCollisionDispatcher {
 public:
  LayerDispatcher(btCollisionConfiguration* config, const LayerPairFilter* filter)
      : btCollisionDispatcher(config), filter_(filter) {}
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;

 private:
  const LayerPairFilter* filter_;
};

struct PhysicsWorld::Impl {
  LayerPairFilter filter;
  btDefaultCollisionConfiguration config;
  LayerDispatcher dispatcher{&config, &filter};
  btDbvtBroadphase broadphase;
  JointsFirstSolver solver;
  CappedDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  IslandSolver islands;
  bool matrix_changed = false;
  bool hit_triggers = true;
  Vector3 gravity{0, -9.81f, 0};
};

/// Wakes the sleeping bodies touching `o` (before it is moved or removed).
void WakeTouching(btCollisionDispatcher& dispatcher, const btCollisionObject* o);

/// Whether two bodies are parts of one jointed group (a figure), which never collide.
bool SameJointedGroup(const btCollisionObject* a, const btCollisionObject* b);

/// Layer index of a collision filter group (one bit per layer).
int LayerOfGroup(int group);

}  // namespace zp
