#pragma once
// The one popup for notifications and confirmations: a title, a body and either a single button
// or a confirm and a cancel button, with a close button in the corner. Callers pass texts already
// localised; a text that carries a player's name is made with UIText::Format so the name shows as
// typed. The confirm and action handlers do not hide the popup: what they start (a fade to another
// scene, whose start hides every screen) removes it. Every press makes a sound: closing plays
// "ButtonReturn", confirming and acting play "ButtonClick" before their handler (a handler that
// plays it too is heard once).
#include <functional>
#include <string>

#include "engine/core/handle.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UIPopup : public UIBase {
 public:
  using Callback = std::function<void()>;

  // Authored.
  zp::ui::Text* Title = nullptr;
  zp::ui::Text* Content = nullptr;
  zp::ui::Button* BtnConfirm = nullptr;
  zp::ui::Text* TextBtnConfirm = nullptr;
  zp::ui::Button* BtnCancel = nullptr;
  zp::ui::Text* TextBtnCancel = nullptr;
  zp::ui::Button* BtnOk = nullptr;
  zp::ui::Text* TextBtnOk = nullptr;
  zp::ui::Button* BtnClose = nullptr;
  static zp::Ref<UIPopup> Instance;

  /// A message with one closing button.
  static void ShowNotification(const std::string& title, const std::string& content);
  /// A question with confirm (runs `on_confirm`) and cancel (closes).
  static void ShowRequest(const std::string& title, const std::string& content,
                          Callback on_confirm);
  /// A message whose single button runs `on_action`; the corner button runs `on_close`, or
  /// closes when there is none.
  static void ShowNotificationWithAction(const std::string& title, const std::string& content,
                                         Callback on_action, Callback on_close = nullptr);
  /// Plays "ButtonReturn" and hides the popup.
  void OnButtonClose();

 protected:
  void OnAwake() override;

 private:
  static void SetTexts(UIPopup* p, const std::string& title, const std::string& content);
  static void Replace(zp::ui::Button* button, Callback handler);
  static void Show(zp::ui::Button* button, bool shown);
};
