// The UDP transport: one ENet host with one peer and one reliable channel.
#include <enet/enet.h>

#include <cstdlib>
#include <mutex>

#include "engine/net/transport.h"

namespace zp::net {

void EnsureEnetInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (enet_initialize() == 0) std::atexit(enet_deinitialize);
  });
}

namespace {

class EnetClientTransport : public ClientTransport {
 public:
  explicit EnetClientTransport(int timeout_ms) : timeout_ms_(timeout_ms) {}
  ~EnetClientTransport() override {
    if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
    if (host_) enet_host_destroy(host_);
  }

  bool Connect(const std::string& host, uint16_t port, std::string* error) override {
    EnsureEnetInitialised();
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host_) {
      *error = "cannot create a UDP socket";
      return false;
    }
    host_->maximumPacketSize = kEnetMaxPacket;
    host_->maximumWaitingData = kEnetMaxWaitingData;
    ENetAddress address{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
      *error = "cannot resolve " + host;
      return false;
    }
    address.port = port;
    peer_ = enet_host_connect(host_, &address, 1, 0);
    if (!peer_) {
      *error = "cannot start connecting";
      return false;
    }
    SetTimeout();
    return true;
  }

  void Send(std::vector<uint8_t> frame) override {
    if (!peer_ || !connected_) return;
    ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
  }

  void Poll(int wait_ms, std::vector<TransportEvent>& out) override {
    if (!host_) return;
    if (pending_close_) {
      pending_close_ = false;
      out.push_back({TransportEvent::Type::kDisconnected, {}, "closed", false});
      return;
    }
    ENetEvent event;
    int r = enet_host_service(host_, &event, static_cast<enet_uint32>(wait_ms));
    while (r > 0) {
      Handle(event, out);
      r = enet_host_check_events(host_, &event);
    }
    if (host_) enet_host_flush(host_);
  }

  void Close() override {
    if (peer_ && connected_) {
      enet_peer_disconnect_later(peer_, 0);
      closing_ = true;
    } else if (peer_) {
      enet_peer_reset(peer_);
      peer_ = nullptr;
      pending_close_ = true;
    }
  }

  bool Connected() const override { return connected_; }

  TrafficCounts Traffic() const override {
    if (!host_) return {};
    return {host_->totalSentData, host_->totalReceivedData, host_->totalSentPackets,
            host_->totalReceivedPackets};
  }

 private:
  void SetTimeout() {
    enet_peer_timeout(peer_, 0, static_cast<enet_uint32>(timeout_ms_ / 2),
                      static_cast<enet_uint32>(timeout_ms_));
  }

  void Handle(const ENetEvent& event, std::vector<TransportEvent>& out) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        connected_ = true;
        SetTimeout();
        out.push_back({TransportEvent::Type::kConnected, {}, {}, false});
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        TransportEvent e;
        e.frame.assign(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        TransportEvent e;
        e.type = TransportEvent::Type::kDisconnected;
        if (closing_) {
          e.reason = "closed";
        } else if (!connected_) {
          e.reason = "could not connect";
          e.timed_out = true;
        } else {
          // ENet reports a peer's disconnect and its own time-out alike; a graceful server close
          // always sends a Refused frame first, so an unannounced end is a time-out.
          e.reason = "connection lost";
          e.timed_out = true;
        }
        connected_ = false;
        peer_ = nullptr;
        out.push_back(std::move(e));
        break;
      }
      case ENET_EVENT_TYPE_NONE:
        break;
    }
  }

  int timeout_ms_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool closing_ = false;
  bool pending_close_ = false;
};

}  // namespace

std::unique_ptr<ClientTransport> MakeTcpClientTransport(int timeout_ms);

std::unique_ptr<ClientTransport> MakeClientTransport(TransportKind kind, int timeout_ms) {
  if (kind == TransportKind::kTcp) return MakeTcpClientTransport(timeout_ms);
  return std::make_unique<EnetClientTransport>(timeout_ms);
}

}  // namespace zp::net
