#include "game/presentation/ui_inputs.h"

#include "engine/core/statics.h"

zp::Ref<UIInputs> UIInputs::Instance;

ZP_ON_STATICS_RESET(UIInputs) {
  UIInputs::Instance.Reset();
}

void UIInputs::OnAwake() {
  Instance = this;
}
