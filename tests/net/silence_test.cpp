// A UDP session lives as long as its peer is heard: one reliable frame whose every resend is
// lost for a while ends it on neither end, and a peer that goes silent is lost after the
// time-out on both. The client talks to the real server through a loopback proxy that drops
// the datagrams the test picks.
#include <algorithm>

#include "tests/net/net_fixture.h"
#include "tests/net/udp_proxy.h"
#include "tests/support/test_server.h"

namespace zp::net::testing {
namespace {

constexpr int kTimeoutMs = 1000;  // both ends

bool Contains(const std::vector<uint8_t>& datagram, const std::vector<uint8_t>& part) {
  return std::search(datagram.begin(), datagram.end(), part.begin(), part.end()) != datagram.end();
}

class Silence : public ::testing::Test {
 protected:
  void SetUp() override {
    server::ServerOptions o = zp::test::TestServerOptions();
    o.peer_timeout_ms = kTimeoutMs;
    server_ = zp::test::StartTestServer(o);
    ASSERT_TRUE(server_);
    std::string error;
    proxy_ = std::make_unique<Proxy>(server_->UdpPort());
    client_ = MakeClientTransport(TransportKind::kUdp, kTimeoutMs);
    ASSERT_TRUE(client_->Connect("127.0.0.1", proxy_->Port(), &error)) << error;
    ASSERT_TRUE(Pump(2, [&] { return client_->Connected(); }));
    Hello h;
    h.protocol = kProtocolVersion;
    h.app_id = kDefaultApplicationId;
    h.region = "eu";
    h.game_version = "ZP_1.2";
    h.user_id = "heard";
    client_->Send(EncodeFrame(h));
    ASSERT_TRUE(Pump(2, [&] { return welcomed_; }));
  }
  void TearDown() override {
    client_.reset();
    proxy_.reset();
    server_.reset();
  }
  // Polls the client (a ping every 200 ms, as a game's traffic) until pred or `seconds`.
  bool Pump(double seconds, const std::function<bool()>& pred) {
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !pred()) {
      if (welcomed_ && !lost_ && std::chrono::steady_clock::now() >= next_ping_) {
        client_->Send(EncodeFrame(Ping{++token_}));
        next_ping_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      }
      std::vector<TransportEvent> events;
      client_->Poll(2, events);
      for (auto& e : events) {
        if (e.type == TransportEvent::Type::kDisconnected) {
          lost_ = true;
          lost_at_ = std::chrono::steady_clock::now();
        }
        if (e.type != TransportEvent::Type::kFrame) continue;
        auto d = Decode(e.frame);
        if (!d.frame) continue;
        if (std::get_if<Welcome>(&*d.frame)) welcomed_ = true;
        if (auto* p = std::get_if<Pong>(&*d.frame)) pongs_.push_back(p->token);
      }
    }
    return pred();
  }
  std::unique_ptr<server::RegionServer> server_;
  std::unique_ptr<Proxy> proxy_;
  std::unique_ptr<ClientTransport> client_;
  bool welcomed_ = false, lost_ = false;
  std::chrono::steady_clock::time_point lost_at_{}, next_ping_{};
  uint32_t token_ = 0;
  std::vector<uint32_t> pongs_;
};

TEST_F(Silence, OneLostReliableFrameEndsNeitherEndWhileThePeerIsHeardButSilenceEndsBoth) {
  // One ping whose every datagram is lost on the way up for 2.5 s, then its pong on the way
  // down for 2.5 s: on ENet's own rule (a 1 s time-out) the sender gave up within about 2 s.
  constexpr uint32_t kMarker = 0xC0FFEE42;
  const std::vector<uint8_t> ping = EncodeFrame(Ping{kMarker});
  const std::vector<uint8_t> marker(ping.end() - 4, ping.end());
  using Clock = std::chrono::steady_clock;
  Clock::time_point up_since{}, down_since{};
  const auto window = std::chrono::milliseconds(2500);
  proxy_->SetDrop([&, marker](bool to_server, const std::vector<uint8_t>& d) {
    if (!Contains(d, marker)) return false;
    Clock::time_point& since = to_server ? up_since : down_since;
    if (since == Clock::time_point{}) since = Clock::now();
    return Clock::now() - since < window;
  });
  client_->Send(ping);
  const auto sent = Clock::now();
  ASSERT_TRUE(Pump(10, [&] {
    return lost_ || std::find(pongs_.begin(), pongs_.end(), kMarker) != pongs_.end();
  }));
  EXPECT_FALSE(lost_) << "the client gave the server up";
  const double took = std::chrono::duration<double>(Clock::now() - sent).count();
  std::printf("the marker's pong came %.2f s after its ping (%d datagrams dropped)\n", took,
              proxy_->dropped.load());
  EXPECT_GE(took, 5.0);  // both ways were held up for their whole window
  EXPECT_LE(took, 7.0);  // and a resend got through soon after (the resend interval is capped)
  // Still one session on the server, and both ends go on talking.
  const uint32_t after = token_;
  ASSERT_TRUE(Pump(2, [&] { return !pongs_.empty() && pongs_.back() > after; }));
  EXPECT_FALSE(lost_);
  EXPECT_EQ(server_->SessionCount(), 1u);

  // Then nothing gets through either way: both ends give the other up, the client after half
  // of its time-out (its loss shows within the time-out), the server after the whole of it.
  proxy_->SetDrop([](bool, const std::vector<uint8_t>&) { return true; });
  const auto cut = Clock::now();
  ASSERT_TRUE(Pump(5, [&] { return lost_ && server_->SessionCount() == 0; }));
  const double client_after = std::chrono::duration<double>(lost_at_ - cut).count();
  const double server_after = std::chrono::duration<double>(Clock::now() - cut).count();
  std::printf("silence: the client gave up after %.2f s, the server after %.2f s\n", client_after,
              server_after);
  EXPECT_GE(client_after, 0.3);  // its last datagram may have come up to a ping before
  EXPECT_LE(client_after, kTimeoutMs / 1000.0);
  EXPECT_GE(server_after, 0.75);
  EXPECT_LE(server_after, kTimeoutMs / 1000.0 + 0.5);
}

}  // namespace
}  // namespace zp::net::testing
