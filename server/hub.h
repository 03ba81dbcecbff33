#pragma once
// The server's logic, apart from any transport: sessions and their hello, the regions as separate
// namespaces of rooms, the lobby, room creation and random joins, relay, and the limits. Driven
// from one thread; answers through Links; reads the time from the options' clock.
#include <fmt/format.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/net/protocol.h"
#include "engine/net/transport.h"
#include "server/clock.h"
#include "server/links.h"
#include "server/log.h"
#include "server/options.h"
#include "server/room.h"
#include "server/room_directory.h"

namespace zp::server {

/// A token bucket: `burst` tokens, refilled at `rate` a second.
struct TokenBucket {
  double tokens = 0;
  TimePoint refilled{};
  bool Take(TimePoint now, double rate, double burst);
};

/// The host part of a transport's "host:port" peer text (the limits per address count by it).
std::string AddressOf(const std::string& peer);

class Hub {
 public:
  Hub(const ServerOptions& options, Logger& log, Links& links, RoomDirectory& directory);
  ~Hub();

  /// A new connection; false when it was refused (server full, too many from its address) and
  /// closed.
  bool OnConnect(SessionId id, net::TransportKind kind, const std::string& peer);
  /// One frame from a session.
  void OnFrame(SessionId id, std::span<const uint8_t> frame);
  /// A frame too large for the transport to take in: the session is dropped.
  void OnOversized(SessionId id, size_t bytes);
  /// The transport lost or closed the session.
  void OnDisconnect(SessionId id, const std::string& why);
  /// The transport gave up on a session that stopped taking what it is sent (`bytes` waiting)
  /// and closed it.
  void OnStalled(SessionId id, size_t bytes);
  /// Drops the sessions whose hello is overdue; call once per loop turn.
  void Tick();
  /// Refuses and closes every session (server shutting down).
  void CloseAll(net::ErrorCode code, const std::string& reason);

  /// Sessions known (said hello or not).
  size_t Sessions() const { return sessions_.size(); }
  /// Rooms of one region / of all regions.
  size_t Rooms(const std::string& region) const;
  size_t TotalRooms() const;
  /// Bytes of buffered calls kept by every room together.
  size_t CachedBytes() const { return cached_bytes_; }
  /// The secret a session's Welcome carried (0 before the hello or for an unknown session).
  uint64_t SecretOf(SessionId id) const;
  /// Refusals by error code.
  const RefusalCounters& Refusals() const { return refusals_; }

 private:
  // Where a session is; each phase accepts the frames of its column in the table of hub.cpp.
  enum Phase { kNew, kMaster, kLobby, kRoom, kPhaseCount };
  struct Session {
    // What every call reads comes first, in the session's first cache line.
    SessionId id = 0;
    Phase phase = kNew;
    net::TransportKind kind = net::TransportKind::kUdp;
    /// The directory has not answered its operation yet: its next frames wait, in order.
    bool waiting = false;
    Room* room = nullptr;
    int32_t actor = 0;  ///< in `room`
    uint64_t secret = 0;
    TokenBucket calls;
    TokenBucket pings, log;
    std::string peer;
    std::string address;
    net::Hello hello;
    uint64_t log_suppressed = 0;
    std::deque<std::vector<uint8_t>> held;
  };
  struct Region {
    std::map<std::string, std::unique_ptr<Room>> rooms;
  };
  struct AddressUse {
    size_t sessions = 0;
    size_t pending = 0;  ///< not yet past the hello
    size_t rooms = 0;
  };
  struct FrameRule;
  static const FrameRule* RuleFor(net::FrameType type);

  void Dispatch(Session& s, const net::Frame& frame);
  void On(Session& s, const net::Hello& hello);
  void On(Session& s, const net::JoinLobby&);
  void On(Session& s, const net::CreateRoom& create);
  void On(Session& s, const net::JoinRandom& join);
  void On(Session& s, const net::JoinRoom& join);
  void On(Session& s, const net::LeaveRoom&);
  void On(Session& s, const net::SetRoomFlags& flags);
  void On(Session& s, const net::Call& call);
  void OnCall(Session& s, const CallView& call);
  void On(Session& s, const net::Ping& ping);
  template <class T>
  void On(Session& s, const T&);  ///< a server frame: malformed from a client
  void JoinRoom(Session& s, Room& room, bool held = false);
  /// Runs `then` on a session whose directory answer came back (nothing when it is gone), then
  /// the frames it sent meanwhile.
  void Resume(SessionId id, const std::function<void(Session&)>& then);
  void Joined(Session& s, const std::optional<RoomListing>& listing);
  void Claimed(Session& s, const net::CreateRoom& create, ClaimResult claim);
  void LeaveCurrentRoom(Session& s);
  void Fail(Session& s, net::Operation op, net::ErrorCode code, const std::string& message);
  /// Refuses, closes and forgets a session.
  void Drop(Session& s, net::ErrorCode code, const std::string& reason);
  /// Forgets a session the transport no longer carries.
  void Forget(Session& s);
  /// The session of an id, or null: the lookaside table first, then the map.
  Session* Find(SessionId id);
  void Erase(SessionId id);
  std::string Who(const Session& s) const;
  TimePoint Now() const { return clock_.Now(); }
  /// Writes a line about a session, within the session's share of the log.
  template <class... A>
  void Note(Session& s, LogLevel level, fmt::format_string<A...> f, A&&... a) {
    if (!log_.Enabled(level)) return;
    if (!s.log.Take(Now(), options_.log_lines_per_second, options_.log_burst)) {
      ++s.log_suppressed;
      return;
    }
    WriteNote(s, level, fmt::format(f, std::forward<A>(a)...));
  }
  void WriteNote(Session& s, LogLevel level, std::string line);

  const ServerOptions& options_;
  const Clock& clock_;
  Logger& log_;
  Links& links_;
  RoomDirectory& directory_;
  RefusalCounters refusals_;
  std::unordered_map<SessionId, Session> sessions_;
  /// Sessions lately looked up, by the low bits of their id (a UDP id's low bits are its host
  /// and peer slot, a TCP id's its connection's number): one probe in a flat table for nearly
  /// every frame, where the map's lookup walks from its bucket through other sessions' nodes.
  /// The map's nodes stay where they are, so the pointers hold until the session is erased.
  struct Recent {
    SessionId id = 0;
    Session* session = nullptr;
  };
  static constexpr size_t kRecentSize = 1 << 14;
  std::vector<Recent> recent_ = std::vector<Recent>(kRecentSize);
  std::map<std::string, Region> regions_;
  std::unordered_map<std::string, AddressUse> addresses_;
  std::map<const Room*, std::string> room_address_;  ///< who made each room
  std::multimap<TimePoint, SessionId> hello_deadlines_;
  TokenBucket connect_log_;  ///< lines about refused connections, for all sessions together
  uint64_t connect_log_suppressed_ = 0;
  size_t cached_bytes_ = 0;
  uint64_t next_room_seq_ = 1;
};

}  // namespace zp::server
