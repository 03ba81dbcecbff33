/*
 * Decides whether a control takes input, picks its tint from that and its press state, and fires a
 * button's click only while it takes input.
 */
#include "engine/ui/selectable.h"

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"

namespace zp::ui {

bool Selectable::IsInteractable() const {
  return interactable && IsActiveAndEnabled() && EffectiveInteractable(GetSceneObject());
}

Graphic* Selectable::Target() {
  if (target_graphic) return target_graphic;
  return GetSceneObject()->GetComponent<Graphic>();
}

void Selectable::ApplyTint() {
  Graphic* g = Target();
  if (!g) return;
  // Tested first, so a control disabled while held shows the disabled colour.
  if (!IsInteractable())
    g->state_tint = disabled_color;
  else if (IsPressed() || forced_pressed_)
    g->state_tint = pressed_color;
  else
    g->state_tint = normal_color;
}

void Button::Press() {
  if (!IsInteractable()) return;
  on_click_.Invoke();
}

}  // namespace zp::ui
