#pragma once

#include <vector>

#include "apps/zp/options.h"
#include "game/bot/zp_bot.h"

namespace zp_app {

/// Plays a match in a room of the service the options name (the in-process one by default) until
/// this player's match is over, --duration runs out or a stop signal; returns the exit code (0, 3
/// no connection, 4 no room).
int Play(const Options& opt);

/// One `traffic` line: the client's byte and packet counts so far.
void EmitTraffic();

}  // namespace zp_app
