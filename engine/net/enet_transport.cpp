// The UDP transport: one ENet host with one peer and one reliable channel. Once connected, the
// peer is lost after the time-out of silence (enet_transport.h), not on ENet's own rule.
#include "engine/net/enet_transport.h"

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

class EnetClientTransport;
// The transport whose host is being serviced (an intercept has no user pointer).
thread_local EnetClientTransport* g_polling = nullptr;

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
    host_->intercept = &EnetClientTransport::Intercept;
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
    g_polling = this;
    int r = enet_host_service(host_, &event, static_cast<enet_uint32>(wait_ms));
    g_polling = nullptr;
    while (r > 0) {
      Handle(event, out);
      r = enet_host_check_events(host_, &event);
    }
    if (peer_ && connected_) {
      // Checked after the datagrams waiting were taken in, so that a pause of our own (a long
      // frame, a stopped process) is not mistaken for the server's silence.
      if (SilentFor(heard_) >= static_cast<enet_uint32>(SilenceLimitMs())) {
        LoseSilentPeer(out);
        return;
      }
      CapResendIntervals(peer_, SilenceLimitMs());
    } else if (peer_) {
      // Connecting: the connect is sent again at least once a second rather than on ENet's
      // doubling intervals, so that a wire that lost the first tries still connects within the
      // client's connect give-up (a few seconds: RoomClient's), and a dead server is tried until
      // then rather than once more after a long wait.
      CapResendIntervals(peer_, SilenceLimitMs());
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
  // While connecting, ENet's own rule may give up (its connect resends are capped as a sent
  // command's are; the client's connect give-up usually comes first); once connected, the
  // silence rule does.
  void SetTimeout() {
    enet_peer_timeout(peer_, 0, static_cast<enet_uint32>(timeout_ms_ / 2),
                      static_cast<enet_uint32>(timeout_ms_));
  }

  // The time-out is how long a lost server may take to show (the game's popup comes within
  // it), so the client gives the server up after half of it in silence, as ENet's rule did for
  // a dead server; the server waits for the whole of it. A live server is heard at least twice
  // a second (its pings and acknowledgements), so half is still far from a false loss.
  int SilenceLimitMs() const { return timeout_ms_ / 2; }

  static int Intercept(ENetHost* host, ENetEvent*) {
    EnetClientTransport* self = g_polling;
    if (self && self->peer_ && SenderOf(host) == self->peer_) self->heard_ = host->serviceTime;
    return 0;  // ENet takes every datagram on as before
  }

  // Nothing heard from the server for the time-out: the session ends as it would have on
  // ENet's time-out (a closing one counts as closed). The server is told, in case it still hears.
  void LoseSilentPeer(std::vector<TransportEvent>& out) {
    TransportEvent e;
    e.type = TransportEvent::Type::kDisconnected;
    if (closing_) {
      e.reason = "closed";
    } else {
      e.reason = "connection lost";
      e.timed_out = true;
    }
    enet_peer_disconnect_now(peer_, 0);
    connected_ = false;
    peer_ = nullptr;
    out.push_back(std::move(e));
  }

  void Handle(const ENetEvent& event, std::vector<TransportEvent>& out) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        connected_ = true;
        heard_ = host_->serviceTime;
        WatchSilence(peer_, timeout_ms_);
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
  enet_uint32 heard_ = 0;  ///< when a datagram of the server's last came in (ENet's clock)
};

}  // namespace

std::unique_ptr<ClientTransport> MakeTcpClientTransport(int timeout_ms);

std::unique_ptr<ClientTransport> MakeClientTransport(TransportKind kind, int timeout_ms) {
  if (kind == TransportKind::kTcp) return MakeTcpClientTransport(timeout_ms);
  return std::make_unique<EnetClientTransport>(timeout_ms);
}

}  // namespace zp::net
