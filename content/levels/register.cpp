#include "content/levels/levels.h"
#include "engine/core/engine.h"

namespace content {

void RegisterLevels() {
  RegisterVehicles();
  RegisterGameScenes();
}

}  // namespace content
