#include "server/region_server.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

#include "server/redis_directory.h"

namespace zp::server {

RegionServer::RegionServer(const ServerOptions& options)
    : options_(options), log_(options.log_level) {}

/// The directory the options name, for a server already bound to its ports.
std::unique_ptr<RoomDirectory> MakeDirectory(const ServerOptions& o, uint16_t udp_port,
                                             uint16_t tcp_port, Logger& log, std::string* error) {
  if (o.directory.empty() || o.directory == "memory")
    return std::make_unique<InMemoryRoomDirectory>();
  RedisRoomDirectory::Settings r;
  if (!ParseRedisUrl(o.directory, &r.host, &r.port)) {
    *error = "--directory wants redis://HOST:PORT, not \"" + o.directory + "\"";
    return nullptr;
  }
  r.advertise_host = o.advertise_host.empty() ? o.bind : o.advertise_host;
  if (r.advertise_host == "0.0.0.0" || r.advertise_host == "::") {
    *error = "a server bound to every address needs --advertise (where other servers send clients)";
    return nullptr;
  }
  r.udp_port = udp_port;
  r.tcp_port = tcp_port;
  r.heartbeat_ms = o.directory_heartbeat_ms;
  r.heartbeat_ttl_ms = o.directory_heartbeat_ttl_ms;
  r.sweep_ms = o.directory_heartbeat_ms;
  auto redis = RedisRoomDirectory::Connect(r, log, error);
  // From here on the loop only queues its calls and takes the answers: Redis never holds it.
  if (redis) redis->StartWorker(std::max<size_t>(64, o.max_clients));
  return redis;
}

// Raises the soft descriptor limit towards `wanted`, within the hard limit (never lowers it);
// returns the soft limit then in force.
size_t RaiseDescriptorLimit(size_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < wanted && r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(r.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(r.rlim_cur);
}

std::unique_ptr<RegionServer> RegionServer::Start(const ServerOptions& requested,
                                                  std::string* error) {
  ServerOptions options = requested;
  // Enough for every client and the reserve kept below.
  size_t wanted = std::max(options.max_clients + 64, options.max_clients / 7 * 8 + 8);
  size_t descriptors = RaiseDescriptorLimit(wanted);
  std::string clients_note;
  if (options.serve_tcp && descriptors != SIZE_MAX) {
    // Every TCP client holds a descriptor; keep some for the process's own files and sockets
    // (the backend beside it, the log, ENet's socket), so that accept never runs dry first.
    size_t reserve = std::max<size_t>(64, descriptors / 8);
    size_t fit = descriptors > reserve ? descriptors - reserve : 1;
    if (options.max_clients > fit) {
      clients_note = " (lowered from " + std::to_string(options.max_clients) + ")";
      options.max_clients = fit;
    }
  }
  std::unique_ptr<RegionServer> s(new RegionServer(options));
  if (options.serve_udp) {
    UdpListener::Settings u;
    // A few peers above the client limit, so that the extra ones hear why they are refused.
    u.max_peers = options.max_clients + 16;
    u.hosts = options.udp_hosts;
    u.timeout_ms = options.peer_timeout_ms;
    u.max_queued_bytes = options.max_queued_bytes;
    u.max_pending_per_address = options.max_pending_connects_per_address;
    u.connect_timeout_ms = options.connect_timeout_ms;
    u.close_grace_ms = options.close_grace_ms;
    if (!s->udp_.Open(options.bind, options.udp_port, u, error)) return nullptr;
    s->udp_port_ = s->udp_.Port();
    s->udp_hosts_ = s->udp_.HostCount();
  }
  if (options.serve_tcp) {
    TcpListener::Settings t;
    t.timeout_ms = options.peer_timeout_ms;
    t.max_queued_bytes = options.max_queued_bytes;
    t.close_grace_ms = options.close_grace_ms;
    t.clock = options.clock;
    if (!s->tcp_.Open(options.bind, options.tcp_port, t, error)) return nullptr;
    s->tcp_port_ = s->tcp_.Port();
    if (options.serve_udp) s->tcp_.WakeOnReadable(s->udp_.SocketFds());
  }
  s->directory_ = MakeDirectory(options, s->udp_port_, s->tcp_port_, s->log_, error);
  if (!s->directory_) return nullptr;
  s->hub_ = std::make_unique<Hub>(s->options_, s->log_, static_cast<Links&>(*s), *s->directory_);
  std::string regions;
  for (const auto& r : options.regions) regions += (regions.empty() ? "" : ",") + r;
  s->log_.Info("serving regions {} on {} (udp {}, tcp {})", regions, options.bind, s->udp_port_,
               s->tcp_port_);
  if (s->udp_.HostCount() > 1)
    s->log_.Info("udp {} served by {} ENet hosts", s->udp_port_, s->udp_.HostCount());
  s->log_.Info(
      "at most {} clients{}; {} descriptors open at most", options.max_clients, clients_note,
      descriptors == SIZE_MAX ? std::string("any number of") : std::to_string(descriptors));
  s->running_ = true;
  s->thread_ = std::thread([raw = s.get()] { raw->Loop(); });
  return s;
}

RegionServer::~RegionServer() {
  Stop();
}

void RegionServer::Stop(bool notify_peers) {
  if (!thread_.joinable()) return;
  notify_ = notify_peers;
  running_ = false;
  thread_.join();
}

bool RegionServer::PinToCpu(int cpu) {
  if (!thread_.joinable()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(thread_.native_handle(), sizeof set, &set) == 0;
}

void RegionServer::Loop() {
  using std::chrono::steady_clock;
  const auto pace = std::chrono::microseconds(std::max(0, options_.udp_pass_us));
  const auto idle_wait = std::chrono::microseconds(1000);
  auto next_udp = steady_clock::now();
  bool udp_busy = false;  // the last UDP pass had work: the next one waits for its turn
  while (running_) {
    auto now = steady_clock::now();
    bool udp_turn = options_.serve_udp && (!udp_busy || now >= next_udp);
    if (options_.serve_tcp) {
      // Wait in asio for a TCP event, or (when UDP was idle) for a UDP socket turning readable;
      // at most 1 ms, so that ENet's resends and pings keep their pace.
      auto wait = idle_wait;
      if (options_.serve_udp && udp_busy)
        wait = now >= next_udp
                   ? std::chrono::microseconds(0)
                   : std::chrono::duration_cast<std::chrono::microseconds>(next_udp - now);
      tcp_.SetWake(!udp_busy);
      tcp_.Poll(*hub_, wait);
      now = steady_clock::now();
      udp_turn = options_.serve_udp && (!udp_busy || now >= next_udp);
    } else if (udp_busy && now < next_udp) {
      std::this_thread::sleep_until(next_udp);
      now = steady_clock::now();
      udp_turn = true;
    }
    if (udp_turn) {
      int events = udp_.Poll(options_.serve_tcp || udp_busy ? 0 : 1, *hub_);
      udp_busy = events > 0 && pace.count() > 0;
      next_udp = now + pace;
    }
    hub_->Tick();
    directory_->Tick();
    udp_.Flush();
    tcp_.Flush();  // what UDP's frames and the hub's tick queued for TCP connections
    sessions_ = hub_->Sessions();
    rooms_ = hub_->TotalRooms();
    refused_connects_ = udp_.RefusedConnects();
    pending_connects_ = udp_.PendingConnects();
    udp_peers_ = udp_.PeersInUse();
    udp_hosts_in_use_ = udp_.HostsInUse();
    tcp_connections_ = tcp_.Connections();
    accept_failures_ = tcp_.AcceptFailures();
  }
  if (notify_) {
    hub_->CloseAll(net::ErrorCode::kServerShutdown, "the server is shutting down");
    directory_->Leave();
  }
  udp_.Flush();
  tcp_.Flush();
  tcp_.Shutdown(notify_);
  udp_.Shutdown(notify_);
  sessions_ = 0;
  rooms_ = 0;
  log_.Info("stopped");
}

void RegionServer::Send(SessionId id, const std::vector<uint8_t>& frame) {
  if (IsTcpSession(id)) {
    tcp_.Send(id, frame);
  } else {
    udp_.Send(id, frame);
  }
}

void RegionServer::SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
  bool all_tcp = std::all_of(ids.begin(), ids.end(), IsTcpSession);
  if (all_tcp) return tcp_.SendMany(ids, frame);
  if (std::none_of(ids.begin(), ids.end(), IsTcpSession)) return udp_.SendMany(ids, frame);
  std::vector<SessionId> udp, tcp;
  for (SessionId id : ids) (IsTcpSession(id) ? tcp : udp).push_back(id);
  if (!tcp.empty()) tcp_.SendMany(tcp, frame);
  if (!udp.empty()) udp_.SendMany(udp, frame);
}

void RegionServer::Close(SessionId id) {
  if (IsTcpSession(id)) {
    tcp_.Close(id);
  } else {
    udp_.Close(id);
  }
}

}  // namespace zp::server
