#pragma once
// A region server: both transports and the hub on one thread of their own. Embeddable (the
// game's local play, tests) or run by zp-server's main.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "server/hub.h"
#include "server/listeners.h"
#include "server/options.h"
#include "server/room_directory.h"

namespace zp::server {

class RegionServer : private Links {
 public:
  /// Binds both transports and starts serving on a new thread; null with `error` on failure.
  static std::unique_ptr<RegionServer> Start(const ServerOptions& options, std::string* error);
  ~RegionServer() override;

  /// The bound ports (the chosen ones when the options said 0).
  uint16_t UdpPort() const { return udp_port_; }
  uint16_t TcpPort() const { return tcp_port_; }
  /// Stops serving and joins the thread. With notify_peers every client is told at once;
  /// without, UDP clients are left to notice by their time-out.
  void Stop(bool notify_peers = true);
  bool Running() const { return running_; }
  /// Pins the serving thread to one CPU (benchmarks); false when it cannot.
  bool PinToCpu(int cpu);

  /// Connected sessions and live rooms, as of the last loop turn.
  size_t SessionCount() const { return sessions_; }
  size_t RoomCount() const { return rooms_; }
  /// The options as served: --max-clients lowered to what the descriptors allow.
  const ServerOptions& Options() const { return options_; }
  /// The UDP listener's count of connects left unanswered (too many pending from an address).
  uint64_t RefusedConnects() const { return refused_connects_; }
  /// UDP connects not yet acknowledged, and TCP connections held (closing ones included), as of
  /// the last loop turn.
  size_t PendingConnects() const { return pending_connects_; }
  size_t TcpConnections() const { return tcp_connections_; }
  /// ENet peers in use (connecting, connected or closing), as of the UDP side's last sweep.
  size_t UdpPeers() const { return udp_peers_; }
  /// ENet hosts serving the UDP port, and those of them with a peer, as of the last sweep.
  size_t UdpHosts() const { return udp_hosts_; }
  size_t UdpHostsInUse() const { return udp_hosts_in_use_; }
  /// Times accepting a TCP connection failed.
  uint64_t AcceptFailures() const { return accept_failures_; }
  /// Refusals by error code since the start.
  const RefusalCounters& Refusals() const { return hub_->Refusals(); }
  Logger& Log() { return log_; }
  /// The room directory random joins go through (in memory unless the options name a store).
  RoomDirectory& Directory() { return *directory_; }

 private:
  explicit RegionServer(const ServerOptions& options);
  void Loop();
  void Send(SessionId id, const std::vector<uint8_t>& frame) override;
  void SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) override;
  void Close(SessionId id) override;

  ServerOptions options_;
  Logger log_;
  std::unique_ptr<RoomDirectory> directory_;
  std::unique_ptr<Hub> hub_;
  UdpListener udp_;
  TcpListener tcp_;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
  size_t udp_hosts_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> notify_{true};
  std::atomic<size_t> sessions_{0};
  std::atomic<size_t> rooms_{0};
  std::atomic<uint64_t> refused_connects_{0};
  std::atomic<size_t> pending_connects_{0};
  std::atomic<size_t> tcp_connections_{0};
  std::atomic<size_t> udp_peers_{0};
  std::atomic<size_t> udp_hosts_in_use_{0};
  std::atomic<uint64_t> accept_failures_{0};
  std::thread thread_;
};

}  // namespace zp::server
