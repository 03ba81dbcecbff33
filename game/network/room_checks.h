#pragma once
// What arrives from other players is outside input: the checks every received ready message and
// report passes before the game uses it.
#include <cstddef>
#include <string>

#include "engine/core/math.h"
#include "game/network/room_messages.h"

struct RoomChecks {
  /// Longest display name, in characters (the settings allow no more).
  static constexpr size_t kMaxNameLength = 16;
  /// A reported coordinate beyond this (units, either sign) is far outside every level.
  static constexpr float kLevelBound = 2000;
  /// Most actions a received report may carry; the rest are dropped.
  static constexpr size_t kMaxActionsPerReport = 32;
  /// Colour of a figure whose reported colour is not finite.
  static constexpr zp::Color kDefaultColor{1, 1, 1, 1};

  /// The name without control characters and invalid UTF-8, cut to kMaxNameLength characters.
  static std::string CleanName(const std::string& utf8);
  /// Channels clamped to [0, 1]; any non-finite channel gives kDefaultColor.
  static zp::Color CleanColor(zp::Color c);
  /// Cleans a ready message's name and colour in place.
  static void CleanReady(RpcDataPlayerReady& ready);
  /// False when the report must be dropped (a non-finite float, a position far out of bounds);
  /// otherwise caps its actions at kMaxActionsPerReport and returns true.
  static bool AcceptReport(RpcDataPlayerUpdate& report);
  /// Removes every server action (type 255): only the master's own report may carry them.
  static void DropServerActions(RpcDataPlayerUpdate& report);
};
