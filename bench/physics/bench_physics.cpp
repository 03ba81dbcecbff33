// One physics step of a crowd: N figures of 13 bodies and 12 joints plus 36 boxes and balls on a
// ground, stepped by the engine's physics layer (node sync, implicit drives, contact diff) and
// by bare Bullet with its own spring joints, in one program so the ratio comes from one run.
// Run it pinned to one core (taskset -c 2 bench_physics) for the one-core figures.
// Besides Google Benchmark's mean, each case reports the median step in ms and the figures'
// mean Root height at the end (about 1.0 when they stand).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"
#include "tests/support/physics_rig.h"

// Counts the program's own heap allocations (Bullet allocates through malloc, not counted).
// They are kept out of line: inlined, g++ sees malloc() or free() meet operator new or delete
// at a call site and warns of a mismatch it cannot see is none.
static std::atomic<long> g_allocations{0};
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return 1e3 * static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-3 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void BM_LayerStep(benchmark::State& state) {
  const int figures = static_cast<int>(state.range(0));
  zp::bench::BuildOnLayer(figures);
  auto& world = zp::PhysicsWorld::Get();
  for (int i = 0; i < 50; ++i) {  // settle for a second
    world.StepWorld(0.02f);
    world.DeliverContacts();
  }
  std::vector<double> ms, bullet;
  ms.reserve(100000);
  bullet.reserve(100000);
  long allocations_before = g_allocations.load();
  for (auto _ : state) {
    auto t0 = Clock::now();
    world.StepWorld(0.02f);
    world.DeliverContacts();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    bullet.push_back(world.LastStepTimes().simulate);
  }
  // new-allocations per step made by the layer's C++ code (sync, write-back, contact diff).
  state.counters["allocs_per_step"] =
      static_cast<double>(g_allocations.load() - allocations_before) / state.iterations();
  state.counters["median_ms"] = Median(ms);
  // The share of the step spent outside Bullet's own stepSimulation: sync, write-back, contacts.
  state.counters["layer_ms"] = Median(ms) - Median(bullet);
  state.counters["root_y"] = zp::bench::LayerMeanRootHeight();
  state.counters["pairs"] = world.TouchingPairCount();
}

// The crowd on the move: every Root is driven at 4 units/s along a circle of about 2.7 units
// around its own place (4 units apart), so figures meet each other and the props now and then
// and contacts begin and end all the time.
void BM_LayerStepMoving(benchmark::State& state) {
  const int figures = static_cast<int>(state.range(0));
  zp::bench::BuildOnLayer(figures);
  auto& world = zp::PhysicsWorld::Get();
  // Second argument: threads solving the islands (run pinned to as many cores); third, if any:
  // islands a thread solves side by side (the default otherwise).
  world.SetSolverThreads(state.range(1) > 0 ? static_cast<int>(state.range(1)) : 1);
  const int lanes = world.SolverLanes();
  if (state.range(2) > 0) world.SetSolverLanes(static_cast<int>(state.range(2)));
  std::vector<zp::RigidBody*> roots = zp::bench::LayerRoots();
  int step = 0;
  auto push = [&] {
    const float t = 0.02f * static_cast<float>(step++);
    for (size_t i = 0; i < roots.size(); ++i) {
      const float a = t * 1.5f + static_cast<float>(i);
      zp::Vector3 v = roots[i]->Velocity();
      roots[i]->SetVelocity({4 * std::cos(a), v.y, 4 * std::sin(a)});
    }
  };
  for (int i = 0; i < 50; ++i) {
    push();
    world.StepWorld(0.02f);
    world.DeliverContacts();
  }
  std::vector<double> ms;
  ms.reserve(100000);
  const double cpu_before = ProcessCpuMs();
  for (auto _ : state) {
    push();
    auto t0 = Clock::now();
    world.StepWorld(0.02f);
    world.DeliverContacts();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // CPU of all the process's threads per step (the solver's helpers spin briefly between
  // batches): what more threads cost in CPU for what they save in wall time.
  state.counters["cpu_ms"] = (ProcessCpuMs() - cpu_before) / static_cast<double>(ms.size());
  state.counters["median_ms"] = Median(ms);
  state.counters["root_y"] = zp::bench::LayerMeanRootHeight();
  state.counters["pairs"] = world.TouchingPairCount();
  world.SetSolverThreads(1);
  world.SetSolverLanes(lanes);
}

// Settles a bare world for a second, then steps it once an iteration.
void TimeBareSteps(benchmark::State& state, zp::bench::BareWorld& world) {
  for (int i = 0; i < 50; ++i) world.Step();
  std::vector<double> ms;
  ms.reserve(100000);
  for (auto _ : state) {
    auto t0 = Clock::now();
    world.Step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.counters["median_ms"] = Median(ms);
  state.counters["root_y"] = world.MeanRootHeight();
}

void BM_BareBulletStep(benchmark::State& state) {
  const int figures = static_cast<int>(state.range(0));
  zp::bench::BareWorld world(figures, static_cast<int>(state.range(1)));
  TimeBareSteps(state, world);
}

// Bare Bullet doing the layer's standing work (the rig's locked joints): the same bodies, ground
// and props, each joint a stock 6-DOF constraint with its three linear and three angular rows
// locked (the layer's joint has three anchor rows and three drive rows), the solver set as the
// layer sets it, the parts of one figure never paired, one step. The figures stand as rigid
// statues, so the solver sees the same rows and contacts as the layer's standing crowd:
// BM_LayerStep/24 over this is the layer's overhead.
void BM_BareStandingStep(benchmark::State& state) {
  zp::bench::BareWorld world(static_cast<int>(state.range(0)), 1,
                             zp::bench::BareWorld::Joints::kLocked);
  TimeBareSteps(state, world);
  state.counters["pairs"] = world.TouchingPairs();
}

BENCHMARK(BM_LayerStep)->Arg(1)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->Iterations(1000);
// Arguments: figures, solver threads, islands side by side (0: the world's default, 4).
BENCHMARK(BM_LayerStepMoving)
    ->Args({24, 1, 0})
    ->Args({24, 2, 0})
    ->Args({24, 4, 0})
    ->Args({24, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);
// Arguments: figures, world steps per physics step. One step is the like-for-like case (the
// stock springs cannot hold the figures up there); 10 substeps is what those springs need to
// keep a figure standing.
BENCHMARK(BM_BareBulletStep)
    ->Args({1, 1})
    ->Args({24, 1})
    ->Args({48, 1})
    ->Args({24, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);
BENCHMARK(BM_BareStandingStep)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
