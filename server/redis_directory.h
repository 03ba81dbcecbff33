#pragma once
// The room directory of a region served by several processes, kept in Redis (7 or later).
//
// Each server registers itself under a key that expires unless its heartbeat renews it; each
// room is a hash naming its server, and the joinable rooms of a region are a sorted set by
// creation order, so that a random join on any server picks the same room the single-process
// directory would. Every change is one Lua script, run atomically by Redis. The living servers
// sweep away the rooms of servers whose heartbeat has expired.
//
// Keys (P is the prefix): P alive:ID (the server's address, with a time-to-live), P servers
// (every registered id), P owned:ID (its rooms' keys), P room:REGION:NAME (a hash), P open:REGION
// (joinable names by creation order), P stats:REGION (rooms and players), P seq:REGION.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/clock.h"
#include "server/log.h"
#include "server/room_directory.h"

struct redisContext;
struct redisReply;

namespace zp::server {

/// "redis://HOST:PORT" (the port defaults to 6379); false when the text is not one.
bool ParseRedisUrl(const std::string& url, std::string* host, uint16_t* port);

class RedisRoomDirectory : public RoomDirectory {
 public:
  struct Settings {
    std::string host = "127.0.0.1";
    uint16_t port = 6379;
    std::string prefix = "zp:";
    std::string server_id;  ///< empty: a random one
    /// Where clients sent here by the other servers connect.
    std::string advertise_host = "127.0.0.1";
    uint16_t udp_port = 0;
    uint16_t tcp_port = 0;
    int heartbeat_ms = 1000;      ///< the registration is renewed this often
    int heartbeat_ttl_ms = 3000;  ///< and expires this long after the last renewal
    int sweep_ms = 1000;          ///< rooms of expired servers are looked for this often
    int timeout_ms = 500;         ///< connecting and each command
    int hold_ms = 5000;           ///< a place held for a client sent to another server
    const Clock* clock = nullptr;
  };

  /// Connects and registers the server; null with `error` when Redis cannot be reached.
  static std::unique_ptr<RedisRoomDirectory> Connect(const Settings& settings, Logger& log,
                                                     std::string* error);
  ~RedisRoomDirectory() override;

  void Upsert(const RoomListing& listing) override;
  void Remove(const std::string& region, const std::string& name) override;
  std::optional<RoomListing> FindRandom(const std::string& region, const std::string& app_id,
                                        const std::string& game_version,
                                        int expected_max_players) override;
  size_t Count(const std::string& region) const override;
  size_t Players(const std::string& region) const override;
  bool Claim(const std::string& region, const std::string& name) override;
  void Tick() override;
  void Leave() override;

  /// Removes the rooms of every server whose registration has expired; returns how many.
  size_t Sweep();
  /// Renews the registration now; when the other servers had swept this one's rooms meanwhile,
  /// lists them again.
  bool Heartbeat();
  const std::string& ServerId() const { return settings_.server_id; }
  /// False while Redis cannot be reached (commands fail and are retried after a pause).
  bool Reachable() const { return context_ != nullptr; }

 private:
  RedisRoomDirectory(const Settings& settings, Logger& log);
  bool Reconnect(std::string* error);
  /// Runs one command (argv form); null when Redis failed (the connection is then dropped).
  struct ReplyDeleter {
    void operator()(redisReply* r) const;
  };
  using Reply = std::unique_ptr<redisReply, ReplyDeleter>;
  Reply Command(const std::vector<std::string>& args) const;
  Reply Script(const char* script, const std::vector<std::string>& keys,
               const std::vector<std::string>& args) const;
  std::string RoomKey(const std::string& region, const std::string& name) const;
  std::string Address() const;
  TimePoint Now() const;

  Settings settings_;
  Logger& log_;
  mutable redisContext* context_ = nullptr;
  mutable TimePoint retry_at_{};
  mutable TimePoint last_error_log_{};
  std::map<std::string, RoomListing> mine_;  ///< this server's rooms as last listed, by key
  TimePoint next_heartbeat_{};
  TimePoint next_sweep_{};
};

}  // namespace zp::server
