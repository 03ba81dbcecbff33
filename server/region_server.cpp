#include "server/region_server.h"

#include <pthread.h>

namespace zp::server {

RegionServer::RegionServer(const ServerOptions& options)
    : options_(options), log_(options.log_level) {
  hub_ = std::make_unique<Hub>(options_, log_, static_cast<Links&>(*this), directory_);
}

std::unique_ptr<RegionServer> RegionServer::Start(const ServerOptions& options,
                                                  std::string* error) {
  std::unique_ptr<RegionServer> s(new RegionServer(options));
  if (options.serve_udp) {
    // A few peers above the client limit, so that the extra ones hear why they are refused.
    if (!s->udp_.Open(options.bind, options.udp_port, options.max_clients + 16,
                      options.peer_timeout_ms, error))
      return nullptr;
    s->udp_port_ = s->udp_.Port();
  }
  if (options.serve_tcp) {
    if (!s->tcp_.Open(options.bind, options.tcp_port, options.peer_timeout_ms, error))
      return nullptr;
    s->tcp_port_ = s->tcp_.Port();
    if (options.serve_udp) s->tcp_.WakeOnReadable(s->udp_.SocketFd());
  }
  std::string regions;
  for (const auto& r : options.regions) regions += (regions.empty() ? "" : ",") + r;
  s->log_.Info("serving regions {} on {} (udp {}, tcp {})", regions, options.bind, s->udp_port_,
               s->tcp_port_);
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
  while (running_) {
    // With TCP served, wait in asio for a TCP event or the UDP socket turning readable (at most
    // 1 ms, so that ENet's resends and pings keep their pace); with UDP alone, wait in ENet.
    if (options_.serve_tcp) {
      tcp_.Poll(*hub_, 1);
      if (options_.serve_udp) udp_.Poll(0, *hub_);
    } else {
      udp_.Poll(1, *hub_);
    }
    udp_.Flush();
    sessions_ = hub_->Sessions();
    rooms_ = hub_->TotalRooms();
  }
  if (notify_) hub_->CloseAll(net::ErrorCode::kServerShutdown, "the server is shutting down");
  udp_.Flush();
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
  std::vector<SessionId> udp;
  udp.reserve(ids.size());
  for (SessionId id : ids) {
    if (IsTcpSession(id)) {
      tcp_.Send(id, frame);
    } else {
      udp.push_back(id);
    }
  }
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
