#pragma once
// The base of controls a pointer presses (buttons, input fields): whether it takes input, the
// graphic it tints by state (normal, pressed, disabled) and the pointer callbacks the screen
// toolkit's event handling (ui_system.h) calls.
#include "engine/ui/graphic.h"

namespace zp::ui {

class Selectable : public Component {
 public:
  /// False: ignores the pointer and shows the disabled tint.
  bool interactable = true;
  /// The graphic tinted by state; the first graphic on the same object when null.
  Graphic* target_graphic = nullptr;
  Color normal_color = Color::White();
  Color pressed_color{0.70f, 0.70f, 0.70f, 1};
  Color disabled_color{0.78f, 0.78f, 0.78f, 0.5f};
  /// The control a game controller's focus lands on first when its screen comes up.
  bool is_default = false;
  /// The way back out of its screen (a panel's close button): a controller's B presses it.
  bool is_back = false;

  /// Takes input: interactable, enabled, active and inside interactable groups.
  bool IsInteractable() const;
  /// True while a pointer that went down on it is held.
  bool IsPressed() const { return pressed_ > 0; }
  /// Shows the pressed state without a pointer (screenshots of the pressed look).
  void SetForcedPressed(bool on) { forced_pressed_ = on; }
  /// Pressed by a pointer or forced to look pressed.
  bool LooksPressed() const { return pressed_ > 0 || forced_pressed_; }
  /// Writes the state tint into the target graphic.
  void ApplyTint();

  // Called by the event handling; pixel positions in window pixels (origin top left).
  /// A pointer went down on the control.
  virtual void OnPointerDown(Vector2 pixel) { ++pressed_; }
  /// A pointer that went down on it came up (anywhere).
  virtual void OnPointerUp(Vector2 pixel) { pressed_ = pressed_ > 0 ? pressed_ - 1 : 0; }
  /// A press and release both on this control.
  virtual void OnPointerClick(Vector2 pixel) {}
  /// A pointer that went down on it moved.
  virtual void OnPointerDrag(Vector2 pixel) {}

 protected:
  Graphic* Target();

 private:
  int pressed_ = 0;
  bool forced_pressed_ = false;
};

}  // namespace zp::ui
