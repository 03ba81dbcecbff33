#pragma once
// zp-lab's scenarios: a ground, figures and props in the one physics world, run headless in
// virtual time; each scenario returns its measurements as one JSON object.
//
// Each scenario builds its scene, then runs frames and samples after each one; a windowed front
// end can draw the same world between the frames.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lab {

struct Options {
  std::string scenario;  ///< stand, walk, turn, jump, punch, knockdown, crowd
  std::string model = "Bobby";
  int figures = 24;            ///< crowd only
  bool figures_given = false;  ///< --figures was given (the level scenarios default otherwise)
  float seconds = -1;          ///< run length, s; negative: the scenario's default
  unsigned seed = 1;
  float frame_dt = 1.0f / 60;  ///< virtual frame length, s
  /// Controller settings to use instead of the template's (BalanceStrength, JumpForce, ...).
  std::map<std::string, float> overrides;
};

/// Empties the engine and the physics world, sets the figures' layers, registers the figure
/// models and lays the lab floor (10 units thick, top at height 0).
void ResetWorld();
/// Names of the scenarios.
std::vector<std::string> ScenarioNames();
/// Default run length of a scenario, s.
float DefaultSeconds(const std::string& scenario);
/// Resets the engine and the world, then runs the scenario; {"error": ...} on a bad option.
nlohmann::json Run(const Options& options);

}  // namespace lab
