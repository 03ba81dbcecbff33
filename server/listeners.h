#pragma once
// The server ends of the two transports. Both are driven from the server's one thread and hand
// connections, frames and losses to the Hub; session ids are even for UDP, odd for TCP.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/hub.h"
#include "server/links.h"

struct _ENetHost;
struct _ENetPeer;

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
  ~UdpListener();
  /// Binds the ENet host; port 0 picks a free one.
  bool Open(const std::string& bind, uint16_t port, size_t max_peers, int timeout_ms,
            std::string* error);
  uint16_t Port() const { return port_; }
  /// The host's socket (-1 when not open), for waiting on it together with TCP.
  int SocketFd() const;
  /// Waits at most wait_ms for traffic and hands every event to the hub; returns the count.
  int Poll(int wait_ms, Hub& hub);
  void Send(SessionId id, const std::vector<uint8_t>& frame);
  /// One packet shared by every listed UDP session.
  void SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame);
  void Close(SessionId id);
  void Flush();
  /// Ends every connection: with notify, each peer is told; without, they are left to time out.
  void Shutdown(bool notify);

 private:
  _ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  int timeout_ms_ = 10000;
  uint64_t next_ = 1;
  std::map<SessionId, _ENetPeer*> peers_;
};

class TcpListener {
 public:
  TcpListener();
  ~TcpListener();
  bool Open(const std::string& bind, uint16_t port, int timeout_ms, std::string* error);
  uint16_t Port() const { return port_; }
  /// Runs the ready handlers (waiting up to wait_ms for the first), then sends keep-alives and
  /// drops silent connections; returns the count of handlers run.
  int Poll(Hub& hub, int wait_ms = 0);
  void Send(SessionId id, const std::vector<uint8_t>& frame);
  void Close(SessionId id);
  void Shutdown(bool notify);
  /// Makes Poll's wait end also when `fd` (the UDP socket) turns readable.
  void WakeOnReadable(int fd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace zp::server
