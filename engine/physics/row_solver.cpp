// The row solver's inner loop with SSE2: Debian's Bullet is built without BT_USE_SSE, so its
// sequential-impulse solver resolves every row with its scalar reference code, which was about
// 40 % of a crowd's step. These do the same arithmetic in the same order (each dot product is
// (x + y) + z, each body update scales the same way), so they give the scalar code's results bit
// for bit; only the three components of a vector are worked on at once. (Without BT_USE_SSE
// the solver's vectors are not 16-byte aligned: unaligned loads.)
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include "engine/physics/bullet_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zp {

#if defined(__SSE2__)

namespace {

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
inline void Apply(btSolverBody& body, const btVector3& normal, const btVector3& angular,
                  float impulse) {
  if (!body.m_originalBody) return;
  const __m128 s = _mm_set1_ps(impulse);
  const __m128 lin = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(Load(normal), Load(body.m_invMass)), s),
                                Load(body.m_linearFactor));
  Store(body.m_deltaLinearVelocity, _mm_add_ps(Load(body.m_deltaLinearVelocity), lin));
  const __m128 ang = _mm_mul_ps(Load(angular), _mm_mul_ps(s, Load(body.m_angularFactor)));
  Store(body.m_deltaAngularVelocity, _mm_add_ps(Load(body.m_deltaAngularVelocity), ang));
}

inline float Residual(float delta, const btSolverConstraint& c) {
  return static_cast<float>(delta * (1. / c.m_jacDiagABInv));
}

btScalar RowGeneric(btSolverBody& a, btSolverBody& b, const btSolverConstraint& cc) {
  auto& c = const_cast<btSolverConstraint&>(cc);  // Bullet's row functions update the impulse
  float delta = c.m_rhs - c.m_appliedImpulse * c.m_cfm;
  const float d1 = Dot3(Load(c.m_contactNormal1), Load(a.m_deltaLinearVelocity)) +
                   Dot3(Load(c.m_relpos1CrossNormal), Load(a.m_deltaAngularVelocity));
  const float d2 = Dot3(Load(c.m_contactNormal2), Load(b.m_deltaLinearVelocity)) +
                   Dot3(Load(c.m_relpos2CrossNormal), Load(b.m_deltaAngularVelocity));
  delta -= d1 * c.m_jacDiagABInv;
  delta -= d2 * c.m_jacDiagABInv;
  const float sum = c.m_appliedImpulse + delta;
  if (sum < c.m_lowerLimit) {
    delta = c.m_lowerLimit - c.m_appliedImpulse;
    c.m_appliedImpulse = c.m_lowerLimit;
  } else if (sum > c.m_upperLimit) {
    delta = c.m_upperLimit - c.m_appliedImpulse;
    c.m_appliedImpulse = c.m_upperLimit;
  } else {
    c.m_appliedImpulse = sum;
  }
  Apply(a, c.m_contactNormal1, c.m_angularComponentA, delta);
  Apply(b, c.m_contactNormal2, c.m_angularComponentB, delta);
  return Residual(delta, c);
}

btScalar RowLowerLimit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& cc) {
  auto& c = const_cast<btSolverConstraint&>(cc);
  float delta = c.m_rhs - c.m_appliedImpulse * c.m_cfm;
  const float d1 = Dot3(Load(c.m_contactNormal1), Load(a.m_deltaLinearVelocity)) +
                   Dot3(Load(c.m_relpos1CrossNormal), Load(a.m_deltaAngularVelocity));
  const float d2 = Dot3(Load(c.m_contactNormal2), Load(b.m_deltaLinearVelocity)) +
                   Dot3(Load(c.m_relpos2CrossNormal), Load(b.m_deltaAngularVelocity));
  delta -= d1 * c.m_jacDiagABInv;
  delta -= d2 * c.m_jacDiagABInv;
  const float sum = c.m_appliedImpulse + delta;
  if (sum < c.m_lowerLimit) {
    delta = c.m_lowerLimit - c.m_appliedImpulse;
    c.m_appliedImpulse = c.m_lowerLimit;
  } else {
    c.m_appliedImpulse = sum;
  }
  Apply(a, c.m_contactNormal1, c.m_angularComponentA, delta);
  Apply(b, c.m_contactNormal2, c.m_angularComponentB, delta);
  return Residual(delta, c);
}

}  // namespace

void UseSimdRows(btSequentialImpulseConstraintSolver& solver) {
  solver.setConstraintRowSolverGeneric(&RowGeneric);
  solver.setConstraintRowSolverLowerLimit(&RowLowerLimit);
}

#else

void UseSimdRows(btSequentialImpulseConstraintSolver&) {}

#endif

}  // namespace zp
