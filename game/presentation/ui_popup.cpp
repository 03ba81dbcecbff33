/*
 * Fills one shared popup for three kinds of message. Each entry point sets the texts, chooses
 * which buttons show, rewires those it uses and only then shows the screen; without an instance it
 * does nothing. Because the buttons are reused, whatever an earlier message left on them has to be
 * overwritten or hidden.
 */
#include "game/presentation/ui_popup.h"

#include "engine/core/statics.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"

zp::Ref<UIPopup> UIPopup::Instance;

ZP_ON_STATICS_RESET(UIPopup) {
  UIPopup::Instance.Reset();
}

void UIPopup::OnAwake() {
  Instance = this;
}

void UIPopup::OnButtonClose() {
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("ButtonReturn");
  SetActive(false);
}

void UIPopup::SetTexts(UIPopup* p, const std::string& title, const std::string& content) {
  p->Title->SetText(title);
  p->Content->SetText(content);
}

void UIPopup::Replace(zp::ui::Button* button, Callback handler) {
  // Listeners add up, so without this a press would also run the handlers of earlier messages. An
  // empty handler leaves the button with none.
  button->OnClick().RemoveAllListeners();
  if (handler) button->OnClick().AddListener(std::move(handler));
}

namespace {
// The handler, after the click sound.
UIPopup::Callback Clicking(UIPopup::Callback handler) {
  // The wrapper owns the handler, which outlives the call that passed it in; an empty one still
  // gives the click sound.
  return [handler = std::move(handler)] {
    if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("ButtonClick");
    if (handler) handler();
  };
}
}  // namespace

void UIPopup::Show(zp::ui::Button* button, bool shown) {
  button->GetSceneObject()->SetActive(shown);
}

void UIPopup::ShowNotification(const std::string& title, const std::string& content) {
  UIPopup* p = Instance.Get();
  if (!p) return;
  SetTexts(p, title, content);
  Show(p->BtnConfirm, false);
  Show(p->BtnCancel, false);
  p->TextBtnOk->SetText(L10nManager::Get("close"));
  Replace(p->BtnOk, [p] { p->OnButtonClose(); });
  Show(p->BtnOk, true);
  // The corner button is rewired even for a plain message, since ShowNotificationWithAction may
  // have left its own `on_close` there.
  Replace(p->BtnClose, [p] { p->OnButtonClose(); });
  p->SetActive(true);
}

void UIPopup::ShowRequest(const std::string& title, const std::string& content,
                          Callback on_confirm) {
  UIPopup* p = Instance.Get();
  if (!p) return;
  SetTexts(p, title, content);
  // Only the OK button needs hiding here; confirm and cancel, which an earlier notification may
  // have hidden, are switched on again below.
  Show(p->BtnOk, false);
  Replace(p->BtnClose, [p] { p->OnButtonClose(); });
  p->TextBtnCancel->SetText(L10nManager::Get("cancel"));
  Replace(p->BtnCancel, [p] { p->OnButtonClose(); });
  Show(p->BtnCancel, true);
  p->TextBtnConfirm->SetText(L10nManager::Get("confirm"));
  Replace(p->BtnConfirm, Clicking(std::move(on_confirm)));
  Show(p->BtnConfirm, true);
  p->SetActive(true);
}

void UIPopup::ShowNotificationWithAction(const std::string& title, const std::string& content,
                                         Callback on_action, Callback on_close) {
  UIPopup* p = Instance.Get();
  if (!p) return;
  SetTexts(p, title, content);
  Show(p->BtnConfirm, false);
  Show(p->BtnCancel, false);
  // A given `on_close` takes the place of OnButtonClose, so the corner button then plays
  // "ButtonClick" and does not hide the popup by itself.
  if (on_close)
    Replace(p->BtnClose, Clicking(std::move(on_close)));
  else
    Replace(p->BtnClose, [p] { p->OnButtonClose(); });
  p->TextBtnOk->SetText(L10nManager::Get("close"));
  Replace(p->BtnOk, Clicking(std::move(on_action)));
  Show(p->BtnOk, true);
  p->SetActive(true);
}
