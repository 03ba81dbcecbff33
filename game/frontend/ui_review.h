#pragma once
// The store-review prompt: a title, a line and two buttons (review, close).
#include "engine/core/handle.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UIReview : public UIBase {
 public:
  // Authored.
  zp::ui::Text* Title = nullptr;
  zp::ui::Text* Content = nullptr;
  zp::ui::Text* TextBtnConfirm = nullptr;
  zp::ui::Text* TextBtnCancel = nullptr;
  static zp::Ref<UIReview> Instance;

  static void Show();
  void OnButtonClose();
  void OnButtonReview();

 protected:
  void OnAwake() override;
};
