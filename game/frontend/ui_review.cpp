/*
 * Shows the review prompt on request, filling its labels on each Show so they follow the current
 * language. Show does nothing until OnAwake has registered the screen in Instance.
 */
#include "game/frontend/ui_review.h"

#include "engine/core/statics.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_review.h"

zp::Ref<UIReview> UIReview::Instance;

ZP_ON_STATICS_RESET(UIReview) {
  UIReview::Instance.Reset();
}

void UIReview::OnAwake() {
  Instance = this;
}

void UIReview::Show() {
  UIReview* ui = Instance.Get();
  if (!ui) return;
  ui->Title->SetText(L10nManager::Get("review"));
  ui->Content->SetText(L10nManager::Get("review_body"));
  ui->TextBtnCancel->SetText(L10nManager::Get("cancel"));
  ui->TextBtnConfirm->SetText(L10nManager::Get("ok"));
  ui->SetActive(true);
}

void UIReview::OnButtonClose() {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("ButtonReturn");
  SetActive(false);
}

void UIReview::OnButtonReview() {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("ButtonClick");
  // Nothing here hides the prompt; OnButtonClose is what does that.
  ZPReview::GotoReviewPage();
}
