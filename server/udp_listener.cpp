// The server end of the UDP transport: one or more ENet hosts on one port, one reliable channel
// per peer. On top of ENet: connects not yet acknowledged are limited per address and given up
// sooner, a peer whose queue of unsent and unacknowledged data grows past the limit is dropped,
// and each host's scanned peer slots are kept to the ones in use. A connected peer is lost once
// nothing has come from it for the time-out (engine/net/enet_transport.h), not on ENet's own
// rule, which can end a session still heard because one reliable command was unlucky.
//
// An ENet host holds at most 4,095 peers and walks all its peer slots on every pass. Above that,
// several hosts bind the same port with SO_REUSEPORT: the kernel hashes each client's address to
// one of the sockets and keeps it there, so every client talks to one host for its whole session
// and nothing on the wire changes.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "engine/net/enet_transport.h"
#include "server/listeners.h"

namespace zp::server {

namespace {

std::string PeerAddress(const ENetAddress& a) {
  char text[64] = {};
  enet_address_get_host_ip(&a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(a.port);
}

// The listener whose host is being serviced (Intercept has no user pointer).
thread_local UdpListener* g_servicing = nullptr;
thread_local size_t g_servicing_shard = 0;

bool IsConnectDatagram(const uint8_t* data, size_t size) {
  if (size < sizeof(ENetProtocolHeader) - 2) return false;
  uint16_t peer_id = static_cast<uint16_t>(data[0] << 8 | data[1]);
  uint16_t flags = peer_id & ENET_PROTOCOL_HEADER_FLAG_MASK;
  if ((peer_id & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
  size_t header = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  if (size <= header) return false;
  return (data[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

size_t QueuedBytes(ENetPeer* peer) {
  size_t n = 0;
  for (ENetList* list : {&peer->outgoingCommands, &peer->sentReliableCommands}) {
    for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list);
         it = enet_list_next(it))
      n += reinterpret_cast<ENetOutgoingCommand*>(it)->fragmentLength;
  }
  return n;
}

// Frees a host made by Open (every slot is counted again first, so that ENet resets them all).
void DestroyHost(ENetHost* host, size_t capacity) {
  host->peerCount = capacity;
  enet_host_destroy(host);
}

// The lowest peer count that keeps every slot in use (and a few free ones) below it.
size_t SlotsInUse(const ENetHost* host, size_t capacity) {
  size_t top = 0;
  for (size_t i = 0; i < host->peerCount; ++i)
    if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) top = i + 1;
  return std::min(capacity, top + 16);
}

}  // namespace

UdpListener::~UdpListener() {
  for (auto& shard : hosts_) DestroyHost(shard.host, shard.capacity);
}

size_t UdpListener::PendingFrom(uint32_t address) const {
  size_t n = 0;
  for (const auto& shard : hosts_) {
    const ENetHost* host = shard.host;
    for (size_t i = 0; i < host->peerCount; ++i) {
      const ENetPeer& p = host->peers[i];
      if (p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.address.host == address) ++n;
    }
  }
  return n;
}

bool UdpListener::Open(const std::string& bind, uint16_t port, const Settings& settings,
                       std::string* error) {
  net::EnsureEnetInitialised();
  settings_ = settings;
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, bind.c_str()) != 0) {
    *error = "cannot parse the bind address " + bind;
    return false;
  }
  address.port = port;
  // A host per 3,000 clients, so that the kernel's uneven spread of clients over the hosts still
  // finds a free slot on each.
  constexpr size_t kPeersPerHost = 3000;
  size_t count = settings.hosts;
  if (count == 0 && settings.max_peers <= ENET_PROTOCOL_MAXIMUM_PEER_ID) count = 1;
  if (count == 0) count = (settings.max_peers + kPeersPerHost - 1) / kPeersPerHost;
  count = std::clamp<size_t>(count, 1, 64);
  // Above one host each gets all the slots it can hold: the kernel's spread is uneven (one
  // address behind many clients lands on one host), and slots above those in use cost nothing.
  size_t per_host = count > 1 ? size_t{ENET_PROTOCOL_MAXIMUM_PEER_ID} : settings.max_peers;
  per_host = std::clamp<size_t>(per_host, 1, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  auto fail = [&](const std::string& why) {
    *error = "cannot bind UDP " + bind + ":" + std::to_string(port) + why;
    for (auto& shard : hosts_) DestroyHost(shard.host, shard.capacity);
    hosts_.clear();
    return false;
  };
  if (count > 1 && port != 0) {
    // Sockets of the same user may join a SO_REUSEPORT port: make sure nobody holds it yet.
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    bool taken = probe == ENET_SOCKET_NULL || enet_socket_bind(probe, &address) != 0;
    if (probe != ENET_SOCKET_NULL) enet_socket_destroy(probe);
    if (taken) return fail(" (in use)");
  }
  for (size_t i = 0; i < count; ++i) {
    ENetHost* host = nullptr;
    if (count == 1) {
      host = enet_host_create(&address, per_host, 1, 0, 0);
      if (!host) return fail("");
    } else {
      // Made unbound, then bound to the shared port by hand.
      host = enet_host_create(nullptr, per_host, 1, 0, 0);
      if (!host) return fail("");
      int one = 1;
      ENetAddress at = address;
      if (i > 0) at.port = port_;
      if (setsockopt(host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
          enet_socket_bind(host->socket, &at) != 0) {
        enet_host_destroy(host);
        return fail(" (SO_REUSEPORT)");
      }
    }
    // Room for bursts (a few thousand clients connecting at once); the kernel caps it at
    // net.core.rmem_max.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
    host->maximumPacketSize = net::kEnetMaxPacket;
    host->maximumWaitingData = net::kEnetMaxWaitingData;
    host->intercept = &UdpListener::Intercept;
    enet_socket_get_address(host->socket, &host->address);
    if (i == 0) port_ = host->address.port;
    hosts_.push_back({host, per_host, false, std::vector<enet_uint32>(per_host)});
    host->peerCount = SlotsInUse(host, per_host);
  }
  return true;
}

int UdpListener::Intercept(ENetHost* host, ENetEvent*) {
  UdpListener* self = g_servicing;
  if (!self) return 0;
  if (self->hidden_peers_) {
    // The first datagram of a service: ENet's peers are walked from here on (see Service).
    host->peerCount = self->hidden_peers_;
    self->hidden_peers_ = 0;
  }
  if (ENetPeer* from = net::SenderOf(host)) {
    // Heard: whatever it carries (a frame, an acknowledgement, a ping) keeps the peer.
    self->hosts_[g_servicing_shard].heard[static_cast<size_t>(from - host->peers)] =
        host->serviceTime;
    return 0;
  }
  if (!IsConnectDatagram(host->receivedData, host->receivedDataLength)) return 0;
  self->connect_seen_ = true;
  size_t limit = self->settings_.max_pending_per_address;
  if (limit && self->PendingFrom(host->receivedAddress.host) >= limit) {
    ++self->refused_connects_;
    return 1;  // swallowed: no peer slot, no answer, nothing resent
  }
  // A free slot for it below the scanned count (ENet takes the lowest free one).
  for (const auto& shard : self->hosts_)
    if (shard.host == host && host->peerCount < shard.capacity) ++host->peerCount;
  return 0;
}

std::vector<int> UdpListener::SocketFds() const {
  std::vector<int> fds;
  for (const auto& shard : hosts_) fds.push_back(static_cast<int>(shard.host->socket));
  return fds;
}

int UdpListener::Poll(int wait_ms, Hub& hub) {
  if (hosts_.empty()) return 0;
  if (hosts_.size() == 1) {
    int n = Service(0, wait_ms, hub);
    Sweep(hub);
    return n;
  }
  if (wait_ms > 0) {
    std::vector<pollfd> fds;
    for (const auto& shard : hosts_) fds.push_back({shard.host->socket, POLLIN, 0});
    ::poll(fds.data(), fds.size(), wait_ms);
  }
  int n = 0;
  for (size_t i = 0; i < hosts_.size(); ++i) n += Service(i, 0, hub);
  Sweep(hub);
  return n;
}

int UdpListener::Service(size_t index, int wait_ms, Hub& hub) {
  ENetHost* host = hosts_[index].host;
  hosts_[index].dirty = false;  // what was queued goes out in this service
  int count = 0;
  ENetEvent event;
  g_servicing = this;
  g_servicing_shard = index;
  // enet_host_service walks every peer slot twice, once before it reads the socket and once
  // after, and the end of the pass walks them again to send what the events queued. The walk
  // before the read finds nothing to do but what the one after it does anyway (what was queued
  // went out at the end of the last pass; time-outs, resends and pings are checked in both), so
  // the host shows no peers until the first datagram comes in (the intercept puts them back
  // before ENet looks at it). A service that reads nothing is run again with its peers.
  // ENet's bandwidth throttle walks the peers too, once a second: it runs here first.
  const size_t peers = host->peerCount;
  const bool hide = wait_ms == 0 && peers > 0;
  if (hide) {
    if (ENET_TIME_DIFFERENCE(enet_time_get(), host->bandwidthThrottleEpoch) >=
        ENET_HOST_BANDWIDTH_THROTTLE_INTERVAL)
      enet_host_bandwidth_throttle(host);
    hidden_peers_ = peers;
    host->peerCount = 0;
  }
  int r = enet_host_service(host, &event, static_cast<enet_uint32>(wait_ms));
  if (hide && hidden_peers_) {
    host->peerCount = hidden_peers_;
    hidden_peers_ = 0;
    if (r == 0) r = enet_host_service(host, &event, 0);
  }
  while (r > 0) {
    ++count;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        // The host and the peer's slot ride in the id, so that a send finds its peer directly.
        SessionId id = MakeSessionId(
            (next_++ << kSlotBits) | (index << kPeerBits) | event.peer->incomingPeerID,
            net::TransportKind::kUdp);
        event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        hosts_[index].heard[event.peer->incomingPeerID] = host->serviceTime;
        net::WatchSilence(event.peer, settings_.timeout_ms);
        peers_[id] = event.peer;
        hub.OnConnect(id, net::TransportKind::kUdp, PeerAddress(event.peer->address));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        auto id = static_cast<SessionId>(reinterpret_cast<uintptr_t>(event.peer->data));
        if (id != 0) hub.OnFrame(id, {event.packet->data, event.packet->dataLength});
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        auto id = static_cast<SessionId>(reinterpret_cast<uintptr_t>(event.peer->data));
        event.peer->data = nullptr;
        if (id != 0) {
          peers_.erase(id);
          hub.OnDisconnect(id, "connection lost or closed by the client");
        }
        break;
      }
      case ENET_EVENT_TYPE_NONE:
        break;
    }
    r = enet_host_check_events(host, &event);
  }
  g_servicing = nullptr;
  return count;
}

void UdpListener::Sweep(Hub& hub) {
  if (connect_seen_) {
    // Peers ENet made for new connects wait for the client's acknowledgement no longer than this.
    connect_seen_ = false;
    auto limit = static_cast<enet_uint32>(settings_.connect_timeout_ms);
    for (auto& shard : hosts_) {
      for (size_t i = 0; i < shard.host->peerCount; ++i) {
        ENetPeer& p = shard.host->peers[i];
        if (p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.timeoutMaximum != limit)
          enet_peer_timeout(&p, 0, limit, limit);
      }
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (now - last_sweep_ < std::chrono::milliseconds(100)) return;
  last_sweep_ = now;
  pending_connects_ = peers_in_use_ = hosts_in_use_ = 0;
  for (auto& shard : hosts_) {
    ENetHost* host = shard.host;
    size_t before = peers_in_use_;
    for (size_t i = 0; i < host->peerCount; ++i) {
      pending_connects_ += host->peers[i].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
      peers_in_use_ += host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    }
    hosts_in_use_ += peers_in_use_ > before;
    host->peerCount = SlotsInUse(host, shard.capacity);
  }
  // A closed peer that has not taken its last frames by its deadline is let go: ENet would
  // otherwise keep it for as long as it acknowledges now and then.
  std::erase_if(closing_, [now](const Closing& c) {
    if (c.peer->connectID != c.connect_id || c.peer->state == ENET_PEER_STATE_DISCONNECTED)
      return true;
    if (now < c.deadline) return false;
    enet_peer_reset(c.peer);
    return true;
  });
  // A peer nothing has come from for the time-out is lost (ENet's own rule is pushed out); the
  // others get their resends capped, and one with more queued than the limit is dropped. The
  // walk goes over the hosts' slots in order (every peer of peers_ has its id in its slot's data,
  // and a slot in use lies below its host's peerCount), not over the map's scattered nodes.
  std::vector<SessionId> silent;
  std::vector<std::pair<SessionId, size_t>> backed_up;
  const auto timeout = static_cast<enet_uint32>(settings_.timeout_ms);
  const enet_uint32 now_ms = enet_time_get();
  for (auto& shard : hosts_) {
    ENetHost* host = shard.host;
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer* peer = &host->peers[i];
      auto id = static_cast<SessionId>(reinterpret_cast<uintptr_t>(peer->data));
      if (id == 0) continue;
      if (ENET_TIME_DIFFERENCE(now_ms, shard.heard[i]) >= timeout) {
        silent.push_back(id);
        continue;
      }
      net::CapResendIntervals(peer, settings_.timeout_ms);
      if (!settings_.max_queued_bytes) continue;
      size_t bytes = QueuedBytes(peer);
      if (bytes > settings_.max_queued_bytes) backed_up.emplace_back(id, bytes);
    }
  }
  for (SessionId id : silent) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;  // closed meanwhile by the hub
    ENetPeer* peer = it->second;
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);  // told, in case it still hears us
    peers_.erase(id);
    hub.OnDisconnect(id, "connection lost or closed by the client");
  }
  for (auto [id, bytes] : backed_up) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;  // closed meanwhile by the hub
    ENetPeer* peer = it->second;
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);  // frees what was queued at once
    peers_.erase(id);
    hub.OnStalled(id, bytes);
  }
}

void UdpListener::MarkDirty(const ENetHost* host) {
  if (hosts_.size() == 1) {
    hosts_[0].dirty = true;
    return;
  }
  for (auto& shard : hosts_)
    if (shard.host == host) shard.dirty = true;
}

enet_uint32 UdpListener::HeardOf(SessionId id) const {
  uint64_t n = id >> 1;
  size_t host = (n >> kPeerBits) & ((1u << (kSlotBits - kPeerBits)) - 1);
  size_t slot = n & ((1u << kPeerBits) - 1);
  return hosts_[host].heard[slot];
}

ENetPeer* UdpListener::PeerOf(SessionId id) const {
  uint64_t n = id >> 1;
  size_t host = (n >> kPeerBits) & ((1u << (kSlotBits - kPeerBits)) - 1);
  size_t slot = n & ((1u << kPeerBits) - 1);
  if (host >= hosts_.size() || slot >= hosts_[host].capacity) return nullptr;
  ENetPeer* peer = &hosts_[host].host->peers[slot];
  return static_cast<SessionId>(reinterpret_cast<uintptr_t>(peer->data)) == id ? peer : nullptr;
}

void UdpListener::Send(SessionId id, const std::vector<uint8_t>& frame) {
  ENetPeer* peer = PeerOf(id);
  if (!peer) return;
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
  MarkDirty(peer->host);
}

void UdpListener::SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  for (SessionId id : ids) {
    ENetPeer* peer = PeerOf(id);
    if (!peer) continue;
    enet_peer_send(peer, 0, packet);
    MarkDirty(peer->host);
  }
  // ENet frees a packet once every peer holding it is done; one nobody took is ours to free.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void UdpListener::Close(SessionId id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  ENetPeer* peer = it->second;
  peer->data = nullptr;
  enet_peer_disconnect_later(peer, 0);
  closing_.push_back(
      {peer, peer->connectID,
       std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.close_grace_ms)});
  peers_.erase(it);
}

void UdpListener::Flush() {
  for (auto& shard : hosts_) {
    if (!shard.dirty) continue;
    shard.dirty = false;
    enet_host_flush(shard.host);
  }
}

void UdpListener::Shutdown(bool notify) {
  if (hosts_.empty()) return;
  if (notify) {
    for (auto& [id, peer] : peers_) {
      peer->data = nullptr;
      enet_peer_disconnect_later(peer, 0);
    }
    // Give the goodbyes a moment to leave; peers that do not answer are simply forgotten.
    ENetEvent event;
    for (int i = 0; i < 50; ++i) {
      for (auto& shard : hosts_) {
        if (enet_host_service(shard.host, &event, hosts_.size() == 1 ? 2 : 0) > 0 &&
            event.type == ENET_EVENT_TYPE_RECEIVE)
          enet_packet_destroy(event.packet);
      }
      if (hosts_.size() > 1) usleep(2000);
    }
  }
  peers_.clear();
  closing_.clear();
  for (auto& shard : hosts_) DestroyHost(shard.host, shard.capacity);
  hosts_.clear();
}

}  // namespace zp::server
