#include "engine/input/bindings.h"

#include <SDL2/SDL.h>

namespace zp::input {

const std::vector<Binding>& Bindings() {
  static const std::vector<Binding> table = {
      // Move with WASD and the arrows; forward is +z.
      {"MoveX", Device::kKey, SDLK_d, 1},
      {"MoveX", Device::kKey, SDLK_a, -1},
      {"MoveX", Device::kKey, SDLK_RIGHT, 1},
      {"MoveX", Device::kKey, SDLK_LEFT, -1},
      {"MoveZ", Device::kKey, SDLK_w, 1},
      {"MoveZ", Device::kKey, SDLK_s, -1},
      {"MoveZ", Device::kKey, SDLK_UP, 1},
      {"MoveZ", Device::kKey, SDLK_DOWN, -1},
      // Turn the camera with Q/E and R/F, or by moving the mouse with the right button held.
      {"RotateX", Device::kKey, SDLK_e, 1},
      {"RotateX", Device::kKey, SDLK_q, -1},
      {"RotateY", Device::kKey, SDLK_r, 1},
      {"RotateY", Device::kKey, SDLK_f, -1},
      {"RotateX", Device::kMouseMotion, 0, 1},
      {"RotateY", Device::kMouseMotion, 1, 1},
      {"ButtonJump", Device::kKey, SDLK_SPACE, 1},
      {"ButtonAttack", Device::kKey, SDLK_j, 1},
      {"ButtonAttack", Device::kMouseButton, SDL_BUTTON_LEFT, 1},
      // Game controller: left stick moves, right stick turns (stick up is negative in SDL).
      {"MoveX", Device::kControllerAxis, SDL_CONTROLLER_AXIS_LEFTX, 1},
      {"MoveZ", Device::kControllerAxis, SDL_CONTROLLER_AXIS_LEFTY, -1},
      {"RotateX", Device::kControllerAxis, SDL_CONTROLLER_AXIS_RIGHTX, 1},
      {"RotateY", Device::kControllerAxis, SDL_CONTROLLER_AXIS_RIGHTY, 1},
      {"ButtonJump", Device::kControllerButton, SDL_CONTROLLER_BUTTON_A, 1},
      {"ButtonAttack", Device::kControllerButton, SDL_CONTROLLER_BUTTON_X, 1},
  };
  return table;
}

const std::vector<std::string>& AxisNames() {
  static const std::vector<std::string> names = {"MoveX", "MoveZ", "RotateX", "RotateY"};
  return names;
}

const std::vector<std::string>& ButtonNames() {
  static const std::vector<std::string> names = {"ButtonJump", "ButtonAttack"};
  return names;
}

}  // namespace zp::input
