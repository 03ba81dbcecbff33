/*
 * Eases the node's x and y scale each frame toward the pressed or the rest scale, leaving z alone.
 */
#include "engine/ui/press_scale.h"

#include <cmath>

#include "engine/core/time.h"
#include "engine/ui/selectable.h"

namespace zp::ui {

void PressScale::OnFrame() {
  Selectable* s = GetSceneObject()->GetComponent<Selectable>();
  const bool pressed = s && s->LooksPressed() && s->IsInteractable();
  const Vector2 target = pressed ? pressed_scale : Vector2{1, 1};
  // Exponential decay makes the ease independent of frame rate: speed 30 over 1/60 s gives k = 1 -
  // e^-0.5, about 0.39.
  const float k = 1 - std::exp(-speed * Time::UnscaledDeltaTime());
  Vector3 sc = GetNode()->LocalScale();
  sc.x += (target.x - sc.x) * k;
  sc.y += (target.y - sc.y) * k;
  GetNode()->SetLocalScale(sc);
}

}  // namespace zp::ui
