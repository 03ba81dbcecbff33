#pragma once
// Squash on press: while the control on the same object is pressed (or forced to look pressed),
// its node's scale eases toward `pressed_scale`, and back to 1 when released. Runs in real time,
// so a paused game still feels its buttons.
#include "engine/core/object.h"

namespace zp::ui {

class PressScale : public Component {
 public:
  /// The scale held while pressed (x, y); a little wider and flatter reads as squashed.
  Vector2 pressed_scale{1.04f, 0.9f};
  /// How fast the scale follows (1/s): the remaining distance shrinks by e every 1/speed s.
  float speed = 30;

  void OnFrame() override;
};

}  // namespace zp::ui
