/*
 * Keeps a Bullet world in step with the scene's nodes and components, and supplies the solver and
 * filters that world runs with. Registration only fills lists and marks them dirty. StepWorld then
 * rebuilds whatever changed in structure, pushes moved nodes into Bullet, steps, pulls drifted
 * joints together, writes poses back to the nodes and collects contacts, in that order. Cached
 * version numbers let a quiet scene skip the two sync passes. A body's depth in the hierarchy sets
 * the processing order, so a parent is handled before its children.
 */
#include "engine/physics/world.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "engine/core/statics.h"
#include "engine/physics/bullet_impl.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"

namespace zp {

// The world object itself survives a statics reset; only its contents and settings go back to
// their starting state.
ZP_ON_STATICS_RESET(PhysicsWorld) {
  PhysicsWorld::Get().Clear();
}

namespace {

// A pair of colliders uses the mean of their materials.
btScalar MeanFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}
btScalar MeanRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// Whether a node still has the pose its body was last placed at: within 1e-5 units and about
// 0.05 degrees. The rotation tolerance must be one float can hold below 1 (1 - 1e-9 rounds to 1,
// which made every body look moved); an unchanged rotation compares equal bit for bit.
bool SamePose(Vector3 p, Quaternion q, Vector3 sp, Quaternion sq) {
  const float kEps = 1e-5f;
  Vector3 d = p - sp;
  if (std::fabs(d.x) > kEps || std::fabs(d.y) > kEps || std::fabs(d.z) > kEps) return false;
  if (q.x == sq.x && q.y == sq.y && q.z == sq.z && q.w == sq.w) return true;
  // The absolute value is needed because q and -q describe the same rotation, and their dot
  // product is -1.
  return std::fabs(Quaternion::Dot(q, sq)) > 1.0f - 1e-7f;
}

// Walks up from a node: whether every object is active, and the depth.
bool ActiveDepth(const Component* c, int* depth) {
  int d = 0;
  // This exit leaves *depth unwritten, so callers set it to 0 beforehand.
  if (!c->GetSceneObject()) return false;  // not attached to an object (yet)
  bool active = c->Enabled();
  for (const Node* n = c->GetNode(); n; n = n->Parent()) {
    // The walk goes on after an inactive object because the full depth is still wanted. A
    // component on a root node gets depth 1, one on its child gets 2.
    if (!n->GetSceneObject()->ActiveSelf()) active = false;
    ++d;
  }
  *depth = d;
  return active;
}

}  // namespace

// Scans all of the dispatcher's manifolds, so the cost grows with the contacts of the whole world.
// The object may be on either side of a manifold, hence the two tests; static and kinematic
// partners are left alone.
void WakeTouching(btCollisionDispatcher& dispatcher, const btCollisionObject* o) {
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const btCollisionObject* other = nullptr;
    if (m->getBody0() == o) other = m->getBody1();
    if (m->getBody1() == o) other = m->getBody0();
    if (other && !other->isStaticOrKinematicObject())
      const_cast<btCollisionObject*>(other)->activate(true);
  }
}

// Turns a one-bit collision group back into a layer index: 0x100 gives 8. The unsigned cast keeps
// bit 31 usable, and 0 is handled apart because countr_zero(0) is 32, outside a 32-bit mask's
// layers.
int LayerOfGroup(int group) {
  uint32_t g = static_cast<uint32_t>(group);
  return g ? std::countr_zero(g) : 0;
}

// Reads only the row of the first group: for layers 3 and 5 it tests bit 5 of collide[3]. The
// matrix therefore has to be symmetric for the order of the two objects not to matter.
bool LayerPairFilter::Collides(int group0, int group1) const {
  return (collide[LayerOfGroup(group0)] & static_cast<uint32_t>(group1)) != 0;
}

// Only positive ids count, which excludes both 0 (not jointed) and Bullet's default of -1. The
// kind check matters because the second user index has this meaning on bodies only.
bool SameJointedGroup(const btCollisionObject* a, const btCollisionObject* b) {
  const int g = a->getUserIndex2();
  return g > 0 && g == b->getUserIndex2() && a->getUserIndex() == kKindBody &&
         b->getUserIndex() == kKindBody;
}

bool LayerPairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
  auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
  if (o0 && o1) {
    if (SameJointedGroup(o0, o1)) return false;
    bool fixed0 = o0->isStaticOrKinematicObject(), fixed1 = o1->isStaticOrKinematicObject();
    // Two immovable objects can't push each other, so the pair is kept only if at least one is
    // kinematic and at least one has no contact response. A kinematic body entering a static
    // trigger volume passes; a kinematic body against a solid wall does not.
    if (fixed0 && fixed1) {
      if (o0->isStaticObject() && o1->isStaticObject()) return false;
      if (o0->hasContactResponse() && o1->hasContactResponse()) return false;
    }
  }
  return Collides(p0->m_collisionFilterGroup, p1->m_collisionFilterGroup);
}

// Applies the joint and layer rules again when a pair is dispatched, since a pair may have entered
// the cache before its group or the matrix changed. An object without a broadphase handle has no
// layer to look up and is let through.
bool LayerDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  if (!btCollisionDispatcher::needsCollision(a, b) || SameJointedGroup(a, b)) return false;
  const btBroadphaseProxy* pa = a->getBroadphaseHandle();
  const btBroadphaseProxy* pb = b->getBroadphaseHandle();
  return !pa || !pb || filter_->Collides(pa->m_collisionFilterGroup, pb->m_collisionFilterGroup);
}

btScalar JointsFirstSolver::solveGroupCacheFriendlySetup(
    btCollisionObject** bodies, int num_bodies, btPersistentManifold** manifolds, int num_manifolds,
    btTypedConstraint** constraints, int num_constraints, const btContactSolverInfo& info,
    btIDebugDraw* debug) {
  const btScalar r = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
      bodies, num_bodies, manifolds, num_manifolds, constraints, num_constraints, info, debug);
  // SolveTogether calls this override as well, so islands solved singly and in batches both get
  // this step after Bullet's setup.
  UseSimdRows(*this);
  return r;
}

btScalar JointsFirstSolver::solveGroupCacheFriendlyIterations(
    btCollisionObject** bodies, int num_bodies, btPersistentManifold** manifolds, int num_manifolds,
    btTypedConstraint** constraints, int num_constraints, const btContactSolverInfo& info,
    btIDebugDraw* debug) {
  // Split impulses are resolved before the velocity iterations, the same order SolveTogether uses.
  // The single island is then passed to Iterate as a batch of one, so both paths share one
  // iteration loop.
  solveGroupCacheFriendlySplitImpulseIterations(bodies, num_bodies, manifolds, num_manifolds,
                                                constraints, num_constraints, info, debug);
  JointsFirstSolver* self = this;
  const Group group{bodies, num_bodies, manifolds, num_manifolds, constraints, num_constraints};
  Iterate(&self, &group, 1, info, debug);
  return 0;
}

void JointsFirstSolver::convertJoints(btTypedConstraint** constraints, int num_constraints,
                                      const btContactSolverInfo& info) {
  // One constraint of another type sends the whole list to Bullet's own conversion; the code below
  // runs only when every joint is a drive constraint, or the list is empty.
  for (int i = 0; i < num_constraints; ++i)
    if (constraints[i]->getUserConstraintType() != kDriveConstraintType) {
      btSequentialImpulseConstraintSolver::convertJoints(constraints, num_constraints, info);
      return;
    }
  // Bullet's convertJoints as it stands.
  for (int i = 0; i < num_constraints; ++i) {
    constraints[i]->buildJacobian();
    constraints[i]->internalSetAppliedImpulse(0.0f);
  }
  int total = 0;
  m_tmpConstraintSizesPool.resizeNoInitialize(num_constraints);
  for (int i = 0; i < num_constraints; ++i) {
    btTypedConstraint::btConstraintInfo1& info1 = m_tmpConstraintSizesPool[i];
    // Feedback is cleared on each setup so that forces from the previous solve don't linger in it.
    if (btJointFeedback* fb = constraints[i]->getJointFeedback()) {
      fb->m_appliedForceBodyA.setZero();
      fb->m_appliedTorqueBodyA.setZero();
      fb->m_appliedForceBodyB.setZero();
      fb->m_appliedTorqueBodyB.setZero();
    }
    if (constraints[i]->isEnabled()) {
      constraints[i]->getInfo1(&info1);
    } else {
      // The size pool was resized without initialising, so a disabled joint must have its zero row
      // count written explicitly.
      info1.m_numConstraintRows = 0;
      info1.nub = 0;
    }
    total += info1.m_numConstraintRows;
  }
  // The row pool gets its full size before any row pointer is taken, because growing it later
  // could move the rows. With row counts 3, 0 and 2 the total is 5, and the joints with rows start
  // at 0 and 3.
  m_tmpSolverNonContactConstraintPool.resizeNoInitialize(total);
  int row = 0;
  for (int i = 0; i < num_constraints; ++i) {
    const int rows = m_tmpConstraintSizesPool[i].m_numConstraintRows;
    if (rows) {
      btTypedConstraint* c = constraints[i];
      // Looking up a solver body can append to the body pool, so both are resolved to indices
      // first, and ConvertJoint takes their addresses only afterwards.
      const int a = getOrInitSolverBody(c->getRigidBodyA(), info.m_timeStep);
      const int b = getOrInitSolverBody(c->getRigidBodyB(), info.m_timeStep);
      ConvertJoint(&m_tmpSolverNonContactConstraintPool[row], c, rows, a, b, info);
    }
    row += rows;
  }
}

namespace {

// memset(row, 0, sizeof) as Bullet's convertJoint does, in 16-byte stores (a string store is slow
// to start for 160 bytes: half of this setup's time).
inline void ClearRow(btSolverConstraint* row) {
  // Ten stores of 16 bytes cover exactly 160. If the row type changed size, the stores below would
  // miss its tail or run past it, so the build stops here instead.
  static_assert(sizeof(btSolverConstraint) == 160);
#if defined(__SSE2__)
  // Written out: as a loop, the compiler turns it back into a string store.
  auto* p = reinterpret_cast<__m128i*>(row);
  const __m128i z = _mm_setzero_si128();
  // The unaligned store form puts no alignment demand on the row's address.
  _mm_storeu_si128(p + 0, z);
  _mm_storeu_si128(p + 1, z);
  _mm_storeu_si128(p + 2, z);
  _mm_storeu_si128(p + 3, z);
  _mm_storeu_si128(p + 4, z);
  _mm_storeu_si128(p + 5, z);
  _mm_storeu_si128(p + 6, z);
  _mm_storeu_si128(p + 7, z);
  _mm_storeu_si128(p + 8, z);
  _mm_storeu_si128(p + 9, z);
#else
  std::memset(static_cast<void*>(row), 0, sizeof(btSolverConstraint));
#endif
}

}  // namespace

// Bullet's convertJoint, with I_A^-1 r1 and I_B^-1 r2 computed once a row.
void JointsFirstSolver::ConvertJoint(btSolverConstraint* rows, btTypedConstraint* constraint,
                                     int num_rows, int body_a, int body_b,
                                     const btContactSolverInfo& info) {
  const btRigidBody& ra = constraint->getRigidBodyA();
  const btRigidBody& rb = constraint->getRigidBodyB();
  const btSolverBody* sa = &m_tmpSolverBodyPool[body_a];
  const btSolverBody* sb = &m_tmpSolverBodyPool[body_b];
  // A joint's own iteration count wins when it is positive; otherwise the world's setting applies.
  // The solver also remembers the largest count seen.
  const int iterations = constraint->getOverrideNumSolverIterations() > 0
                             ? constraint->getOverrideNumSolverIterations()
                             : info.m_numIterations;
  if (iterations > m_maxOverrideNumSolverIterations) m_maxOverrideNumSolverIterations = iterations;
  for (int j = 0; j < num_rows; ++j) {
    ClearRow(&rows[j]);
    // Rows start out unlimited and with no impulse, so getInfo2 only has to write limits for the
    // rows it restricts.
    rows[j].m_lowerLimit = -SIMD_INFINITY;
    rows[j].m_upperLimit = SIMD_INFINITY;
    rows[j].m_appliedImpulse = 0.f;
    rows[j].m_appliedPushImpulse = 0.f;
    rows[j].m_solverBodyIdA = body_a;
    rows[j].m_solverBodyIdB = body_b;
    rows[j].m_overrideNumSolverIterations = iterations;
  }
  btTypedConstraint::btConstraintInfo2 info2;
  // Requires a non-zero time step: 0.02 s gives 50 steps per second.
  info2.fps = 1.f / info.m_timeStep;
  info2.erp = info.m_erp;
  // getInfo2 writes straight into the first row through these pointers and reaches later rows by
  // adding rowskip, so the rows must be contiguous in the pool.
  info2.m_J1linearAxis = rows->m_contactNormal1;
  info2.m_J1angularAxis = rows->m_relpos1CrossNormal;
  info2.m_J2linearAxis = rows->m_contactNormal2;
  info2.m_J2angularAxis = rows->m_relpos2CrossNormal;
  // The stride is counted in scalars, not bytes: 160 bytes of 4-byte scalars make 40.
  info2.rowskip = sizeof(btSolverConstraint) / sizeof(btScalar);
  // The constraint error borrows m_rhs as temporary storage; the loop below reads it before
  // overwriting the field with the final right-hand side.
  info2.m_constraintError = &rows->m_rhs;
  rows->m_cfm = info.m_globalCfm;
  info2.m_damping = info.m_damping;
  info2.cfm = &rows->m_cfm;
  info2.m_lowerLimit = &rows->m_lowerLimit;
  info2.m_upperLimit = &rows->m_upperLimit;
  info2.m_numIterations = info.m_numIterations;
  constraint->getInfo2(&info2);

  const btScalar breaking = constraint->getBreakingImpulseThreshold();
  const btMatrix3x3& inertia_a = ra.getInvInertiaTensorWorld();
  const btMatrix3x3& inertia_b = rb.getInvInertiaTensorWorld();
  const btVector3 zero(0, 0, 0);
  // A solver body with no original body stands for something immovable and contributes no external
  // impulse.
  const btVector3& force_a = sa->m_originalBody ? sa->m_externalForceImpulse : zero;
  const btVector3& torque_a = sa->m_originalBody ? sa->m_externalTorqueImpulse : zero;
  const btVector3& force_b = sb->m_originalBody ? sb->m_externalForceImpulse : zero;
  const btVector3& torque_b = sb->m_originalBody ? sb->m_externalTorqueImpulse : zero;
  for (int j = 0; j < num_rows; ++j) {
    btSolverConstraint& c = rows[j];
    // Runs after getInfo2 so that it also bounds the limits written there. With a threshold of 50,
    // unlimited rows become -50 to 50, while a row already limited to -10 to 10 is unchanged.
    if (c.m_upperLimit >= breaking) c.m_upperLimit = breaking;
    if (c.m_lowerLimit <= -breaking) c.m_lowerLimit = -breaking;
    c.m_originalContactPoint = constraint;
    // Kept without the angular factor, because the effective mass below uses the plain product;
    // only the stored angular components are scaled by the factor.
    const btVector3 ia = inertia_a * c.m_relpos1CrossNormal;
    const btVector3 ib = inertia_b * c.m_relpos2CrossNormal;
    c.m_angularComponentA = ia * ra.getAngularFactor();
    c.m_angularComponentB = ib * rb.getAngularFactor();
    {
      const btVector3 la = c.m_contactNormal1 * ra.getInvMass();
      const btVector3 lb = c.m_contactNormal2 * rb.getInvMass();
      btScalar sum = la.dot(c.m_contactNormal1);
      sum += ia.dot(c.m_relpos1CrossNormal);
      sum += lb.dot(c.m_contactNormal2);
      sum += ib.dot(c.m_relpos2CrossNormal);
      const btScalar fsum = btFabs(sum);
      const btScalar relaxation = 1.f;
      // Inverse of the row's effective inverse mass. Two bodies of mass 1 on a purely linear row
      // give a sum of 2 and store 0.5. If neither side can move, the sum is about 0, and storing 0
      // avoids the division and makes the right-hand side 0 too.
      c.m_jacDiagABInv = fsum > SIMD_EPSILON ? relaxation / sum : 0.f;
    }
    {
      // Uses the velocity each body will have once this step's external forces are applied, so the
      // solver counters gravity and the like in the same step.
      const btScalar v1 = c.m_contactNormal1.dot(ra.getLinearVelocity() + force_a) +
                          c.m_relpos1CrossNormal.dot(ra.getAngularVelocity() + torque_a);
      const btScalar v2 = c.m_contactNormal2.dot(rb.getLinearVelocity() + force_b) +
                          c.m_relpos2CrossNormal.dot(rb.getAngularVelocity() + torque_b);
      const btScalar rel_vel = v1 + v2;
      const btScalar restitution = 0.f;
      const btScalar positional = c.m_rhs;  // the constraint error getInfo2 wrote
      const btScalar velocity_error = restitution - rel_vel * info2.m_damping;
      const btScalar penetration_impulse = positional * c.m_jacDiagABInv;
      const btScalar velocity_impulse = velocity_error * c.m_jacDiagABInv;
      // Both terms are now impulses. With an inverse of 0.5, an error of 4, a relative velocity of
      // 2 and a damping of 1, this is 4 * 0.5 - 2 * 0.5 = 1.
      c.m_rhs = penetration_impulse + velocity_impulse;
      c.m_appliedImpulse = 0.f;
    }
  }
}

// Island i belongs to solver i from setup to finish, because the solver's pools hold that island's
// bodies and rows throughout. The solvers must therefore be distinct, and each island must be set
// up before the shared Iterate call.
void JointsFirstSolver::SolveTogether(JointsFirstSolver* const* solvers, const Group* islands,
                                      int count, const btContactSolverInfo& info,
                                      btIDebugDraw* debug) {
  for (int i = 0; i < count; ++i) {
    const Group& g = islands[i];
    solvers[i]->solveGroupCacheFriendlySetup(g.bodies, g.num_bodies, g.manifolds, g.num_manifolds,
                                             g.constraints, g.num_constraints, info, debug);
    solvers[i]->solveGroupCacheFriendlySplitImpulseIterations(g.bodies, g.num_bodies, g.manifolds,
                                                              g.num_manifolds, g.constraints,
                                                              g.num_constraints, info, debug);
  }
  Iterate(solvers, islands, count, info, debug);
  // Finishing copies results out of the solver pools, so it has to wait until the iterations of
  // the whole batch are done.
  for (int i = 0; i < count; ++i)
    solvers[i]->solveGroupCacheFriendlyFinish(islands[i].bodies, islands[i].num_bodies, info);
}

void CappedDynamicsWorld::solveConstraints(btContactSolverInfo& info) {
  // Capping here limits the speeds the solver starts from, while its own impulses may still push a
  // body beyond the cap. The other setting caps after solving, in integrateTransforms.
  if (cap_before_solve) CapAngularSpeeds();
  if (!islands) {
    btDiscreteDynamicsWorld::solveConstraints(info);
    return;
  }
  // Null is passed for an empty constraint list because taking the address of element 0 would be
  // invalid.
  islands->Solve(*this, *m_islandManager, m_constraints.size() ? &m_constraints[0] : nullptr,
                 m_constraints.size(), info);
}

void CappedDynamicsWorld::integrateTransforms(btScalar time_step) {
  // Here the cap applies to the solved velocities, just before they turn into rotation.
  if (!cap_before_solve) CapAngularSpeeds();
  btDiscreteDynamicsWorld::integrateTransforms(time_step);
}

void CappedDynamicsWorld::CapAngularSpeeds() {
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* b = m_nonStaticRigidBodies[i];
    if (b->isStaticOrKinematicObject() || !b->isActive()) continue;
    // The user pointer may be cast to RigidBody only for objects of this kind, so the check has to
    // come before the cast.
    if (b->getUserIndex() != kKindBody) continue;
    float cap = static_cast<RigidBody*>(b->getUserPointer())->MaxAngularVelocity();
    const btVector3& w = b->getAngularVelocity();
    btScalar w2 = w.length2();
    // Comparing squares saves a root for bodies under the cap. At a speed of 30 with a cap of 7,
    // 900 exceeds 49 and the vector is scaled by 7/30, keeping its axis. A body at rest never gets
    // here, so the root is not zero.
    if (w2 > cap * cap) b->setAngularVelocity(w * (cap / std::sqrt(w2)));
  }
}

PhysicsWorld& PhysicsWorld::Get() {
  // Never destroyed: components may outlive static destruction order at exit.
  static PhysicsWorld* world = new PhysicsWorld();
  return *world;
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  // These two callbacks are Bullet globals, so they apply to every Bullet world in the process,
  // not just this one.
  gCalculateCombinedFrictionCallback = &MeanFriction;
  gCalculateCombinedRestitutionCallback = &MeanRestitution;
  impl_->world.getPairCache()->setOverlapFilterCallback(&impl_->filter);
  impl_->world.islands = &impl_->islands;
  impl_->world.setGravity(ToBt(impl_->gravity));
  btContactSolverInfo& info = impl_->world.getSolverInfo();
  // Clear sets the iteration count, gravity and integrity back to these same defaults, so a change
  // here needs its counterpart there.
  info.m_numIterations = 20;
  info.m_erp2 = 0.2f;  // contacts, with split impulse
  SetIntegrity(JointIntegrity{});
  bodies_.reserve(512);
  colliders_.reserve(1024);
  joints_.reserve(512);
  order_.reserve(512);
  touching_.reserve(1024);
  previous_.reserve(1024);
  began_.reserve(256);
  ended_.reserve(256);
  Engine::Get().SetPhysics(this);
}

PhysicsWorld::~PhysicsWorld() {
  Clear();
}

// Empties the Bullet world but keeps every component registered. Joints are released first because
// a Bullet constraint refers to its bodies. The rebuild flags and dirty_ make the next Sync create
// everything again from the components.
void PhysicsWorld::Clear() {
  for (ConfigurableJoint* j : joints_) j->Release();
  for (RigidBody* b : bodies_) b->Release();
  for (Collider* c : colliders_) c->Release();
  for (ConfigurableJoint* j : joints_) j->needs_build_ = true;
  for (RigidBody* b : bodies_) b->needs_build_ = true;
  for (Collider* c : colliders_) c->needs_build_ = true;
  order_.clear();
  touching_.clear();
  previous_.clear();
  began_.clear();
  ended_.clear();
  impl_->filter.Reset();
  // With every object gone, start the broadphase's proxy ids and the solver's seed over, so a
  // cleared world steps the same scene the same way whatever ran in it before.
  impl_->broadphase.resetPool(&impl_->dispatcher);
  impl_->solver.reset();
  impl_->islands.Reset();
  impl_->matrix_changed = false;
  impl_->hit_triggers = true;
  impl_->gravity = Vector3(0, -9.81f, 0);
  impl_->world.setGravity(ToBt(impl_->gravity));
  impl_->world.getSolverInfo().m_numIterations = 20;
  SetIntegrity(JointIntegrity{});
  joint_order_.clear();
  // A value no real placement version is expected to reach, so the next SyncPoses does not take
  // its early exit.
  synced_placement_version_ = ~0ull;
  dirty_ = true;
  Engine::Get().SetPhysics(this);
}

// Counts the bodies that were in the world when the order was last rebuilt, not all registered
// ones.
int PhysicsWorld::BodyCount() const {
  return static_cast<int>(order_.size());
}
void PhysicsWorld::SetSolverIterations(int n) {
  // At least one iteration is kept, so 0 or a negative number becomes 1.
  impl_->world.getSolverInfo().m_numIterations = std::max(1, n);
}
int PhysicsWorld::SolverIterations() const {
  return impl_->world.getSolverInfo().m_numIterations;
}

void PhysicsWorld::SetSolverThreads(int n) {
  impl_->islands.SetThreads(n);
}
int PhysicsWorld::SolverThreads() const {
  return impl_->islands.Threads();
}
void PhysicsWorld::SetSolverLanes(int n) {
  impl_->islands.SetLanes(n);
}
int PhysicsWorld::SolverLanes() const {
  return impl_->islands.Lanes();
}

// Part of the settings is pushed to Bullet and to each joint at once; the projection gap is only
// stored, and ProjectJoints reads it on each step.
void PhysicsWorld::SetIntegrity(const JointIntegrity& settings) {
  integrity_ = settings;
  impl_->world.cap_before_solve = settings.cap_before_solve;
  impl_->world.getSolverInfo().m_splitImpulse = settings.split_impulse ? 1 : 0;
  for (ConfigurableJoint* j : joints_) j->ApplyIntegrity();
}

void PhysicsWorld::Register(RigidBody* body) {
  bodies_.push_back(body);
  dirty_ = true;
}
void PhysicsWorld::Register(Collider* collider) {
  colliders_.push_back(collider);
  dirty_ = true;
}
void PhysicsWorld::Register(ConfigurableJoint* joint) {
  joints_.push_back(joint);
  dirty_ = true;
}
void PhysicsWorld::Unregister(RigidBody* body) {
  body->Release();
  // Colliders outlive the body here, so their pointers to it must be dropped. The next structure
  // pass looks up their new owner, or makes them static if there is none.
  for (Collider* c : colliders_)
    if (c->body_ == body) c->body_ = nullptr;
  std::erase(bodies_, body);
  // The body leaves order_ now rather than at the next pass, since BodyCount and the loops over
  // order_ may run before that.
  std::erase(order_, body);
  dirty_ = true;
}
void PhysicsWorld::Unregister(Collider* collider) {
  collider->Release();
  std::erase(colliders_, collider);
  dirty_ = true;
}
void PhysicsWorld::Unregister(ConfigurableJoint* joint) {
  joint->Release();
  // ProjectJoints walks joint_order_, so the pointer can't wait there for the next structure pass.
  std::erase(joint_order_, joint);
  std::erase(joints_, joint);
  dirty_ = true;
}

// Structure comes first because the pose pass works on Bullet objects that must already exist. A
// rebuild requested by the pose pass therefore waits for the next Sync.
void PhysicsWorld::Sync() {
  SyncStructure();
  SyncPoses();
}

void PhysicsWorld::StepWorld(float dt) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  auto t0 = Clock::now();
  Sync();
  for (RigidBody* b : order_) {
    // Taken after Sync, so newly built bodies are included, and before the step, whose solver
    // overwrites these velocities.
    b->pre_step_velocity_ = FromBt(b->body_->getLinearVelocity());
    b->pre_step_angular_velocity_ = FromBt(b->body_->getAngularVelocity());
  }
  auto t1 = Clock::now();
  // With zero substeps Bullet advances once by exactly dt, without accumulating time or
  // interpolating poses.
  impl_->world.stepSimulation(dt, 0, dt);
  // Has to run before WriteBack so that the nodes receive the corrected poses. Its time counts
  // towards the simulation figure.
  ProjectJoints();
  auto t2 = Clock::now();
  WriteBack();
  auto t3 = Clock::now();
  CollectContacts();
  auto t4 = Clock::now();
  times_ = {ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4)};
}

// Finds what changed since the last pass: objects switched on or off, layers, re-parented
// colliders, and components marked for a rebuild; then rebuilds only what needs it.
void PhysicsWorld::SyncStructure() {
  auto& w = impl_->world;
  // Nothing was switched, re-parented, re-layered or added anywhere, and no component asked for a
  // rebuild: the scan below would find nothing (it walks every body's, collider's and joint's
  // hierarchy, which in a level of a few thousand colliders is most of the step's own cost).
  const uint64_t structure = SceneObject::GlobalStructureVersion();
  if (!dirty_ && !impl_->matrix_changed && structure == synced_structure_version_) return;
  // Stores the version read before the scan, so a structural change made during the pass still
  // differs next time and triggers another scan.
  synced_structure_version_ = structure;
  if (impl_->matrix_changed) {
    // Pairs already found by the broadphase were filtered with the old matrix.
    impl_->matrix_changed = false;
    auto* cache = w.getPairCache();
    auto& objects = w.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
      if (objects[i]->getBroadphaseHandle())
        cache->cleanProxyFromPairs(objects[i]->getBroadphaseHandle(), &impl_->dispatcher);
  }

  bool order_dirty = false;
  for (RigidBody* b : bodies_) {
    int depth = 0;
    bool want = ActiveDepth(b, &depth);
    // Pieces that are switched off wait with their rebuilds until they are wanted.
    if (want != b->in_world_ || (want && b->needs_build_)) dirty_ = true;
    // A change of depth alone needs only a new sort, not a rebuild.
    if (depth != b->depth_) {
      b->depth_ = depth;
      order_dirty = true;
    }
    if (b->in_world_ && b->GetSceneObject()->Layer() != b->layer_) {
      // Re-adding re-filters the body's pairs.
      w.removeRigidBody(b->body_.get());
      b->layer_ = b->GetSceneObject()->Layer();
      w.addRigidBody(b->body_.get(), static_cast<int>(Layers::Mask(b->layer_)), -1);
    }
  }
  for (Collider* c : colliders_) {
    int depth = 0;
    bool want = ActiveDepth(c, &depth);
    // A body's collider is in the world exactly when that body is.
    bool mismatch = c->body_ ? (want != c->in_world_ && c->body_->in_world_) : want != c->in_world_;
    // A rebuild counts only when the collider is wanted and its body, if any, is active. Otherwise
    // the pending flag would force a full structure pass on every scan.
    bool rebuild = c->needs_build_ && want && (!c->body_ || c->body_->IsActiveAndEnabled());
    if (mismatch || rebuild || c->GetNode()->Parent() != c->built_parent_) dirty_ = true;
    if (c->in_world_ && c->static_object_ && c->GetSceneObject()->Layer() != c->layer_) {
      w.removeCollisionObject(c->static_object_.get());
      c->layer_ = c->GetSceneObject()->Layer();
      w.addCollisionObject(c->static_object_.get(), static_cast<int>(Layers::Mask(c->layer_)), -1);
    }
  }
  for (ConfigurableJoint* j : joints_) {
    int depth = 0;
    bool want = ActiveDepth(j, &depth);
    // A joint that failed to build is not retried on its own account, which would make every scan
    // a full pass. It gets another try whenever something else marks the structure dirty.
    if ((want && !j->in_world_ && !j->build_failed_) || (!want && j->in_world_) ||
        (want && j->needs_build_))
      dirty_ = true;
  }

  if (dirty_) {
    ++structure_passes_;
    order_dirty = true;
    // 1. Which body each active collider belongs to, and which bodies must be rebuilt.
    for (RigidBody* b : bodies_) b->colliders_.clear();
    for (Collider* c : colliders_) {
      int depth = 0;
      bool want = ActiveDepth(c, &depth);
      RigidBody* owner = nullptr;
      // The nearest RigidBody wins, starting with the collider's own object. The walk doesn't ask
      // whether that body is active, so a switched-off body still owns its colliders and they
      // don't turn static.
      for (Node* n = c->GetNode(); n && !owner; n = n->Parent())
        owner = n->GetSceneObject()->GetComponent<RigidBody>();
      if (c->GetNode()->Parent() != c->built_parent_) {
        c->needs_build_ = true;
        c->built_parent_ = c->GetNode()->Parent();
      }
      // Both the old and the new owner need a rebuild, as each one's set of shapes changes.
      // Release runs while body_ still names the old owner, so the assignment must stay after it.
      if (owner != c->body_ || c->needs_build_ || want != c->in_world_) {
        // Leaves its old body or the static set.
        if (c->body_) c->body_->needs_build_ = true;
        if (owner) owner->needs_build_ = true;
        c->Release();
        c->body_ = owner;
      }
      if (want && owner) owner->colliders_.push_back(c);
      // Colliders without a body enter the world right here; those with one are only gathered, for
      // the body's Build in step 3.
      if (want && !owner && !c->in_world_) {
        c->needs_build_ = false;
        c->built_parent_ = c->GetNode()->Parent();
        c->layer_ = c->GetSceneObject()->Layer();
        c->MakeStatic();
        w.addCollisionObject(c->static_object_.get(), static_cast<int>(Layers::Mask(c->layer_)),
                             -1);
        c->in_world_ = true;
      }
    }
    // 2. Joints whose bodies change leave the world first.
    for (ConfigurableJoint* j : joints_) {
      if (!j->in_world_) continue;
      RigidBody* own = j->GetSceneObject()->GetComponent<RigidBody>();
      // A joint stays only if it and both its bodies are active and unchanged, since its
      // constraint refers to the existing Bullet bodies. A null built_connected_ means there is no
      // second body to check.
      bool keep = j->IsActiveAndEnabled() && !j->needs_build_ && own == j->body_ &&
                  j->connected_.Get() == j->built_connected_ && own && !own->needs_build_ &&
                  own->IsActiveAndEnabled() &&
                  (!j->built_connected_ || (!j->built_connected_->needs_build_ &&
                                            j->built_connected_->IsActiveAndEnabled()));
      if (!keep) j->Release();
    }
    // 3. Bodies.
    for (RigidBody* b : bodies_) {
      bool want = b->IsActiveAndEnabled();
      if (b->in_world_ && (!want || b->needs_build_)) b->Release();
      if (want && !b->in_world_) {
        b->Build();
        b->layer_ = b->GetSceneObject()->Layer();
        w.addRigidBody(b->body_.get(), static_cast<int>(Layers::Mask(b->layer_)), -1);
        b->in_world_ = true;
        b->ApplyFlags();
      }
    }
    // 4. Joints.
    for (ConfigurableJoint* j : joints_)
      if (!j->in_world_ && j->IsActiveAndEnabled()) j->build_failed_ = !j->Build();
    dirty_ = false;  // releases above marked it again
  }

  if (order_dirty) {
    order_.clear();
    for (RigidBody* b : bodies_)
      if (b->in_world_) order_.push_back(b);
    // The stable sort keeps registration order among bodies of equal depth, so the same scene is
    // processed in the same order each time.
    std::stable_sort(order_.begin(), order_.end(),
                     [](RigidBody* a, RigidBody* b) { return a->depth_ < b->depth_; });
    joint_order_.clear();
    // Only joints between two bodies with locked linear motion have an anchor gap to close; the
    // rest are left out of projection.
    for (ConfigurableJoint* j : joints_)
      if (j->in_world_ && j->built_connected_ && j->linear_locked_) joint_order_.push_back(j);
    std::stable_sort(joint_order_.begin(), joint_order_.end(),
                     [](ConfigurableJoint* a, ConfigurableJoint* b) {
                       return a->body_->depth_ < b->body_->depth_;
                     });
    // Needs the freshly sorted order_, because group ids are derived from positions in it.
    MarkJointedGroups();
  }
}

// Bodies linked by joints (a figure's parts) form one group, whose parts the broadphase never
// pairs (LayerPairFilter), so no pair of them reaches the narrowphase or the solver. The group
// id is kept in the Bullet body's second user index (0: not jointed to another body); a body
// whose group changed has its old pairs dropped.
void PhysicsWorld::MarkJointedGroups() {
  const int n = static_cast<int>(order_.size());
  group_parent_.resize(n);
  for (int i = 0; i < n; ++i) {
    group_parent_[i] = i;
    order_[i]->group_slot_ = i;
  }
  // Finds the root of a slot's group, shortening the path as it climbs so that long joint chains
  // stay cheap.
  auto find = [&](int i) {
    while (group_parent_[i] != i) i = group_parent_[i] = group_parent_[group_parent_[i]];
    return i;
  };
  std::vector<char>& linked = group_linked_;
  linked.assign(n, 0);
  for (ConfigurableJoint* j : joints_) {
    if (!j->in_world_ || !j->built_connected_ || !j->body_) continue;
    const int a = j->body_->group_slot_, b = j->built_connected_->group_slot_;
    // A body that is not in order_ has slot -1, and its joint is ignored.
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    linked[a] = linked[b] = 1;
    const int ra = find(a), rb = find(b);
    // The lower slot always becomes the root, so a group's id doesn't depend on the order in which
    // its joints are visited.
    if (ra != rb) group_parent_[std::max(ra, rb)] = std::min(ra, rb);
  }
  auto* cache = impl_->world.getPairCache();
  for (int i = 0; i < n; ++i) {
    btRigidBody* rb = order_[i]->body_.get();
    // The 1 is added because 0 means not jointed. With five bodies and joints 1-3 and 3-4, slots
    // 1, 3 and 4 share root 1 and get id 2, while slots 0 and 2 get 0.
    const int group = linked[i] ? find(i) + 1 : 0;
    if (rb->getUserIndex2() == group) continue;
    rb->setUserIndex2(group);
    if (rb->getBroadphaseHandle())
      cache->cleanProxyFromPairs(rb->getBroadphaseHandle(), &impl_->dispatcher);
  }
  // Slots are valid only during this call; resetting them keeps a body that later leaves order_
  // from passing the range check with an old slot.
  for (RigidBody* b : order_) b->group_slot_ = -1;
}

// Moves each body whose anchor has drifted past the projection gap from its connected body's
// back onto it, parents first so that a child follows its moved parent. Velocities are left as
// they are: correcting them too adds energy (a limp figure's parts reached 100 units/s and more).
void PhysicsWorld::ProjectJoints() {
  // Without projection the gaps are still measured (nothing is moved).
  const float limit2 = integrity_.projection_gap > 0
                           ? integrity_.projection_gap * integrity_.projection_gap
                           : std::numeric_limits<float>::infinity();
  // The limit is squared, so a gap of 0.05 is passed as 0.0025. The worst gap is a running maximum
  // that this loop can only raise.
  for (ConfigurableJoint* j : joint_order_)
    if (j->in_world_) worst_solver_gap_ = std::max(worst_solver_gap_, j->ProjectOntoAnchor(limit2));
}

// Bodies whose nodes moved since the last write-back are teleported; kinematic bodies are set to
// their node's pose and Bullet derives their velocity from the motion.
void PhysicsWorld::SyncPoses() {
  if (Node::GlobalPlacementVersion() == synced_placement_version_) return;
  for (RigidBody* b : order_) {
    Node* n = b->GetNode();
    Vector3 p = n->Position();
    Quaternion q = n->Rotation();
    if (SamePose(p, q, b->synced_position_, b->synced_rotation_)) continue;
    b->synced_position_ = p;
    b->synced_rotation_ = q;
    // Bullet places a body by its centre of mass, not by the node's origin. A node at (5, 0, 0)
    // with no rotation and a centre offset of (0, 1, 0) puts the body at (5, 1, 0).
    btTransform t(ToBt(q), ToBt(p + q * b->com_));
    btRigidBody* rb = b->body_.get();
    rb->setWorldTransform(t);
    // A kinematic body keeps its old interpolation transform, since Bullet derives its velocity
    // from the difference. For a dynamic body both are set, so a teleport isn't taken for motion,
    // and a sleeping body is woken.
    if (!b->kinematic_) {
      rb->setInterpolationWorldTransform(t);
      rb->activate(true);
    }
    impl_->world.updateSingleAabb(rb);
  }
  for (Collider* c : colliders_) {
    if (c->body_ && c->in_world_) {
      // A body's collider on a child node that was moved relative to the body.
      Node* n = c->GetNode();
      RigidBody* b = c->body_;
      // A collider on the body's own node moves with the body and needs no update.
      if (n == b->GetNode() || n->PlacementVersion() == c->built_version_) continue;
      c->built_version_ = n->PlacementVersion();
      if (c->child_index_ >= 0 && b->compound_) {
        Node* bn = b->GetNode();
        Quaternion inv = Quaternion::Inverse(bn->Rotation());
        // The collider's centre in the body's own frame, measured from the centre of mass. With an
        // unrotated body at (10, 0, 0), a mass offset of (0, 1, 0) and the collider's centre at
        // (12, 1, 0), the result is (2, 0, 0).
        Vector3 offset = inv * (n->TransformPoint(c->Center()) - bn->Position()) - b->com_;
        b->compound_->updateChildTransform(
            c->child_index_, btTransform(ToBt(inv * n->Rotation()), ToBt(offset)), true);
        impl_->world.updateSingleAabb(b->body_.get());
      } else {
        // Without a compound child to move, the whole body has to be rebuilt, which happens in the
        // next SyncStructure.
        b->needs_build_ = true;
        dirty_ = true;
      }
      continue;
    }
    if (!c->static_object_ || !c->in_world_) continue;
    Node* n = c->GetNode();
    Vector3 p = n->Position();
    Quaternion q = n->Rotation();
    if (SamePose(p, q, c->synced_position_, c->synced_rotation_)) continue;
    c->synced_position_ = p;
    c->synced_rotation_ = q;
    // Comes before the move, and finds its neighbours through the existing manifolds: a body
    // resting on this collider would otherwise stay asleep in mid-air.
    WakeTouching(impl_->dispatcher, c->static_object_.get());  // Bullet does not for statics
    // The centre is stored unscaled, so it is scaled per axis before being rotated: (1, 0, 0)
    // under a scale of (2, 1, 1) becomes (2, 0, 0).
    Vector3 center = Vector3::Scale(c->center_, n->LossyScale());
    c->static_object_->setWorldTransform(btTransform(ToBt(q), ToBt(p + q * center)));
    impl_->world.updateSingleAabb(c->static_object_.get());
  }
  synced_placement_version_ = Node::GlobalPlacementVersion();
}

// Dynamic bodies that moved hand their pose to their nodes, parents before children.
void PhysicsWorld::WriteBack() {
  // Placing a parent's node also carries its child nodes along, so children come later and set
  // their own world pose over that.
  for (RigidBody* b : order_) {
    btRigidBody* rb = b->body_.get();
    if (b->kinematic_ || !rb->isActive()) continue;
    const btTransform& t = rb->getWorldTransform();
    Quaternion q = FromBt(t.getRotation());
    // Undoes the centre-of-mass shift made in SyncPoses: a body at (5, 1, 0) with offset (0, 1, 0)
    // and no rotation puts its node at (5, 0, 0).
    Vector3 p = FromBt(t.getOrigin()) - q * b->com_;
    Node* n = b->GetNode();
    n->SetPositionAndRotation(p, q);
    // Read back from the node instead of reusing p and q, so that any rounding in the node's own
    // storage doesn't look like a move at the next SyncPoses.
    b->synced_position_ = n->Position();
    b->synced_rotation_ = n->Rotation();
  }
  // Takes in the version changes caused by these writes, so the next SyncPoses runs only if
  // something else has moved a node.
  synced_placement_version_ = Node::GlobalPlacementVersion();
}

}  // namespace zp
