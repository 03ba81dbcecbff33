#include "engine/physics/island_solver.h"

#include <algorithm>
#include <type_traits>

namespace zp {

namespace {

int IslandOf(const btTypedConstraint* c) {
  const int a = c->getRigidBodyA().getIslandTag();
  return a >= 0 ? a : c->getRigidBodyB().getIslandTag();
}

}  // namespace

WorkerPool::~WorkerPool() {
  SetThreads(1);
}

void WorkerPool::SetThreads(int n) {
  n = std::max(1, n);
  if (n == Threads()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  quit_ = false;
  for (int i = 1; i < n; ++i) workers_.emplace_back([this, i] { Work(i); });
}

void WorkerPool::Drain(int thread) {
  for (int i = next_.fetch_add(1); i < jobs_; i = next_.fetch_add(1)) (*job_)(i, thread);
}

void WorkerPool::Work(int thread) {
  long seen = 0;
  for (;;) {
    // A step's batches come 0.02 s apart, and within a step one after another: spin briefly
    // before sleeping, so a batch does not wait for a thread to be woken.
    for (int spin = 0; spin < 4000 && batch_.load(std::memory_order_acquire) == seen; ++spin)
      std::this_thread::yield();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || batch_.load() != seen; });
      if (quit_) return;
      seen = batch_.load();
      ++busy_;
    }
    Drain(thread);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    done_.notify_one();
  }
}

void WorkerPool::Run(int jobs, const std::function<void(int, int)>& job) {
  if (jobs <= 0) return;
  if (workers_.empty() || jobs == 1) {
    for (int i = 0; i < jobs; ++i) job(i, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    jobs_ = jobs;
    next_.store(0);
    batch_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  Drain(0);
  // Every job has been taken; wait for the workers still running one (and for any worker that
  // has not yet woken for this batch to find nothing left).
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

IslandSolver::IslandSolver() {
  SetThreads(1);
}

void IslandSolver::Reset() {
  for (auto& s : solvers_) s->reset();
}

void IslandSolver::SetThreads(int n) {
  pool_.SetThreads(n);
  while (static_cast<int>(solvers_.size()) < pool_.Threads() * kLanes)
    solvers_.push_back(std::make_unique<JointsFirstSolver>());
}

void IslandSolver::Solve(btDiscreteDynamicsWorld& world, btSimulationIslandManager& islands,
                         btTypedConstraint** constraints, int num_constraints,
                         btContactSolverInfo& info) {
  // Each island's joints in the reverse of the order they were made, so a figure's limbs are
  // solved before its pelvis and the balance drive has the last word in each pass (made first,
  // solved first, the pelvis tilted 20 degrees while walking).
  // (std::sort on a full key: a stable sort would allocate every step.)
  keyed_.clear();
  for (int i = 0; i < num_constraints; ++i)
    if (constraints[i]->isEnabled())
      keyed_.push_back({IslandOf(constraints[i]), -i, constraints[i]});
  std::sort(keyed_.begin(), keyed_.end(), [](const Keyed& a, const Keyed& b) {
    return a.island != b.island ? a.island < b.island : a.order < b.order;
  });
  sorted_.clear();
  for (const Keyed& k : keyed_) sorted_.push_back(k.constraint);
  bodies_.clear();
  manifolds_.clear();
  islands_.clear();
  info_ = &info;
  dispatcher_ = world.getDispatcher();
  debug_ = world.getDebugDrawer();
  islands.buildAndProcessIslands(world.getDispatcher(), &world, this);
  // Islands sharing a kinematic body, one after another; then the rest, largest first.
  parallel_.clear();
  for (int i = 0; i < static_cast<int>(islands_.size()); ++i) {
    if (islands_[i].shared) {
      const JointsFirstSolver::Group g = GroupOf(islands_[i]);
      solvers_[0]->solveGroup(g.bodies, g.num_bodies, g.manifolds, g.num_manifolds, g.constraints,
                              g.num_constraints, info, debug_, dispatcher_);
    } else {
      parallel_.push_back(i);
    }
  }
  std::sort(parallel_.begin(), parallel_.end(), [this](int a, int b) {
    const int wa = islands_[a].num_bodies + islands_[a].num_constraints;
    const int wb = islands_[b].num_bodies + islands_[b].num_constraints;
    return wa != wb ? wa > wb : a < b;
  });
  // Islands of like size side by side, up to lanes_ to a job, in as many jobs as it takes to give
  // every thread the same number.
  const int count = static_cast<int>(parallel_.size());
  const int threads = pool_.Threads();
  int jobs = std::max((count + lanes_ - 1) / lanes_, std::min(count, threads));
  jobs = std::min(count, (jobs + threads - 1) / threads * threads);
  const int lanes = jobs > 0 ? (count + jobs - 1) / jobs : 1;
  pool_.Run((count + lanes - 1) / lanes, [this, count, lanes](int job, int thread) {
    JointsFirstSolver::Group groups[kLanes];
    JointsFirstSolver* solvers[kLanes];
    const int first = job * lanes, n = std::min(lanes, count - first);
    for (int i = 0; i < n; ++i) {
      groups[i] = GroupOf(islands_[parallel_[first + i]]);
      solvers[i] = solvers_[thread * kLanes + i].get();
    }
    JointsFirstSolver::SolveTogether(solvers, groups, n, *info_, debug_);
  });
}

void IslandSolver::processIsland(btCollisionObject** bodies, int num_bodies,
                                 btPersistentManifold** manifolds, int num_manifolds,
                                 int island_id) {
  Island island{static_cast<int>(bodies_.size()),
                num_bodies,
                static_cast<int>(manifolds_.size()),
                num_manifolds,
                0,
                0,
                false};
  bodies_.insert(bodies_.end(), bodies, bodies + num_bodies);
  for (int i = 0; i < num_manifolds; ++i) {
    manifolds_.push_back(manifolds[i]);
    const btCollisionObject* a = manifolds[i]->getBody0();
    const btCollisionObject* b = manifolds[i]->getBody1();
    if (a->isKinematicObject() || b->isKinematicObject()) island.shared = true;
  }
  // Joints of this island: its run in the constraints sorted by island.
  auto range =
      std::equal_range(sorted_.begin(), sorted_.end(), island_id, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, int>)
          return a < IslandOf(b);
        else
          return IslandOf(a) < b;
      });
  island.first_constraint = static_cast<int>(range.first - sorted_.begin());
  island.num_constraints = static_cast<int>(range.second - range.first);
  for (int i = island.first_constraint; i < island.first_constraint + island.num_constraints; ++i)
    if (sorted_[i]->getRigidBodyA().isKinematicObject() ||
        sorted_[i]->getRigidBodyB().isKinematicObject())
      island.shared = true;
  // Even a lone body goes through a solver: that is where its forces (gravity) reach its velocity.
  islands_.push_back(island);
}

JointsFirstSolver::Group IslandSolver::GroupOf(const Island& island) {
  return {bodies_.data() + island.first_body,        island.num_bodies,
          manifolds_.data() + island.first_manifold, island.num_manifolds,
          sorted_.data() + island.first_constraint,  island.num_constraints};
}

}  // namespace zp
