#pragma once
// A real region server on loopback (ephemeral ports) and clients serviced in the test's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/room_client.h"
#include "server/region_server.h"
#include "tests/support/test_server.h"
#include "tests/support/wait.h"

namespace zp::net::testing {

/// Records every callback of one client as short strings, and every received call.
class Recorder : public RoomCallbacks {
 public:
  std::vector<std::string> events;
  std::vector<ReceivedCall> calls;
  std::function<void()> on_joined;  ///< runs inside OnJoinedRoom
  bool Has(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method);
    return out;
  }
  void OnConnectedToMaster() override { events.push_back("master"); }
  void OnJoinedLobby() override { events.push_back("lobby"); }
  void OnJoinedRoom() override {
    events.push_back("joined");
    if (on_joined) on_joined();
  }
  void OnLeftRoom() override { events.push_back("left room"); }
  void OnJoinRandomFailed(ErrorCode code, const std::string&) override {
    events.push_back("join random failed " + std::to_string(int(code)));
  }
  void OnCreateRoomFailed(ErrorCode code, const std::string&) override {
    events.push_back("create failed " + std::to_string(int(code)));
  }
  void OnPlayerEnteredRoom(const Player& p) override {
    events.push_back("entered " + std::to_string(p.actor));
  }
  void OnPlayerLeftRoom(const Player& p) override { events.push_back("player left " + p.user_id); }
  void OnMasterClientSwitched(const Player& p) override {
    events.push_back("master switched " + std::to_string(p.actor));
  }
  void OnRoomFlagsChanged(bool open, bool visible) override {
    events.push_back(std::string("flags ") + (open ? "open" : "closed") + " " +
                     (visible ? "visible" : "hidden"));
  }
  void OnOperationRefused(Operation op, ErrorCode code, const std::string&) override {
    events.push_back("refused " + std::to_string(int(op)) + " " + std::to_string(int(code)));
  }
  void OnDisconnected(DisconnectCause cause, const std::string& reason) override {
    events.push_back(std::string("disconnected ") + CauseName(cause));
    last_reason = reason;
  }
  void OnCall(const ReceivedCall& call) override { calls.push_back(call); }
  void OnRegionsPinged(const std::vector<RegionPing>& p) override {
    pings = p;
    events.push_back("pinged");
  }
  std::string last_reason;
  std::vector<RegionPing> pings;
};

struct TestClient {
  std::unique_ptr<RoomClient> client;
  Recorder rec;
  RoomClient* operator->() { return client.get(); }
};

inline constexpr int kTestTimeoutMs = 3000;

/// Room clients of the test's transport, serviced together, and the steps that take one to a
/// lobby or a room.
class NetClientsTest : public ::testing::TestWithParam<TransportKind> {
 protected:
  void TearDown() override { clients_.clear(); }

  /// A client of `user_id` whose regions table is `regions`.
  TestClient& AddClient(const std::string& user_id, RegionTable regions) {
    auto c = std::make_unique<TestClient>();
    ClientSettings s;
    s.user_id = user_id;
    s.nickname = "nick " + user_id;
    s.game_version = "ZP_1.2";
    s.transport = GetParam();
    s.timeout_ms = kTestTimeoutMs;
    s.regions = std::move(regions);
    c->client = std::make_unique<RoomClient>(s);
    c->client->AddCallbackTarget(&c->rec);
    clients_.push_back(std::move(c));
    return *clients_.back();
  }

  /// Services every client until pred holds or `seconds` pass.
  bool PumpUntil(const std::function<bool()>& pred, double seconds = 5) {
    return zp::test::RoundsUntil(
        [this] {
          for (auto& c : clients_) c->client->Service();
        },
        pred, seconds, std::chrono::milliseconds(1));
  }
  /// Services every client for a while (to see that nothing more arrives).
  void PumpFor(double seconds) {
    PumpUntil([] { return false; }, seconds);
  }

  void ToLobby(TestClient& c, const std::string& region = "eu") {
    ASSERT_TRUE(c->ConnectToRegion(region));
    ASSERT_TRUE(PumpUntil([&] { return c->State() == ClientState::kConnectedToMaster; }))
        << StateName(c->State());
    ASSERT_TRUE(c->JoinLobby());
    ASSERT_TRUE(PumpUntil([&] { return c->InLobby(); }));
  }
  static RoomOptions OpenRoom(uint8_t max_players = 24) {
    RoomOptions o;
    o.publish_user_ids = true;
    o.max_players = max_players;
    return o;
  }

  std::vector<std::unique_ptr<TestClient>> clients_;
};

/// One region server of the test's own and its clients.
class NetTest : public NetClientsTest {
 protected:
  static server::ServerOptions Options() {
    server::ServerOptions o = zp::test::TestServerOptions();
    o.peer_timeout_ms = kTestTimeoutMs;
    return o;
  }
  void SetUp() override { StartServer(Options()); }
  void TearDown() override {
    NetClientsTest::TearDown();
    server_.reset();
  }
  void StartServer(const server::ServerOptions& o) { server_ = zp::test::StartTestServer(o); }

  /// A client of the server.
  TestClient& Client(const std::string& user_id) {
    return AddClient(user_id, RegionTable::Local(server_->UdpPort(), server_->TcpPort()));
  }

  void Create(TestClient& c, const std::string& name, RoomOptions o = OpenRoom()) {
    ToLobby(c);
    ASSERT_TRUE(c->CreateRoom(name, o));
    ASSERT_TRUE(PumpUntil([&] { return c->InRoom(); }));
  }
  void JoinRandom(TestClient& c) {
    ToLobby(c);
    ASSERT_TRUE(c->JoinRandomRoom());
    ASSERT_TRUE(PumpUntil([&] { return c->InRoom(); }));
  }

  /// Asks for a random room and waits until the client is told it failed with `code`.
  void JoinRandomFails(TestClient& c, ErrorCode code) {
    ASSERT_TRUE(c->JoinRandomRoom());
    std::string event = "join random failed " + std::to_string(int(code));
    ASSERT_TRUE(PumpUntil([&] { return c.rec.Has(event); })) << event;
  }
  /// Asks to create room `name` and waits until the client is told it failed with `code`.
  void CreateFails(TestClient& c, const std::string& name, ErrorCode code) {
    ASSERT_TRUE(c->CreateRoom(name, OpenRoom()));
    std::string event = "create failed " + std::to_string(int(code));
    ASSERT_TRUE(PumpUntil([&] { return c.rec.Has(event); })) << event;
  }

  /// A clock for servers started with `o.clock = &clock_`: it outlives them.
  server::ManualClock clock_;
  std::unique_ptr<server::RegionServer> server_;
};

inline std::string TransportName(const ::testing::TestParamInfo<TransportKind>& info) {
  return info.param == TransportKind::kTcp ? "Tcp" : "Udp";
}

#define ZP_NET_BOTH_TRANSPORTS(Suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,                                           \
                           ::testing::Values(TransportKind::kUdp, TransportKind::kTcp), \
                           TransportName)

// A client speaking raw frames through a transport, to send what RoomClient never would.
class RawClient {
 public:
  RawClient(TransportKind kind, uint16_t port) : t_(MakeClientTransport(kind, kTestTimeoutMs)) {
    std::string error;
    EXPECT_TRUE(t_->Connect("127.0.0.1", port, &error)) << error;
    Wait([&] { return t_->Connected(); });
  }
  void Send(std::vector<uint8_t> frame) { t_->Send(std::move(frame)); }
  /// Sends a call with the session's secret from the Welcome.
  void SendCall(net::Call call) {
    call.secret = secret;
    Send(EncodeFrame(call));
  }
  void Hello(const std::string& user, uint16_t protocol = kProtocolVersion) {
    net::Hello h;
    h.protocol = protocol;
    h.app_id = kDefaultApplicationId;
    h.region = "eu";
    h.game_version = "ZP_1.2";
    h.user_id = user;
    Send(EncodeFrame(h));
  }
  /// Frames until the transport ends or `until` returns true for a frame.
  bool Wait(const std::function<bool()>& pred, double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !pred()) {
      std::vector<TransportEvent> events;
      t_->Poll(2, events);
      for (auto& e : events) {
        if (e.type == TransportEvent::Type::kDisconnected) ended = true;
        if (e.type != TransportEvent::Type::kFrame) continue;
        auto d = Decode(e.frame);
        if (!d.frame) continue;
        if (auto* w = std::get_if<Welcome>(&*d.frame)) secret = w->secret;
        frames.push_back(*d.frame);
      }
    }
    return pred();
  }
  template <class T>
  const T* Last() const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (auto* f = std::get_if<T>(&*it)) return f;
    return nullptr;
  }
  std::vector<Frame> frames;
  bool ended = false;
  uint64_t secret = 0;

 private:
  std::unique_ptr<ClientTransport> t_;
};

inline uint16_t Port(server::RegionServer& s, TransportKind kind) {
  return kind == TransportKind::kTcp ? s.TcpPort() : s.UdpPort();
}

inline CallArgument Bytes(const std::string& s) {
  CallArgument a;
  a.bytes.assign(s.begin(), s.end());
  return a;
}
inline CallArgument Int(int32_t v) {
  CallArgument a;
  a.is_int = true;
  a.int_value = v;
  return a;
}

}  // namespace zp::net::testing
