#pragma once
// The room directory: the rooms of each region that a random join may pick. One interface, so a
// store shared by several server processes can replace the in-memory one.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zp::server {

/// What the directory knows of one room.
struct RoomListing {
  std::string region;
  std::string name;
  std::string app_id;
  std::string game_version;
  bool open = false;
  bool visible = false;
  int players = 0;
  int max_players = 0;
  uint64_t created_seq = 0;  ///< order of creation; the oldest joinable room is picked first
  std::string host;          ///< the server process holding the room ("" for this one)
  uint16_t udp_port = 0;     ///< that server's ports (when host is not "")
  uint16_t tcp_port = 0;
  int arrivals = 0;  ///< clients a random join held a place for who joined with this change
  bool Joinable() const { return open && visible && players < max_players; }
};

/// What a claim of a new room's name found.
enum class ClaimResult { kClaimed, kTaken, kRegionFull };

class RoomDirectory {
 public:
  using FindDone = std::function<void(std::optional<RoomListing>)>;
  using ClaimDone = std::function<void(ClaimResult)>;
  using StatsDone = std::function<void(size_t rooms, size_t players)>;

  virtual ~RoomDirectory() = default;
  /// Adds or replaces the listing of (region, name).
  virtual void Upsert(const RoomListing& listing) = 0;
  /// Removes the listing of (region, name), if any.
  virtual void Remove(const std::string& region, const std::string& name) = 0;
  /// The oldest joinable room of the region with the application id and game version, and of
  /// the given size when expected_max_players is not 0.
  virtual std::optional<RoomListing> FindRandom(const std::string& region,
                                                const std::string& app_id,
                                                const std::string& game_version,
                                                int expected_max_players) = 0;
  /// Rooms listed in the region, joinable or not.
  virtual size_t Count(const std::string& region) const = 0;
  /// Players in the listed rooms of the region.
  virtual size_t Players(const std::string& region) const = 0;
  /// Reserves a new room's name in the region before the room is made; false when a room of
  /// that name lives on another server (this server's own rooms are checked by the caller).
  virtual bool Claim(const std::string& region, const std::string& name) {
    (void)region, (void)name;
    return true;
  }
  /// The answering calls as the server's loop makes them: `done` runs on the loop's thread,
  /// at once here, or from a later Tick() for a directory that asks a store elsewhere (so that
  /// the loop never waits for it). A claim also counts the rooms of the whole region against
  /// max_rooms (0: no limit) where the directory knows them all.
  virtual void FindRandomAsync(const std::string& region, const std::string& app_id,
                               const std::string& game_version, int expected_max_players,
                               FindDone done) {
    done(FindRandom(region, app_id, game_version, expected_max_players));
  }
  virtual void ClaimAsync(const std::string& region, const std::string& name, size_t max_rooms,
                          ClaimDone done) {
    (void)max_rooms;
    done(Claim(region, name) ? ClaimResult::kClaimed : ClaimResult::kTaken);
  }
  virtual void StatsAsync(const std::string& region, StatsDone done) {
    done(Count(region), Players(region));
  }
  /// Periodic work (a shared directory's heartbeat, answers that came back); called every loop
  /// turn of the server.
  virtual void Tick() {}
  /// The server stops in order: whatever the directory still lists of it goes.
  virtual void Leave() {}
};

/// The directory of a single server process.
class InMemoryRoomDirectory : public RoomDirectory {
 public:
  void Upsert(const RoomListing& listing) override;
  void Remove(const std::string& region, const std::string& name) override;
  std::optional<RoomListing> FindRandom(const std::string& region, const std::string& app_id,
                                        const std::string& game_version,
                                        int expected_max_players) override;
  size_t Count(const std::string& region) const override;
  size_t Players(const std::string& region) const override;

 private:
  struct Region {
    std::map<std::string, RoomListing> by_name;
    std::map<uint64_t, std::string> joinable;  ///< creation order -> name
    size_t players = 0;
  };
  std::map<std::string, Region> regions_;
};

}  // namespace zp::server
