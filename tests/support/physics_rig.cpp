/*
 * Builds one crowd of jointed figures and loose props in two ways, as scene objects on the
 * engine's physics layer and as bodies placed straight into a Bullet world, so that the two can be
 * run on matching scenes. Both builds read the same part table and position functions, so a change
 * there moves both. On the layer, the build fills the scene and the readers find the figures again
 * by name. The bare world is built by its constructor, advances 0.02 s a step, and is read through
 * its mean root height and its count of touching pairs.
 */
#include "tests/support/physics_rig.h"

#include <btBulletDynamicsCommon.h>

#include <string>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp::bench {

// A part's parent is an index into this same table, and both builders look it up among the parts
// already made, so a parent must stand before its children: RightFoot names 8, LowerRightLeg.
// Centers and joints are measured from the figure's place on the ground, with y 0 at the soles. A
// capsule's size holds its radius and its whole height, caps included; a box's size holds full
// edge lengths.
const std::vector<PartSpec>& FigureParts() {
  static const std::vector<PartSpec> parts = {
      {"Root", -1, false, {0.34f, 0.2f, 0.2f}, {0, 1.0f, 0}, {0, 1.0f, 0}, 10, 5000},
      {"Body", 0, true, {0.15f, 0.55f, 0}, {0, 1.37f, 0}, {0, 1.1f, 0}, 8, 500},
      {"Head", 1, true, {0.12f, 0.28f, 0}, {0, 1.8f, 0}, {0, 1.65f, 0}, 3, 500},
      {"UpperRightArm", 1, true, {0.06f, 0.32f, 0}, {0.26f, 1.45f, 0}, {0.26f, 1.6f, 0}, 2, 500},
      {"LowerRightArm", 3, true, {0.05f, 0.3f, 0}, {0.26f, 1.15f, 0}, {0.26f, 1.29f, 0}, 2, 500},
      {"UpperLeftArm", 1, true, {0.06f, 0.32f, 0}, {-0.26f, 1.45f, 0}, {-0.26f, 1.6f, 0}, 2, 500},
      {"LowerLeftArm", 5, true, {0.05f, 0.3f, 0}, {-0.26f, 1.15f, 0}, {-0.26f, 1.29f, 0}, 2, 500},
      {"UpperRightLeg", 0, true, {0.08f, 0.42f, 0}, {0.1f, 0.7f, 0}, {0.1f, 0.9f, 0}, 4, 500},
      {"LowerRightLeg", 7, true, {0.07f, 0.4f, 0}, {0.1f, 0.3f, 0}, {0.1f, 0.49f, 0}, 3, 500},
      {"UpperLeftLeg", 0, true, {0.08f, 0.42f, 0}, {-0.1f, 0.7f, 0}, {-0.1f, 0.9f, 0}, 4, 500},
      {"LowerLeftLeg", 9, true, {0.07f, 0.4f, 0}, {-0.1f, 0.3f, 0}, {-0.1f, 0.49f, 0}, 3, 500},
      {"RightFoot", 8, false, {0.12f, 0.08f, 0.26f}, {0.1f, 0.04f, 0.05f}, {0.1f, 0.1f, 0}, 2, 500},
      {"LeftFoot",
       10,
       false,
       {0.12f, 0.08f, 0.26f},
       {-0.1f, 0.04f, 0.05f},
       {-0.1f, 0.1f, 0},
       2,
       500},
  };
  return parts;
}

// Rows of six, 4 units apart both ways: figure 7 stands at x 1 * 4 - 10 = -6, z 4.
Vector3 FigurePosition(int i, int n) {
  const int per_row = 6;
  return {static_cast<float>(i % per_row) * 4.0f - 10, 0, static_cast<float>(i / per_row) * 4.0f};
}

// The offsets of -8 and -2 put props halfway between the figures' columns and rows. Prop 7 lands
// at x -4, y 0.6 + 0.5 = 1.1, z 4 - 2 + 0.3 = 2.3.
Vector3 PropPosition(int i) {
  // Between the figures, a little above the ground.
  return {static_cast<float>(i % 6) * 4.0f - 8, 0.6f + 0.5f * static_cast<float>(i % 3),
          static_cast<float>(i / 6) * 4.0f - 2 + 0.3f * static_cast<float>(i % 2)};
}

void BuildOnLayer(int figures) {
  ResetStatics();
  SceneObject* ground = SceneObject::Create("Ground");
  ground->SetLayer(kGroundLayer);
  // The box is 1 thick, so its top face lies at y 0, where the soles are.
  ground->GetNode()->SetPosition({0, -0.5f, 0});
  ground->AddComponent<BoxCollider>()->SetSize({200, 1, 200});
  const auto& spec = FigureParts();
  for (int f = 0; f < figures; ++f) {
    Vector3 at = FigurePosition(f, figures);
    SceneObject* fig = SceneObject::Create("Figure" + std::to_string(f));
    std::vector<SceneObject*> parts;
    for (const PartSpec& p : spec) {
      Node* parent = p.parent < 0 ? fig->GetNode() : parts[p.parent]->GetNode();
      SceneObject* o = SceneObject::Create(p.name, parent);
      o->SetLayer(kPlayersLayer);
      // The figure's place plus the part's center, not an offset from the parent part, although
      // the nodes are nested.
      o->GetNode()->SetPosition(at + p.center);
      if (p.capsule) {
        auto* c = o->AddComponent<CapsuleCollider>();
        c->SetRadius(p.size.x);
        c->SetHeight(p.size.y);
        c->SetFriction(0.8f);
      } else {
        auto* c = o->AddComponent<BoxCollider>();
        c->SetSize(p.size);
        c->SetFriction(0.8f);
      }
      auto* body = o->AddComponent<RigidBody>();
      body->SetMass(p.mass);
      auto* j = o->AddComponent<ConfigurableJoint>();
      // The anchor is relative to the part's own center: for Body 1.1 - 1.37 = -0.27, near the
      // capsule's lower end.
      j->SetAnchor(p.joint - p.center);
      if (p.parent >= 0) {
        j->SetConnectedBody(parts[p.parent]->GetComponent<RigidBody>());
      } else {
        // The root has no parent part to hang on, so its joint must leave it free to travel; only
        // its rotation is driven.
        j->SetLinearLocked(false);
      }
      j->SetAngularXDrive({p.spring, 0, INFINITY});
      j->SetAngularYZDrive({p.spring, 0, INFINITY});
      parts.push_back(o);
    }
  }
  for (int i = 0; i < kProps; ++i) {
    SceneObject* o = SceneObject::Create("Prop" + std::to_string(i));
    o->GetNode()->SetPosition(PropPosition(i));
    if (i % 2) {
      o->AddComponent<SphereCollider>()->SetRadius(0.4f);
    } else {
      o->AddComponent<BoxCollider>()->SetSize({0.7f, 0.7f, 0.7f});
    }
    o->AddComponent<RigidBody>()->SetMass(3);
  }
  PhysicsWorld::Get().Sync();
}

// Child 0 of a figure is its Root, because that part is created first and is the only one parented
// to the figure's node. The name test is a prefix match, which leaves out the ground and the
// props.
std::vector<RigidBody*> LayerRoots() {
  std::vector<RigidBody*> out;
  for (SceneObject* r : Engine::Get().Roots())
    if (r->Name().rfind("Figure", 0) == 0)
      out.push_back(r->GetNode()->Child(0)->GetSceneObject()->GetComponent<RigidBody>());
  return out;
}

float LayerMeanRootHeight() {
  float sum = 0;
  int n = 0;
  for (SceneObject* r : Engine::Get().Roots()) {
    if (r->Name().rfind("Figure", 0) != 0) continue;
    sum += r->GetNode()->Child(0)->Position().y;
    ++n;
  }
  // With no figures the height reads 0 instead of dividing by zero.
  return n ? sum / n : 0;
}

// Members are destroyed in reverse order, so joints, bodies and shapes go before the world that
// refers to them; the destructor has to take them out of the world first.
struct BareWorld::Impl {
  // Figure parts carry their figure's number (from 1) as user index; 0 for the rest.
  struct SameFigureFilter : btOverlapFilterCallback {
    // Replaces Bullet's group and mask test. Parts of figure 1 never pair with each other, figures
    // 1 and 2 do, and so do two props (0 and 0). Checking only the first index for 0 is enough,
    // since a 0 on the other side alone already makes the indices differ.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
      const auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
      const auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
      if (oa->isStaticObject() && ob->isStaticObject()) return false;
      return oa->getUserIndex() == 0 || oa->getUserIndex() != ob->getUserIndex();
    }
  };
  SameFigureFilter filter;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  std::vector<btRigidBody*> roots;
  btRigidBody* fixed = nullptr;
  int substeps = 1;
  bool locked = false;

  // With spring joints a body goes in by collision group and mask; with locked joints every
  // body is in Bullet's default groups and carries `figure` for the overlap filter.
  btRigidBody* Add(btCollisionShape* shape, float mass, btVector3 at, int group, int mask,
                   int figure) {
    // Mass 0 keeps the inertia at zero, which makes the body static in Bullet.
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform.setOrigin(at);
    auto body = std::make_unique<btRigidBody>(info);
    btRigidBody* raw = body.get();
    if (locked) {
      raw->setUserIndex(figure);
      world.addRigidBody(raw);
    } else {
      world.addRigidBody(raw, group, mask);
    }
    bodies.push_back(std::move(body));
    return raw;
  }

  // The joint of the part (placed at `center`) to `other` at the world position `joint`.
  std::unique_ptr<btTypedConstraint> Joint(const PartSpec& p, btRigidBody& part, btVector3 center,
                                           btRigidBody& other, btVector3 joint) {
    // Bodies start unrotated, so subtracting the center is enough for the part's frame. The other
    // body's frame goes through its inverse transform; for a root that body sits at the origin, so
    // the world position comes out unchanged.
    btTransform in_a, in_b;
    in_a.setIdentity();
    in_a.setOrigin(joint - center);
    in_b.setIdentity();
    in_b.setOrigin(other.getCenterOfMassTransform().inverse() * joint);
    if (locked) {
      auto j = std::make_unique<btGeneric6DofConstraint>(part, other, in_a, in_b, true);
      const float free = p.parent >= 0 ? 0.0f : 1.0f;  // lower above upper: free
      j->setLinearLowerLimit(btVector3(free, free, free));
      j->setLinearUpperLimit(btVector3(0, 0, 0));
      // This holds for the root too: it may travel but not turn against the world.
      j->setAngularLowerLimit(btVector3(0, 0, 0));
      j->setAngularUpperLimit(btVector3(0, 0, 0));
      // Overrides the world's 20 iterations for these joints alone.
      j->setOverrideNumSolverIterations(30);
      return j;
    }
    auto j = std::make_unique<btGeneric6DofSpring2Constraint>(part, other, in_a, in_b);
    if (p.parent < 0) {
      j->setLinearLowerLimit(btVector3(1, 1, 1));  // lower > upper: free
      j->setLinearUpperLimit(btVector3(0, 0, 0));
    } else {
      j->setLinearLowerLimit(btVector3(0, 0, 0));
      j->setLinearUpperLimit(btVector3(0, 0, 0));
    }
    // Rotation is left unlimited so that only the springs hold the pose; axes 3 to 5 are the
    // rotational ones.
    j->setAngularLowerLimit(btVector3(1, 1, 1));
    j->setAngularUpperLimit(btVector3(0, 0, 0));
    for (int axis = 3; axis < 6; ++axis) {
      j->enableSpring(axis, true);
      j->setStiffness(axis, p.spring);
      j->setDamping(axis, 0);
    }
    // Takes the present pose as the springs' rest, so the bodies must already stand where they
    // belong.
    j->setEquilibriumPoint();
    return j;
  }
};

BareWorld::BareWorld(int figures, int substeps, Joints joints) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  // At least 1, since Step divides by it.
  m.substeps = substeps < 1 ? 1 : substeps;
  // Set before the first body goes in, because Add and Joint both choose their path by it.
  m.locked = joints == Joints::kLocked;
  auto& w = m.world;
  w.setGravity(btVector3(0, -9.81f, 0));
  btContactSolverInfo& info = w.getSolverInfo();
  info.m_numIterations = 20;
  info.m_splitImpulse = 1;
  if (m.locked) {
    info.m_erp2 = 0.2f;
    // Installed before any body is added, so that no pair gets past the filter.
    w.getPairCache()->setOverlapFilterCallback(&m.filter);
  }
  m.shapes.push_back(std::make_unique<btBoxShape>(btVector3(100, 0.5f, 100)));
  m.Add(m.shapes.back().get(), 0, btVector3(0, -0.5f, 0), 1, -1, 0)->setFriction(0.6f);
  if (!m.locked) {
    m.shapes.push_back(std::make_unique<btSphereShape>(0.01f));
    // Group 0 and mask 0 let this static anchor collide with nothing; it only gives the root
    // joints a second body.
    m.fixed = m.Add(m.shapes.back().get(), 0, btVector3(0, 0, 0), 0, 0, 0);
  }
  btRigidBody& world_anchor = m.locked ? btTypedConstraint::getFixedBody() : *m.fixed;
  const auto& spec = FigureParts();
  for (int f = 0; f < figures; ++f) {
    btVector3 at(FigurePosition(f, figures).x, 0, FigurePosition(f, figures).z);
    std::vector<btRigidBody*> parts;
    for (const PartSpec& p : spec) {
      // Bullet wants the capsule's length without its caps, for Body 0.55 - 2 * 0.15 = 0.25, and
      // half extents for a box.
      if (p.capsule)
        m.shapes.push_back(std::make_unique<btCapsuleShape>(p.size.x, p.size.y - 2 * p.size.x));
      else
        m.shapes.push_back(std::make_unique<btBoxShape>(
            btVector3(p.size.x * 0.5f, p.size.y * 0.5f, p.size.z * 0.5f)));
      btVector3 c = at + btVector3(p.center.x, p.center.y, p.center.z);
      // Numbering from 1 keeps index 0 for the ground and the props.
      btRigidBody* b = m.Add(m.shapes.back().get(), p.mass, c, 2, -1, f + 1);
      b->setFriction(0.8f);
      b->setDamping(0, 0.05f);
      // Figures never fall asleep, so a crowd at rest is still simulated in full.
      b->setActivationState(DISABLE_DEACTIVATION);
      btRigidBody& other = p.parent < 0 ? world_anchor : *parts[p.parent];
      m.joints.push_back(m.Joint(p, *b, c, other, at + btVector3(p.joint.x, p.joint.y, p.joint.z)));
      // The flag stops the two joined bodies from colliding. With spring joints, parts of one
      // figure that share no joint can still touch.
      w.addConstraint(m.joints.back().get(), true);
      parts.push_back(b);
    }
    m.roots.push_back(parts[0]);
  }
  for (int i = 0; i < kProps; ++i) {
    if (i % 2)
      m.shapes.push_back(std::make_unique<btSphereShape>(0.4f));
    else
      m.shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.35f, 0.35f, 0.35f)));
    Vector3 p = PropPosition(i);
    m.Add(m.shapes.back().get(), 3, btVector3(p.x, p.y, p.z), 4, -1, 0)->setFriction(0.6f);
  }
}

BareWorld::~BareWorld() {
  // Joints go first, while the bodies they refer to are still alive.
  for (auto& j : impl_->joints) impl_->world.removeConstraint(j.get());
  for (auto& b : impl_->bodies) impl_->world.removeRigidBody(b.get());
}

void BareWorld::Step() {
  // Zero substeps makes Bullet take the 0.02 s as one step. Otherwise the time is cut up, for 4
  // into steps of 0.005 s, and the cap of one more leaves room for a step that rounding carried
  // over.
  if (impl_->substeps == 1)
    impl_->world.stepSimulation(0.02f, 0, 0.02f);
  else
    impl_->world.stepSimulation(0.02f, impl_->substeps + 1, 0.02f / impl_->substeps);
}

float BareWorld::MeanRootHeight() const {
  float sum = 0;
  for (btRigidBody* r : impl_->roots) sum += r->getCenterOfMassPosition().y();
  return impl_->roots.empty() ? 0 : sum / impl_->roots.size();
}

int BareWorld::TouchingPairs() const {
  int n = 0;
  // A manifold can exist for bodies that are merely close, so only those holding a contact point
  // count.
  for (int i = 0; i < impl_->dispatcher.getNumManifolds(); ++i)
    n += impl_->dispatcher.getManifoldByIndexInternal(i)->getNumContacts() > 0;
  return n;
}

}  // namespace zp::bench
