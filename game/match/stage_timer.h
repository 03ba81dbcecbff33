#pragma once
// The waiting-room clock before each stage: counts down on every client, shows the waiting-room
// line, and on the master client mirrors itself to the others (server action 3 every 0.5 s) and
// starts the stage when enough players are present or the time is up.
#include <cstdint>

class StageTimer {
 public:
  int32_t Stage = 0;  ///< the stage whose waiting room is timed: 1 or 2 (0 before any match)
  float Seconds = 0;  ///< seconds left; runs only while > 0; -1 once the stage was started
  float _next_time_update_hud = 0;  ///< real time of the next HUD refresh
  float _next_time_update_rpc = 0;  ///< real time of the master's next timer action

  /// One frame of the clock (called while Seconds > 0 and the client is in a room).
  void UpdateTimer();
};
