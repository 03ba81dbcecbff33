// The configurable joint's constraint: up to three ball-socket rows that keep the anchor on the
// connected body, three implicit-spring rows that drive the relative rotation toward the target,
// and one-sided rows for angular limits.
//
// Drive row along a unit world axis a, with step h, spring k, damper d, and A the row's
// effective inverse inertia (a I_A^-1 a + a I_B^-1 a): the implicit spring impulse
//   lambda = -h k (e + h v') - h d v',  v' = v + A lambda   (e: error angle, v: relative speed)
// is what the solver reaches with a velocity target of -k e / (h k + d) and constraint mixing
// 1 / (h (h k + d)), which Bullet takes relative to the row's effective mass: cfm = 1 / (h (h k +
// d) A). The solver's iteration diverges for cfm >= 1; for soft springs (cfm >= 0.5) the row
// applies the same implicit impulse computed up front instead, bounded on one side.
#include "engine/physics/joint.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_impl.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp {

namespace {

// Rotation vector (axis x angle, radians) of a unit quaternion, shorter arc.
btVector3 RotationVector(btQuaternion q) {
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  btScalar s = v.length();
  if (s < btScalar(1e-7)) return v * 2;
  btScalar angle = 2 * std::atan2(s, q.w());
  return v * (angle / s);
}

constexpr float kLinearErp = 0.8f;
constexpr float kLimitErp = 0.1f;

}  // namespace

class DriveConstraint : public btTypedConstraint {
 public:
  DriveConstraint(ConfigurableJoint* joint, btRigidBody& a, btRigidBody* b, btVector3 pivot_a,
                  btVector3 pivot_b)
      : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b ? *b : getFixedBody()),
        joint_(joint),
        pivot_a_(pivot_a),
        pivot_b_(pivot_b),
        has_b_(b != nullptr) {
    setUserConstraintType(kDriveConstraintType);
  }

  void getInfo1(btConstraintInfo1* info) override {
    Prepare();
    info->m_numConstraintRows = rows_;
    info->nub = 0;
  }

  void getInfo2(btConstraintInfo2* info) override {
    const btTransform& ta = m_rbA.getCenterOfMassTransform();
    const btTransform& tb = m_rbB.getCenterOfMassTransform();
    const int s = info->rowskip;
    int row = 0;
    if (joint_->LinearLocked()) {
      btVector3 a1 = ta.getBasis() * pivot_a_;
      btVector3 a2 = tb.getBasis() * pivot_b_;
      btScalar k = info->fps * kLinearErp;
      for (int j = 0; j < 3; ++j, ++row) {
        btScalar* l1 = info->m_J1linearAxis + row * s;
        btScalar* l2 = info->m_J2linearAxis + row * s;
        btScalar* g1 = info->m_J1angularAxis + row * s;
        btScalar* g2 = info->m_J2angularAxis + row * s;
        btVector3 axis(0, 0, 0);
        axis[j] = 1;
        btVector3 c1 = a1.cross(axis), c2 = a2.cross(axis);
        for (int i = 0; i < 3; ++i) {
          l1[i] = axis[i];
          l2[i] = -axis[i];
          g1[i] = c1[i];
          g2[i] = -c2[i];
        }
        info->m_constraintError[row * s] =
            k * (a2[j] + tb.getOrigin()[j] - a1[j] - ta.getOrigin()[j]);
        info->cfm[row * s] = 0;
        info->m_lowerLimit[row * s] = -SIMD_INFINITY;
        info->m_upperLimit[row * s] = SIMD_INFINITY;
      }
    }
    const btScalar h = 1 / info->fps;
    const btScalar speed_limit =
        joint_->drive_speed_limit_ > 0 ? btScalar(joint_->drive_speed_limit_) : world_speed_limit;
    for (int k = 0; k < 3; ++k) {
      if (!drive_row_[k]) continue;
      const JointDrive& d = k == 0 ? x_drive_ : yz_drive_;
      const btVector3& a = axes_[k];
      SetAngularRow(info, row, a);
      btScalar e = error_.dot(a);
      btScalar spring = d.position_spring, damper = d.position_damper;
      btScalar hkd = h * spring + damper;
      btScalar inv_inertia =
          a.dot(m_rbA.getInvInertiaTensorWorld() * a) + a.dot(m_rbB.getInvInertiaTensorWorld() * a);
      btScalar max_impulse = std::isfinite(d.maximum_force) ? d.maximum_force * h : SIMD_INFINITY;
      // Bullet's mixing is relative to the row's effective mass: cfm / A.
      btScalar cfm = inv_inertia > 0 ? 1 / (h * hkd * inv_inertia) : SIMD_INFINITY;
      const btScalar target = -(spring / hkd) * e;
      if (cfm < btScalar(0.5) && speed_limit > 0 && std::fabs(target) > speed_limit) {
        // Far from the target: a motor toward it at the speed limit, as strong as the spring
        // is at that error (k |e| over the step), so the limit slows the row without weakening
        // it against a load.
        const btScalar hold = std::min(h * spring * std::fabs(e), max_impulse);
        info->cfm[row * s] = 0;
        info->m_constraintError[row * s] = target > 0 ? speed_limit : -speed_limit;
        info->m_lowerLimit[row * s] = -hold;
        info->m_upperLimit[row * s] = hold;
      } else if (cfm < btScalar(0.5)) {
        info->cfm[row * s] = cfm;
        info->m_constraintError[row * s] = target;
        info->m_lowerLimit[row * s] = -max_impulse;
        info->m_upperLimit[row * s] = max_impulse;
      } else {
        btScalar w = a.dot(m_rbA.getAngularVelocity() - m_rbB.getAngularVelocity());
        btScalar f = -h * (spring * e + hkd * w) / (1 + h * hkd * inv_inertia);
        f = std::clamp(f, -max_impulse, max_impulse);
        info->cfm[row * s] = 0;
        info->m_constraintError[row * s] = f > 0 ? SIMD_INFINITY : -SIMD_INFINITY;
        info->m_lowerLimit[row * s] = std::min<btScalar>(0, f);
        info->m_upperLimit[row * s] = std::max<btScalar>(0, f);
      }
      ++row;
    }
    for (int k = 0; k < 3; ++k) {
      if (limit_row_[k] == 0) continue;
      SetAngularRow(info, row, limit_axes_[k]);
      // The excess past the limit, pushed back; the row only pushes toward the allowed range.
      info->m_constraintError[row * s] = -info->fps * kLimitErp * limit_excess_[k];
      info->cfm[row * s] = 0;
      info->m_lowerLimit[row * s] = limit_row_[k] > 0 ? -SIMD_INFINITY : 0;
      info->m_upperLimit[row * s] = limit_row_[k] > 0 ? 0 : SIMD_INFINITY;
      ++row;
    }
  }

  btVector3 PivotA() const { return m_rbA.getCenterOfMassTransform() * pivot_a_; }
  btVector3 PivotB() const { return m_rbB.getCenterOfMassTransform() * pivot_b_; }
  /// The world's target speed limit of the drive rows, rad/s (0: none).
  btScalar world_speed_limit = 0;

  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0; }

 private:
  void SetAngularRow(btConstraintInfo2* info, int row, const btVector3& a) {
    const int s = info->rowskip;
    btScalar* g1 = info->m_J1angularAxis + row * s;
    btScalar* g2 = info->m_J2angularAxis + row * s;
    for (int i = 0; i < 3; ++i) {
      g1[i] = a[i];
      g2[i] = -a[i];
      if (info->m_J1linearAxis) info->m_J1linearAxis[row * s + i] = 0;
      if (info->m_J2linearAxis) info->m_J2linearAxis[row * s + i] = 0;
    }
  }

  // Reads the joint's settings and the bodies' poses once per step.
  void Prepare() {
    x_drive_ = joint_->AngularXDrive();
    yz_drive_ = joint_->AngularYZDrive();
    btQuaternion qa = m_rbA.getCenterOfMassTransform().getRotation();
    btQuaternion qb =
        has_b_ ? m_rbB.getCenterOfMassTransform().getRotation() : btQuaternion::getIdentity();
    btQuaternion j = ToBt(joint_->JointAxes());
    btQuaternion target = ToBt(joint_->TargetRotation().Normalized());
    btQuaternion rest = qb * ToBt(joint_->InitialRelativeRotation());
    btQuaternion desired = rest * j * target.inverse() * j.inverse();
    error_ = RotationVector(qa * desired.inverse());
    btMatrix3x3 frame(qa * j);
    for (int k = 0; k < 3; ++k) axes_[k] = frame.getColumn(k);
    rows_ = joint_->LinearLocked() ? 3 : 0;
    for (int k = 0; k < 3; ++k) {
      const JointDrive& d = k == 0 ? x_drive_ : yz_drive_;
      drive_row_[k] = (d.position_spring > 0 || d.position_damper > 0) &&
                      std::isfinite(d.position_spring) && std::isfinite(d.position_damper);
      rows_ += drive_row_[k];
    }
    JointLimits lim = joint_->AngularLimits();
    for (int k = 0; k < 3; ++k) limit_row_[k] = 0;
    if (lim.enabled) {
      // The joint frame relative to its rest frame on the connected body, in joint axes.
      btVector3 v = RotationVector((rest * j).inverse() * (qa * j));
      const float deg = kDeg2Rad;
      float lo[3] = {lim.low_x * deg, -lim.y * deg, -lim.z * deg};
      float hi[3] = {lim.high_x * deg, lim.y * deg, lim.z * deg};
      for (int k = 0; k < 3; ++k) {
        limit_axes_[k] = axes_[k];
        if (v[k] > hi[k]) {
          limit_row_[k] = 1;
          limit_excess_[k] = v[k] - hi[k];
        } else if (v[k] < lo[k]) {
          limit_row_[k] = -1;
          limit_excess_[k] = v[k] - lo[k];
        }
        rows_ += limit_row_[k] != 0;
      }
    }
  }

  ConfigurableJoint* joint_;
  btVector3 pivot_a_, pivot_b_;
  bool has_b_;
  JointDrive x_drive_, yz_drive_;
  btVector3 error_{0, 0, 0};
  btVector3 axes_[3];
  btVector3 limit_axes_[3];
  btScalar limit_excess_[3] = {0, 0, 0};
  int limit_row_[3] = {0, 0, 0};
  bool drive_row_[3] = {false, false, false};
  int rows_ = 0;
};

ConfigurableJoint::ConfigurableJoint() {
  UpdateJointAxes();
  PhysicsWorld::Get().Register(this);
}
ConfigurableJoint::~ConfigurableJoint() {
  PhysicsWorld::Get().Unregister(this);
}

void ConfigurableJoint::SetConnectedBody(RigidBody* body) {
  connected_ = body;
  rel_init_set_ = false;
  needs_build_ = true;
  PhysicsWorld::Get().MarkDirty();
}
void ConfigurableJoint::SetAnchor(Vector3 a) {
  anchor_ = a;
  needs_build_ = true;
  PhysicsWorld::Get().MarkDirty();
}
void ConfigurableJoint::SetAxis(Vector3 a) {
  axis_ = a;
  UpdateJointAxes();
}
void ConfigurableJoint::SetSecondaryAxis(Vector3 a) {
  secondary_axis_ = a;
  UpdateJointAxes();
}
void ConfigurableJoint::SetLinearLocked(bool locked) {
  linear_locked_ = locked;
  needs_build_ = true;
  PhysicsWorld::Get().MarkDirty();
}

void ConfigurableJoint::UpdateJointAxes() {
  Vector3 x = axis_.Normalized();
  if (x.SqrMagnitude() == 0) x = Vector3::Right();
  Vector3 z = Vector3::Cross(x, secondary_axis_).Normalized();
  if (z.SqrMagnitude() == 0) {
    // Secondary axis along the primary one: any perpendicular will do.
    Vector3 other = std::fabs(x.y) < 0.9f ? Vector3::Up() : Vector3::Forward();
    z = Vector3::Cross(x, other).Normalized();
  }
  Vector3 y = Vector3::Cross(z, x);
  joint_axes_ = Quaternion::LookRotation(z, y);
}

Quaternion ConfigurableJoint::ConnectedRotation() const {
  RigidBody* c = connected_.Get();
  return c && c->GetNode() ? c->GetNode()->Rotation() : Quaternion::Identity();
}
Quaternion ConfigurableJoint::BodyRotation() const {
  return GetNode() ? GetNode()->Rotation() : Quaternion::Identity();
}

Quaternion ConfigurableJoint::DriveTargetWorldRotation() const {
  Quaternion j = JointAxes();
  Quaternion rel =
      rel_init_set_ ? rel_init_ : Quaternion::Inverse(ConnectedRotation()) * BodyRotation();
  return ConnectedRotation() * rel * j * Quaternion::Inverse(target_.Normalized()) *
         Quaternion::Inverse(j);
}

Vector3 ConfigurableJoint::ConnectedAnchorWorld() const {
  RigidBody* c = connected_.Get();
  return c && c->GetNode() ? c->GetNode()->TransformPoint(connected_anchor_) : connected_anchor_;
}

float ConfigurableJoint::DriveErrorDegrees() const {
  return Quaternion::Angle(BodyRotation(), DriveTargetWorldRotation());
}

bool ConfigurableJoint::Build() {
  auto& world = PhysicsWorld::Get();
  RigidBody* own = GetSceneObject()->GetComponent<RigidBody>();
  RigidBody* other = connected_.Get();
  needs_build_ = false;
  if (!own || !own->InWorld() || own == other) return false;
  if (other && !other->InWorld()) return false;
  if (!rel_init_set_) {
    rel_init_ = (Quaternion::Inverse(ConnectedRotation()) * BodyRotation()).Normalized();
    rel_init_set_ = true;
  }
  btRigidBody* a = own->Bullet();
  btRigidBody* b = other ? other->Bullet() : nullptr;
  Vector3 world_pivot = GetNode()->TransformPoint(anchor_);
  connected_anchor_ = other ? other->GetNode()->InverseTransformPoint(world_pivot) : world_pivot;
  btVector3 pivot = ToBt(world_pivot);
  btVector3 pivot_a = a->getCenterOfMassTransform().inverse() * pivot;
  btVector3 pivot_b = b ? b->getCenterOfMassTransform().inverse() * pivot : pivot;
  constraint_ = std::make_unique<DriveConstraint>(this, *a, b, pivot_a, pivot_b);
  ApplyIntegrity();
  world.impl().world.addConstraint(constraint_.get(), true);
  body_ = own;
  built_connected_ = other;
  own->has_joint_ = true;
  own->ApplyFlags();
  if (other) {
    other->has_joint_ = true;
    other->ApplyFlags();
  }
  in_world_ = true;
  return true;
}

void ConfigurableJoint::ApplyIntegrity() {
  auto* c = static_cast<DriveConstraint*>(constraint_.get());
  if (!c) return;
  const PhysicsWorld::JointIntegrity& settings = PhysicsWorld::Get().Integrity();
  c->world_speed_limit = settings.drive_speed_limit;
  c->setOverrideNumSolverIterations(settings.joint_iterations);
}

float ConfigurableJoint::ProjectOntoAnchor(float limit2) {
  auto* c = static_cast<DriveConstraint*>(constraint_.get());
  if (!c || !linear_locked_ || !built_connected_) return 0;
  btRigidBody& a = c->getRigidBodyA();
  if (a.isStaticOrKinematicObject()) return 0;
  const btVector3 d = c->PivotB() - c->PivotA();
  const float gap2 = d.length2();
  if (!(gap2 > limit2)) return std::sqrt(gap2);
  btTransform t = a.getCenterOfMassTransform();
  t.setOrigin(t.getOrigin() + d);
  a.setCenterOfMassTransform(t);
  a.setInterpolationWorldTransform(t);
  return std::sqrt(gap2);
}

void ConfigurableJoint::Release() {
  if (constraint_) {
    if (in_world_) PhysicsWorld::Get().impl().world.removeConstraint(constraint_.get());
    constraint_.reset();
  }
  in_world_ = false;
  body_ = nullptr;
  built_connected_ = nullptr;
  PhysicsWorld::Get().MarkDirty();
}

}  // namespace zp
