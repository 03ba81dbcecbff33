#pragma once

#include "apps/zp/options.h"

namespace zp_app {

/// The whole game from the splash on: the front end's scenes with a window (offscreen for
/// --screenshot, none at all when headless), against the chosen servers or one on loopback.
int Front(const Options& opt, bool headless);

}  // namespace zp_app
