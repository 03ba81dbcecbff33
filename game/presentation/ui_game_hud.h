#pragma once
// The in-game HUD: the stage title, the waiting-room line, the stage-one progress bar, a ticker
// that announces other players' finishes and the leave-match button. The match logic drives it;
// it holds no match state of its own.
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class PlayerBase;

class UIGameHUD : public UIBase {
 public:
  // Authored.
  zp::ui::Text* TextInformation = nullptr;
  zp::SceneObject* TextInformationObject = nullptr;
  zp::ui::Text* TextScrollable = nullptr;
  zp::ui::RectTransform* TextScrollableTransform = nullptr;
  zp::ui::Text* TextStage = nullptr;
  zp::SceneObject* Progress = nullptr;
  zp::ui::Text* TextProgress = nullptr;
  zp::ui::Image* ImageProgress = nullptr;
  /// Real time from which the ticker slides away.
  float _text_scrollable_anim_time = 0;

  static zp::Ref<UIGameHUD> Instance;

  /// Stage title "level" with the stage, progress hidden, HUD shown.
  static void ShowWithStage(int32_t stage);
  /// "Players: count / capacity" and the start line with the seconds rounded up.
  void UpdateWaitingRoomInformation(int32_t count, int32_t capacity, float seconds_left);
  void HideTextInformation();
  /// "current / required" and the fill; current is capped at required, and no required places
  /// shows an empty bar.
  void UpdateProgress(int32_t current, int32_t required);
  /// The ticker line for a player of the local player's stage who finished.
  void ShowPlayerFinishGame(PlayerBase* remote_player);
  /// The leave button: a confirmation that leaves the room and fades to "Lobby".
  void OnButtonExit();

  /// The texts the HUD builds (tests and tools).
  static std::string WaitingRoomLine(int32_t count, int32_t capacity, float seconds_left);
  static std::string ProgressLine(int32_t current, int32_t required, float* fill);

 protected:
  void OnAwake() override;
  void OnUpdate() override;
};
