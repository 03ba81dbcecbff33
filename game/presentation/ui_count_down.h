#pragma once
// The match countdown's big number: each number pops to 1.6 times its size and shrinks back to 1
// in 0.3 s; the first number shows the screen.
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/presentation/ui_base.h"

class UICountDown : public UIBase {
 public:
  /// Authored: the number's label and its layout rectangle.
  zp::ui::Text* TextNumber = nullptr;
  zp::ui::RectTransform* TextNumberTransform = nullptr;
  static zp::Ref<UICountDown> Instance;

  /// Shows `seconds_left`, pops it, and shows the screen when hidden.
  void UpdateCountingDown(int32_t seconds_left);

 protected:
  void OnAwake() override;
  void OnUpdate() override;
};
