#pragma once
// zp-lab on the real levels: "course" walks figures along the course's race line with the cars
// and balls the master would spawn; "hexfall" lets figures wander the hex floors until every one
// has fallen. Both print their measurements as JSON.
#include <string>

#include <nlohmann/json.hpp>

#include "apps/zp-lab/scenarios.h"

namespace lab {

/// True for the scenarios on the real levels.
bool IsLevelScenario(const std::string& name);
/// Default run length, s: long enough for a careless run to finish.
float LevelDefaultSeconds(const std::string& name);
/// Runs a level scenario for at most `seconds` (after ResetWorld).
nlohmann::json RunLevelScenario(const Options& options, float seconds);

}  // namespace lab
