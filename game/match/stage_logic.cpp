#include "game/match/stage_logic.h"

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/match_events.h"
#include "game/match/match_screens.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_room.h"
#include "game/players/players_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

float StageLogic::_stage_one_waiting_seconds = 90;
float StageLogic::_stage_two_waiting_seconds = 120;
int32_t StageLogic::StageOneRequiredCapacity = 0;
int32_t StageLogic::StageTwoRequiredCapacity = 0;
StageTimer StageLogic::Timer;
bool StageLogic::StageOneStarted = false;
float StageLogic::StageOneStartedTime = 0;
zp::Vector3 StageLogic::StageOneEndPosition;
int32_t StageLogic::StageOneNextRank = 0;
std::optional<std::vector<float>> StageLogic::_stage_one_lanes_length;
std::optional<std::vector<float>> StageLogic::_stage_one_lanes_freeze_time;
float StageLogic::_stage_one_next_time_spawn_ball = 0;
bool StageLogic::StageTwoStarted = false;
zp::Vector3 StageLogic::StageTwoDeadPosition;
int32_t StageLogic::StageTwoNextRank = 0;
std::function<void(const RpcDataPlayerUpdateAction&)> StageLogic::CreateTrafficEvent;
std::function<void(const RpcDataPlayerUpdateAction&)> StageLogic::CreateRollingBallEvent;
std::function<bool(int32_t)> StageLogic::CountingDownAndStartGame;

ZP_ON_STATICS_RESET(StageLogic) {
  StageLogic::ResetStatics();
}

namespace {

float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}

// The position the match judges a player by: the local player's own figure, a remote player's
// last reported position.
zp::Vector3 MatchPosition(PlayerBase* p) {
  if (auto* r = dynamic_cast<RemotePlayer*>(p)) return r->RemotePosition;
  return p->RealPosition();
}

void AddAndExecute(RpcDataPlayerUpdateAction action) {
  if (LocalPlayer* local = PlayersManager::LocalPlayer()) local->AddAndExecuteServerData(action);
}

}  // namespace

void StageLogic::ResetStatics() {
  _stage_one_waiting_seconds = 90;
  _stage_two_waiting_seconds = 120;
  StageOneRequiredCapacity = 0;
  StageTwoRequiredCapacity = 0;
  Timer = StageTimer();
  StageOneStarted = false;
  StageOneStartedTime = 0;
  StageOneEndPosition = {};
  StageOneNextRank = 0;
  _stage_one_lanes_length.reset();
  _stage_one_lanes_freeze_time.reset();
  _stage_one_next_time_spawn_ball = 0;
  StageTwoStarted = false;
  StageTwoDeadPosition = {};
  StageTwoNextRank = 0;
  CreateTrafficEvent = nullptr;
  CreateRollingBallEvent = nullptr;
  CountingDownAndStartGame = nullptr;
}

void StageLogic::CleanStageLogic() {
  StageOneRequiredCapacity = NetworkManager::ROOM_CAPACITY;
  StageTwoRequiredCapacity = StageOneRequiredCapacity / 2;
  Timer.Stage = 1;
  Timer.Seconds = _stage_one_waiting_seconds;
  StageOneStarted = false;
  StageOneStartedTime = 0;
  StageOneNextRank = 1;
  _stage_one_lanes_length.reset();
  _stage_one_lanes_freeze_time.reset();
  _stage_one_next_time_spawn_ball = 0;
  StageTwoStarted = false;
  StageTwoNextRank = -1;
}

void StageLogic::SetupStageOneLanes(const std::vector<zp::Node*>& starts,
                                    const std::vector<zp::Node*>& ends) {
  std::vector<float> length;
  for (size_t i = 0; i < starts.size() && i < ends.size(); ++i)
    length.push_back(zp::Vector3::Distance(starts[i]->Position(), ends[i]->Position()));
  _stage_one_lanes_freeze_time = std::vector<float>(length.size(), 0.0f);
  _stage_one_lanes_length = std::move(length);
}

void StageLogic::OnFrame() {
  if (!NetworkConnector::IsConnected() || !NetworkConnector::CurrentRoom()) return;
  if (Timer.Seconds > 0) {
    Timer.UpdateTimer();
  } else if (MatchScreens::HideTextInformation) {
    MatchScreens::HideTextInformation();
  }
  if (NetworkRoom::IsMasterClient()) MasterStep(zp::Time::DeltaTime());
}

void StageLogic::MasterStep(float frame_time) {
  if (StageOneStarted) {
    // Finishers of this frame, the local player first, then the registry's order.
    auto finished = PlayersManager::GetPlayersMeetPredicate([](PlayerBase* p) {
      zp::Vector3 pos = MatchPosition(p);
      return p->Stage == 1 && p->RankStage1 == 0 && pos.y >= StageOneEndPosition.y &&
             pos.z >= StageOneEndPosition.z;
    });
    if (finished) {
      for (PlayerBase* p : *finished) {
        const zp::net::Room* room = NetworkConnector::CurrentRoom();
        RpcDataPlayerUpdateAction a;
        a.server_type = 4;
        a.string_property = p->Identify();
        a.int_property = StageOneNextRank;
        a.bool_property = StageOneNextRank <= StageTwoRequiredCapacity && room && room->IsOpen() &&
                          !StageTwoStarted;
        AddAndExecute(a);
      }
    }

    // At most one car per frame, on a free lane drawn among the free ones.
    if (_stage_one_lanes_freeze_time) {
      std::vector<int32_t> free_lanes;
      auto& freeze = *_stage_one_lanes_freeze_time;
      for (size_t i = 0; i < freeze.size(); ++i) {
        freeze[i] -= frame_time;
        if (freeze[i] <= 0) free_lanes.push_back(static_cast<int32_t>(i));
      }
      if (!free_lanes.empty() && !ZPResources::Cars.empty()) {
        int32_t lane = free_lanes.size() == 1
                           ? free_lanes[0]
                           : free_lanes[zp::Random::Range(0, static_cast<int>(free_lanes.size()))];
        RpcDataPlayerUpdateAction a;
        a.server_type = 1;
        a.int_property = lane;
        a.bool_property = zp::Random::Value() > 0.5f;
        a.string_property =
            ZPResources::Cars[zp::Random::Range(0, static_cast<int>(ZPResources::Cars.size()))]
                .name;
        a.float_property = zp::Random::Range(24.0f, 38.0f);
        AddAndExecute(a);
      }
    }

    if (Now() >= _stage_one_next_time_spawn_ball && !ZPResources::RollingBalls.empty()) {
      float offset = zp::Random::Range(-3.0f, 3.0f);
      if (zp::Random::Value() <= 0.2f) offset = zp::Random::Value() < 0.5f ? -3.0f : 3.0f;
      RpcDataPlayerUpdateAction a;
      a.server_type = 2;
      a.float_property = offset;
      a.string_property =
          ZPResources::RollingBalls[zp::Random::Range(
                                        0, static_cast<int>(ZPResources::RollingBalls.size()))]
              .name;
      AddAndExecute(a);
    }
  }

  if (StageTwoStarted) {
    if (StageTwoNextRank < 0) {
      StageTwoNextRank = PlayersManager::GetPlayersMeetPredicateCount(
          [](PlayerBase* p) { return p->Stage == 2 && p->RankStage2 == 0; });
    }
    auto fallen = PlayersManager::GetPlayersMeetPredicate([](PlayerBase* p) {
      return p->Stage == 2 && p->RankStage2 == 0 && MatchPosition(p).y <= StageTwoDeadPosition.y;
    });
    if (fallen) {
      for (PlayerBase* p : *fallen) {
        RpcDataPlayerUpdateAction a;
        a.server_type = 5;
        a.string_property = p->Identify();
        a.int_property = StageTwoNextRank;
        AddAndExecute(a);
      }
    }
  }
}

void StageLogic::HandleStageMatchStart(int32_t stage) {
  Timer.Seconds = -1;
  if (stage != 1 && stage != 2) return;
  bool started = CountingDownAndStartGame && CountingDownAndStartGame(stage);
  MatchEvents::Emit("stage_countdown", {{"stage", stage}, {"scene", started}});
}

void StageLogic::HandleStageOneLaneCar(const RpcDataPlayerUpdateAction& action) {
  int32_t lane = action.int_property;
  if (_stage_one_lanes_length && _stage_one_lanes_freeze_time && lane >= 0 &&
      lane < static_cast<int32_t>(_stage_one_lanes_length->size()) && action.float_property > 0) {
    (*_stage_one_lanes_freeze_time)[lane] =
        (*_stage_one_lanes_length)[lane] / action.float_property + 2;
  }
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (local && local->Stage == 1 && local->RankStage1 == 0 && CreateTrafficEvent)
    CreateTrafficEvent(action);
}

void StageLogic::HandleStageOnePapoFallingBall(const RpcDataPlayerUpdateAction& action) {
  _stage_one_next_time_spawn_ball = Now() + 3;
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (local && local->Stage == 1 && local->RankStage1 == 0 && CreateRollingBallEvent)
    CreateRollingBallEvent(action);
}

void StageLogic::HandlePlayerFinishStageOne(const RpcDataPlayerUpdateAction& action) {
  const int32_t r = action.int_property;
  const std::string id = action.string_property.value_or("");
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!id.empty() && id == ZPPlayerData::Identify()) {
    if (local) local->RankStage1 = r;
    if (MatchScreens::ShowFinishStageOne) MatchScreens::ShowFinishStageOne(r, action.bool_property);
  } else if (RemotePlayer* remote = PlayersManager::RemotePlayers.Find(id)) {
    remote->RankStage1 = r;
    if (MatchScreens::IsGameHudActive && MatchScreens::IsGameHudActive() && local &&
        local->Stage == 1 && MatchScreens::ShowPlayerFinishGame)
      MatchScreens::ShowPlayerFinishGame(remote);
  }
  MatchEvents::Emit("finished",
                    {{"user", id}, {"stage", 1}, {"rank", r}, {"qualified", action.bool_property}});
  if (r >= StageOneNextRank) StageOneNextRank = r + 1;
  if (Timer.Stage == 1) {
    Timer.Stage = 2;
    Timer.Seconds = _stage_two_waiting_seconds;
  }
}

void StageLogic::HandlePlayerFinishStageTwo(const RpcDataPlayerUpdateAction& action) {
  const int32_t r = action.int_property;
  const std::string id = action.string_property.value_or("");
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!id.empty() && id == ZPPlayerData::Identify()) {
    if (local) local->RankStage2 = r;
    if (MatchScreens::ShowFinishStageTwo) MatchScreens::ShowFinishStageTwo(r);
  } else if (RemotePlayer* remote = PlayersManager::RemotePlayers.Find(id)) {
    remote->RankStage2 = r;
    if (MatchScreens::IsGameHudActive && MatchScreens::IsGameHudActive() && local &&
        local->Stage == 2 && MatchScreens::ShowPlayerFinishGame)
      MatchScreens::ShowPlayerFinishGame(remote);
  }
  MatchEvents::Emit("finished", {{"user", id}, {"stage", 2}, {"rank", r}});
  if (StageTwoNextRank >= r) StageTwoNextRank = r - 1;
}
