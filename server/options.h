#pragma once
// What a region server is started with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/regions.h"
#include "server/clock.h"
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
  /// ENet hosts sharing the UDP port (0: one while max_clients fits in one, 4,079; above, one
  /// per 3,000 clients).
  size_t udp_hosts = 0;
  /// While UDP traffic keeps coming, its passes start at most this often (µs; 0: no pacing):
  /// each pass walks every peer of the ENet hosts, so fewer, fuller passes cost less.
  int udp_pass_us = 1000;

  // What one client or one address may hold; 0 means no limit.
  int hello_timeout_ms = 5000;            ///< a connection without a hello by then is dropped
  size_t max_sessions_per_address = 256;  ///< sessions of one source address, hello or not
  size_t max_pending_per_address = 128;   ///< of those, the ones not yet past their hello
  size_t max_rooms_per_address = 32;      ///< live rooms made by sessions of one address
  double pings_per_second = 10;           ///< token bucket of pings; pings above it go unanswered
  double ping_burst = 20;
  size_t max_queued_bytes = 4 << 20;  ///< bytes waiting to go to one session; above: dropped
  size_t max_cached_bytes_per_room = 1 << 20;    ///< buffered call bytes kept per room
  size_t max_cached_bytes = 256 << 20;           ///< buffered call bytes kept by all rooms together
  int close_grace_ms = 2000;                     ///< a closed session's last frames get this long
  size_t max_pending_connects_per_address = 32;  ///< UDP connects not yet acknowledged
  int connect_timeout_ms = 3000;                 ///< an unacknowledged UDP connect is given up then
  double log_lines_per_second = 1;               ///< per session, after a burst of log_burst lines
  double log_burst = 20;
  /// The room directory: "" (this process alone) or "redis://HOST:PORT", shared by every server
  /// of the region.
  std::string directory;
  /// With a shared directory: the address clients sent here by the other servers connect to
  /// ("" is the bind address).
  std::string advertise_host;
  int directory_heartbeat_ms = 1000;      ///< the registration is renewed this often
  int directory_heartbeat_ttl_ms = 3000;  ///< and lapses this long after the last renewal
  /// The time read by the hub and the TCP listener; null is the steady clock (tests pass a
  /// ManualClock; ENet keeps its own time either way).
  const Clock* clock = nullptr;
};

}  // namespace zp::server
