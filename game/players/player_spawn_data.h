#pragma once
// What a player is created from: made by the stage scene for the local player and by the
// registry from a ready message for a remote one.
#include <cstdint>
#include <string>

#include "engine/core/math.h"

struct PlayerSpawnData {
  uint8_t stage = 0;  ///< not read by anything
  std::string name;   ///< display name
  zp::Color color = zp::Color(0, 0, 0, 0);
  std::string template_name;  ///< figure model template
};
