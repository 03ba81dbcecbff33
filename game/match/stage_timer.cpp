/*
 * Advances the waiting-room clock by one frame, refreshes the HUD line and lets the master decide
 * the start. Clients other than the master stop after the HUD part and get corrected values
 * through StageLogic::HandleTimerMirror. HUD and mirror each have their own next time, so neither
 * runs every frame.
 */
#include "game/match/stage_timer.h"

#include "engine/core/time.h"
#include "game/match/match_screens.h"
#include "game/match/stage_logic.h"
#include "game/network/network_connector.h"
#include "game/network/network_room.h"
#include "game/players/players_manager.h"

void StageTimer::UpdateTimer() {
  const float now = static_cast<float>(zp::Time::RealtimeSinceStartup());
  Seconds -= zp::Time::DeltaTime();
  LocalPlayer* local = PlayersManager::LocalPlayer();
  auto stage_two_players = [] {
    return PlayersManager::GetPlayersMeetPredicateCount(
        [](PlayerBase* p) { return p->Stage == 2; });
  };
  // The registry holds only remote players; the 1 is the local one.
  const int32_t present = static_cast<int32_t>(PlayersManager::RemotePlayers.size()) + 1;

  if (now >= _next_time_update_hud && local) {
    _next_time_update_hud = now + 0.3f;
    if (Stage == local->Stage && (Stage == 1 || Stage == 2)) {
      if (MatchScreens::UpdateWaitingRoomInformation) {
        if (Stage == 1)
          MatchScreens::UpdateWaitingRoomInformation(present, StageLogic::StageOneRequiredCapacity,
                                                     Seconds);
        else
          MatchScreens::UpdateWaitingRoomInformation(stage_two_players(),
                                                     StageLogic::StageTwoRequiredCapacity, Seconds);
      }
    } else if (MatchScreens::HideTextInformation) {
      MatchScreens::HideTextInformation();
    }
  }

  if (!NetworkRoom::IsMasterClient()) return;
  if (now >= _next_time_update_rpc && local) {
    _next_time_update_rpc = now + 0.5f;
    RpcDataPlayerUpdateAction a;
    a.server_type = 3;
    a.int_property = Stage;
    a.float_property = Seconds;
    local->AddAndExecuteServerData(a);
  }

  // A full room starts the stage without waiting for the clock: with 6 required, five remote
  // players and the local one are enough.
  bool start = Seconds <= 0 || (Stage == 1 && present >= StageLogic::StageOneRequiredCapacity) ||
               (Stage == 2 && stage_two_players() >= StageLogic::StageTwoRequiredCapacity);
  if (!start) return;
  if (Stage == 2) NetworkConnector::SetRoomOpenAndVisible(false);
  // Stops the clock before the start goes out, so OnFrame does not call this again and send a
  // second start.
  Seconds = -1;
  StageLogic::OnStartSent(Stage);
  NetworkRoom::TriggerEventStartGame(Stage);
}
