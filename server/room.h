#pragma once
// One room of a region as a state machine. A room is made (kCreated), lives while it has
// members (kActive) and is removed as soon as its last member leaves (kRemoved); its members
// join, leave, change flags and relay calls only while it is active.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/net/protocol.h"
#include "server/call_frame.h"
#include "server/links.h"
#include "server/room_directory.h"

namespace zp::server {

/// The most members a room has when its options say 0.
inline constexpr int kServerMaxPlayers = 255;

class Room {
 public:
  enum class State { kCreated, kActive, kRemoved };

  struct Member {
    int32_t actor = 0;
    SessionId session = 0;
    std::string user_id;
    std::string nickname;
  };

  /// What the buffered-call cache may hold: calls and bytes of this room, and bytes of every
  /// room of the server together (`shared_bytes` is that total, kept by the rooms).
  struct CacheLimits {
    size_t max_calls = 1024;
    size_t max_bytes = 1 << 20;
    size_t* shared_bytes = nullptr;
    size_t max_shared_bytes = 0;  ///< 0: no shared limit
  };

  Room(std::string region, std::string name, std::string app_id, std::string game_version,
       const net::RoomOptions& options, uint64_t created_seq, CacheLimits cache);
  ~Room();
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  /// Where the room is in its life.
  State GetState() const { return state_; }
  /// The room's name, unique in its region.
  const std::string& Name() const { return name_; }
  /// Actor number of the master client (0 once removed).
  int32_t MasterActor() const { return master_actor_; }
  /// Members now.
  int PlayerCount() const { return static_cast<int>(members_.size()); }
  /// Most members (255 when the options said 0).
  int MaxPlayers() const { return max_players_; }
  /// The options as the room applies them (time-to-lives 0, flags as now).
  const net::RoomOptions& Options() const { return options_; }
  /// The member of a session, or null.
  const Member* FindSession(SessionId session) const;
  /// The directory entry for this room as it is now.
  RoomListing Listing() const;
  /// Calls kept for later joiners.
  size_t CachedCalls() const { return cache_.size(); }
  /// Bytes of the calls kept.
  size_t CachedBytes() const { return cached_bytes_; }
  /// Why the last Relay answered kCacheFull.
  const std::string& CacheRefusal() const { return cache_refusal_; }

  /// Why a user may not join now (kOk when it may): removed, closed (random joins), full, or its
  /// user id already inside.
  net::ErrorCode CanJoin(const std::string& user_id, bool by_random) const;
  /// Adds a member (check CanJoin first): the joiner gets the room, then every cached call in
  /// order; the others are told. Returns the new actor number.
  int32_t Join(SessionId session, const std::string& user_id, const std::string& nickname,
               Links& links);
  /// Removes a member at once: the others are told, a new master is named when it was master,
  /// its cached calls go when the options say so. The room is removed when it was the last.
  void Leave(SessionId session, Links& links);
  /// Changes the open/visible flags; only the master client may.
  net::ErrorCode SetFlags(SessionId session, const net::SetRoomFlags& flags, Links& links);
  /// Relays a call of a member (`sender`: the actor number its Join returned) to its targets,
  /// stamped with that actor number.
  net::ErrorCode Relay(SessionId session, int32_t sender, const CallView& call, Links& links);

 private:
  void SendToAll(const std::vector<uint8_t>& frame, Links& links, SessionId except = 0);
  bool CacheTakes(size_t bytes);
  void Uncache(size_t bytes);
  net::MemberInfo Info(const Member& m) const;

  State state_ = State::kCreated;
  std::string region_, name_, app_id_, game_version_;
  net::RoomOptions options_;
  int max_players_;
  uint64_t created_seq_;
  CacheLimits cache_limits_;
  size_t cached_bytes_ = 0;
  std::string cache_refusal_;
  int32_t next_actor_ = 1;
  int32_t master_actor_ = 0;
  SessionId master_session_ = 0;       ///< the master client's session: every report goes there
  std::map<int32_t, Member> members_;  ///< by actor number: the lowest is the next master
  /// The members' sessions and actors in actor order, flat: every broadcast lists its
  /// recipients from them.
  std::vector<SessionId> sessions_;
  std::vector<int32_t> actors_;
  std::vector<SessionId> recipients_;  ///< scratch for SendToAll
  void Reindex();
  SessionId SessionOf(int32_t actor) const;  ///< 0 when no member has that actor number
  struct CachedCall {
    int32_t sender_actor;
    std::vector<uint8_t> frame;
  };
  std::vector<CachedCall> cache_;
};

}  // namespace zp::server
