#pragma once
// The binding table of the input layer (internal to engine/input).
#include <string>
#include <vector>

namespace zp::input {

enum class Device { kKey, kMouseButton, kMouseMotion, kControllerAxis, kControllerButton };

struct Binding {
  const char* control;  // axis or button name
  Device device;
  int code;     // SDL keycode, mouse button, SDL_GameControllerAxis/Button, or 0/1 for motion x/y
  float scale;  // contribution to an axis (sign gives the direction); 1 for buttons
};

/// Every binding, in one table.
const std::vector<Binding>& Bindings();
/// The axis and button names.
const std::vector<std::string>& AxisNames();
const std::vector<std::string>& ButtonNames();

constexpr float kControllerDeadZone = 0.15f;
constexpr float kMousePixelsForFullTurn = 20;  // pixels of motion in a frame that read as 1
constexpr float kSmoothingPerSecond = 3;
constexpr float kJoystickRadius = 0.12f;      // of the screen height
constexpr float kDragPixelsForFullTurn = 24;  // touch drag pixels per frame that read as 1

}  // namespace zp::input
