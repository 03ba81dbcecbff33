/*
 * Holds the callbacks from match logic to the screens, empty until installed and emptied again by
 * a statics reset. Clear names each function by hand, so one added to the struct needs a line
 * there or it outlives the reset.
 */
#include "game/match/match_screens.h"

#include "engine/core/statics.h"

std::function<void(int32_t, int32_t, float)> MatchScreens::UpdateWaitingRoomInformation;
std::function<void()> MatchScreens::HideTextInformation;
std::function<bool()> MatchScreens::IsGameHudActive;
std::function<void(PlayerBase*)> MatchScreens::ShowPlayerFinishGame;
std::function<void(int32_t, bool)> MatchScreens::ShowFinishStageOne;
std::function<void(int32_t)> MatchScreens::ShowFinishStageTwo;

ZP_ON_STATICS_RESET(MatchScreens) {
  MatchScreens::Clear();
}

void MatchScreens::Clear() {
  UpdateWaitingRoomInformation = nullptr;
  HideTextInformation = nullptr;
  IsGameHudActive = nullptr;
  ShowPlayerFinishGame = nullptr;
  ShowFinishStageOne = nullptr;
  ShowFinishStageTwo = nullptr;
}
