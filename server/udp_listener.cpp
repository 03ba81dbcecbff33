// The server end of the UDP transport: one ENet host, one reliable channel per peer.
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
}  // namespace

UdpListener::~UdpListener() {
  if (host_) enet_host_destroy(host_);
}

bool UdpListener::Open(const std::string& bind, uint16_t port, size_t max_peers, int timeout_ms,
                       std::string* error) {
  net::EnsureEnetInitialised();
  timeout_ms_ = timeout_ms;
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, bind.c_str()) != 0) {
    *error = "cannot parse the bind address " + bind;
    return false;
  }
  address.port = port;
  size_t peers = std::min<size_t>(max_peers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  host_ = enet_host_create(&address, peers, 1, 0, 0);
  if (!host_) {
    *error = "cannot bind UDP " + bind + ":" + std::to_string(port);
    return false;
  }
  host_->maximumPacketSize = net::kEnetMaxPacket;
  host_->maximumWaitingData = net::kEnetMaxWaitingData;
  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  port_ = bound.port;
  return true;
}

int UdpListener::SocketFd() const {
  return host_ ? static_cast<int>(host_->socket) : -1;
}

int UdpListener::Poll(int wait_ms, Hub& hub) {
  if (!host_) return 0;
  int count = 0;
  ENetEvent event;
  int r = enet_host_service(host_, &event, static_cast<enet_uint32>(wait_ms));
  while (r > 0) {
    ++count;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        SessionId id = MakeSessionId(next_++, net::TransportKind::kUdp);
        event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        enet_peer_timeout(event.peer, 0, static_cast<enet_uint32>(timeout_ms_ / 2),
                          static_cast<enet_uint32>(timeout_ms_));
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
  return count;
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
  it->second->data = nullptr;
  enet_peer_disconnect_later(it->second, 0);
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
  enet_host_destroy(host_);
  host_ = nullptr;
}

}  // namespace zp::server
