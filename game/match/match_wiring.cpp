/*
 * Fills the callback slots of the level, stage, player and network code with lambdas, so those
 * parts can reach each other without direct calls. The lambdas capture nothing and look up their
 * target when called, so Install can run before a scene or player exists.
 */
#include "game/match/match_wiring.h"

#include "game/levels/level_hooks.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/match/game_scene.h"
#include "game/match/stage_logic.h"
#include "game/network/network_connector.h"
#include "game/players/players_manager.h"

void MatchWiring::Install() {
  LevelHooks::StageOneStarted = [] { return StageLogic::StageOneStarted; };
  LevelHooks::StageOneStartedTime = [] { return StageLogic::StageOneStartedTime; };
  LevelHooks::SetupStageOneLanes = [](const std::vector<zp::Node*>& starts,
                                      const std::vector<zp::Node*>& ends) {
    StageLogic::SetupStageOneLanes(starts, ends);
  };
  LevelHooks::HexWatchedPositions = [] {
    std::vector<zp::Vector3> out;
    LocalPlayer* p = PlayersManager::LocalPlayer();
    // A player who already has a stage-two rank is no longer watched; the list is then empty, as
    // it is without a local player.
    if (p && p->Stage == 2 && p->RankStage2 == 0) out.push_back(p->RealPosition());
    return out;
  };
  LevelHooks::HexTileFell = [](const RpcDataPlayerUpdateAction& a) {
    if (LocalPlayer* p = PlayersManager::LocalPlayer()) p->AddPlayerAction(a);
  };
  StageLogic::CreateTrafficEvent = [](const RpcDataPlayerUpdateAction& a) {
    if (LVTrafficLaneController* lanes = LVTrafficLaneController::Instance.Get())
      lanes->HandleCreateTrafficEvent(a);
  };
  StageLogic::CreateRollingBallEvent = [](const RpcDataPlayerUpdateAction& a) {
    if (LVPapoController* slope = LVPapoController::Instance.Get())
      slope->HandleCreateRollingBallEvent(a);
  };
  StageLogic::CountingDownAndStartGame = [](int32_t stage) {
    GameSceneBase* scene = nullptr;
    if (stage == 1) scene = GameScene::Instance.Get();
    if (stage == 2) scene = GameHexFallScene::Instance.Get();
    // The result tells whether this call began the countdown. It is read again after the call
    // because CountingDownAndStartGame returns silently when the stage already runs.
    if (!scene || scene->CountdownBegun()) return false;
    scene->CountingDownAndStartGame();
    return scene->CountdownBegun();
  };
  RemotePlayer::FallHexAtPosition = [](int32_t floor, int32_t row, int32_t column) {
    if (GameHexFallScene* s = GameHexFallScene::Instance.Get())
      if (s->HexFallMap) s->HexFallMap->FallHexAtPosition(floor, row, column);
  };
  NetworkConnector::OnDisconnectedInScene = [] {
    if (GameSceneBase* s = GameSceneBase::Current.Get()) s->OnDisconnected();
  };
}
