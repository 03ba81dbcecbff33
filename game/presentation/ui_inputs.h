#pragma once
// The screen that carries the on-screen joystick and buttons; the game scenes show it when a stage
// begins and hide it when the local player finishes.
#include "engine/core/handle.h"
#include "game/presentation/ui_base.h"

class UIInputs : public UIBase {
 public:
  static zp::Ref<UIInputs> Instance;

 protected:
  void OnAwake() override;
};
