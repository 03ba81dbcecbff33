#pragma once
// The events file (`zp --events FILE`): one JSON object per line with the real time `t` (seconds
// since start-up), the wall clock `wall` (Unix seconds, so lines of several processes can be
// lined up) and the `event` name; user ids always in the field `user`. Every part of the game
// that reports what happens calls Emit; without an open file Emit does nothing.
#include <string>

#include "engine/platform/json.h"

struct MatchEvents {
  /// Opens (truncates) the file; false when it cannot be written.
  static bool Open(const std::string& path);
  /// Closes the file; later events are dropped.
  static void Close();
  static bool IsOpen();
  /// Writes one line and flushes it, so a process killed later keeps what it wrote.
  static void Emit(const std::string& event, zp::Json fields = zp::Json::object());
};
