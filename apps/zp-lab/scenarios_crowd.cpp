// Many figures walking to random goals among boxes and balls.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "apps/zp-lab/harness.h"
#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"
#include "game/ragdoll/zp_controller.h"

namespace lab {

using zp::Vector3;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of each physics step: the figures' physics-step work (which runs just before) plus
// the world step.
struct StepTimer : zp::PhysicsHook {
  // Stands in for the world as the engine's physics hook and passes the step on. One sample, in
  // ms, is the time of this call plus what TakeControllerMs returns.
  void StepWorld(float dt) override {
    auto t0 = Clock::now();
    zp::PhysicsWorld::Get().StepWorld(dt);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() +
                      TakeControllerMs());
  }
  // Passed on untimed, so contact handling stays out of the samples.
  void DeliverContacts() override { zp::PhysicsWorld::Get().DeliverContacts(); }
  std::vector<double> samples;
};

}  // namespace

// Spawns the figures on a grid and scatters props, then steers each figure to random goals while
// StepTimer records the cost of the physics steps. The random draws come in a fixed order (goals,
// props, then new goals), so reordering them changes the scene a seed gives.
nlohmann::json Crowd(const Options& o, float s) {
  StepTimer timer;
  zp::Engine::Get().SetPhysics(&timer);
  const float half = 12;
  std::vector<ZPController*> figures;
  std::vector<Vector3> goals;
  const std::vector<content::FigureDesign>& designs = content::FigureDesigns();
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(o.figures))));
  for (int i = 0; i < o.figures; ++i) {
    // With "mixed" the designs are dealt out in turn by index, wrapping round when there are more
    // figures than designs.
    const std::string& model = o.model == "mixed" ? designs[i % designs.size()].name : o.model;
    // For 24 figures side is 5, so figure 7 has column 2 and row 1 and stands at x = -1.25, z =
    // -3.75.
    const Vector3 at{(i % side - side * 0.5f) * 2.5f, 0, (i / side - side * 0.5f) * 2.5f};
    figures.push_back(Spawn(model, at));
    goals.push_back({zp::Random::Range(-half, half), 0, zp::Random::Range(-half, half)});
  }
  for (int i = 0; i < 36; ++i) {
    zp::SceneObject* prop = zp::SceneObject::Create(i % 2 ? "Ball" : "Box");
    // 0.6 is the largest ball radius drawn below, so no prop starts sunk into the floor.
    prop->GetNode()->SetPosition(
        {zp::Random::Range(-half, half), 0.6f, zp::Random::Range(-half, half)});
    auto* rb = prop->AddComponent<zp::RigidBody>();
    rb->SetMass(zp::Random::Range(2.0f, 6.0f));
    if (i % 2)
      prop->AddComponent<zp::SphereCollider>()->SetRadius(zp::Random::Range(0.3f, 0.6f));
    else
      prop->AddComponent<zp::BoxCollider>()->SetSize(Vector3::One() *
                                                     zp::Random::Range(0.5f, 1.0f));
  }
  bool exploded = false;
  int goals_reached = 0;
  RunFor(o, s, [&](float) {
    for (size_t i = 0; i < figures.size(); ++i) {
      ZPController* c = figures[i];
      Vector3 to = Flat(goals[i] - c->Root().Position());
      // Distance is measured flat, so Root height doesn't count. A new goal is drawn in the same
      // frame, and the facing is set from it.
      if (to.Magnitude() < 1.5f) {
        ++goals_reached;
        goals[i] = {zp::Random::Range(-half, half), 0, zp::Random::Range(-half, half)};
        to = Flat(goals[i] - c->Root().Position());
      }
      c->FaceDirection = to;
      // The input stays constant; steering is through FaceDirection alone.
      c->InputMoveDirection = {0, 1};
      // Latches for the rest of the run: a non-finite state, a part more than 5 units below the
      // floor's top, or a part faster than 200 units/s sets it.
      if (!AllFinite(c) || LowestPart(c) < -5) exploded = true;
      for (int p = 0; p < kZPBodyPartCount; ++p)
        if (c->Part(static_cast<ZPBodyPart>(p)).Velocity().Magnitude() > 200) exploded = true;
    }
  });
  // timer is a local, so the engine must be handed back the real world before this function
  // returns.
  zp::Engine::Get().SetPhysics(&zp::PhysicsWorld::Get());
  // The first steps build the world; measure the steady state.
  std::vector<double> steady(timer.samples.begin() + std::min<size_t>(10, timer.samples.size()),
                             timer.samples.end());
  // Step figures leave out the first 10 samples, while goals_reached covers the whole run and
  // touching_pairs is the count at its end.
  return {{"figures", o.figures},
          {"step_ms_median", Percentile(steady, 0.5)},
          {"step_ms_p95", Percentile(steady, 0.95)},
          {"steps", steady.size()},
          {"goals_reached", goals_reached},
          {"touching_pairs", zp::PhysicsWorld::Get().TouchingPairCount()},
          {"exploded", exploded}};
}

}  // namespace lab
