// The room directory in Redis against the in-memory one, and what only a shared directory has:
// several servers, the places held for clients sent elsewhere, names unique across servers, and
// the rooms of a lost server swept away.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "server/redis_directory.h"
#include "server/region_server.h"
#include "server/room_directory.h"
#include "tests/directory/redis_fixture.h"

namespace zp::server {
namespace {

using zp::testing::RedisServer;

RoomListing Listing(std::string name, bool open, int players, std::string version,
                    int max_players = 4) {
  RoomListing l;
  l.region = "eu";
  l.name = std::move(name);
  l.app_id = "app";
  l.game_version = std::move(version);
  l.open = open;
  l.visible = true;
  l.players = players;
  l.max_players = max_players;
  return l;
}

class RedisDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(redis_.Ready()) << "redis-server: " << redis_.Output(); }
  /// A directory of one server, its clients reached at 10.0.0.N.
  std::unique_ptr<RedisRoomDirectory> Server(int n, int ttl_ms = 3000) {
    RedisRoomDirectory::Settings s;
    s.port = redis_.Port();
    s.server_id = "server" + std::to_string(n);
    s.advertise_host = "10.0.0." + std::to_string(n);
    s.udp_port = static_cast<uint16_t>(7000 + n);
    s.tcp_port = static_cast<uint16_t>(8000 + n);
    s.heartbeat_ttl_ms = ttl_ms;
    std::string error;
    auto d = RedisRoomDirectory::Connect(s, log_, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  RedisServer redis_;
  Logger log_{LogLevel::kOff};
};

// The same listings in the same order: both directories pick the same rooms and count the same.
TEST_F(RedisDirectoryTest, PicksAndCountsAsTheInMemoryDirectoryDoes) {
  InMemoryRoomDirectory memory;
  auto redis = Server(1);
  ASSERT_TRUE(redis);
  uint64_t seq = 0;
  for (RoomDirectory* dir :
       {static_cast<RoomDirectory*>(&memory), static_cast<RoomDirectory*>(redis.get())}) {
    SCOPED_TRACE(dir == &memory ? "in memory" : "redis");
    seq = 0;
    auto add = [&](RoomListing l) {
      l.created_seq = ++seq;
      ASSERT_TRUE(dir->Claim(l.region, l.name));
      dir->Upsert(l);
    };
    add(Listing("closed", false, 1, "v1"));
    add(Listing("full", true, 4, "v1"));
    add(Listing("other version", true, 1, "v2"));
    add(Listing("a", true, 3, "v1"));
    add(Listing("b", true, 1, "v1"));
    add(Listing("big", true, 1, "v1", 8));
    auto pick = dir->FindRandom("eu", "app", "v1", 0);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->name, "a");
    EXPECT_EQ(pick->host, "") << "a room of this server";
    EXPECT_EQ(pick->players, 3);
    EXPECT_EQ(dir->FindRandom("eu", "app", "v1", 8)->name, "big");
    EXPECT_FALSE(dir->FindRandom("us", "app", "v1", 0));
    EXPECT_FALSE(dir->FindRandom("eu", "app", "v1", 6));
    EXPECT_FALSE(dir->FindRandom("eu", "other", "v1", 0));
    RoomListing a = Listing("a", true, 4, "v1");  // now full; its creation order stays
    a.created_seq = 4;
    dir->Upsert(a);
    EXPECT_EQ(dir->FindRandom("eu", "app", "v1", 0)->name, "b");
    a.players = 2;
    dir->Upsert(a);
    EXPECT_EQ(dir->FindRandom("eu", "app", "v1", 0)->name, "a") << "back in its place";
    RoomListing hidden = Listing("a", true, 2, "v1");
    hidden.visible = false;
    hidden.created_seq = 4;
    dir->Upsert(hidden);
    EXPECT_EQ(dir->FindRandom("eu", "app", "v1", 0)->name, "b");
    dir->Remove("eu", "b");
    dir->Remove("eu", "b");  // twice: nothing more goes
    EXPECT_EQ(dir->FindRandom("eu", "app", "v1", 0)->name, "big");
    EXPECT_EQ(dir->Count("eu"), 5u);
    EXPECT_EQ(dir->Players("eu"), 1u + 4u + 1u + 2u + 1u);
    EXPECT_EQ(dir->Count("us"), 0u);
  }
}

// With the worker (as a server runs it), changes and questions queue in order, a room's queued
// change gives way to a newer one, answers come through Tick(), and questions beyond the bound
// are answered at once, as with Redis away.
TEST_F(RedisDirectoryTest, TheWorkerQueuesInOrderKeepsTheLatestListingAndBoundsQuestions) {
  auto a = Server(1);
  ASSERT_TRUE(a);
  a->StartWorker(2);
  auto tick_until = [&](const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) {
      a->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  };
  std::optional<ClaimResult> claimed;
  a->ClaimAsync("eu", "busy", 0, [&](ClaimResult c) { claimed = c; });
  EXPECT_FALSE(claimed) << "answered through Tick, not at once";
  ASSERT_TRUE(tick_until([&] { return claimed.has_value(); }));
  EXPECT_EQ(*claimed, ClaimResult::kClaimed);
  for (int players = 1; players <= 3; ++players) a->Upsert(Listing("busy", true, players, "v1"));
  a->Upsert(Listing("gone", true, 1, "v1"));
  a->Remove("eu", "gone");
  std::optional<RoomListing> found;
  bool answered = false;
  a->FindRandomAsync("eu", "app", "v1", 0, [&](std::optional<RoomListing> l) {
    found = l;
    answered = true;
  });
  ASSERT_TRUE(tick_until([&] { return answered; }));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "busy");
  EXPECT_EQ(found->players, 3) << "the latest listing";
  auto watch = Server(2);  // its own connection: the worker's is the worker's
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->Count("eu"), 1u) << "\"gone\" went with its queued change";

  // Redis stops answering: the worker waits on one question, two more may wait behind it, and
  // the rest are answered at once with nothing found.
  redis_.Signal(SIGSTOP);
  int answers = 0, at_once = 0;
  for (int i = 0; i < 5; ++i) {
    bool now = false, in_call = true;
    a->FindRandomAsync("eu", "app", "v1", 0, [&](std::optional<RoomListing>) {
      ++answers;
      now = in_call;
    });
    in_call = false;
    at_once += now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker takes the first
  }
  EXPECT_GE(at_once, 2);  // three when the worker had not taken the first yet
  EXPECT_LE(at_once, 3);
  redis_.Signal(SIGCONT);
  EXPECT_TRUE(tick_until([&] { return answers == 5; })) << answers;
}

TEST_F(RedisDirectoryTest, ServersSeeEachOthersRoomsAndHoldPlacesForClientsSentThere) {
  auto a = Server(1), b = Server(2);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Claim("eu", "room"));
  a->Upsert(Listing("room", true, 2, "v1"));
  auto pick = b->FindRandom("eu", "app", "v1", 0);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->name, "room");
  EXPECT_EQ(pick->host, "10.0.0.1");
  EXPECT_EQ(pick->udp_port, 7001);
  EXPECT_EQ(pick->tcp_port, 8001);
  EXPECT_EQ(pick->players, 2);
  // That client holds the third place until it arrives; the fourth goes to the next asker, and
  // then nobody else is sent there, from any server.
  EXPECT_TRUE(b->FindRandom("eu", "app", "v1", 0));
  EXPECT_FALSE(b->FindRandom("eu", "app", "v1", 0)) << "a third client sent to two places";
  EXPECT_FALSE(a->FindRandom("eu", "app", "v1", 0));
  EXPECT_EQ(b->Players("eu"), 2u) << "held places are not players";
  // The room's server lists each arrival; another change (a local join) keeps what is held.
  RoomListing arrived = Listing("room", true, 3, "v1");
  arrived.arrivals = 1;
  a->Upsert(arrived);
  EXPECT_FALSE(b->FindRandom("eu", "app", "v1", 0)) << "one place still held";
  a->Upsert(Listing("room", true, 3, "v1"));
  EXPECT_FALSE(b->FindRandom("eu", "app", "v1", 0)) << "one place still held";
  arrived.players = 4;
  a->Upsert(arrived);
  arrived.players = 3;  // somebody left
  arrived.arrivals = 0;
  a->Upsert(arrived);
  EXPECT_EQ(b->FindRandom("eu", "app", "v1", 0)->name, "room");
  // Names are unique in the region across servers; another server cannot overwrite a listing.
  EXPECT_FALSE(b->Claim("eu", "room"));
  EXPECT_FALSE(a->Claim("eu", "room")) << "its own room: the hub checks those first";
  EXPECT_TRUE(b->Claim("us", "room"));
  b->Upsert(Listing("room", false, 1, "v1"));  // region eu: a's room, left as it is
  b->Remove("eu", "room");
  EXPECT_EQ(a->Count("eu"), 1u);
  EXPECT_EQ(a->Players("eu"), 3u);
}

// A random join answered with a room of the asking server holds its place too: until that
// server lists the join, its room's last place is nobody else's, neither another server's
// client (who would be refused there after its redirect) nor a second one of its own.
TEST_F(RedisDirectoryTest, ARoomsOwnServerHoldsThePlaceItsRandomJoinTakes) {
  auto a = Server(1), b = Server(2);
  ASSERT_TRUE(a && b);
  for (const char* name : {"x", "y"}) {
    ASSERT_TRUE(a->Claim("eu", name));
    a->Upsert(Listing(name, true, 3, "v1"));
  }
  auto local = a->FindRandom("eu", "app", "v1", 0);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->name, "x");
  EXPECT_EQ(local->host, "");
  auto remote = b->FindRandom("eu", "app", "v1", 0);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->name, "y") << "sent to the place a's own client takes";
  EXPECT_FALSE(a->FindRandom("eu", "app", "v1", 0)) << "every free place is taken";
  RoomListing x = Listing("x", true, 4, "v1");
  x.arrivals = 1;  // a's client joined
  a->Upsert(x);
  x.players = 3;  // and somebody left
  x.arrivals = 0;
  a->Upsert(x);
  auto again = b->FindRandom("eu", "app", "v1", 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name, "x") << "the held place went with the arrival";
  EXPECT_EQ(a->Players("eu"), 6u);
}

TEST_F(RedisDirectoryTest, AHeldPlaceLapsesWhenItsClientNeverArrives) {
  RedisRoomDirectory::Settings s;
  s.port = redis_.Port();
  s.hold_ms = 200;
  std::string error;
  auto b = RedisRoomDirectory::Connect(s, log_, &error);
  auto a = Server(1);
  ASSERT_TRUE(a && b) << error;
  ASSERT_TRUE(a->Claim("eu", "room"));
  a->Upsert(Listing("room", true, 3, "v1"));
  ASSERT_TRUE(b->FindRandom("eu", "app", "v1", 0));
  EXPECT_FALSE(a->FindRandom("eu", "app", "v1", 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(a->FindRandom("eu", "app", "v1", 0)->name, "room");
}

TEST_F(RedisDirectoryTest, ALostServersRoomsAreSweptAndAStoppedServersAtOnce) {
  auto living = Server(1);
  auto stopping = Server(3);
  ASSERT_TRUE(living && stopping);
  ASSERT_TRUE(stopping->Claim("eu", "stopping"));
  stopping->Upsert(Listing("stopping", true, 1, "v1"));
  ASSERT_TRUE(living->Claim("eu", "living"));
  living->Upsert(Listing("living", true, 1, "v1"));
  stopping->Leave();
  EXPECT_EQ(living->Count("eu"), 1u);
  EXPECT_TRUE(living->Claim("eu", "stopping"));
  living->Remove("eu", "stopping");

  auto lost = Server(2, 300);
  ASSERT_TRUE(lost);
  for (const char* name : {"lost 1", "lost 2"}) {
    ASSERT_TRUE(lost->Claim("eu", name));
    lost->Upsert(Listing(name, true, 1, "v1"));
  }
  EXPECT_EQ(living->Sweep(), 0u) << "every heartbeat is fresh";
  EXPECT_EQ(living->Count("eu"), 3u);
  lost.reset();  // no goodbye: its registration lapses 300 ms after its last heartbeat
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // Before any sweep its rooms are passed over (no place is held in them) and its names free.
  EXPECT_EQ(living->FindRandom("eu", "app", "v1", 0)->name, "living");
  EXPECT_TRUE(living->Claim("eu", "lost 2"));
  EXPECT_EQ(living->Players("eu"), 2u) << "living and lost 1";
  EXPECT_EQ(living->Sweep(), 1u) << "lost 1 (lost 2 was taken over)";
  EXPECT_EQ(living->Sweep(), 0u);
  EXPECT_EQ(living->Count("eu"), 2u);
  EXPECT_EQ(living->Players("eu"), 1u);
}

// A server stalled past its registration's life, swept by the others, comes back: its rooms
// are listed again with its next heartbeat (else a room waiting for players would stay unseen).
TEST_F(RedisDirectoryTest, AServerTakenForLostListsItsRoomsAgain) {
  auto stalled = Server(1, 300);
  auto other = Server(2);
  ASSERT_TRUE(stalled && other);
  ASSERT_TRUE(stalled->Claim("eu", "waiting"));
  stalled->Upsert(Listing("waiting", true, 1, "v1"));
  ASSERT_TRUE(stalled->Claim("eu", "gone"));
  stalled->Upsert(Listing("gone", true, 1, "v1"));
  stalled->Remove("eu", "gone");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(other->Sweep(), 1u);
  EXPECT_FALSE(other->FindRandom("eu", "app", "v1", 0));
  ASSERT_TRUE(stalled->Heartbeat());
  auto pick = other->FindRandom("eu", "app", "v1", 0);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->name, "waiting");
  EXPECT_EQ(other->Count("eu"), 1u);
  EXPECT_EQ(other->Players("eu"), 1u);
}

TEST(RedisDirectory, UrlsAndAnUnreachableRedis) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
  };
  for (const Case& c :
       {Case{"redis://10.1.2.3:7000", true, "10.1.2.3", 7000}, Case{"redis://db", true, "db", 6379},
        Case{"redis://[::1]:7001", true, "::1", 7001}, Case{"redis://db:0", false, "", 0},
        Case{"redis://db:99999", false, "", 0}, Case{"redis://:7000", false, "", 0},
        Case{"http://db:7000", false, "", 0}, Case{"redis://user@db:7000", false, "", 0},
        Case{"redis://db:70x", false, "", 0}}) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ParseRedisUrl(c.url, &host, &port), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
    }
  }
  ServerOptions o;
  o.udp_port = o.tcp_port = 0;
  o.log_level = LogLevel::kOff;
  o.directory = "redis://127.0.0.1:" + std::to_string(zp::testing::FreePort());
  std::string error;
  EXPECT_FALSE(RegionServer::Start(o, &error));
  EXPECT_NE(error.find("cannot reach Redis"), std::string::npos) << error;
  o.directory = "redis:/nowhere";
  EXPECT_FALSE(RegionServer::Start(o, &error));
  EXPECT_NE(error.find("--directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace zp::server
