#pragma once
// A colour gradient over a screen label's glyphs, set up with the screen: its colours, direction,
// offset and blend with the label's own colours. It hands its settings to the text label on its
// object at creation and whenever they change.
#include "engine/core/object.h"
#include "engine/ui/text.h"

class ZPTextGradient : public zp::Component {
 public:
  enum class Direction { Horizontal = 0, Vertical = 1 };
  enum class Blend { Override = 0, Add = 1, Multiply = 2 };

  // Authored.
  zp::Color From = zp::Color::White();
  zp::Color To = zp::Color::White();
  Direction GradientDirection = Direction::Vertical;
  /// Moves the gradient along its direction, in shares of the text's size (-1..1).
  float Offset = 0;
  Blend BlendMode = Blend::Multiply;

  /// Applies the settings to the label on the same object.
  void OnCreate() override { Apply(); }
  void OnFrame() override { Apply(); }
  void Apply();
};
