/*
 * Fills and runs the result screens: Show writes the rank, plays a jingle, switches on the
 * celebration pieces and starts a coroutine that counts down and then fades to another scene. The
 * base class does the shared work, and the subclasses add their texts, their destination and an
 * Instance reference set in OnAwake. The _counting flag links Show to the coroutine: it is set
 * before the routine starts and cleared once the fade has finished, so a repeated Show in between
 * cannot cause a second scene change.
 */
#include "game/presentation/ui_summary.h"

#include <cmath>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/network/network_connector.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"

int32_t UISummary::_panel_shown_seconds = 5;
zp::Ref<UIFinishStageFailed> UIFinishStageFailed::Instance;
zp::Ref<UIFinishStageSucceed> UIFinishStageSucceed::Instance;
zp::Ref<UIWin> UIWin::Instance;

ZP_ON_STATICS_RESET(UISummary) {
  UISummary::_panel_shown_seconds = 5;
  UIFinishStageFailed::Instance.Reset();
  UIFinishStageSucceed::Instance.Reset();
  UIWin::Instance.Reset();
}

namespace {
std::string CountdownLine(int32_t seconds) {
  return L10nManager::Get("pass_stage_counting_down", {std::to_string(seconds)});
}
}  // namespace

void UISummary::Show(int32_t rank) {
  // Stored ahead of the activation, since UIWin::DoBeforeShown chooses its texts from this value.
  _shown_rank = rank;
  if (Rank) Rank->SetText(std::to_string(rank));
  // A running countdown keeps its own line; writing the full time here would make the display jump
  // back up.
  if (CountingDown && !_counting) CountingDown->SetText(CountdownLine(_panel_shown_seconds));
  SetActive(true);
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get(); audio && !ShownSound(rank).empty())
    audio->Play2DSound(ShownSound(rank));
  for (zp::SceneObject* p : Particles)
    if (p) p->SetActive(true);
  _celebration_time = 0;
}

const std::string& UISummary::ShownSound(int32_t) const {
  return ShowSound;
}

void UISummary::OnUpdate() {
  // The celebration pieces drift and turn while the screen is shown.
  _celebration_time += zp::Time::DeltaTime();
  for (size_t i = 0; i < Particles.size(); ++i) {
    zp::SceneObject* p = Particles[i];
    if (!p) continue;
    zp::Node* n = p->GetNode();
    zp::Vector3 pos = n->LocalPosition();
    // The fall speed depends on the index: pieces 0 to 3 drop at 60, 85, 110 and 135 units a
    // second, then the pattern repeats.
    pos.y -= zp::Time::DeltaTime() * (60 + 25 * static_cast<float>(i % 4));
    if (pos.y < -620) pos.y += 1240;
    pos.x += std::sin(_celebration_time * 2 + static_cast<float>(i)) * 0.6f;
    n->SetLocalPosition(pos);
    n->SetLocalRotation(zp::Quaternion::Euler(0, 0, _celebration_time * 90 + 37.0f * i));
  }
}

void UISummary::StartCountdownOnce(zp::Routine routine) {
  if (_counting) return;
  _counting = true;
  StartRoutine(std::move(routine));
}

zp::Routine UISummary::CountDown(std::string stage_name, bool leave_room) {
  // With 5 seconds, Show has already written 5; the loop writes 4, 3, 2 and 1 after a second each,
  // and the fifth wait ends it without showing 0.
  int32_t seconds_left = _panel_shown_seconds;
  while (true) {
    co_await zp::Seconds(1);
    --seconds_left;
    if (seconds_left <= 0) break;
    if (CountingDown) CountingDown->SetText(CountdownLine(seconds_left));
  }
  ++_scenes_started;
  if (leave_room) NetworkConnector::LeaveRoom();
  co_await UIFade::FadeOut(stage_name);
  _counting = false;
}

zp::Routine UISummary::CountingDownToNextStage(std::string stage_name) {
  return CountDown(std::move(stage_name), false);
}

zp::Routine UISummary::CountingDownToLobby() {
  return CountDown("Lobby", true);
}

void UIFinishStageFailed::OnAwake() {
  Instance = this;
}
void UIFinishStageFailed::DoBeforeShown() {
  if (Title) Title->SetText(L10nManager::Get("failed"));
  if (SubTitle) SubTitle->SetText(L10nManager::Get("your_rank"));
}
void UIFinishStageFailed::Show(int32_t rank) {
  UISummary::Show(rank);
  StartCountdownOnce(CountingDownToLobby());
}

void UIFinishStageSucceed::OnAwake() {
  Instance = this;
}
void UIFinishStageSucceed::DoBeforeShown() {
  if (Title) Title->SetText(L10nManager::Get("congratulations"));
  if (SubTitle) SubTitle->SetText(L10nManager::Get("next_stage"));
}
void UIFinishStageSucceed::Show(int32_t rank) {
  UISummary::Show(rank);
  StartCountdownOnce(CountingDownToNextStage("GameHexFall"));
}

void UIWin::OnAwake() {
  Instance = this;
}
void UIWin::DoBeforeShown() {
  // Only the last one standing is told it won; everyone else sees its rank.
  const bool won = _shown_rank == 1;
  if (Title) Title->SetText(L10nManager::Get(won ? "congratulations" : "failed"));
  if (SubTitle) SubTitle->SetText(L10nManager::Get(won ? "win" : "your_rank"));
}
const std::string& UIWin::ShownSound(int32_t rank) const {
  return rank == 1 || RankedSound.empty() ? ShowSound : RankedSound;
}

void UIWin::Show(int32_t rank) {
  UISummary::Show(rank);
  // Undoes what UISummary::Show has just switched on, so it has to come after that call.
  if (rank != 1)  // confetti is for the winner
    for (zp::SceneObject* p : Particles)
      if (p) p->SetActive(false);
  StartCountdownOnce(CountingDownToLobby());
}
