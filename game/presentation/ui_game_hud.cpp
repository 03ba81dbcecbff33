/*
 * Turns match events into HUD texts, a progress fill and a sliding ticker. The match code calls
 * the update methods, which write straight into whichever authored widgets are present and switch
 * their objects on when needed. The ticker alone runs over time: ShowPlayerFinishGame places it
 * and sets a deadline, and OnUpdate moves it away once that has passed. Leaving goes through a
 * popup whose confirm handler leaves the room and starts the fade.
 */
#include "game/presentation/ui_game_hud.h"

#include <algorithm>
#include <cmath>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/game_scene.h"
#include "game/network/network_connector.h"
#include "game/players/players_manager.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_text.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"

zp::Ref<UIGameHUD> UIGameHUD::Instance;

ZP_ON_STATICS_RESET(UIGameHUD) {
  UIGameHUD::Instance.Reset();
}

namespace {
float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}
}  // namespace

void UIGameHUD::OnAwake() {
  Instance = this;
}

void UIGameHUD::ShowWithStage(int32_t stage) {
  UIGameHUD* hud = Instance.Get();
  if (!hud) return;
  if (hud->TextStage) hud->TextStage->SetText(UIText::Format("level", {std::to_string(stage)}));
  // The bar stays hidden until the first UpdateProgress, so a stage that never reports progress
  // shows none.
  if (hud->Progress) hud->Progress->SetActive(false);
  hud->SetActive(true);
}

std::string UIGameHUD::WaitingRoomLine(int32_t count, int32_t capacity, float seconds_left) {
  // Rounding up keeps a started second on display: 2.1 shows 3, and 0 appears only when no time is
  // left.
  const int seconds = static_cast<int>(std::ceil(seconds_left));
  return "<color=#FFFF55>" + L10nManager::Get("players") + ": <color=#55FF55>" +
         std::to_string(count) + "</color> / " + std::to_string(capacity) + "</color>" +
         "\n<color=#55FFFF>" + L10nManager::Get("game_will_start", {std::to_string(seconds)}) +
         "</color>";
}

void UIGameHUD::UpdateWaitingRoomInformation(int32_t count, int32_t capacity, float seconds_left) {
  if (TextInformation) TextInformation->SetText(WaitingRoomLine(count, capacity, seconds_left));
  if (TextInformationObject && !TextInformationObject->ActiveSelf())
    TextInformationObject->SetActive(true);
}

void UIGameHUD::HideTextInformation() {
  if (TextInformationObject && TextInformationObject->ActiveSelf())
    TextInformationObject->SetActive(false);
}

std::string UIGameHUD::ProgressLine(int32_t current, int32_t required, float* fill) {
  // The cap applies to the text as well as the fill: 12 of 10 reads "10 / 10" with a full bar,
  // while 3 of 8 gives 0.375. With 0 required, a current of 3 reads "0 / 0".
  const int32_t c = std::min(current, required);
  // No qualifying places: an empty bar rather than a division by zero.
  const float f = required > 0 ? static_cast<float>(c) / static_cast<float>(required) : 0.0f;
  // The lower bound matters for a negative count, which the cap above lets through. `fill` may be
  // null when only the text is wanted.
  if (fill) *fill = std::clamp(f, 0.0f, 1.0f);
  return std::to_string(c) + " / " + std::to_string(required);
}

void UIGameHUD::UpdateProgress(int32_t current, int32_t required) {
  float fill = 0;
  const std::string line = ProgressLine(current, required, &fill);
  if (TextProgress) TextProgress->SetText(line);
  if (ImageProgress) ImageProgress->SetFillAmount(fill);
  if (Progress && !Progress->ActiveSelf()) Progress->SetActive(true);
}

void UIGameHUD::ShowPlayerFinishGame(PlayerBase* remote_player) {
  LocalPlayer* local = PlayersManager::LocalPlayer();
  // A finish in another stage is not announced, and without a local player there is no stage to
  // compare with.
  if (!remote_player || !local || remote_player->Stage != local->Stage) return;
  // Each stage has its own rank field; any stage other than 2 reads the stage-one rank.
  const int32_t r =
      remote_player->Stage == 2 ? remote_player->RankStage2 : remote_player->RankStage1;
  if (TextScrollable)
    TextScrollable->SetText("<color=#FFFF55>" + remote_player->MarkupNickName() + " " +
                            L10nManager::Get("finish") + "</color> <color=#00FF90>" +
                            L10nManager::Get("rank") + ": " + std::to_string(r) + "</color>");
  if (TextScrollableTransform) TextScrollableTransform->SetAnchoredPosition({0, -20});
  // The line holds for five seconds of real time. Another finish in that time replaces the text
  // and starts the hold again.
  _text_scrollable_anim_time = Now() + 5;
}

void UIGameHUD::OnUpdate() {
  if (!TextScrollableTransform) return;
  const zp::Vector2 p = TextScrollableTransform->AnchoredPosition();
  // The wait runs on real time but the slide on frame time: from -20 to 100 at 360 units per
  // second takes a third of a second. Past 100 the ticker rests until the next finish puts it
  // back.
  if (Now() >= _text_scrollable_anim_time && p.y < 100)
    TextScrollableTransform->SetAnchoredPosition({0, p.y + zp::Time::DeltaTime() * 360});
}

void UIGameHUD::OnButtonExit() {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("Error", false);
  // The handler captures nothing and looks up the audio player and the scene when pressed, so it
  // holds no pointer that could go stale while the popup is open.
  UIPopup::ShowRequest(L10nManager::Get("warning"), L10nManager::Get("exit_warning"), [] {
    if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get())
      audio->Play2DSound("ButtonClick", false);
    NetworkConnector::LeaveRoom();
    // The fade runs as a routine of the current scene, not of this HUD.
    if (GameSceneBase* scene = GameSceneBase::Current.Get())
      scene->StartRoutine(UIFade::FadeOut("Lobby"));
  });
}
