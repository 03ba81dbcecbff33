// The server end of the UDP transport: one ENet host, one reliable channel per peer. On top of
// ENet: connects not yet acknowledged are limited per address and given up sooner, and a peer
// whose queue of unsent and unacknowledged data grows past the limit is dropped.
#include <enet/enet.h>

#include <arpa/inet.h>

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

bool IsConnectDatagram(const uint8_t* data, size_t size) {
  if (size < sizeof(ENetProtocolHeader) - 2) return false;
  uint16_t peer_id = static_cast<uint16_t>(data[0] << 8 | data[1]);
  uint16_t flags = peer_id & ENET_PROTOCOL_HEADER_FLAG_MASK;
  if ((peer_id & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
  size_t header = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  if (size <= header) return false;
  return (data[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

size_t PendingFrom(const ENetHost* host, enet_uint32 address) {
  size_t n = 0;
  for (size_t i = 0; i < host->peerCount; ++i) {
    const ENetPeer& p = host->peers[i];
    if (p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.address.host == address) ++n;
  }
  return n;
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

}  // namespace

UdpListener::~UdpListener() {
  if (host_) enet_host_destroy(host_);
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
  size_t peers = std::min<size_t>(settings.max_peers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  host_ = enet_host_create(&address, peers, 1, 0, 0);
  if (!host_) {
    *error = "cannot bind UDP " + bind + ":" + std::to_string(port);
    return false;
  }
  host_->maximumPacketSize = net::kEnetMaxPacket;
  host_->maximumWaitingData = net::kEnetMaxWaitingData;
  host_->intercept = &UdpListener::Intercept;
  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  port_ = bound.port;
  return true;
}

int UdpListener::Intercept(ENetHost* host, ENetEvent*) {
  UdpListener* self = g_servicing;
  if (!self || !IsConnectDatagram(host->receivedData, host->receivedDataLength)) return 0;
  self->connect_seen_ = true;
  size_t limit = self->settings_.max_pending_per_address;
  if (limit && PendingFrom(host, host->receivedAddress.host) >= limit) {
    ++self->refused_connects_;
    return 1;  // swallowed: no peer slot, no answer, nothing resent
  }
  return 0;
}

int UdpListener::SocketFd() const {
  return host_ ? static_cast<int>(host_->socket) : -1;
}

int UdpListener::Poll(int wait_ms, Hub& hub) {
  if (!host_) return 0;
  int count = 0;
  ENetEvent event;
  g_servicing = this;
  int r = enet_host_service(host_, &event, static_cast<enet_uint32>(wait_ms));
  while (r > 0) {
    ++count;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        SessionId id = MakeSessionId(next_++, net::TransportKind::kUdp);
        event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        enet_peer_timeout(event.peer, 0, static_cast<enet_uint32>(settings_.timeout_ms / 2),
                          static_cast<enet_uint32>(settings_.timeout_ms));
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
    r = enet_host_check_events(host_, &event);
  }
  g_servicing = nullptr;
  Sweep(hub);
  return count;
}

void UdpListener::Sweep(Hub& hub) {
  if (connect_seen_) {
    // Peers ENet made for new connects wait for the client's acknowledgement no longer than this.
    connect_seen_ = false;
    auto limit = static_cast<enet_uint32>(settings_.connect_timeout_ms);
    for (size_t i = 0; i < host_->peerCount; ++i) {
      ENetPeer& p = host_->peers[i];
      if (p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && p.timeoutMaximum != limit)
        enet_peer_timeout(&p, 0, limit, limit);
    }
  }
  auto now = std::chrono::steady_clock::now();
  if (now - last_sweep_ < std::chrono::milliseconds(100)) return;
  last_sweep_ = now;
  pending_connects_ = peers_in_use_ = 0;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    pending_connects_ += host_->peers[i].state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
    peers_in_use_ += host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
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
  if (!settings_.max_queued_bytes) return;
  std::vector<std::pair<SessionId, size_t>> backed_up;
  for (auto& [id, peer] : peers_) {
    size_t bytes = QueuedBytes(peer);
    if (bytes > settings_.max_queued_bytes) backed_up.emplace_back(id, bytes);
  }
  for (auto [id, bytes] : backed_up) {
    ENetPeer* peer = peers_[id];
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, 0);  // frees what was queued at once
    peers_.erase(id);
    hub.OnStalled(id, bytes);
  }
}

void UdpListener::Send(SessionId id, const std::vector<uint8_t>& frame) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(it->second, 0, packet) != 0) enet_packet_destroy(packet);
}

void UdpListener::SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  for (SessionId id : ids) {
    auto it = peers_.find(id);
    if (it != peers_.end()) enet_peer_send(it->second, 0, packet);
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
  if (host_) enet_host_flush(host_);
}

void UdpListener::Shutdown(bool notify) {
  if (!host_) return;
  if (notify) {
    for (auto& [id, peer] : peers_) {
      peer->data = nullptr;
      enet_peer_disconnect_later(peer, 0);
    }
    // Give the goodbyes a moment to leave; peers that do not answer are simply forgotten.
    ENetEvent event;
    for (int i = 0; i < 50 && enet_host_service(host_, &event, 2) >= 0; ++i) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  }
  peers_.clear();
  closing_.clear();
  enet_host_destroy(host_);
  host_ = nullptr;
}

}  // namespace zp::server
