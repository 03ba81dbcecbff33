#pragma once
// The stage result screens: each shows the player's rank, counts down five seconds and then fades
// to the next scene (the stage-two scene, or the lobby after leaving the room). Showing a result
// screen again while its countdown runs only refreshes the rank: one countdown, one scene change.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UISummary : public UIBase {
 public:
  // Authored.
  zp::ui::Text* Title = nullptr;
  zp::ui::Text* SubTitle = nullptr;
  zp::ui::Text* Rank = nullptr;
  zp::ui::Text* CountingDown = nullptr;
  /// Celebration pieces shown with the screen (may be empty).
  std::vector<zp::SceneObject*> Particles;
  /// The jingle played as the screen is shown (authored; empty plays none).
  std::string ShowSound = "GameFinish";
  static int32_t _panel_shown_seconds;  ///< 5

  /// Rank, countdown line, shown, its jingle (ShownSound), celebration.
  virtual void Show(int32_t rank);
  /// The jingle for a rank: ShowSound.
  virtual const std::string& ShownSound(int32_t rank) const;
  zp::Routine CountingDownToNextStage(std::string stage_name);
  zp::Routine CountingDownToLobby();
  /// Whether this screen's countdown runs (started and not yet at its scene change).
  bool CountingDownRunning() const { return _counting; }
  /// Scene changes this screen has started, since start-up (tests).
  int ScenesStarted() const { return _scenes_started; }

 protected:
  /// Starts `routine` unless a countdown of this screen already runs.
  void StartCountdownOnce(zp::Routine routine);
  void OnUpdate() override;

 private:
  zp::Routine CountDown(std::string stage_name, bool leave_room);
  bool _counting = false;

 protected:
  int32_t _shown_rank = 0;  ///< the rank of the last Show

 private:
  int _scenes_started = 0;
  float _celebration_time = 0;
};

class UIFinishStageFailed : public UISummary {
 public:
  static zp::Ref<UIFinishStageFailed> Instance;
  void Show(int32_t rank) override;

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;
};

class UIFinishStageSucceed : public UISummary {
 public:
  static zp::Ref<UIFinishStageSucceed> Instance;
  void Show(int32_t rank) override;

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;
};

class UIWin : public UISummary {
 public:
  static zp::Ref<UIWin> Instance;
  /// The jingle for a rank other than 1 (authored; empty: ShowSound for every rank).
  std::string RankedSound;
  void Show(int32_t rank) override;
  const std::string& ShownSound(int32_t rank) const override;

 protected:
  void OnAwake() override;
  void DoBeforeShown() override;
};
