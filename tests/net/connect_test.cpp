// A connect that nobody answers fails within the client's connect give-up, with the game's own
// time-out (10 s: ENet's connect retries alone took about 16 s to give up there); a wire that
// loses the first tries still connects within it; a handshake the server gave up is tried again.
#include <algorithm>

#include "tests/net/net_fixture.h"
#include "tests/net/udp_proxy.h"
#include "tests/support/test_server.h"

namespace zp::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A UDP port on loopback that takes datagrams and answers none (a server that hangs, a port a
// firewall drops), or, closed, a port nothing listens on (a dead server).
class DeadEnd {
 public:
  explicit DeadEnd(bool listening) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (!listening) {
      close(fd_);
      fd_ = -1;
      return;
    }
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && recv(fd_, buffer, sizeof buffer, 0) > 0) ++taken;
      }
    });
  }
  ~DeadEnd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint16_t Port() const { return port_; }
  std::atomic<int> taken{0};

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The game's settings: a 10 s time-out; the give-up shortened from its default to keep the
// test short (the rule is the same).
ClientSettings GameSettings(uint16_t udp_port, int connect_timeout_ms) {
  ClientSettings s;
  s.user_id = "reaching";
  s.nickname = "reaching";
  s.game_version = "ZP_1.2";
  s.transport = TransportKind::kUdp;
  s.timeout_ms = 10000;
  s.connect_timeout_ms = connect_timeout_ms;
  s.regions = RegionTable::Local(udp_port, 1);
  return s;
}

bool ServiceUntil(RoomClient& c, double seconds, const std::function<bool()>& pred) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline && !pred()) {
    c.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

TEST(ConnectGiveUp, AServerThatDoesNotAnswerIsOutOfReachWithinTheGiveUp) {
  constexpr int kGiveUpMs = 2500;
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a port that takes datagrams and answers none" : "a closed port");
    DeadEnd dead(listening);
    RoomClient client(GameSettings(dead.Port(), kGiveUpMs));
    Recorder rec;
    client.AddCallbackTarget(&rec);
    const auto start = Clock::now();
    ASSERT_TRUE(client.ConnectToRegion("eu"));
    ASSERT_TRUE(ServiceUntil(client, 8, [&] { return rec.Has("disconnected could not connect"); }))
        << StateName(client.State());
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: could not connect after %.2f s (%d datagrams taken)\n",
                listening ? "silent port" : "closed port", took, dead.taken.load());
    EXPECT_GE(took, kGiveUpMs / 1000.0 - 0.05);
    EXPECT_LE(took, kGiveUpMs / 1000.0 + 1.0);
    EXPECT_EQ(client.State(), ClientState::kDisconnected);
    EXPECT_NE(rec.last_reason.find("no answer"), std::string::npos) << rec.last_reason;
    // The connect was tried again meanwhile (at 0, 0.5, 1.5 s, ...), not once.
    if (listening) {
      EXPECT_GE(dead.taken.load(), 3);
    }
  }
}

TEST(ConnectGiveUp, AWireThatLosesTheFirstConnectsStillConnectsWithinTheGiveUp) {
  auto server = zp::test::StartTestServer();
  ASSERT_TRUE(server);
  Proxy proxy(server->UdpPort());
  // The first three tries (at 0, 0.5 and 1.5 s) are lost on the way up. ENet's next one, on its
  // doubling intervals, would come at 3.5 s, after the give-up; with the intervals capped at a
  // second it comes at 2.5 s.
  std::atomic<int> seen{0};
  proxy.SetDrop(
      [&](bool to_server, const std::vector<uint8_t>&) { return to_server && ++seen <= 3; });
  constexpr int kGiveUpMs = 3200;
  RoomClient client(GameSettings(proxy.Port(), kGiveUpMs));
  Recorder rec;
  client.AddCallbackTarget(&rec);
  const auto start = Clock::now();
  ASSERT_TRUE(client.ConnectToRegion("eu"));
  ASSERT_TRUE(ServiceUntil(client, 6, [&] {
    return client.State() == ClientState::kConnectedToMaster ||
           rec.Has("disconnected could not connect");
  }));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("connected after %.2f s, %d datagrams to the server dropped\n", took,
              proxy.dropped.load());
  EXPECT_EQ(client.State(), ClientState::kConnectedToMaster) << rec.last_reason;
  EXPECT_EQ(proxy.dropped.load(), 3);
  EXPECT_EQ(client.ConnectTries(), 1);
  EXPECT_LT(took, kGiveUpMs / 1000.0);
}

// The server answers the connect, but nothing of the client's reaches it for a while, so it
// gives the half-open handshake up (its pending-connect limit) while the client counts itself
// connected. On a 10 % lossy wire this happens to about one connect in 150. The client tries
// again once its connect give-up passes without a welcome, and the game sees one connect.
TEST(ConnectGiveUp, AHandshakeTheServerGaveUpIsTriedAgainAndTheGameSeesOneConnect) {
  server::ServerOptions o = zp::test::TestServerOptions();
  o.connect_timeout_ms = 1000;
  auto server = zp::test::StartTestServer(o);
  ASSERT_TRUE(server);
  Proxy proxy(server->UdpPort());
  // The connect goes up; the client's acknowledgement of the server's answer, and its hello,
  // are lost for 2 s (the server gives the handshake up after 1.5 s).
  const auto start = Clock::now();
  std::atomic<int> seen{0};
  proxy.SetDrop([&](bool to_server, const std::vector<uint8_t>&) {
    return to_server && ++seen > 1 && Clock::now() - start < std::chrono::seconds(2);
  });
  constexpr int kGiveUpMs = 2500;
  RoomClient client(GameSettings(proxy.Port(), kGiveUpMs));
  Recorder rec;
  client.AddCallbackTarget(&rec);
  ASSERT_TRUE(client.ConnectToRegion("eu"));
  ASSERT_TRUE(ServiceUntil(client, 9, [&] {
    return client.State() == ClientState::kConnectedToMaster ||
           client.State() == ClientState::kDisconnected;
  }));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s after %.2f s, %d datagrams to the server dropped\n", StateName(client.State()),
              took, proxy.dropped.load());
  EXPECT_EQ(client.State(), ClientState::kConnectedToMaster) << rec.last_reason;
  EXPECT_GT(proxy.dropped.load(), 0);
  EXPECT_GE(took, kGiveUpMs / 1000.0);
  EXPECT_LE(took, kGiveUpMs / 1000.0 + 1.5);
  EXPECT_EQ(rec.events, std::vector<std::string>{"master"});
  EXPECT_EQ(client.ConnectTries(), 2);
  EXPECT_TRUE(ServiceUntil(client, 2, [&] { return server->SessionCount() == 1; }));
}

}  // namespace
}  // namespace zp::net::testing
