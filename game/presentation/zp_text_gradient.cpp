/*
 * Replaces the label's whole gradient on each call, so a gradient set directly on the label lasts
 * only until the next one.
 */
#include "game/presentation/zp_text_gradient.h"

void ZPTextGradient::Apply() {
  auto* text = GetSceneObject()->GetComponent<zp::ui::Text>();
  if (!text) return;
  zp::ui::TextGradient g;
  g.from = From;
  g.to = To;
  // Cast by number: both enums must keep matching values.
  g.direction = static_cast<zp::ui::TextGradient::Direction>(GradientDirection);
  g.offset = Offset;
  g.blend = static_cast<zp::ui::TextGradient::Blend>(BlendMode);
  text->gradient = g;
}
