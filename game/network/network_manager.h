#pragma once
// The network constants of the game, the regions the player can choose, and the persistent
// "Networks" object that carries the room service client and the room components.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/regions.h"
#include "engine/net/transport.h"
#include "game/services/zp_region.h"

struct NetworkManager {
  /// The game version given to the service; peers meet only with the same version.
  static const std::string NETWORK_VERSION;
  /// The service application id (a build-time setting).
  static const std::string APPLICATION_ID;
  /// Most players in a room; also the stage-one count that starts the match at once.
  static constexpr uint8_t ROOM_CAPACITY = 24;
  /// The choosable regions in order; empty until filled at start-up.
  static std::vector<ZPRegion> SupportedRegions;
  /// Where each region's server is (a setting; every region on loopback by default). Read when
  /// the "Networks" object is built.
  static zp::net::RegionTable Regions;
  /// A transport chosen by the operator, over the platform's choice.
  static std::optional<zp::net::TransportKind> Transport;
  /// The service settings' lobby-statistics flag.
  static bool LobbyStatistics;
  /// The client's time-out for a silent server, milliseconds.
  static int TimeoutMs;
  /// The client I/O thread's longest wait on the network (ms); a headless bot waits longer.
  static int IoPollMs;

  /// Fills SupportedRegions with "us", "eu", "jp", "ru" (pings unmeasured), replacing any entries.
  static void InitSupportedRegions();
  /// SupportedRegions, then the "Networks" object below the persistent root (or at the top
  /// level without one): its network view (view id 1) with the room service client, a
  /// NetworkConnector and a NetworkRoom, both registered with the client.
  static void InitNetworkManager();
};
