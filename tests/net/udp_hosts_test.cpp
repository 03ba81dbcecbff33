// A UDP port served by several ENet hosts (SO_REUSEPORT): clients that the kernel spreads over
// the hosts still meet in one room and hear each other in order, and the port stays the
// server's own.
#include <enet/enet.h>

#include "tests/net/net_fixture.h"
#include "tests/support/test_server.h"

namespace zp::net::testing {
namespace {

class UdpHosts : public NetTest {
 protected:
  void SetUp() override {
    server::ServerOptions o = Options();
    o.udp_hosts = 4;
    StartServer(o);
  }
};

TEST_P(UdpHosts, ClientsOnDifferentHostsMeetInOneRoomAndHearEachOtherInOrder) {
  ASSERT_EQ(server_->UdpHosts(), 4u);
  constexpr int kPlayers = 12;
  Create(Client("u0"), "shared");
  for (int i = 1; i < kPlayers; ++i) JoinRandom(Client("u" + std::to_string(i)));
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& c : clients_)
      if (!c->client->CurrentRoom() || c->client->CurrentRoom()->PlayerCount() != kPlayers)
        return false;
    return true;
  }));
  // Twelve client sockets hash to at least two of the four hosts (all on one: p = 4^-11).
  ASSERT_TRUE(PumpUntil([&] { return server_->UdpHostsInUse() >= 2; }));
  constexpr int kCalls = 20;
  for (int n = 0; n < kCalls; ++n)
    for (auto& c : clients_) {
      CallArgument arg;
      arg.is_int = true;
      arg.int_value = n;
      ASSERT_TRUE(c->client->Call(1, "Tick", CallTarget::kOthers, arg));
    }
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& c : clients_)
      if (c->rec.calls.size() != size_t{(kPlayers - 1) * kCalls}) return false;
    return true;
  })) << clients_[0]->rec.calls.size();
  for (auto& c : clients_) {
    std::map<int32_t, int> next;  // per sender, the calls come in the order sent
    for (const auto& call : c->rec.calls) {
      ASSERT_EQ(call.argument.int_value, next[call.sender_actor]) << call.sender_actor;
      ++next[call.sender_actor];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Udp, UdpHosts, ::testing::Values(TransportKind::kUdp), TransportName);

TEST(UdpHostsPort, AnotherServerCannotJoinTheSharedPort) {
  server::ServerOptions o = zp::test::TestServerOptions();
  o.udp_hosts = 3;
  std::string error;
  auto first = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->UdpHosts(), 3u);
  // The same user's sockets could join a SO_REUSEPORT group and take a share of its clients.
  for (size_t hosts : {1u, 3u}) {
    o.udp_port = first->UdpPort();
    o.udp_hosts = hosts;
    EXPECT_EQ(server::RegionServer::Start(o, &error), nullptr) << hosts;
    EXPECT_NE(error.find("cannot bind UDP"), std::string::npos) << error;
  }
  // More clients than one ENet host holds: enough hosts for them, picked by the server.
  o.udp_port = 0;
  o.udp_hosts = 0;
  o.max_clients = 10000;
  auto big = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(big) << error;
  EXPECT_EQ(big->UdpHosts(), 4u);
}

}  // namespace
}  // namespace zp::net::testing
