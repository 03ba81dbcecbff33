#pragma once
// The server ends of the two transports. Both are driven from the server's one thread and hand
// connections, frames and losses to the Hub; session ids are even for UDP, odd for TCP.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/clock.h"
#include "server/hub.h"
#include "server/links.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace zp::server {

/// Session id of the n-th connection of a transport.
inline SessionId MakeSessionId(uint64_t n, net::TransportKind kind) {
  return (n << 1) | (kind == net::TransportKind::kTcp ? 1u : 0u);
}
inline bool IsTcpSession(SessionId id) {
  return (id & 1) != 0;
}

class UdpListener {
 public:
  struct Settings {
    size_t max_peers = 4096;  ///< over all hosts together
    /// ENet hosts sharing the port (SO_REUSEPORT: the kernel keeps each client address on one
    /// of them); 0 picks enough for max_peers (one ENet host holds at most 4,095 peers).
    size_t hosts = 0;
    int timeout_ms = 10000;              ///< silence after which a peer counts as lost
    size_t max_queued_bytes = 0;         ///< bytes waiting to go to one peer; 0: no limit
    size_t max_pending_per_address = 0;  ///< connects not yet acknowledged; 0: no limit
    int connect_timeout_ms = 3000;       ///< an unacknowledged connect is given up then
    int close_grace_ms = 2000;           ///< a closed peer's last frames get this long
  };
  ~UdpListener();
  /// Binds the ENet host; port 0 picks a free one.
  bool Open(const std::string& bind, uint16_t port, const Settings& settings, std::string* error);
  uint16_t Port() const { return port_; }
  /// The hosts' sockets (empty when not open), for waiting on them together with TCP.
  std::vector<int> SocketFds() const;
  /// ENet hosts serving the port.
  size_t HostCount() const { return hosts_.size(); }
  /// Waits at most wait_ms for traffic and hands every event to the hub; returns the count.
  int Poll(int wait_ms, Hub& hub);
  void Send(SessionId id, const std::vector<uint8_t>& frame);
  /// One packet shared by every listed UDP session.
  void SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame);
  void Close(SessionId id);
  void Flush();
  /// Ends every connection: with notify, each peer is told; without, they are left to time out.
  void Shutdown(bool notify);
  /// Connects not yet acknowledged, and peers in use (connecting, connected or closing), as of
  /// the last sweep (every 100 ms).
  size_t PendingConnects() const { return pending_connects_; }
  size_t PeersInUse() const { return peers_in_use_; }
  /// Hosts with a peer in use, as of the last sweep.
  size_t HostsInUse() const { return hosts_in_use_; }
  /// Connect datagrams left unanswered because their address had too many pending.
  uint64_t RefusedConnects() const { return refused_connects_; }

 private:
  static int Intercept(_ENetHost* host, _ENetEvent* event);
  int Service(size_t index, int wait_ms, Hub& hub);
  void MarkDirty(const _ENetHost* host);
  /// The peer of a session (null when it is gone): the id holds its host and slot.
  _ENetPeer* PeerOf(SessionId id) const;
  /// When a datagram of a session in peers_ last came in.
  uint32_t HeardOf(SessionId id) const;
  static constexpr int kPeerBits = 12;  ///< a slot below 4,096
  static constexpr int kSlotBits = 18;  ///< and a host below 64 above it
  void Sweep(Hub& hub);
  size_t PendingFrom(uint32_t address) const;
  /// One ENet host of the port. ENet walks every peer slot below the host's peerCount several
  /// times a pass, so peerCount is kept just above the highest slot in use (raised when a
  /// connect comes in, lowered by the sweep) and only `capacity` slots are allocated.
  struct Shard {
    _ENetHost* host = nullptr;
    size_t capacity = 0;
    bool dirty = false;  ///< frames queued since it last sent
    /// Per slot, when a datagram of its peer last came in (ENet's clock, milliseconds).
    std::vector<uint32_t> heard;
  };
  std::vector<Shard> hosts_;
  uint16_t port_ = 0;
  Settings settings_;
  uint64_t next_ = 1;
  std::unordered_map<SessionId, _ENetPeer*> peers_;
  bool connect_seen_ = false;  ///< a connect came in: look for new pending peers
  size_t hidden_peers_ = 0;    ///< the serviced host's peerCount while ENet is shown none
  uint64_t refused_connects_ = 0;
  size_t pending_connects_ = 0;
  size_t peers_in_use_ = 0;
  size_t hosts_in_use_ = 0;
  struct Closing {
    _ENetPeer* peer;
    uint32_t connect_id;  ///< tells the peer from a later one in the same slot
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Closing> closing_;
  std::chrono::steady_clock::time_point last_sweep_{};
};

class TcpListener {
 public:
  struct Settings {
    int timeout_ms = 10000;        ///< silence, or a write that does not move, this long: lost
    size_t max_queued_bytes = 0;   ///< bytes waiting to go to one connection; 0: no limit
    int close_grace_ms = 2000;     ///< a closing connection's last frames get this long
    int handlers_per_poll = 256;   ///< most handlers one Poll runs, so that UDP gets its turn
    int frames_per_handler = 32;   ///< most frames one read hands over before others get a turn
    const Clock* clock = nullptr;  ///< null: the steady clock
  };
  TcpListener();
  ~TcpListener();
  bool Open(const std::string& bind, uint16_t port, const Settings& settings, std::string* error);
  uint16_t Port() const { return port_; }
  /// Runs ready handlers, at most handlers_per_poll (waiting up to wait_ms for the first), then
  /// sends keep-alives, drops silent, stuck and overdue connections and flushes; returns the
  /// count of handlers run (a readable or writable connection, a connection's held frames, the
  /// accepts).
  int Poll(Hub& hub, int wait_ms = 0);
  int Poll(Hub& hub, std::chrono::microseconds wait);
  /// Connections held, the closing ones included.
  size_t Connections() const;
  /// Times accepting a connection failed (out of descriptors and the like).
  uint64_t AcceptFailures() const;
  /// Queues a frame; it leaves with the connection's other queued frames at the next Flush (or
  /// the end of the next Poll).
  void Send(SessionId id, const std::vector<uint8_t>& frame);
  /// One frame to each listed session, its bytes shared by all of them.
  void SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame);
  void Close(SessionId id);
  /// Writes what each connection has queued since the last flush, one gathered send each.
  void Flush();
  void Shutdown(bool notify);
  /// Makes Poll's wait end also when one of `fds` (the UDP sockets) turns readable.
  void WakeOnReadable(const std::vector<int>& fds);
  /// Whether that wake is armed in the waits: off while the UDP side is paced.
  void SetWake(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace zp::server
