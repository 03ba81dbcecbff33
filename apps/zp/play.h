#pragma once

#include "apps/zp/options.h"

namespace zp_app {

/// Plays a match in a room of the service the options name (the in-process one by default) until
/// this player's match is over, --duration runs out or a stop signal; returns the exit code (0, 3
/// no connection, 4 no room).
int Play(const Options& opt);

}  // namespace zp_app
