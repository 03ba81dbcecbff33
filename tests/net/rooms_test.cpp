// Sessions, the lobby, random joins and room creation, the master client, flags and leaving, over
// both transports against the real server.
#include "tests/net/net_fixture.h"

namespace zp::net::testing {
namespace {

using Rooms = NetTest;
ZP_NET_BOTH_TRANSPORTS(Rooms);

TEST_P(Rooms, ConnectsJoinsLobbyAndReportsRegion) {
  TestClient& a = Client("alice");
  EXPECT_EQ(a->State(), ClientState::kDisconnected);
  ToLobby(a, "jp");
  EXPECT_TRUE(a->IsConnectedAndReady());
  EXPECT_EQ(a->CloudRegion(), "jp");
  // The whole list is compared, so a repeated or additional event fails the test as well.
  EXPECT_EQ(a.rec.events, (std::vector<std::string>{"master", "lobby"}));
  // Operations that do not fit the state are refused at once.
  EXPECT_FALSE(a->ConnectToRegion("jp"));
  EXPECT_FALSE(a->LeaveRoom());
  EXPECT_FALSE(a->Call(1, "X", CallTarget::kOthers, Int(1)));
}

// Each case spoils one setting before connecting. The connection attempt itself is accepted, and
// the refusal arrives later as a disconnect whose reason text must point to the setting at fault.
TEST_P(Rooms, HelloRefusalsReportTheCause) {
  struct Case {
    const char* what;
    std::function<void(ClientSettings&)> change;
    std::string region;
    const char* reason_part;
  };
  std::vector<Case> cases = {
      {"wrong app id", [](ClientSettings& s) { s.app_id = "not-our-app"; }, "eu", "application"},
      {"empty user id", [](ClientSettings& s) { s.user_id.clear(); }, "eu", "user id"},
      {"unknown region",
       [](ClientSettings& s) {
         // The client refuses a region that its own table lacks, so "xx" is added there with the
         // real server's ports. Only then does the request get as far as the server, which has to
         // refuse it.
         s.regions.regions.push_back(
             {"xx", "127.0.0.1", s.regions.regions[0].udp_port, s.regions.regions[0].tcp_port});
       },
       "xx", "region"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient& t = Client(std::string("user-") + c.what);
    c.change(t->Settings());
    ASSERT_TRUE(t->ConnectToRegion(c.region));
    ASSERT_TRUE(PumpUntil([&] { return t.rec.Has("disconnected refused by the server"); }))
        << (t.rec.events.empty() ? "" : t.rec.events.back());
    EXPECT_FALSE(t.rec.Has("master"));
    EXPECT_NE(t.rec.last_reason.find(c.reason_part), std::string::npos) << t.rec.last_reason;
    EXPECT_EQ(t->State(), ClientState::kDisconnected);
  }
  // A region missing from the client's own table is refused before connecting.
  TestClient& u = Client("someone");
  EXPECT_FALSE(u->ConnectToRegion("mars"));
}

TEST_P(Rooms, JoinRandomEntersARoomMadeByAnother) {
  TestClient& a = Client("alice");
  TestClient& b = Client("bob");
  Create(a, "room-1");
  EXPECT_TRUE(a->IsMasterClient());
  EXPECT_EQ(a->LocalPlayer()->actor, 1);
  // This has to precede JoinRandom, which makes the connection and so sends the hello that carries
  // the request.
  b->SetLobbyStats(true);
  JoinRandom(b);
  EXPECT_EQ(b->LobbyRooms(), 1u);  // asked for in the hello: one room with one player
  EXPECT_EQ(b->LobbyPlayers(), 1u);
  ASSERT_EQ(b->CurrentRoom()->name, "room-1");
  EXPECT_EQ(b->LocalPlayer()->actor, 2);
  EXPECT_FALSE(b->IsMasterClient());
  EXPECT_EQ(b->MasterClient()->user_id, "alice");
  EXPECT_EQ(b->CurrentRoom()->PlayerCount(), 2);
  // b knows the room's members from its own join, but a learns of b by a separate event. Without
  // this wait Find(2) could run before a has the new player.
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("entered 2"); }));
  EXPECT_EQ(a->CurrentRoom()->Find(2)->user_id, "bob");
  EXPECT_EQ(a->CurrentRoom()->Find(2)->nickname, "nick bob");
}

TEST_P(Rooms, RandomJoinsFillTheOldestRoomFirstAndSkipHiddenOrClosedRooms) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  TestClient& hidden = Client("h");
  // The closed room is created first, so it would win as the oldest if the open flag were ignored.
  RoomOptions closed = OpenRoom(3);
  closed.open = false;
  Create(hidden, "closed-oldest", closed);
  Create(a, "older", OpenRoom(3));
  Create(b, "newer", OpenRoom(3));
  std::vector<std::string> rooms;
  // Each open room holds three and its creator takes one place, which leaves two. Four joins
  // therefore fill "older" and then "newer", and a fifth client finds nothing.
  for (int i = 0; i < 4; ++i) {
    TestClient& j = Client("j" + std::to_string(i));
    JoinRandom(j);
    rooms.push_back(j->CurrentRoom()->name);
  }
  EXPECT_EQ(rooms, (std::vector<std::string>{"older", "older", "newer", "newer"}));
  TestClient& late = Client("late");
  ToLobby(late);
  JoinRandomFails(late, ErrorCode::kNoMatchFound);
  // A failed random join leaves the client where it was, ready for its next operation.
  EXPECT_TRUE(late->InLobby());
  EXPECT_TRUE(late->IsConnectedAndReady());
}

TEST_P(Rooms, AUserIdIsInARoomOnceAndActorNumbersAreNeverReused) {
  TestClient& a = Client("alice");
  TestClient& b = Client("bob");
  // Two clients share the user id "bob". Both may be connected at the same time; what is refused
  // is the second one entering the room that already holds the first.
  TestClient& b2 = Client("bob");
  Create(a, "r");
  JoinRandom(b);
  ToLobby(b2);
  JoinRandomFails(b2, ErrorCode::kUserAlreadyInRoom);
  ASSERT_TRUE(b->LeaveRoom());
  // Waiting for a's event as well shows that the server has taken bob out of the room. If b2 tried
  // earlier, it could still be refused as a duplicate.
  ASSERT_TRUE(PumpUntil([&] { return !b->InRoom() && a.rec.Has("player left bob"); }));
  // bob is out, so the same user id may come back, under a new actor number.
  ASSERT_TRUE(b2->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return b2->InRoom(); }));
  // Actors 1 and 2 have been handed out, so the returning user gets 3 although 2 is free again.
  EXPECT_EQ(b2->LocalPlayer()->actor, 3);
}

TEST_P(Rooms, CreatingATakenNameFailsAndRegionsAreSeparate) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  TestClient& us = Client("c");
  Create(a, "same");
  ToLobby(b);
  // The name is taken because a's room is in the same region, and b stays in the lobby after the
  // refusal.
  CreateFails(b, "same", ErrorCode::kRoomNameTaken);
  EXPECT_TRUE(b->InLobby());
  // Another region has its own names and its own random joins.
  ToLobby(us, "us");
  JoinRandomFails(us, ErrorCode::kNoMatchFound);
  ASSERT_TRUE(us->CreateRoom("same", OpenRoom()));
  ASSERT_TRUE(PumpUntil([&] { return us->InRoom(); }));
  // Actor 1 shows that this is a new room with its own numbering, not the "same" that a holds in
  // the other region.
  EXPECT_EQ(us->LocalPlayer()->actor, 1);
}

TEST_P(Rooms, MasterHandsOverToTheLowestActorOnLeave) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  TestClient& c = Client("c");
  Create(a, "r");
  JoinRandom(b);
  JoinRandom(c);
  ASSERT_TRUE(a->LeaveRoom());
  // The actors are a = 1, b = 2 and c = 3, so once a has left the lowest remaining number is 2.
  // Both remaining clients must hear of the change, not just the new master.
  ASSERT_TRUE(
      PumpUntil([&] { return b.rec.Has("master switched 2") && c.rec.Has("master switched 2"); }));
  EXPECT_TRUE(b->IsMasterClient());
  EXPECT_FALSE(c->IsMasterClient());
  EXPECT_TRUE(c.rec.Has("player left a"));
  // The leaver is back on the master server and told so again, so it may rejoin the lobby.
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kConnectedToMaster; }));
  // The first "master" came with the connection, the second with the return from the room.
  EXPECT_EQ(std::count(a.rec.events.begin(), a.rec.events.end(), "master"), 2);
  EXPECT_TRUE(a.rec.Has("left room"));
  EXPECT_TRUE(a->JoinLobby());
  ASSERT_TRUE(PumpUntil([&] { return a->InLobby(); }));
}

TEST_P(Rooms, AnIdleClientStaysConnectedPastTheTimeOut) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);
  // One and a half time-outs pass, so a session kept alive only by game calls would have been
  // dropped by now.
  PumpFor(kTestTimeoutMs / 1000.0 * 1.5);  // nothing sent but the transports' keep-alives
  EXPECT_TRUE(a->InRoom());
  EXPECT_TRUE(b->InRoom());
  EXPECT_FALSE(b.rec.Has("player left a"));
  EXPECT_EQ(server_->SessionCount(), 2u);
}

TEST_P(Rooms, ALostClientIsRemovedAndItsMasterRoleHandedOver) {
  // On TCP the server's time-out runs on the test's clock; ENet keeps its own time.
  const bool tcp = GetParam() == TransportKind::kTcp;
  if (tcp) {
    // The server is replaced by one on the test's clock before either client connects.
    server::ServerOptions o = Options();
    o.clock = &clock_;
    StartServer(o);
  }
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);
  // a falls silent without a goodbye, so the time-out is the only thing that can remove it.
  a->FreezeForTesting();
  if (tcp) {
    // Three steps of 1.1 s of server time; b speaks in each, a says nothing.
    for (int step = 1; step <= 3; ++step) {
      EXPECT_FALSE(b.rec.Has("player left a")) << "removed before its time-out, at step " << step;
      // Each step is 11/30 of the time-out. Two steps make about 0.73 of it, so a must still be
      // present when the third begins; three make 1.1, which is past it.
      clock_.Advance(std::chrono::milliseconds(kTestTimeoutMs * 11 / 30));
      // A call to kAllViaServer also comes back to its sender. Waiting for that echo proves that
      // the server heard b at the current clock time; without it the next advance could time b out
      // as well.
      size_t echoes = b.rec.calls.size();
      ASSERT_TRUE(b->Call(1, "Here", CallTarget::kAllViaServer, Int(step)));
      ASSERT_TRUE(PumpUntil([&] { return b.rec.calls.size() == echoes + 1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("master switched 2"); }));
  } else {
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("master switched 2"); }, 20));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound is loose because ENet's own timing decides the moment; it only rules out an
    // immediate removal.
    EXPECT_GT(seconds, kTestTimeoutMs / 1000.0 * 0.4);  // removed by the time-out, not at once
  }
  EXPECT_TRUE(b.rec.Has("player left a"));
  EXPECT_TRUE(b->IsMasterClient());
  ASSERT_TRUE(PumpUntil([&] { return server_->SessionCount() == 1; }));
}

TEST_P(Rooms, OnlyTheMasterChangesOpenAndVisibleFlags) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  TestClient& c = Client("c");
  Create(a, "r");
  JoinRandom(b);
  // The client sends the request without judging its own right to make it. The server's refusal
  // comes back as an event, and the room's flag stays as it was.
  ASSERT_TRUE(b->SetRoomOpen(false));
  ASSERT_TRUE(PumpUntil([&] { return b.rec.Has("refused 5 15"); }));
  EXPECT_TRUE(b->CurrentRoom()->IsOpen());
  // The new flags reach a by an event too, so the test waits for both clients.
  ASSERT_TRUE(a->SetRoomVisible(false));
  ASSERT_TRUE(
      PumpUntil([&] { return b.rec.Has("flags open hidden") && a.rec.Has("flags open hidden"); }));
  EXPECT_FALSE(b->CurrentRoom()->IsVisible());
  ToLobby(c);
  // The room is still open and has free places; being hidden is enough to keep random joins out.
  JoinRandomFails(c, ErrorCode::kNoMatchFound);
  ASSERT_TRUE(a->SetRoomVisible(true));
  // a's event shows that the server has applied the change. If c joined before that, it could
  // still find no match.
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("flags open visible"); }));
  ASSERT_TRUE(c->JoinRandomRoom());
  ASSERT_TRUE(PumpUntil([&] { return c->InRoom(); }));
}

// A join or creation asked for during a leave is held until the leave is done. Only one can be
// held, so a further request is refused at once.
TEST_P(Rooms, AJoinRightAfterLeavingRunsOnceTheLeaveIsDone) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "first");
  Create(b, "second");
  ASSERT_TRUE(a->LeaveRoom());
  ASSERT_TRUE(a->JoinRandomRoom());                  // in the same frame as the leave
  EXPECT_FALSE(a->CreateRoom("third", OpenRoom()));  // one operation at a time
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kJoined; }));
  // "first" lost its only player when a left, so "second" is the only room to be found.
  EXPECT_EQ(a->CurrentRoom()->name, "second");
  EXPECT_TRUE(a.rec.Has("left room"));
  // The single "master" is the one from connecting: with a join waiting, the client goes on to the
  // next room without reporting its return to the master server.
  EXPECT_EQ(std::count(a.rec.events.begin(), a.rec.events.end(), "master"), 1);
  // The same for a creation, and a failure goes back to the master server.
  ASSERT_TRUE(a->LeaveRoom());
  // b is still in "second" after a leaves it, so the name remains taken.
  CreateFails(a, "second", ErrorCode::kRoomNameTaken);
  EXPECT_EQ(a->State(), ClientState::kConnectedToMaster);
}

TEST_P(Rooms, EmptyRoomsAreRemovedAtOnce) {
  TestClient& a = Client("a");
  Create(a, "gone");
  ASSERT_TRUE(PumpUntil([&] { return server_->RoomCount() == 1; }));
  ASSERT_TRUE(a->LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return server_->RoomCount() == 0; }));
  // The server's room count says nothing about how far the client has got, so its return is
  // awaited separately before it creates again.
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kConnectedToMaster; }));
  // Success here shows that removing the room also freed its name.
  ASSERT_TRUE(a->CreateRoom("gone", OpenRoom()));
  ASSERT_TRUE(PumpUntil([&] { return a->InRoom(); }));
}

TEST_P(Rooms, DisconnectIsReportedAsTheClientsOwn) {
  TestClient& a = Client("a");
  Create(a, "r");
  ASSERT_TRUE(a->Disconnect());
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kDisconnected; }));
  EXPECT_TRUE(a.rec.Has("disconnected disconnect by client logic"));
  EXPECT_EQ(a->CurrentRoom(), nullptr);
  // Disconnecting takes the player out of the room as leaving does, and the empty room goes with
  // its last player.
  ASSERT_TRUE(PumpUntil([&] { return server_->RoomCount() == 0; }));
  // The client can connect again.
  ToLobby(a);
}

TEST_P(Rooms, DisconnectEndsSoonEvenWhenTheServerNoLongerAnswers) {
  TestClient& a = Client("a");
  ToLobby(a);
  // The server stops without notice, so nothing will answer the client's goodbye.
  server_->Stop(false);
  ASSERT_TRUE(a->Disconnect());
  // Well inside the transport's time-out: the goodbye is not waited for beyond a second.
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kDisconnected; },
                        kTestTimeoutMs / 1000.0 * 0.66));
}

TEST_P(Rooms, EveryClientReportsTheServerGoingAway) {
  for (bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "stopped with notice" : "gone silently");
    // The first round stopped the server, so the second needs a new one before its clients
    // connect.
    if (!notify) StartServer(Options());
    TestClient& a = Client(notify ? "a" : "a2");
    TestClient& b = Client(notify ? "b" : "b2");
    Create(a, "r");
    JoinRandom(b);
    b->SetMessageQueueRunning(false);  // a lost connection is reported even while paused
    server_->Stop(notify);
    ASSERT_TRUE(PumpUntil(
        [&] {
          return a->State() == ClientState::kDisconnected &&
                 b->State() == ClientState::kDisconnected;
        },
        kTestTimeoutMs / 1000.0 * 3));
    EXPECT_FALSE(a.rec.Has("disconnected disconnect by client logic"));
    // Only the start of the event is matched, since the reported cause may differ between the two
    // ways of stopping and between transports.
    EXPECT_TRUE(std::any_of(b.rec.events.begin(), b.rec.events.end(),
                            [](const std::string& e) { return e.rfind("disconnected", 0) == 0; }));
  }
}

TEST_P(Rooms, ServerOutOfReachIsACouldNotConnect) {
  TestClient& a = Client("a");
  // A port nothing listens on: the one of a server that was stopped.
  server_->Stop();
  // The attempt is accepted because the region is in the table; the failure shows only later, as
  // an event.
  ASSERT_TRUE(a->ConnectToRegion("eu"));
  ASSERT_TRUE(PumpUntil([&] { return a->State() == ClientState::kDisconnected; },
                        kTestTimeoutMs / 1000.0 * 3));
  EXPECT_TRUE(a.rec.Has("disconnected could not connect"));
}

TEST_P(Rooms, UpdateRegionsMeasuresEveryRegionInTableOrder) {
  TestClient& a = Client("a");
  // Both ports are changed so that "jp" is out of reach on whichever transport the test runs.
  a->Settings().regions.regions[2].udp_port = 1;  // "jp" points nowhere
  a->Settings().regions.regions[2].tcp_port = 1;
  ASSERT_TRUE(a->UpdateRegions());
  // A second measurement is refused while the first is still running.
  EXPECT_FALSE(a->UpdateRegions());
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("pinged"); }, 15));
  ASSERT_EQ(a.rec.pings.size(), 4u);
  std::vector<std::string> codes;
  for (const auto& p : a.rec.pings) codes.push_back(p.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"us", "eu", "jp", "ru"}));
  EXPECT_LT(a.rec.pings[0].ping_ms, 1000);
  // A region that does not answer keeps its place in the list with the largest possible ping, so a
  // search for the lowest passes over it. "ru", which comes after it, is still measured.
  EXPECT_EQ(a.rec.pings[2].ping_ms, INT32_MAX);
  EXPECT_LT(a.rec.pings[3].ping_ms, 1000);
  EXPECT_EQ(a->RegionPings().size(), 4u);
}

}  // namespace
}  // namespace zp::net::testing
