#pragma once
// Where the match logic reaches the in-game screens (the HUD's waiting-room line and finish
// notices, the input layer's on-screen controls, the result screens). The screens install these
// when they are built; each call is skipped while its function is empty, so the match runs the
// same headless and before the screens exist.
#include <cstdint>
#include <functional>

class PlayerBase;

struct MatchScreens {
  /// UIGameHUD: the waiting-room line "count / capacity, seconds left".
  static std::function<void(int32_t count, int32_t capacity, float seconds)>
      UpdateWaitingRoomInformation;
  /// UIGameHUD: hides the waiting-room line.
  static std::function<void()> HideTextInformation;
  /// UIGameHUD: whether the HUD is shown (finish notices only then).
  static std::function<bool()> IsGameHudActive;
  /// UIGameHUD: "player X finished" notice.
  static std::function<void(PlayerBase* player)> ShowPlayerFinishGame;
  /// UIInputs and UIGameHUD off, then UIFinishStageSucceed (qualified) or UIFinishStageFailed.
  static std::function<void(int32_t rank, bool qualified)> ShowFinishStageOne;
  /// UIInputs and UIGameHUD off, then UIWin.
  static std::function<void(int32_t rank)> ShowFinishStageTwo;

  /// Empties every function (statics reset).
  static void Clear();
};
