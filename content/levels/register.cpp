/*
 * Hands the recipe registry the vehicle templates, then a builder for each bare level.
 */
#include "content/levels/levels.h"
#include "engine/core/engine.h"

namespace content {

void RegisterLevels() {
  RegisterVehicles();
  zp::Recipes::AddScene("Game", [] { BuildCourse(); });
  zp::Recipes::AddScene("GameHexFall", [] { BuildHexFall(); });
}

}  // namespace content
