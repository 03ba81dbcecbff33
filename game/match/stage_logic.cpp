/*
 * Runs the match on every client and, on the master, makes its decisions. Each frame OnFrame
 * advances the waiting-room timer; on the master, MasterStep then reads the players' positions and
 * turns finishes, falls, cars and balls into server actions. The Handle methods apply those
 * actions, and they rather than MasterStep write ranks, close lanes and move the next rank on.
 * State is static, so CleanStageLogic must run before each new room. A stage goes from waiting
 * room to start seen, through a three-second countdown, to running.
 */
#include "game/match/stage_logic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/match_events.h"
#include "game/match/match_results.h"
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
int32_t StageLogic::CapacityOverride = 0;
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
bool StageLogic::_stage_start_seen[3] = {false, false, false};
float StageLogic::_stage_two_ranking_from = 0;
bool StageLogic::_stage_one_time_from_master = false;
int32_t StageLogic::_stage_two_players_at_start = 0;
std::set<std::string> StageLogic::_stage_one_ranked;
std::set<std::string> StageLogic::_stage_two_ranked;
std::set<int32_t> StageLogic::_stage_two_ranks_given;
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

// Without a local player there is nobody to carry the action, so the decision is dropped and
// MasterStep meets the same situation again in a later frame.
void AddAndExecute(RpcDataPlayerUpdateAction action) {
  if (LocalPlayer* local = PlayersManager::LocalPlayer()) local->AddAndExecuteServerData(action);
}

}  // namespace

namespace {
// Shared by ResetStatics and CleanStageLogic, so a fact added here is forgotten both for a new
// room and on a statics reset. An identity left over in a ranked set would keep that player from
// getting a rank in the next match.
void ClearMatchFacts() {
  for (bool& b : StageLogic::_stage_start_seen) b = false;
  StageLogic::_stage_two_ranking_from = 0;
  StageLogic::_stage_one_time_from_master = false;
  StageLogic::_stage_two_players_at_start = 0;
  StageLogic::_stage_one_ranked.clear();
  StageLogic::_stage_two_ranked.clear();
  StageLogic::_stage_two_ranks_given.clear();
}

int32_t RoomPlayers() {
  const zp::net::Room* room = NetworkConnector::CurrentRoom();
  return room ? room->PlayerCount() : 0;
}
}  // namespace

// Goes further than CleanStageLogic: it also drops the installed hooks, the capacity override, the
// waiting times and the finish and death positions. The hooks must be installed again afterwards.
void StageLogic::ResetStatics() {
  ClearMatchFacts();
  _stage_one_waiting_seconds = 90;
  _stage_two_waiting_seconds = 120;
  StageOneRequiredCapacity = 0;
  CapacityOverride = 0;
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

// Keeps the hooks, the override and the finish and death positions. An override of 6 gives 6
// players for stage one and 6 / 2 = 3 qualifying places; an override above the room capacity is
// cut down to it. StageTwoNextRank starts at -1, which tells MasterStep that the stage-two players
// are still to be counted.
void StageLogic::CleanStageLogic() {
  StageOneRequiredCapacity =
      CapacityOverride > 0 ? std::min<int32_t>(CapacityOverride, NetworkManager::ROOM_CAPACITY)
                           : NetworkManager::ROOM_CAPACITY;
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
  ClearMatchFacts();
}

// Starts and ends are paired by index, and surplus nodes on either side are ignored. Both vectors
// get the same size, which HandleStageOneLaneCar relies on when it checks the lane against the
// lengths alone.
void StageLogic::SetupStageOneLanes(const std::vector<zp::Node*>& starts,
                                    const std::vector<zp::Node*>& ends) {
  std::vector<float> length;
  for (size_t i = 0; i < starts.size() && i < ends.size(); ++i)
    length.push_back(zp::Vector3::Distance(starts[i]->Position(), ends[i]->Position()));
  _stage_one_lanes_freeze_time = std::vector<float>(length.size(), 0.0f);
  _stage_one_lanes_length = std::move(length);
}

// The timer runs before MasterStep, so a start sent by the timer in this frame is already marked
// as seen when the master judges finishers. Once Seconds is 0 or less the clock stands still and
// the waiting-room text is hidden.
void StageLogic::OnFrame() {
  if (!NetworkConnector::IsConnected() || !NetworkConnector::CurrentRoom()) return;
  if (Timer.Seconds > 0) {
    Timer.UpdateTimer();
  } else if (MatchScreens::HideTextInformation) {
    MatchScreens::HideTextInformation();
  }
  if (NetworkRoom::IsMasterClient()) MasterStep(zp::Time::DeltaTime());
}

// The order matters: finishers of this frame are ranked before the remaining racers are ended, so
// somebody who just crossed the line is placed ahead of them.
void StageLogic::MasterStep(float frame_time) {
  if (StageOneStarted) {
    // Finishers of this frame, the local player first, then the registry's order.
    auto finished = PlayersManager::GetPlayersMeetPredicate([](PlayerBase* p) {
      zp::Vector3 pos = MatchPosition(p);
      // The set is needed beside RankStage1: a finish can be executed while its player has no
      // figure here, and a figure registered later would still show rank 0 and be ranked twice.
      return p->Stage == 1 && p->RankStage1 == 0 && !_stage_one_ranked.count(p->Identify()) &&
             pos.y >= StageOneEndPosition.y && pos.z >= StageOneEndPosition.z;
    });
    if (finished) {
      for (PlayerBase* p : *finished) {
        // Qualifying ends with the stage-two start this client sent or received, not with the
        // room's open flag, which follows a round trip later.
        RpcDataPlayerUpdateAction a;
        a.server_type = 4;
        a.string_property = p->Identify();
        // The rank is not advanced here; HandlePlayerFinishStageOne moves StageOneNextRank when
        // the action is executed, so two finishers in one frame get consecutive ranks. With 3
        // qualifying places, ranks 1 to 3 qualify and rank 4 does not.
        a.int_property = StageOneNextRank;
        a.bool_property = StageOneNextRank <= StageTwoRequiredCapacity && !_stage_start_seen[2] &&
                          !StageTwoStarted;
        AddAndExecute(a);
      }
    }

    // At most one car per frame, on a free lane drawn among the free ones.
    if (_stage_one_lanes_freeze_time) {
      std::vector<int32_t> free_lanes;
      auto& freeze = *_stage_one_lanes_freeze_time;
      for (size_t i = 0; i < freeze.size(); ++i) {
        // Within this class only the master's step counts the lanes down. Other clients keep the
        // value set by the last car, and it starts to run down when they become master.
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
        // This is the car's speed: HandleStageOneLaneCar divides the lane length by it to find how
        // long the lane stays closed.
        a.float_property = zp::Random::Range(24.0f, 38.0f);
        AddAndExecute(a);
      }
    }

    // The next time starts at 0, so the first ball is due as soon as stage one runs. Executing the
    // action sets the following one, which is why nothing is advanced here.
    if (Now() >= _stage_one_next_time_spawn_ball && !ZPResources::RollingBalls.empty()) {
      float offset = zp::Random::Range(-3.0f, 3.0f);
      // A draw of 0.2 or less replaces the offset with one of the two ends, so balls at the edges
      // come more often than the even spread alone would give.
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

  // A race nobody finishes still ends: at its limit the stage-two start is due at once.
  if (StageOneStarted && Timer.Stage == 1 && !_stage_start_seen[2] &&
      Now() >= StageOneStartedTime + kStageOneLimitSeconds) {
    // Seconds has to be above 0, because OnFrame calls UpdateTimer only then. The next frame's
    // time normally uses up the 0.01 s, and UpdateTimer sends the stage-two start. Setting 0 here
    // would leave the clock standing and the start unsent.
    Timer.Stage = 2;
    Timer.Seconds = 0.01f;
  }

  // Once stage two runs, stage one can no longer be won: the master ends it for those still
  // racing, furthest along first, so every player's match comes to an end.
  if (_stage_start_seen[2] && Now() >= _stage_two_ranking_from) {
    // During the countdown before this point racers can still reach the finish and get a rank from
    // the check above, though they no longer qualify.
    auto racing = PlayersManager::GetPlayersMeetPredicate([](PlayerBase* p) {
      return p->Stage == 1 && p->RankStage1 == 0 && !_stage_one_ranked.count(p->Identify());
    });
    if (racing) {
      std::vector<PlayerBase*> order = *racing;
      // Equal z values keep the registry's order. With next rank 5 and racers at z 80, 120 and
      // 100, the one at 120 gets 5, the one at 100 gets 6 and the one at 80 gets 7.
      std::stable_sort(order.begin(), order.end(), [](PlayerBase* a, PlayerBase* b) {
        return MatchPosition(a).z > MatchPosition(b).z;
      });
      for (PlayerBase* p : order) {
        RpcDataPlayerUpdateAction a;
        a.server_type = 4;
        a.string_property = p->Identify();
        a.int_property = StageOneNextRank;
        a.bool_property = false;
        AddAndExecute(a);
      }
    }
  }

  // Stage two is ranked from its start whatever scene the master is in (the death plane is the
  // stage's shared content): a fall gets the number of unranked stage-two players still in the
  // room, so the last one standing gets rank 1, also when others leave.
  const bool stage_two =
      StageTwoStarted || (_stage_start_seen[2] && Now() >= _stage_two_ranking_from);
  if (stage_two) {
    auto unranked = [](PlayerBase* p) {
      return p->Stage == 2 && p->RankStage2 == 0 && !_stage_two_ranked.count(p->Identify());
    };
    if (StageTwoNextRank < 0) {
      // Taken once, on the master's first stage-two frame. The ranks handed out below do not come
      // from this number: rank_of counts again each time, so players who leave or arrive late are
      // taken into account.
      StageTwoNextRank = PlayersManager::GetPlayersMeetPredicateCount(unranked);
      _stage_two_players_at_start = StageTwoNextRank;
    }
    auto rank_of = [&](PlayerBase* p) {
      RpcDataPlayerUpdateAction a;
      a.server_type = 5;
      a.string_property = p->Identify();
      // The falling player is still unranked and counts too: with four left, the first to fall
      // gets 4 and a second in the same frame gets 3. If three are left, one falls with rank 3 and
      // a late qualifier then arrives, the count is 3 again; 3 is taken, so the next fall gets 4.
      int32_t r = std::max(1, PlayersManager::GetPlayersMeetPredicateCount(unranked));
      while (_stage_two_ranks_given.count(r)) ++r;  // a late arrival never shares a rank
      a.int_property = r;
      AddAndExecute(a);
    };
    auto fallen = PlayersManager::GetPlayersMeetPredicate(
        [&](PlayerBase* p) { return unranked(p) && MatchPosition(p).y <= StageTwoDeadPosition.y; });
    // Each rank given changes who is unranked, so the test is repeated for every entry. When the
    // last two fall in one frame they get 2 and 1, and the check for a lone survivor below then
    // finds rank 1 taken.
    if (fallen)
      for (PlayerBase* p : *fallen)
        if (unranked(p)) rank_of(p);
    // The last one standing wins at once. A stage that began with one player waits a few
    // seconds first for qualifiers still loading the floors; then the lone player has won.
    const bool contest = _stage_two_players_at_start >= 2 ||
                         Now() >= _stage_two_ranking_from + kLoneQualifierWaitSeconds;
    if (contest && !_stage_two_ranks_given.count(1)) {
      auto left = PlayersManager::GetPlayersMeetPredicate(unranked);
      if (left && left->size() == 1) rank_of(left->front());
    }
  }
}

// Safe to run more than once for a stage: OnStartSent keeps the first start time, and a running
// stage does not count down again. On the master UpdateTimer has already called OnStartSent. The
// countdown event is written only if a loaded scene took the start.
void StageLogic::HandleStageMatchStart(int32_t stage) {
  if (stage != 1 && stage != 2) return;
  // A start only ends the waiting room of its own stage.
  if (Timer.Stage == stage) Timer.Seconds = -1;
  OnStartSent(stage);
  if (StageRunning(stage)) return;
  const bool counting = CountingDownAndStartGame && CountingDownAndStartGame(stage);
  if (counting) MatchEvents::Emit("stage_countdown", {{"stage", stage}});
}

void StageLogic::OnStartSent(int32_t stage) {
  // The range test comes first because it guards the index; entry 0 of the array is unused. Only
  // the first start counts, so a repeated one cannot push the times below further back.
  if ((stage != 1 && stage != 2) || _stage_start_seen[stage]) return;
  _stage_start_seen[stage] = true;
  const float now = Now();
  // Until the own countdown ends, the start time is the predicted one, which newcomers get.
  if (stage == 1 && !StageOneStarted && !_stage_one_time_from_master)
    StageOneStartedTime = now + kCountdownSeconds;
  // A start seen at 50 s lets the master rank falls from 53 s, even if its own scene never sets
  // StageTwoStarted.
  if (stage == 2) _stage_two_ranking_from = now + kCountdownSeconds;
}

void StageLogic::HandleTimerMirror(const RpcDataPlayerUpdateAction& action) {
  const int32_t stage = action.int_property;
  // A NaN would stop the clock, since no comparison with it is true, and an infinite value would
  // never run out.
  if (!std::isfinite(action.float_property)) return;
  if ((stage == 1 || stage == 2) && (_stage_start_seen[stage] || StageRunning(stage))) return;
  // A stage-one mirror once the stage-two waiting room runs is late news.
  if (stage == 1 && Timer.Stage == 2) return;
  Timer.Stage = stage;
  Timer.Seconds = action.float_property;
}

void StageLogic::OnBecameMaster() {
  int32_t highest = 0;
  // The predicate returns false for everybody; the call serves only to walk the players, and its
  // count is ignored. With next rank 5 but a known rank of 7, the new master goes on from 8. The
  // next rank is never lowered, so ranks of players who have left stay used.
  PlayersManager::GetPlayersMeetPredicateCount([&](PlayerBase* p) {
    highest = std::max(highest, p->RankStage1);
    return false;
  });
  StageOneNextRank = std::max(StageOneNextRank, highest + 1);
}

void StageLogic::OnStageOneStarted(float now) {
  // Replaces the time predicted in OnStartSent with the real end of the countdown, unless the
  // master supplied one.
  if (!_stage_one_time_from_master) StageOneStartedTime = now;
  StageOneStarted = true;
  _stage_start_seen[1] = true;
  MatchEvents::Emit("stage_started", {{"stage", 1}, {"players", RoomPlayers()}});
}

void StageLogic::TakeMasterStartTime(float started_time) {
  // Once stage one runs here its start time is fixed; moving it would shift the age of the race in
  // mid-run.
  if (StageOneStarted || !std::isfinite(started_time)) return;
  StageOneStartedTime = started_time;
  _stage_one_time_from_master = true;
}

bool StageLogic::MatchStartedForNewcomers() {
  // The second test covers the countdown, when the start is out but the stage is not yet running.
  return StageOneStarted || _stage_start_seen[1];
}

bool StageLogic::StageRunning(int32_t stage) {
  return stage == 1 ? StageOneStarted : stage == 2 ? StageTwoStarted : false;
}

bool StageLogic::StageStartSeen(int32_t stage) {
  return (stage == 1 || stage == 2) && _stage_start_seen[stage];
}

bool StageLogic::ValidRank(int32_t rank) {
  return rank >= 1 && rank <= NetworkManager::ROOM_CAPACITY;
}

void StageLogic::HandleStageOneLaneCar(const RpcDataPlayerUpdateAction& action) {
  if (!std::isfinite(action.float_property)) return;
  // A lane 60 units long and a car at speed 30 give 60 / 30 + 2 = 4 seconds closed. A lane out of
  // range or a speed of 0 or less leaves the timers alone, which also avoids dividing by zero.
  int32_t lane = action.int_property;
  if (_stage_one_lanes_length && _stage_one_lanes_freeze_time && lane >= 0 &&
      lane < static_cast<int32_t>(_stage_one_lanes_length->size()) && action.float_property > 0) {
    (*_stage_one_lanes_freeze_time)[lane] =
        (*_stage_one_lanes_length)[lane] / action.float_property + 2;
  }
  // The lane is closed above on every client, so each can take over as master, but the car is
  // created only where the local player is still racing.
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (local && local->Stage == 1 && local->RankStage1 == 0 && CreateTrafficEvent)
    CreateTrafficEvent(action);
}

void StageLogic::HandleStageOnePapoFallingBall(const RpcDataPlayerUpdateAction& action) {
  if (!std::isfinite(action.float_property)) return;
  // Set before the local player is looked at, so a client that has finished its race still keeps
  // the ball's rhythm for when it becomes master.
  _stage_one_next_time_spawn_ball = Now() + 3;
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (local && local->Stage == 1 && local->RankStage1 == 0 && CreateRollingBallEvent)
    CreateRollingBallEvent(action);
}

void StageLogic::HandlePlayerFinishStageOne(const RpcDataPlayerUpdateAction& action) {
  const int32_t r = action.int_property;
  const std::string id = action.string_property.value_or("");
  // Checked before the identity is recorded; otherwise an action with a bad rank would mark the
  // player as ranked and block the proper one.
  if (!ValidRank(r)) return;
  // A player is ranked once: a second finish (a new master that had not heard of the first)
  // only keeps the next rank beyond it.
  if (!id.empty() && !_stage_one_ranked.insert(id).second) {
    if (r >= StageOneNextRank) StageOneNextRank = r + 1;
    return;
  }
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!id.empty() && id == ZPPlayerData::Identify()) {
    if (local) local->RankStage1 = r;
    if (MatchScreens::ShowFinishStageOne) MatchScreens::ShowFinishStageOne(r, action.bool_property);
  } else if (RemotePlayer* remote = PlayersManager::RemotePlayers.Find(id)) {
    // The rank is stored on the figure in any case; the popup needs an active game HUD and a local
    // player who is still in stage one.
    remote->RankStage1 = r;
    if (MatchScreens::IsGameHudActive && MatchScreens::IsGameHudActive() && local &&
        local->Stage == 1 && MatchScreens::ShowPlayerFinishGame)
      MatchScreens::ShowPlayerFinishGame(remote);
  }
  MatchEvents::Emit("finished",
                    {{"user", id}, {"stage", 1}, {"rank", r}, {"qualified", action.bool_property}});
  MatchEvents::Emit(action.bool_property ? "qualified" : "eliminated", {{"user", id}});
  MatchResults::OnFinish(1, id, r, action.bool_property);
  // For the local player a finish without qualifying is the end of the match, reported with a
  // stage-two rank of 0.
  if (id == ZPPlayerData::Identify() && !action.bool_property)
    MatchEvents::Emit("match_over", {{"rank_stage_1", r}, {"rank_stage_2", 0}});
  if (r >= StageOneNextRank) StageOneNextRank = r + 1;
  // The first finish opens the stage-two waiting room. Later finishes find the stage already at 2
  // and do not restart its clock.
  if (Timer.Stage == 1) {
    Timer.Stage = 2;
    Timer.Seconds = _stage_two_waiting_seconds;
  }
}

void StageLogic::HandlePlayerFinishStageTwo(const RpcDataPlayerUpdateAction& action) {
  const int32_t r = action.int_property;
  const std::string id = action.string_property.value_or("");
  if (!ValidRank(r)) return;
  // A repeated finish is dropped whole. Stage one still moves its next rank on in that case, but
  // here ranks come from a fresh count.
  if (!id.empty() && !_stage_two_ranked.insert(id).second) return;
  // Recorded on every client, whether or not the player has a figure here, so that a new master's
  // rank_of skips ranks already given.
  _stage_two_ranks_given.insert(r);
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
  MatchResults::OnFinish(2, id, r, false);
  if (id == ZPPlayerData::Identify())
    MatchEvents::Emit("match_over",
                      {{"rank_stage_1", local ? local->RankStage1 : 0}, {"rank_stage_2", r}});
  // After rank 4 the next is 3, and the value only goes down. At -1 the test fails for every valid
  // rank, so a client that has not counted yet still counts when it becomes master.
  if (StageTwoNextRank >= r) StageTwoNextRank = r - 1;
}
