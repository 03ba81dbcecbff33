#pragma once
// What a region server is started with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/regions.h"
#include "server/log.h"

namespace zp::server {

struct ServerOptions {
  std::string bind = "127.0.0.1";            ///< another address is an explicit choice
  uint16_t udp_port = net::kDefaultUdpPort;  ///< 0 picks a free port (read it back)
  uint16_t tcp_port = net::kDefaultTcpPort;  ///< 0 picks a free port
  bool serve_udp = true;
  bool serve_tcp = true;
  std::vector<std::string> regions = net::kRegionCodes;
  std::vector<std::string> app_ids = {net::kDefaultApplicationId};
  size_t max_clients = 4000;
  size_t max_rooms_per_region = 2000;
  double calls_per_second = 40;    ///< token bucket refill; the game sends about 15 a second
  double call_burst = 80;          ///< token bucket size
  size_t max_cached_calls = 1024;  ///< buffered calls kept per room
  int peer_timeout_ms = 10000;     ///< silence after which a peer counts as lost
  LogLevel log_level = LogLevel::kInfo;
};

}  // namespace zp::server
