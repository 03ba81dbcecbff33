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
  /// `make_solver` builds the row solver of one thread.
  explicit IslandSolver(std::function<std::unique_ptr<btConstraintSolver>()> make_solver);
  void SetThreads(int n);
  int Threads() const { return pool_.Threads(); }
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
  void SolveIsland(const Island& island, btConstraintSolver& solver);
  std::function<std::unique_ptr<btConstraintSolver>()> make_solver_;
  std::vector<std::unique_ptr<btConstraintSolver>> solvers_;
  WorkerPool pool_;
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
