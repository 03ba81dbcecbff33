/*
 * Keeps the pictures of the touch controls in step with the input layer. Follow reads the list of
 * touch widgets and moves, sizes and tints the matching image for each. It runs before the screen
 * is shown as well as on each frame, so the controls are already in place when they first appear.
 */
#include "game/presentation/ui_inputs.h"

#include "engine/core/statics.h"
#include "engine/input/input.h"

zp::Ref<UIInputs> UIInputs::Instance;

ZP_ON_STATICS_RESET(UIInputs) {
  UIInputs::Instance.Reset();
}

void UIInputs::OnAwake() {
  Instance = this;
}

void UIInputs::Follow() {
  zp::ui::Canvas* canvas = zp::ui::FindCanvas(_game_object);
  const float scale = canvas ? canvas->CurrentScale() : 1.0f;
  // The scale is a divisor below, so a canvas without a usable one leaves the pictures as they
  // were.
  if (scale <= 0) return;
  if (Controls) Controls->SetAlpha(zp::Input::TouchActive() ? 1.0f : IDLE_ALPHA);
  for (const zp::TouchWidget& w : zp::Input::TouchWidgets()) {
    zp::ui::Image* image = w.kind == zp::TouchWidget::kJoystickBase   ? JoystickBase
                           : w.kind == zp::TouchWidget::kJoystickKnob ? JoystickKnob
                           : w.kind == zp::TouchWidget::kButtonJump   ? ButtonJump
                                                                      : ButtonAttack;
    if (!image) continue;
    // Window pixels (top left, y down) to the canvas: anchored at its top left corner.
    zp::ui::RectTransform* r = image->GetRectTransform();
    r->SetAnchors({0, 1}, {0, 1});
    r->SetPivot({0.5f, 0.5f});
    // The pivot is the picture's centre, and y is negated because the canvas counts upwards from
    // its top edge. At scale 2, a widget at (300, 200) with radius 80 lands at (150, -100) and
    // measures 80 by 80.
    r->SetAnchoredPosition({w.x / scale, -w.y / scale});
    r->SetSizeDelta({2 * w.radius / scale, 2 * w.radius / scale});
    const bool button =
        w.kind == zp::TouchWidget::kButtonJump || w.kind == zp::TouchWidget::kButtonAttack;
    if (button) {
      // Both states are written each time, so a released button returns to full size and plain
      // colour.
      const float s = w.pressed ? 0.92f : 1.0f;
      image->GetNode()->SetLocalScale({s, s, 1});
      image->state_tint = w.pressed ? zp::Color{0.75f, 0.75f, 0.78f, 1} : zp::Color::White();
    }
  }
}
