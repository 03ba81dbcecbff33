/*
 * Shows a countdown number enlarged, then shrinks it a little each frame until it is back at its
 * normal size.
 */
#include "game/presentation/ui_count_down.h"

#include <algorithm>
#include <string>

#include "engine/core/statics.h"
#include "engine/core/time.h"

zp::Ref<UICountDown> UICountDown::Instance;

ZP_ON_STATICS_RESET(UICountDown) {
  UICountDown::Instance.Reset();
}

void UICountDown::OnAwake() {
  Instance = this;
}

void UICountDown::UpdateCountingDown(int32_t seconds_left) {
  TextNumber->SetText(std::to_string(seconds_left));
  TextNumberTransform->GetNode()->SetLocalScale({1.6f, 1.6f, 1.6f});
  // Only a hidden screen is shown: SetActive(true) on a visible one would restart its opacity at
  // 0.01, a flicker at each number.
  if (!Active()) SetActive(true);
}

void UICountDown::OnUpdate() {
  zp::Node* n = TextNumberTransform->GetNode();
  const float x = n->LocalScale().x;
  if (x > 1) {
    // Two units per second: a 0.1 s frame takes 1.6 to 1.4, and the floor of 1 absorbs a long last
    // step.
    const float s = std::max(1.0f, x - 2 * zp::Time::DeltaTime());
    n->SetLocalScale({s, s, s});
  }
}
