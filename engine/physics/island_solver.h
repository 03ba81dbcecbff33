#pragma once
// Internal to engine/physics: solving the world's simulation islands on threads of our own.
//
// Figures apart from each other are separate islands (no joint or contact links them), and
// Debian's Bullet runs its own parallel-for inline, so the world collects the islands, then
// solves each with a row solver of its own thread. Islands that touch a kinematic body (a car)
// share that body's solver slot, so those are solved one after another on the calling thread
// first. An island is solved the same way whichever thread takes it, so a step's result does
// not depend on the number of threads.
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zp {

/// The constraint type id our joints' constraints carry (btTypedConstraint's user type): their
/// solveConstraintObsolete does nothing, so the solver's passes skip that call for them.
constexpr int kDriveConstraintType = 0x7a7064;

/// The row solver, with the joints' extra iterations (a constraint's override above the world's
/// count) run before the shared ones rather than after: Bullet's passes past the world's count
/// solve joints alone, and ending on them leaves friction that never saw the joints' last
/// correction, so a standing figure crept (0.7 units in 60 s with 30 joint and 20 contact
/// iterations).
///
/// Its passes are Bullet's own, row for row (same order, same arithmetic, same early exit), in
/// row_solver.cpp. Several islands can be solved together (SolveTogether): each row of one waits
/// on the velocities the row before it wrote, so one island's rows run one after another at the
/// latency of a row; taking a row of each island in turn lets the core overlap them. Every island
/// still sees its own rows in its own order, so its result is the same bit for bit.
class JointsFirstSolver : public btSequentialImpulseConstraintSolver {
 public:
  /// One island's part of the world's arrays.
  struct Group {
    btCollisionObject** bodies;
    int num_bodies;
    btPersistentManifold** manifolds;
    int num_manifolds;
    btTypedConstraint** constraints;
    int num_constraints;
  };
  /// Solves `count` islands that share no body, islands[i] with solvers[i] (what solveGroup
  /// does for each), their iterations interleaved.
  static void SolveTogether(JointsFirstSolver* const* solvers, const Group* islands, int count,
                            const btContactSolverInfo& info, btIDebugDraw* debug);
  /// A row as the passes take it: the row, its two bodies, and 1 / m_jacDiagABInv (the
  /// residual's factor), gathered once a step in the order the passes take the rows.
  struct RowRef {
    btSolverConstraint* row;
    btSolverBody* a;
    btSolverBody* b;
    double inverse;
  };

 protected:
  // Bullet's setup picks its own row functions for every group; ours replace them after it.
  btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int num_bodies,
                                        btPersistentManifold** manifolds, int num_manifolds,
                                        btTypedConstraint** constraints, int num_constraints,
                                        const btContactSolverInfo& info,
                                        btIDebugDraw* debug) override;
  btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int num_bodies,
                                             btPersistentManifold** manifolds, int num_manifolds,
                                             btTypedConstraint** constraints, int num_constraints,
                                             const btContactSolverInfo& info,
                                             btIDebugDraw* debug) override;
  // Bullet's convertJoints; for our joints' constraints each row's finish multiplies by each
  // body's inverse inertia once where Bullet's does it twice (same products, same results).
  void convertJoints(btTypedConstraint** constraints, int num_constraints,
                     const btContactSolverInfo& info) override;

 private:
  void ConvertJoint(btSolverConstraint* rows, btTypedConstraint* constraint, int num_rows,
                    int body_a, int body_b, const btContactSolverInfo& info);
  std::vector<RowRef> refs_;
  // The passes of Bullet's solveGroupCacheFriendlyIterations (after the split-impulse ones) for
  // islands already set up, interleaved (row_solver.cpp).
  static void Iterate(JointsFirstSolver* const* solvers, const Group* islands, int count,
                      const btContactSolverInfo& info, btIDebugDraw* debug);
};

/// A fixed set of worker threads that run one batch of jobs at a time with the caller.
class WorkerPool {
 public:
  ~WorkerPool();
  /// Threads taking part in a batch, the caller included (at least 1).
  void SetThreads(int n);
  int Threads() const { return static_cast<int>(workers_.size()) + 1; }
  /// Calls job(i, thread) for every i in [0, jobs), spread over the threads (thread 0 is the
  /// caller), and returns when all are done.
  void Run(int jobs, const std::function<void(int, int)>& job);

 private:
  void Work(int thread);
  void Drain(int thread);
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int, int)>* job_ = nullptr;
  std::atomic<int> next_{0};
  int jobs_ = 0, busy_ = 0;
  std::atomic<long> batch_{0};
  bool quit_ = false;
};

/// Collects a step's islands (bodies, manifolds and joints of each) and solves them.
class IslandSolver : public btSimulationIslandManager::IslandCallback {
 public:
  /// Most islands one thread solves together (JointsFirstSolver::SolveTogether).
  static constexpr int kLanes = 4;
  IslandSolver();
  void SetThreads(int n);
  int Threads() const { return pool_.Threads(); }
  /// Islands a thread solves side by side, at most (1 to kLanes; kLanes by default).
  void SetLanes(int n) { lanes_ = n < 1 ? 1 : n > kLanes ? kLanes : n; }
  int Lanes() const { return lanes_; }
  /// Starts the solvers' state over (a cleared world).
  void Reset();
  /// Solves every awake island of `world` (after its islands were computed this step).
  void Solve(btDiscreteDynamicsWorld& world, btSimulationIslandManager& islands,
             btTypedConstraint** constraints, int num_constraints, btContactSolverInfo& info);
  void processIsland(btCollisionObject** bodies, int num_bodies, btPersistentManifold** manifolds,
                     int num_manifolds, int island_id) override;

 private:
  struct Island {
    int first_body, num_bodies, first_manifold, num_manifolds, first_constraint, num_constraints;
    bool shared;  // touches a kinematic body
  };
  JointsFirstSolver::Group GroupOf(const Island& island);
  // Each thread's solvers, one per island it solves at once (kLanes a thread, thread t's from
  // t * kLanes).
  std::vector<std::unique_ptr<JointsFirstSolver>> solvers_;
  WorkerPool pool_;
  int lanes_ = kLanes;
  struct Keyed {
    int island, order;
    btTypedConstraint* constraint;
  };
  std::vector<Keyed> keyed_;
  std::vector<btTypedConstraint*> sorted_;
  std::vector<btCollisionObject*> bodies_;
  std::vector<btPersistentManifold*> manifolds_;
  std::vector<Island> islands_;
  std::vector<int> parallel_;
  btContactSolverInfo* info_ = nullptr;
  btDispatcher* dispatcher_ = nullptr;
  btIDebugDraw* debug_ = nullptr;
};

}  // namespace zp
