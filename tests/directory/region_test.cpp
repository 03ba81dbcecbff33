// A region on four servers sharing one directory in Redis: players who connected to different
// servers meet in one room (the client follows the redirect on its own), rooms fill in creation
// order across servers, and a killed server's rooms vanish while its clients see the loss.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "server/redis_directory.h"
#include "tests/directory/redis_fixture.h"
#include "tests/net/net_fixture.h"
#include "tests/support/test_server.h"

namespace zp::net::testing {
namespace {

using zp::testing::Child;
using zp::testing::RedisServer;

/// Where one server of the region listens.
struct Ports {
  uint16_t udp = 0, tcp = 0;
};

class RegionTest : public NetClientsTest {
 protected:
  void SetUp() override { ASSERT_TRUE(redis_.Ready()) << "redis-server: " << redis_.Output(); }
  void TearDown() override {
    NetClientsTest::TearDown();
    servers_.clear();
  }

  /// `n` region servers in this process sharing the test's Redis.
  void StartServers(int n, const std::string& directory, size_t max_rooms = 2000) {
    for (int i = 0; i < n; ++i) {
      server::ServerOptions o = zp::test::TestServerOptions();
      o.max_rooms_per_region = max_rooms;
      o.peer_timeout_ms = kTestTimeoutMs;
      o.directory = directory;
      auto s = zp::test::StartTestServer(o);
      ASSERT_TRUE(s);
      ports_.push_back({s->UdpPort(), s->TcpPort()});
      servers_.push_back(std::move(s));
    }
  }

  /// A client whose regions table points at server `i`.
  TestClient& Client(const std::string& user_id, size_t i) {
    return AddClient(user_id, RegionTable::Local(ports_.at(i).udp, ports_.at(i).tcp));
  }

  void Create(TestClient& c, const std::string& name, uint8_t max_players = 4) {
    ToLobby(c);
    ASSERT_TRUE(c->CreateRoom(name, OpenRoom(max_players)));
    ASSERT_TRUE(PumpUntil([&] { return c->InRoom(); }));
  }
  void JoinRandom(TestClient& c) {
    ToLobby(c);
    ASSERT_TRUE(c->JoinRandomRoom());
    ASSERT_TRUE(PumpUntil([&] { return c->InRoom() || c.rec.Has("join random failed 9"); }));
    ASSERT_TRUE(c->InRoom()) << c.rec.events.back();
  }
  static size_t Count(const std::vector<std::string>& events, const std::string& e) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), e));
  }

  RedisServer redis_;
  std::vector<Ports> ports_;
  std::vector<std::unique_ptr<server::RegionServer>> servers_;
};

TEST_P(RegionTest, PlayersOnDifferentServersMeetInOneRoom) {
  StartServers(4, redis_.Url());
  TestClient& a = Client("a", 0);
  Create(a, "meet");
  TestClient& b = Client("b", 1);
  TestClient& c = Client("c", 2);
  TestClient& d = Client("d", 3);
  for (TestClient* p : {&b, &c, &d}) JoinRandom(*p);
  ASSERT_TRUE(PumpUntil([&] { return a->CurrentRoom()->PlayerCount() == 4; }));
  for (TestClient* p : {&a, &b, &c, &d}) {
    SCOPED_TRACE((*p)->Settings().user_id);
    EXPECT_EQ((*p)->CurrentRoom()->name, "meet");
    EXPECT_EQ((*p)->MasterClient()->user_id, "a");
    // The game saw one connection and one join: the move to the room's server is not shown.
    EXPECT_EQ(Count(p->rec.events, "master"), 1u);
    EXPECT_EQ(Count(p->rec.events, "joined"), 1u);
    for (const auto& e : p->rec.events) EXPECT_EQ(e.find("disconnected"), std::string::npos) << e;
  }
  // Everybody is on the room's server now; the servers they first reached let them go.
  EXPECT_TRUE(PumpUntil([&] {
    return servers_[0]->SessionCount() == 4 && servers_[1]->SessionCount() == 0 &&
           servers_[2]->SessionCount() == 0 && servers_[3]->SessionCount() == 0;
  })) << servers_[0]->SessionCount()
      << " " << servers_[1]->SessionCount();
  // Calls from a redirected client carry its new session's secret and reach everybody.
  ASSERT_TRUE(d->Call(7, "Hello", CallTarget::kOthers, Bytes("hi")));
  ASSERT_TRUE(PumpUntil([&] {
    return a.rec.calls.size() == 1 && b.rec.calls.size() == 1 && c.rec.calls.size() == 1;
  }));
  EXPECT_EQ(b.rec.calls[0].sender_user_id, "d");
  EXPECT_EQ(servers_[0]->Refusals().Get(ErrorCode::kWrongSecret), 0u);

  // Full: a fifth player on another server finds no room and stays where it is.
  TestClient& e = Client("e", 1);
  ToLobby(e);
  ASSERT_TRUE(e->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return e.rec.Has("join random failed 9"); }));
  EXPECT_EQ(e->State(), ClientState::kJoinedLobby);
  // A place frees: the same player is sent there now, from the lobby of its first server.
  ASSERT_TRUE(d->LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return d->State() == ClientState::kConnectedToMaster; }));
  ASSERT_TRUE(e->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return e->InRoom(); }));
  EXPECT_EQ(e->CurrentRoom()->PlayerCount(), 4);
  // The player who left is on the room's server, and can make a room of its own there.
  RoomOptions o;
  o.max_players = 4;
  ASSERT_TRUE(d->CreateRoom("d's", o));
  ASSERT_TRUE(PumpUntil([&] { return d->InRoom(); }));
  EXPECT_EQ(servers_[0]->RoomCount(), 2u);
}

TEST_P(RegionTest, RoomsFillInCreationOrderAcrossServersAndNamesAreUniqueInTheRegion) {
  StartServers(3, redis_.Url());
  TestClient& first = Client("first", 2);
  Create(first, "first", 2);
  TestClient& second = Client("second", 0);
  Create(second, "second", 2);
  // Server 0 holds a joinable room of its own, but server 2's is older.
  TestClient& x = Client("x", 0);
  JoinRandom(x);
  EXPECT_EQ(x->CurrentRoom()->name, "first");
  TestClient& y = Client("y", 1);
  JoinRandom(y);
  EXPECT_EQ(y->CurrentRoom()->name, "second");
  TestClient& z = Client("z", 1);
  ToLobby(z);
  ASSERT_TRUE(z->CreateRoom("first", RoomOptions{}));
  ASSERT_TRUE(PumpUntil([&] { return z.rec.Has("create failed 10"); }));
  EXPECT_EQ(servers_[1]->RoomCount(), 0u);
}

// JoinRoom asks for a room by name, but only one a random join could pick.
TEST_P(RegionTest, JoinRoomTakesOnlyAnOpenVisibleRoomOfThisServer) {
  StartServers(1, "");
  TestClient& owner = Client("owner", 0);
  Create(owner, "open", 2);
  RawClient raw(GetParam(), GetParam() == TransportKind::kTcp ? ports_[0].tcp : ports_[0].udp);
  raw.Hello("raw");
  ASSERT_TRUE(raw.Wait([&] { return raw.Last<Welcome>() != nullptr; }));
  auto refused = [&](const std::string& room) {
    size_t before = raw.frames.size();
    raw.Send(EncodeFrame(JoinRoom{room}));
    EXPECT_TRUE(raw.Wait([&] { return raw.frames.size() > before; })) << room;
    auto* failed = std::get_if<OpFailed>(&raw.frames.back());
    EXPECT_TRUE(failed && failed->op == Operation::kJoinRandom) << room;
    return failed ? failed->code : ErrorCode::kOk;
  };
  EXPECT_EQ(refused("nowhere"), ErrorCode::kNoMatchFound);
  ASSERT_TRUE(owner->SetRoomOpen(false));
  ASSERT_TRUE(PumpUntil([&] { return owner.rec.Has("flags closed visible"); }));
  EXPECT_EQ(refused("open"), ErrorCode::kRoomClosed);
  ASSERT_TRUE(owner->SetRoomOpen(true));
  ASSERT_TRUE(owner->SetRoomVisible(false));
  ASSERT_TRUE(PumpUntil([&] { return owner.rec.Has("flags open hidden"); }));
  EXPECT_EQ(refused("open"), ErrorCode::kRoomClosed);
  ASSERT_TRUE(owner->SetRoomVisible(true));
  ASSERT_TRUE(PumpUntil([&] { return Count(owner.rec.events, "flags open visible") == 2; }));
  raw.Send(EncodeFrame(JoinRoom{"open"}));
  ASSERT_TRUE(raw.Wait([&] { return raw.Last<RoomJoined>() != nullptr; }));
  EXPECT_EQ(raw.Last<RoomJoined>()->name, "open");
  ASSERT_TRUE(PumpUntil([&] { return owner->CurrentRoom()->PlayerCount() == 2; }));
  // Before the hello it ends the session, as every operation does.
  RawClient early(GetParam(), GetParam() == TransportKind::kTcp ? ports_[0].tcp : ports_[0].udp);
  early.Send(EncodeFrame(JoinRoom{"open"}));
  ASSERT_TRUE(early.Wait([&] { return early.ended; }));
  ASSERT_TRUE(early.Last<Refused>());
  EXPECT_EQ(early.Last<Refused>()->code, ErrorCode::kNotAllowedInState);
}

// Without Redis the servers keep their rooms and answer random joins with no match; when an
// empty Redis is back, they register and list their rooms again, and players meet again.
TEST_P(RegionTest, TheRegionOutlivesALostRedis) {
  StartServers(2, redis_.Url());
  TestClient& a = Client("a", 0);
  Create(a, "before");
  redis_.Stop();
  TestClient& b = Client("b", 1);
  ToLobby(b);
  ASSERT_TRUE(b->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("join random failed 9"); }));
  TestClient& c = Client("c", 0);
  Create(c, "during");
  EXPECT_EQ(servers_[0]->RoomCount(), 2u);
  redis_.Start();
  ASSERT_TRUE(redis_.Ready());
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (b->InRoom()) return true;
        if (b->State() == ClientState::kJoinedLobby) b->JoinRandomRoom();
        return false;
      },
      8));
  EXPECT_EQ(b->CurrentRoom()->name, "before") << "the older room";
  EXPECT_EQ(Count(b.rec.events, "joined"), 1u);
}

// --max-rooms is the region's: rooms on every server count.
TEST_P(RegionTest, TheRoomLimitCountsTheRoomsOfEveryServer) {
  StartServers(2, redis_.Url(), 2);
  Create(Client("a", 0), "one");
  Create(Client("b", 1), "two");
  TestClient& c = Client("c", 0);
  ToLobby(c);
  ASSERT_TRUE(c->CreateRoom("three", RoomOptions{}));
  ASSERT_TRUE(PumpUntil([&] { return c.rec.Has("create failed 14"); })) << c.rec.events.back();
  EXPECT_EQ(servers_[0]->RoomCount(), 1u);
  // A room that goes frees its place for any server.
  clients_[1]->client->LeaveRoom();
  ASSERT_TRUE(PumpUntil([&] { return servers_[1]->RoomCount() == 0; }));
  ASSERT_TRUE(PumpUntil([&] {
    if (c->InRoom()) return true;
    if (c->State() == ClientState::kJoinedLobby && c.rec.Has("create failed 14")) {
      c.rec.events.clear();
      c->CreateRoom("three", RoomOptions{});
    }
    return false;
  }));
}

// A Redis host that stops answering without closing its connections (a dropped network, a
// stopped process): every call to it waits out its 0.5 s time-out. Those waits are the
// directory's thread's, never the rooms': calls keep flowing, and a random join is still
// answered.
TEST_P(RegionTest, AnUnansweringRedisDoesNotHoldUpTheRooms) {
  StartServers(1, redis_.Url());
  TestClient& a = Client("a", 0);
  TestClient& b = Client("b", 0);
  Create(a, "r");
  JoinRandom(b);
  TestClient& c = Client("c", 0);
  ToLobby(c);
  redis_.Signal(SIGSTOP);
  ASSERT_TRUE(c->JoinRandomRoom());
  // Two and a half seconds of calls, across two heartbeats and sweeps that wait for Redis.
  auto slowest = std::chrono::steady_clock::duration::zero();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->Call(1, "Tick", CallTarget::kOthers, Int(i)));
    ASSERT_TRUE(PumpUntil([&] { return b.rec.calls.size() == static_cast<size_t>(i + 1); }))
        << i << " " << b.rec.calls.size();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - sent);
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(30));  // within the call rate
  }
  // A loop waiting for Redis held every call for 0.5 s once a second.
  EXPECT_LT(slowest, std::chrono::milliseconds(400))
      << std::chrono::duration<double, std::milli>(slowest).count() << " ms";
  EXPECT_TRUE(PumpUntil([&] { return c.rec.Has("join random failed 9"); }, 5));
  redis_.Signal(SIGCONT);
}

// Real zp-server processes; one is killed with SIGKILL, as a crash or a lost machine would.
TEST_P(RegionTest, AKilledServersRoomsVanishAndItsClientsSeeTheDisconnection) {
  const auto binary = std::filesystem::path(ZP_BINARY_DIR) / "apps" / "zp-server";
  std::vector<std::unique_ptr<Child>> procs;
  for (int i = 0; i < 4; ++i) {
    procs.push_back(std::make_unique<Child>(std::vector<std::string>{
        binary.string(), "--udp-port", "0", "--tcp-port", "0", "--backend-port", "0", "--directory",
        redis_.Url(), "--peer-timeout-ms", std::to_string(kTestTimeoutMs)}));
    ASSERT_FALSE(procs.back()->WaitFor(std::regex("serving regions .*\\(udp (\\d+), tcp")).empty())
        << procs.back()->Output();
    std::smatch m;
    const std::string& out = procs.back()->Output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\\(udp (\\d+), tcp (\\d+)\\)")));
    ports_.push_back(
        {static_cast<uint16_t>(std::stoi(m[1])), static_cast<uint16_t>(std::stoi(m[2]))});
  }
  server::Logger quiet(server::LogLevel::kOff);
  server::RedisRoomDirectory::Settings watch;
  watch.port = redis_.Port();
  std::string error;
  auto directory = server::RedisRoomDirectory::Connect(watch, quiet, &error);
  ASSERT_TRUE(directory) << error;

  TestClient& doomed_master = Client("m", 0);
  Create(doomed_master, "doomed");
  TestClient& doomed_guest = Client("g", 1);
  JoinRandom(doomed_guest);  // sent to server 0
  ASSERT_EQ(doomed_guest->CurrentRoom()->name, "doomed");
  TestClient& safe = Client("s", 2);
  Create(safe, "safe");
  EXPECT_EQ(directory->Count("eu"), 2u);

  procs[0]->Kill(SIGKILL);
  auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return doomed_master.rec.Has("disconnected timeout") ||
               doomed_master.rec.Has("disconnected closed by the server");
      },
      kTestTimeoutMs / 1000.0 + 3));
  ASSERT_TRUE(PumpUntil([&] { return doomed_guest->State() == ClientState::kDisconnected; }, 3));
  EXPECT_EQ(safe->State(), ClientState::kJoined);
  // The heartbeat lapses (3 s) and a living server's next sweep (every second) takes the rooms.
  ASSERT_TRUE(PumpUntil([&] { return directory->Count("eu") == 1; }, 8));
  double vanished =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  std::printf("rooms of the killed server gone from the directory %.1f s after the kill\n",
              vanished);
  // A new player goes to the surviving room.
  TestClient& late = Client("late", 3);
  JoinRandom(late);
  EXPECT_EQ(late->CurrentRoom()->name, "safe");
  // A server stopped in order tells its clients and takes its rooms along at once, well before
  // its registration would lapse.
  kill(procs[2]->Pid(), SIGTERM);
  ASSERT_TRUE(PumpUntil([&] { return late->State() == ClientState::kDisconnected; }, 3));
  EXPECT_TRUE(late.rec.Has("disconnected refused by the server")) << late.rec.events.back();
  EXPECT_TRUE(PumpUntil([&] { return directory->Count("eu") == 0; }, 1.5));
}

ZP_NET_BOTH_TRANSPORTS(RegionTest);

}  // namespace
}  // namespace zp::net::testing
