/*
 * Defines the callbacks between level obstacles and the match, and gives them their defaults at
 * start-up and on a statics reset.
 */
#include "game/levels/level_hooks.h"

#include "engine/core/statics.h"

std::function<bool()> LevelHooks::StageOneStarted;
std::function<float()> LevelHooks::StageOneStartedTime;
std::function<void(const std::vector<zp::Node*>&, const std::vector<zp::Node*>&)>
    LevelHooks::SetupStageOneLanes;
std::function<std::vector<zp::Vector3>()> LevelHooks::HexWatchedPositions;
std::function<void(const RpcDataPlayerUpdateAction&)> LevelHooks::HexTileFell;
std::function<void(ZPController*, zp::Vector3)> LevelHooks::FigureStruck;
std::function<void(zp::Vector3)> LevelHooks::HexTileCracking;
std::function<std::optional<zp::Vector3>()> LevelHooks::LeanWatch;

void LevelHooks::Reset() {
  StageOneStarted = [] { return true; };
  StageOneStartedTime = [] { return 0.0f; };
  SetupStageOneLanes = [](const std::vector<zp::Node*>&, const std::vector<zp::Node*>&) {};
  HexWatchedPositions = [] { return std::vector<zp::Vector3>{}; };
  HexTileFell = [](const RpcDataPlayerUpdateAction&) {};
  FigureStruck = [](ZPController*, zp::Vector3) {};
  HexTileCracking = [](zp::Vector3) {};
  // Left empty on purpose: LVFarProps and LVHexFallMap test this hook before calling it, while the
  // hex hooks are called untested and need a callable.
  LeanWatch = nullptr;
}

ZP_ON_STATICS_RESET(LevelHooks) {
  LevelHooks::Reset();
}

namespace {
// Initialised in order within this file, so it must stay below the hook definitions it fills.
[[maybe_unused]] const bool kDefaults = (LevelHooks::Reset(), true);
}
