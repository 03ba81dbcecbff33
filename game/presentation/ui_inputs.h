#pragma once
// The screen that carries the on-screen joystick and buttons; the game scenes show it when a stage
// begins and hide it when the local player finishes. Its pictures follow the input layer's touch
// controls every frame (where the joystick sits and where its knob is pushed, which button is
// held), drawn fully once touch is in use and faintly before.
#include "engine/core/handle.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "game/presentation/ui_base.h"

class UIInputs : public UIBase {
 public:
  static zp::Ref<UIInputs> Instance;

  // Authored (each may be absent).
  zp::ui::Image* JoystickBase = nullptr;
  zp::ui::Image* JoystickKnob = nullptr;
  zp::ui::Image* ButtonJump = nullptr;
  zp::ui::Image* ButtonAttack = nullptr;
  /// The group the controls share: its opacity is full with touch, faint without.
  zp::ui::CanvasGroup* Controls = nullptr;
  /// The controls' opacity before touch is used.
  static constexpr float IDLE_ALPHA = 0.5f;

 protected:
  void OnAwake() override;
  void DoBeforeShown() override { Follow(); }
  void OnUpdate() override { Follow(); }

 private:
  void Follow();
};
