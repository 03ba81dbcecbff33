#pragma once
// The one physics world of the process. It plugs into step 3 of the frame loop: each fixed step
// of 0.02 s it (1) adds, removes and rebuilds bodies, colliders and joints whose objects changed,
// (2) teleports bodies whose nodes were moved and lets kinematic bodies follow theirs, (3) steps
// Bullet once, (4) writes the dynamic bodies' poses back to their nodes and (5) diffs the touching
// collider pairs against the previous step; DeliverContacts then sends the begin and end events.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/handle.h"
#include "engine/physics/physics.h"

namespace zp {

class Collider;
class ConfigurableJoint;
class RigidBody;

class PhysicsWorld : public PhysicsHook {
 public:
  /// The process's world; the first call creates it and installs it in the engine.
  static PhysicsWorld& Get();
  ~PhysicsWorld() override;

  /// One fixed step of dt seconds (PhysicsHook).
  void StepWorld(float dt) override;
  /// Sends the contact begin and end events found by the last step (PhysicsHook).
  void DeliverContacts() override;

  /// Removes everything from the Bullet world and restores the default settings; components
  /// that still exist are rebuilt at the next step (statics reset).
  void Clear();
  /// Applies pending structural changes and moved nodes now (Physics::SyncTransforms).
  void Sync();

  /// Number of rigid bodies in the simulation now.
  int BodyCount() const;
  /// Number of collider pairs touching after the last step.
  int TouchingPairCount() const { return static_cast<int>(touching_.size()); }
  /// Wall time of the parts of the last step, ms: structure and node sync, Bullet's step, the
  /// write-back to nodes, the contact diff.
  struct StepTimes {
    double sync = 0, simulate = 0, write_back = 0, contacts = 0;
  };
  const StepTimes& LastStepTimes() const { return times_; }
  /// How many structural passes (adding, removing, rebuilding) have run; a world where nothing
  /// changes runs none per step.
  long StructurePasses() const { return structure_passes_; }
  /// Solver iterations per step (20 by default).
  void SetSolverIterations(int n);
  int SolverIterations() const;

  /// Threads that solve the simulation islands (figures apart from each other are separate
  /// islands), the calling thread included; 1 by default. A step's result is the same whatever
  /// the count.
  void SetSolverThreads(int n);
  int SolverThreads() const;
  /// Islands one thread solves side by side (1 to 4; 4 by default): a row of each in turn, so the
  /// core overlaps rows that would otherwise wait on the row before. The result is the same bit
  /// for bit whatever the count.
  void SetSolverLanes(int n);
  int SolverLanes() const;

  /// How the world keeps jointed bodies together (see JointIntegrity). Cleared worlds return to
  /// the defaults.
  struct JointIntegrity {
    /// Bodies' angular speed caps (RigidBody::MaxAngularVelocity) are applied to the velocities
    /// before the constraint solve, so joints and contacts are solved with the capped spin; when
    /// false they are applied after it, which slides every joint's anchor by the spin removed.
    bool cap_before_solve = true;
    /// Penetration recovery through pseudo-velocities (Bullet's split impulse), which the joints
    /// never see; off, contacts push out through the velocities the joints are solved with.
    bool split_impulse = true;
    /// A drive row's target speed is clamped to this (rad/s; 0: no clamp) while keeping the
    /// spring's force: past it the row becomes a motor at this speed with the spring's impulse as
    /// its bound.
    float drive_speed_limit = 15;
    /// Solver iterations for the joints' rows (0: the world's), more than contacts get.
    int joint_iterations = 30;
    /// After each step a body whose joint anchor lies further than this from the connected
    /// body's (units; 0: never) is moved onto it, position only. A little under the 0.03 the
    /// figures are held to, so float rounding of a gap at the limit stays inside it.
    float projection_gap = 0.029f;
  };
  const JointIntegrity& Integrity() const { return integrity_; }
  /// The largest joint gap the solver left (before the projection closed it) since the last
  /// call, units.
  float TakeWorstSolverGap() { return std::exchange(worst_solver_gap_, 0.0f); }
  void SetIntegrity(const JointIntegrity& settings);

  // Registration by the components (not for game code).
  void Register(RigidBody* body);
  void Unregister(RigidBody* body);
  void Register(Collider* collider);
  void Unregister(Collider* collider);
  void Register(ConfigurableJoint* joint);
  void Unregister(ConfigurableJoint* joint);
  /// Something changed that needs a structural pass before the next step or query.
  void MarkDirty() { dirty_ = true; }

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  PhysicsWorld();
  void SyncStructure();
  void SyncPoses();
  void WriteBack();
  void CollectContacts();
  void ProjectJoints();
  void MarkJointedGroups();

  struct Pair {
    Ref<Collider> a, b;  // a's handle index < b's
    uint64_t key = 0;
    Contact contact_a;  // as seen from a
  };

  std::unique_ptr<Impl> impl_;
  std::vector<RigidBody*> bodies_;
  std::vector<Collider*> colliders_;
  std::vector<ConfigurableJoint*> joints_;
  std::vector<RigidBody*> order_;  // bodies in the world, parents before children
  std::vector<Pair> touching_, previous_;
  std::vector<Pair> began_, ended_;
  std::vector<ConfigurableJoint*> joint_order_;  // joints in the world, parents' before children's
  std::vector<int> group_parent_;                // union-find over order_ (MarkJointedGroups)
  std::vector<char> group_linked_;
  JointIntegrity integrity_;
  float worst_solver_gap_ = 0;
  StepTimes times_;
  long structure_passes_ = 0;
  uint64_t synced_placement_version_ = ~0ull;
  uint64_t synced_structure_version_ = ~0ull;
  bool dirty_ = true;
  bool delivering_ = false;
  friend struct Physics;
  friend class RigidBody;
};

}  // namespace zp
