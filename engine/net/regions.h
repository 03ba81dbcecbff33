#pragma once
// The regions table (region code to server address) and the round-trip measurement to each.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/transport.h"

namespace zp::net {

/// Ports a region server listens on unless told otherwise.
inline constexpr uint16_t kDefaultUdpPort = 7350;
inline constexpr uint16_t kDefaultTcpPort = 7351;
/// The application id the server accepts unless configured otherwise (a setting on both ends).
inline constexpr const char* kDefaultApplicationId = "6c0f3e52-8a1d-4f4b-9b7e-2d5a7c1e9f30";
/// The region codes of the service, in table order.
inline const std::vector<std::string> kRegionCodes = {"us", "eu", "jp", "ru"};

struct RegionAddress {
  std::string code;
  std::string host = "127.0.0.1";
  uint16_t udp_port = kDefaultUdpPort;
  uint16_t tcp_port = kDefaultTcpPort;
  bool enabled = true;
  uint16_t Port(TransportKind kind) const {
    return kind == TransportKind::kTcp ? tcp_port : udp_port;
  }
};

struct RegionTable {
  std::vector<RegionAddress> regions;
  /// Every region on loopback at the given ports (local play, tests).
  static RegionTable Local(uint16_t udp_port = kDefaultUdpPort,
                           uint16_t tcp_port = kDefaultTcpPort);
  /// Parses "us=host:udp:tcp,eu=host:udp:tcp"; false on a malformed entry.
  static bool Parse(const std::string& text, RegionTable* out);
  /// The entry of a code, or null.
  const RegionAddress* Find(const std::string& code) const;
};

/// A region and its measured round trip; ping_ms is INT32_MAX when it did not answer.
struct RegionPing {
  std::string code;
  int32_t ping_ms = INT32_MAX;
};

/// Measures the round trip to every enabled region, in table order (blocks; best of `samples`
/// pings, each region given at most timeout_ms).
std::vector<RegionPing> PingRegions(const RegionTable& table, TransportKind kind, int samples,
                                    int timeout_ms);

}  // namespace zp::net
