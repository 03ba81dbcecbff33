// The row solver's passes, about half of a crowd's step. Debian's Bullet is built without
// BT_USE_SSE, so its sequential-impulse solver resolves every row with its scalar reference code,
// through two calls a row. Here the passes are our own loop over the rows, in Bullet's order,
// with the row code inlined and SSE2 (the four dot products of a row transposed and summed side
// by side), and the rows of up to four islands taken in turn so the core overlaps rows that would
// otherwise wait on the velocities the row before wrote. The arithmetic is the scalar code's, in
// the same order (each dot product (x + y) + z, each body update scaled the same way), so the
// results are the same bit for bit. (Without BT_USE_SSE the solver's vectors are not 16-byte
// aligned: unaligned loads.)
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include <algorithm>

#include "engine/physics/bullet_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zp {

namespace {

#if defined(__SSE2__)

inline __m128 Load(const btVector3& v) {
  return _mm_loadu_ps(v.m_floats);
}
inline void Store(btVector3& v, __m128 x) {
  _mm_storeu_ps(v.m_floats, x);
}

// (a.x b.x + a.y b.y) + a.z b.z, as btVector3::dot computes it.
inline float Dot3(__m128 a, __m128 b) {
  const __m128 m = _mm_mul_ps(a, b);
  const __m128 y = _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 z = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2));
  return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, y), z));
}

// btSolverBody::internalApplyImpulse: linear += (n * inv_mass) * impulse * linear_factor,
// angular += angular_component * (impulse * angular_factor).
[[gnu::always_inline]] inline void Apply(btSolverBody& body, const btVector3& normal,
                                         const btVector3& angular, float impulse) {
  if (!body.m_originalBody) return;
  const __m128 s = _mm_set1_ps(impulse);
  const __m128 lin = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(Load(normal), Load(body.m_invMass)), s),
                                Load(body.m_linearFactor));
  Store(body.m_deltaLinearVelocity, _mm_add_ps(Load(body.m_deltaLinearVelocity), lin));
  const __m128 ang = _mm_mul_ps(Load(angular), _mm_mul_ps(s, Load(body.m_angularFactor)));
  Store(body.m_deltaAngularVelocity, _mm_add_ps(Load(body.m_deltaAngularVelocity), ang));
}

#else

// Bullet's scalar code as it stands, for targets without SSE2.
inline const btVector3& Load(const btVector3& v) {
  return v;
}
inline float Dot3(const btVector3& a, const btVector3& b) {
  return a.dot(b);
}
inline void Apply(btSolverBody& body, const btVector3& normal, const btVector3& angular,
                  float impulse) {
  body.internalApplyImpulse(normal * body.internalGetInvMass(), angular, impulse);
}

#endif

#if defined(__SSE2__)

// The row's two relative speeds: d1 = n1 . dv_a + r1 . dw_a and d2 = n2 . dv_b + r2 . dw_b, each
// dot product (x + y) + z as btVector3::dot, the four worked on side by side (transposed).
[[gnu::always_inline]] inline void Speeds(const btSolverConstraint& c, const btSolverBody& a,
                                          const btSolverBody& b, float* d1, float* d2) {
  const __m128 m0 = _mm_mul_ps(Load(c.m_contactNormal1), Load(a.m_deltaLinearVelocity));
  const __m128 m1 = _mm_mul_ps(Load(c.m_relpos1CrossNormal), Load(a.m_deltaAngularVelocity));
  const __m128 m2 = _mm_mul_ps(Load(c.m_contactNormal2), Load(b.m_deltaLinearVelocity));
  const __m128 m3 = _mm_mul_ps(Load(c.m_relpos2CrossNormal), Load(b.m_deltaAngularVelocity));
  const __m128 t0 = _mm_unpacklo_ps(m0, m1), t1 = _mm_unpacklo_ps(m2, m3);
  const __m128 t2 = _mm_unpackhi_ps(m0, m1), t3 = _mm_unpackhi_ps(m2, m3);
  const __m128 x = _mm_movelh_ps(t0, t1), y = _mm_movehl_ps(t1, t0), z = _mm_movelh_ps(t2, t3);
  const __m128 dots = _mm_add_ps(_mm_add_ps(x, y), z);
  const __m128 sums = _mm_add_ps(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 3, 0, 1)));
  *d1 = _mm_cvtss_f32(sums);
  *d2 = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
}

#else

inline void Speeds(const btSolverConstraint& c, const btSolverBody& a, const btSolverBody& b,
                   float* d1, float* d2) {
  *d1 = Dot3(Load(c.m_contactNormal1), Load(a.m_deltaLinearVelocity)) +
        Dot3(Load(c.m_relpos1CrossNormal), Load(a.m_deltaAngularVelocity));
  *d2 = Dot3(Load(c.m_contactNormal2), Load(b.m_deltaLinearVelocity)) +
        Dot3(Load(c.m_relpos2CrossNormal), Load(b.m_deltaAngularVelocity));
}

#endif

// Bullet's resolveSingleConstraintRowGeneric (kLower false) and ...RowLowerLimit (true); returns
// the residual delta * (1. / m_jacDiagABInv), with `inverse` that factor.
template <bool kLower>
[[gnu::always_inline]] inline float Row(btSolverBody& a, btSolverBody& b,
                                        const btSolverConstraint& cc, double inverse) {
  auto& c = const_cast<btSolverConstraint&>(cc);  // Bullet's row functions update the impulse
  float delta = c.m_rhs - c.m_appliedImpulse * c.m_cfm;
  float d1, d2;
  Speeds(c, a, b, &d1, &d2);
  delta -= d1 * c.m_jacDiagABInv;
  delta -= d2 * c.m_jacDiagABInv;
  const float sum = c.m_appliedImpulse + delta;
  if (sum < c.m_lowerLimit) {
    delta = c.m_lowerLimit - c.m_appliedImpulse;
    c.m_appliedImpulse = c.m_lowerLimit;
  } else if (!kLower && sum > c.m_upperLimit) {
    delta = c.m_upperLimit - c.m_appliedImpulse;
    c.m_appliedImpulse = c.m_upperLimit;
  } else {
    c.m_appliedImpulse = sum;
  }
  Apply(a, c.m_contactNormal1, c.m_angularComponentA, delta);
  Apply(b, c.m_contactNormal2, c.m_angularComponentB, delta);
  return static_cast<float>(delta * inverse);
}

btScalar RowGeneric(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  return Row<false>(a, b, c, 1. / c.m_jacDiagABInv);
}
btScalar RowLowerLimit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  return Row<true>(a, b, c, 1. / c.m_jacDiagABInv);
}

constexpr int kMaxLanes = 8;  // IslandSolver groups at most kLanes (4)

using RowRef = JointsFirstSolver::RowRef;

// One island's rows in the order Bullet's solveSingleIteration takes them.
struct Lane {
  const RowRef* joints;
  int num_joints;
  const RowRef* contacts;
  int num_contacts;
  const RowRef* friction;
  int num_friction;
  const RowRef* rolling;
  int num_rolling;
  const btSolverConstraint* contact_pool;  // what friction rows' m_frictionIndex counts in
  int max_override;                        // passes the island's joints take
  bool done;                               // left by the residual test
  float residual;
};

// Bullet's btMax.
inline float Max(float a, float b) {
  return a > b ? a : b;
}

template <bool kLower>
[[gnu::always_inline]] inline float RowOf(const RowRef& r) {
  return Row<kLower>(*r.a, *r.b, *r.row, r.inverse);
}

// kResidual false: a pass past the world's count, whose residual Bullet does not look at.
template <bool kResidual>
[[gnu::always_inline]] inline void JointRow(Lane& l, int j, int iteration) {
  const RowRef& r = l.joints[j];
  if (iteration < r.row->m_overrideNumSolverIterations) {
    if (!kResidual) {
      Row<false>(*r.a, *r.b, *r.row, 0);
      return;
    }
    const float res = RowOf<false>(r);
    l.residual = Max(l.residual, res * res);
  }
}

[[gnu::always_inline]] inline void ContactRow(Lane& l, int j) {
  const float res = RowOf<true>(l.contacts[j]);
  l.residual = Max(l.residual, res * res);
}

[[gnu::always_inline]] inline void FrictionRow(Lane& l, int j) {
  const RowRef& r = l.friction[j];
  btSolverConstraint& c = *r.row;
  const float total = l.contact_pool[c.m_frictionIndex].m_appliedImpulse;
  if (total > 0) {
    c.m_lowerLimit = -(c.m_friction * total);
    c.m_upperLimit = c.m_friction * total;
    const float res = RowOf<false>(r);
    l.residual = Max(l.residual, res * res);
  }
}

[[gnu::always_inline]] inline void RollingRow(Lane& l, int j) {
  const RowRef& r = l.rolling[j];
  btSolverConstraint& c = *r.row;
  const float total = l.contact_pool[c.m_frictionIndex].m_appliedImpulse;
  if (total > 0) {
    float magnitude = c.m_friction * total;
    if (magnitude > c.m_friction) magnitude = c.m_friction;
    c.m_lowerLimit = -magnitude;
    c.m_upperLimit = magnitude;
    const float res = RowOf<false>(r);
    l.residual = Max(l.residual, res * res);
  }
}

// Row t of every lane in `active` that has one, lane by lane, for t = 0, 1, ...: each lane's rows
// in its own order, the lanes' rows side by side.
template <int kCount, typename Row>
[[gnu::always_inline]] inline void InterleaveSame(Lane* const* lanes, int rows, Row row) {
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < kCount; ++i) row(*lanes[i], j);
}

template <typename Count, typename Row>
[[gnu::always_inline]] inline void Interleave(Lane* lanes, const int* active, int count,
                                              Count rows_of, Row row) {
  if (count == 1) {
    Lane& l = lanes[active[0]];
    const int n = rows_of(l);
    for (int j = 0; j < n; ++j) row(l, j);
    return;
  }
  int longest = 0;
  bool same = true;
  for (int i = 0; i < count; ++i) {
    const int n = rows_of(lanes[active[i]]);
    same = same && (i == 0 || n == longest);
    longest = std::max(longest, n);
  }
  if (same) {
    // Islands alike (figures of one template): the lanes in registers, no test per row.
    Lane* l[4];
    switch (count) {
      case 2:
        for (int i = 0; i < 2; ++i) l[i] = &lanes[active[i]];
        return InterleaveSame<2>(l, longest, row);
      case 3:
        for (int i = 0; i < 3; ++i) l[i] = &lanes[active[i]];
        return InterleaveSame<3>(l, longest, row);
      case 4:
        for (int i = 0; i < 4; ++i) l[i] = &lanes[active[i]];
        return InterleaveSame<4>(l, longest, row);
      default:
        break;
    }
  }
  for (int j = 0; j < longest; ++j)
    for (int i = 0; i < count; ++i) {
      Lane& l = lanes[active[i]];
      if (j < rows_of(l)) row(l, j);
    }
}

// Bullet's passes (solveGroupCacheFriendlyIterations after the split-impulse ones, with the
// joints' own passes first) over the lanes.
void Passes(Lane* lanes, int count, int shared, float threshold) {
  auto joints = [](const Lane& l) { return l.num_joints; };
  auto contacts = [](const Lane& l) { return l.num_contacts; };
  auto friction = [](const Lane& l) { return l.num_friction; };
  auto rolling = [](const Lane& l) { return l.num_rolling; };
  int active[kMaxLanes];
  int most_passes = 0;
  for (int k = 0; k < count; ++k) most_passes = std::max(most_passes, lanes[k].max_override);
  // Passes past the world's count first: the joints whose override reaches them, alone.
  for (int i = shared; i < most_passes; ++i) {
    int n = 0;
    for (int k = 0; k < count; ++k)
      if (i < lanes[k].max_override) active[n++] = k;
    Interleave(lanes, active, n, joints, [i](Lane& l, int j) { JointRow<false>(l, j, i); });
  }
  // Then the shared passes: joints, contacts, friction, rolling friction; an island whose
  // largest squared row residual falls to the threshold stops.
  for (int i = 0; i < shared; ++i) {
    int n = 0;
    for (int k = 0; k < count; ++k)
      if (!lanes[k].done) {
        active[n++] = k;
        lanes[k].residual = 0;
      }
    if (n == 0) break;
    Interleave(lanes, active, n, joints, [i](Lane& l, int j) { JointRow<true>(l, j, i); });
    Interleave(lanes, active, n, contacts, [](Lane& l, int j) { ContactRow(l, j); });
    Interleave(lanes, active, n, friction, [](Lane& l, int j) { FrictionRow(l, j); });
    Interleave(lanes, active, n, rolling, [](Lane& l, int j) { RollingRow(l, j); });
    for (int a = 0; a < n; ++a)
      if (lanes[active[a]].residual <= threshold) lanes[active[a]].done = true;
  }
}

}  // namespace

void JointsFirstSolver::Iterate(JointsFirstSolver* const* solvers, const Group* islands, int count,
                                const btContactSolverInfo& info, btIDebugDraw* debug) {
  const int shared = info.m_numIterations;
  bool plain = (info.m_solverMode &
                (SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS)) != 0;
  // Bullet's own constraint types are also solved through solveConstraintObsolete each pass.
  for (int k = 0; k < count && !plain; ++k)
    for (int c = 0; c < islands[k].num_constraints; ++c)
      if (islands[k].constraints[c]->getUserConstraintType() != kDriveConstraintType) plain = true;
  if (plain) {
    // What this loop does not follow: Bullet's own passes, one island after another.
    for (int k = 0; k < count; ++k) {
      JointsFirstSolver& s = *solvers[k];
      const Group& g = islands[k];
      for (int i = shared; i < s.m_maxOverrideNumSolverIterations; ++i)
        s.solveSingleIteration(i, g.bodies, g.num_bodies, g.manifolds, g.num_manifolds,
                               g.constraints, g.num_constraints, info, debug);
      for (int i = 0; i < shared; ++i) {
        s.m_leastSquaresResidual =
            s.solveSingleIteration(i, g.bodies, g.num_bodies, g.manifolds, g.num_manifolds,
                                   g.constraints, g.num_constraints, info, debug);
        if (s.m_leastSquaresResidual <= info.m_leastSquaresResidualThreshold) break;
      }
    }
    return;
  }
  Lane lanes[kMaxLanes];
  count = std::min(count, kMaxLanes);  // callers group at most that many
  for (int k = 0; k < count; ++k) {
    JointsFirstSolver& s = *solvers[k];
    Lane& l = lanes[k];
    btSolverBody* bodies = s.m_tmpSolverBodyPool.size() ? &s.m_tmpSolverBodyPool[0] : nullptr;
    l.num_joints = s.m_tmpSolverNonContactConstraintPool.size();
    l.num_contacts = s.m_tmpSolverContactConstraintPool.size();
    l.num_friction = s.m_tmpSolverContactFrictionConstraintPool.size();
    l.num_rolling = s.m_tmpSolverContactRollingFrictionConstraintPool.size();
    l.contact_pool = l.num_contacts ? &s.m_tmpSolverContactConstraintPool[0] : nullptr;
    std::vector<RowRef>& refs = s.refs_;
    refs.resize(l.num_joints + l.num_contacts + l.num_friction + l.num_rolling);
    RowRef* out = refs.data();
    auto gather = [&](btConstraintArray& pool, const int* order, int n) {
      const RowRef* first = out;
      for (int j = 0; j < n; ++j) {
        btSolverConstraint& c = pool[order ? order[j] : j];
        *out++ = {&c, bodies + c.m_solverBodyIdA, bodies + c.m_solverBodyIdB,
                  1. / c.m_jacDiagABInv};
      }
      return first;
    };
    l.joints = gather(s.m_tmpSolverNonContactConstraintPool,
                      l.num_joints ? &s.m_orderNonContactConstraintPool[0] : nullptr, l.num_joints);
    l.contacts = gather(s.m_tmpSolverContactConstraintPool,
                        l.num_contacts ? &s.m_orderTmpConstraintPool[0] : nullptr, l.num_contacts);
    l.friction =
        gather(s.m_tmpSolverContactFrictionConstraintPool,
               l.num_friction ? &s.m_orderFrictionConstraintPool[0] : nullptr, l.num_friction);
    l.rolling = gather(s.m_tmpSolverContactRollingFrictionConstraintPool, nullptr, l.num_rolling);
    l.max_override = s.m_maxOverrideNumSolverIterations;
    l.done = false;
    l.residual = 0;
  }
  Passes(lanes, count, shared, info.m_leastSquaresResidualThreshold);
  for (int k = 0; k < count; ++k) solvers[k]->m_leastSquaresResidual = lanes[k].residual;
}

void UseSimdRows(btSequentialImpulseConstraintSolver& solver) {
  solver.setConstraintRowSolverGeneric(&RowGeneric);
  solver.setConstraintRowSolverLowerLimit(&RowLowerLimit);
}

}  // namespace zp
