// The scenario table, the lab's floor and Run.
#include "apps/zp-lab/scenarios.h"

#include <algorithm>

#include "apps/zp-lab/harness.h"
#include "apps/zp-lab/level_scenarios.h"
#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/physics/collider.h"
#include "engine/physics/world.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace lab {

// Built once, on the first call. Both level rows share RunLevelScenario, which gets the whole
// Options and so can tell them apart by the scenario name.
const std::vector<Scenario>& Scenarios() {
  // name, default seconds, function, whether something strikes the figure.
  static const std::vector<Scenario> table = {
      {"stand", 60, Stand},
      {"walk", 10, Walk},
      {"turn", 3, Turn},
      {"jump", 3, Jump},
      {"punch", 3, Punch},
      {"knockdown", 8, Knockdown, true},
      {"getup", 8, Getup},
      {"car", 8, Car, true},
      {"ball", 8, Ball, true},
      {"crowd", 10, Crowd},
      {"course", LevelDefaultSeconds("course"), RunLevelScenario},
      {"hexfall", LevelDefaultSeconds("hexfall"), RunLevelScenario},
  };
  return table;
}

// Run calls this before each scenario spawns anything. The engine is emptied first, since the
// world, layers, figure models and floor set up below have to land in the fresh state.
void ResetWorld() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  zp::PhysicsWorld::Get();  // installs the world in the engine
  ZPLayers::Store();
  content::RegisterFigures();
  zp::SceneObject* ground = zp::SceneObject::Create("Ground");
  ground->SetLayer(ZPLayers::GROUND);
  // The box is 10 thick and centred at -5, so it spans -10 to 0 and its top lies at height 0,
  // where figures are spawned.
  ground->GetNode()->SetPosition({0, -5, 0});
  auto* box = ground->AddComponent<zp::BoxCollider>();
  box->SetSize({400, 10, 400});
  box->SetFriction(0.8f);
}

std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (const Scenario& s : Scenarios()) names.push_back(s.name);
  return names;
}

// An unknown name gets 3 s here; Run is what reports it as an error.
float DefaultSeconds(const std::string& scenario) {
  for (const Scenario& s : Scenarios())
    if (scenario == s.name) return s.default_seconds;
  return 3;
}

// Name, model and figure count are checked before ResetWorld, so a bad one returns with the
// current world untouched.
nlohmann::json Run(const Options& o) {
  const auto& table = Scenarios();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const Scenario& s) { return o.scenario == s.name; });
  if (it == table.end()) return {{"error", "unknown scenario: " + o.scenario}};
  if (o.model != "mixed" && !content::FindFigureDesign(o.model))
    return {{"error", "unknown model: " + o.model}};
  if (o.figures < 1 || o.figures > 256) return {{"error", "figures must be in 1..256"}};
  // Zero also selects the default, not just a negative value.
  const float s = o.seconds > 0 ? o.seconds : it->default_seconds;
  ResetWorld();
  BeginRun(o);
  if (!o.trace.empty() && !TraceOpen()) return {{"error", "could not open " + o.trace}};
  // Seeded right before the scenario runs, so its random draws start at the same point for the
  // same seed.
  zp::Random::InitState(o.seed);
  Options run = o;
  // Only crowd and the level scenarios take "mixed"; the others pass the model name straight to
  // Spawn. The replaced name is the one reported below.
  if (run.model == "mixed" && run.scenario != "crowd" && !IsLevelScenario(run.scenario))
    run.model = "Bobby";
  nlohmann::json out = it->run(run, s);
  out["max_joint_gap"] = Gaps().Max();
  out["joint_gap_p99"] = Gaps().P99();
  out["solver_gap_max"] = SolverGapMax();
  out["solver_gap_p99"] = SolverGapP99();
  out["scenario"] = o.scenario;
  out["model"] = run.model;
  out["seconds"] = s;
  out["seed"] = o.seed;
  // The measurements stay in the result beside the error.
  if (!EndRun()) out["error"] = "could not write " + o.trace;
  zp::Engine::Get().Reset();
  return out;
}

}  // namespace lab
