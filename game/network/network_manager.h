#pragma once
// The network constants of the game and the regions the player can choose.
#include <cstdint>
#include <string>
#include <vector>

#include "game/services/zp_region.h"

struct NetworkManager {
  /// The game version given to the service; peers meet only with the same version.
  static const std::string NETWORK_VERSION;
  /// Most players in a room; also the stage-one count that starts the match at once.
  static constexpr uint8_t ROOM_CAPACITY = 24;
  /// The choosable regions in order; empty until filled at start-up.
  static std::vector<ZPRegion> SupportedRegions;

  /// Fills SupportedRegions with "us", "eu", "jp", "ru" (pings unmeasured), replacing any entries.
  static void InitSupportedRegions();
};
