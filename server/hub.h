#pragma once
// The server's logic, apart from any transport: sessions and their hello, the regions as separate
// namespaces of rooms, the lobby, room creation and random joins, relay, and the limits. Driven
// from one thread; answers through Links.
#include <chrono>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/net/protocol.h"
#include "engine/net/transport.h"
#include "server/links.h"
#include "server/log.h"
#include "server/options.h"
#include "server/room.h"
#include "server/room_directory.h"

namespace zp::server {

class Hub {
 public:
  Hub(const ServerOptions& options, Logger& log, Links& links, RoomDirectory& directory);
  ~Hub();

  /// A new connection; false when the server is full (it has been refused and closed).
  bool OnConnect(SessionId id, net::TransportKind kind, const std::string& peer);
  /// One frame from a session.
  void OnFrame(SessionId id, std::span<const uint8_t> frame);
  /// A frame too large for the transport to take in: the session is dropped.
  void OnOversized(SessionId id, size_t bytes);
  /// The transport lost or closed the session.
  void OnDisconnect(SessionId id, const std::string& why);
  /// Refuses and closes every session (server shutting down).
  void CloseAll(net::ErrorCode code, const std::string& reason);

  /// Sessions known (said hello or not).
  size_t Sessions() const { return sessions_.size(); }
  /// Rooms of one region / of all regions.
  size_t Rooms(const std::string& region) const;
  size_t TotalRooms() const;
  /// Refusals by error code.
  const RefusalCounters& Refusals() const { return refusals_; }

 private:
  enum class Phase { kNew, kMaster, kLobby, kRoom };
  struct Session {
    SessionId id = 0;
    net::TransportKind kind = net::TransportKind::kUdp;
    std::string peer;
    Phase phase = Phase::kNew;
    net::Hello hello;
    Room* room = nullptr;
    double tokens = 0;
    std::chrono::steady_clock::time_point refilled;
  };
  struct Region {
    std::map<std::string, std::unique_ptr<Room>> rooms;
  };

  void Dispatch(Session& s, const net::Frame& frame);
  void OnHello(Session& s, const net::Hello& hello);
  void OnCreateRoom(Session& s, const net::CreateRoom& create);
  void OnJoinRandom(Session& s, const net::JoinRandom& join);
  void OnCall(Session& s, const net::Call& call);
  void JoinRoom(Session& s, Room& room);
  void LeaveCurrentRoom(Session& s);
  void Fail(Session& s, net::Operation op, net::ErrorCode code, const std::string& message);
  /// Refuses, closes and forgets a session.
  void Drop(Session& s, net::ErrorCode code, const std::string& reason);
  bool TakeToken(Session& s);
  std::string Who(const Session& s) const;

  const ServerOptions& options_;
  Logger& log_;
  Links& links_;
  RoomDirectory& directory_;
  RefusalCounters refusals_;
  std::map<SessionId, Session> sessions_;
  std::map<std::string, Region> regions_;
  uint64_t next_room_seq_ = 1;
};

}  // namespace zp::server
