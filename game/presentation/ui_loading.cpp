/*
 * Spins the loading picture while its screen is shown; each step is scaled by frame time, so the
 * speed does not depend on the frame rate.
 */
#include "game/presentation/ui_loading.h"

#include "engine/core/statics.h"
#include "engine/core/time.h"

zp::Ref<UILoading> UILoading::Instance;

ZP_ON_STATICS_RESET(UILoading) {
  UILoading::Instance.Reset();
}

void UILoading::OnAwake() {
  Instance = this;
}

void UILoading::OnUpdate() {
  if (!Picture) return;
  zp::Node* n = Picture->GetNode();
  zp::Vector3 e = n->LocalEulerAngles();
  e.z += zp::Time::DeltaTime() * 100;  // counter-clockwise as seen on the screen
  n->SetLocalEulerAngles(e);
}
