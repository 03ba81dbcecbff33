#pragma once
// The room directory of a region served by several processes, kept in Redis (7 or later).
//
// Each server registers itself under a key that expires unless its heartbeat renews it; each
// room is a hash naming its server, and the joinable rooms of a region are a sorted set by
// creation order, so that a random join on any server picks the same room the single-process
// directory would. Every change is one Lua script, run atomically by Redis. The living servers
// sweep away the rooms of servers whose heartbeat has expired.
//
// A server runs the directory on a thread of its own (StartWorker): the loop then only queues
// changes (one pending change per room: a newer listing replaces a queued one) and questions
// (random joins, claims, lobby statistics, at most max_questions waiting), and takes the answers
// from Tick(), so that a slow or unanswering Redis never holds up the rooms. Without the worker
// (tests) every call goes to Redis at once on the caller's thread.
//
// Keys (P is the prefix): P alive:ID (the server's address, with a time-to-live), P servers
// (every registered id), P owned:ID (its rooms' keys), P room:REGION:NAME (a hash), P open:REGION
// (joinable names by creation order), P stats:REGION (rooms and players), P seq:REGION.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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
    int hold_ms = 5000;           ///< a place held for the client a random join answers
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
  /// A claim that also refuses a new name once the region holds max_rooms (0: no limit) rooms
  /// across every server.
  ClaimResult ClaimIn(const std::string& region, const std::string& name, size_t max_rooms);
  void FindRandomAsync(const std::string& region, const std::string& app_id,
                       const std::string& game_version, int expected_max_players,
                       FindDone done) override;
  void ClaimAsync(const std::string& region, const std::string& name, size_t max_rooms,
                  ClaimDone done) override;
  void StatsAsync(const std::string& region, StatsDone done) override;
  void Tick() override;
  void Leave() override;

  /// Moves every call to Redis onto a thread of its own (see above). Questions beyond
  /// max_questions waiting are answered at once as if Redis were away.
  void StartWorker(size_t max_questions = 4096);
  /// Changes and questions queued for the worker.
  size_t Queued() const;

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

  void DoUpsert(const RoomListing& listing);
  void DoRemove(const std::string& region, const std::string& name);
  void DoTick();
  /// Queues work for the worker (`first`: before everything queued); false when `question` and
  /// max_questions are waiting.
  bool Post(std::function<void()> job, bool question, bool first = false);
  /// Queues an answer for the loop thread (the next Tick runs it).
  void Answer(std::function<void()> answer);
  void Work();
  void StopWorker(bool drain);

  Settings settings_;
  Logger& log_;
  mutable redisContext* context_ = nullptr;
  mutable TimePoint retry_at_{};
  mutable TimePoint last_error_log_{};
  std::map<std::string, RoomListing> mine_;  ///< this server's rooms as last listed, by key
  TimePoint next_heartbeat_{};
  TimePoint next_sweep_{};

  // The worker: a queue of jobs in order, with at most one change per room in it.
  struct Job {
    std::string key;        ///< a room change: its key, else ""
    RoomListing listing;    ///< the change: listed as this
    bool remove = false;    ///< or removed
    bool question = false;  ///< counts against max_questions
    std::function<void()> run;
  };
  std::thread worker_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::list<Job> jobs_;
  std::unordered_map<std::string, std::list<Job>::iterator> queued_changes_;
  std::vector<std::function<void()>> answers_;
  size_t questions_ = 0;
  size_t max_questions_ = 0;
  bool tick_queued_ = false;
  TimePoint next_tick_post_{};  ///< the loop's: when it next queues the worker's DoTick
  bool stopping_ = false;
};

}  // namespace zp::server
