// The room protocol and the connection on the game's own network stack, against a real region
// server on loopback; raw room clients stand for the other players, so each case controls
// exactly what they send.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/random.h"
#include "game/match/stage_logic.h"
#include "tests/players/game_room_fixture.h"

namespace zp::test {
namespace {

using net::CallTarget;

// Decodes the whole list of broadcasts the peer holds on each call, so a test polling it sees old
// ones again and has to search for a distinctive value. Messages that fail to decode are skipped.
std::vector<RpcDataPlayersUpdate> Broadcasts(const Peer& p) {
  std::vector<RpcDataPlayersUpdate> out;
  for (const auto& c : p.Calls("OnMsgUpdatePlayers"))
    if (auto u = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(c.argument.bytes))
      out.push_back(*u);
  return out;
}

// A server action whose execution sets StageLogic::Timer.Seconds to `seconds`. Tests pass a
// different number each time, so the timer's value tells which action, if any, was executed.
RpcDataPlayerUpdateAction TimerAction(float seconds) {
  RpcDataPlayerUpdateAction a;
  a.type = 255;
  a.server_type = 3;
  a.int_property = 1;
  a.float_property = seconds;
  return a;
}

// Offers two starting rooms that differ in who is master, which is settled by who creates the
// room. The order of the steps in each helper is therefore part of its result.
class RoomProtocolTest : public GameRoomTest {
 protected:
  // The game creates its room and announces itself; a peer joins and announces itself.
  Peer& GameMasterWithGuest() {
    ConnectAndJoin();
    SpawnAndAnnounce();
    Peer& p = AddPeer("guest");
    PeerJoinRandom(p);
    PeerCall(p, "OnMsgPlayerReady", CallTarget::kOthersBuffered,
             RoomMessageCodec::Serialize(Ready("guest")));
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(Frames([] { return PlayersManager::RemotePlayers.Contains("guest"); }));
    return p;
  }
  // A peer's room (it is master) that the game joins; other peers join after the game.
  Peer& PeerMasterWithGame(bool publish_user_ids = true) {
    Peer& m = AddPeer("master");
    PeerCreate(m, publish_user_ids);
    ConnectAndJoin();
    SpawnAndAnnounce();
    PeerCall(m, "OnMsgPlayerReady", CallTarget::kOthersBuffered,
             RoomMessageCodec::Serialize(Ready("master")));
    // Waits a fixed time rather than for the master's figure to appear, since without published
    // user ids that figure never comes.
    FramesFor(0.2);
    return m;
  }
};

TEST_F(RoomProtocolTest, TheMasterDropsServerActionsFromEveryOtherReport) {
  Peer& guest = GameMasterWithGuest();
  // Left at its defaults, which give it type 0: an ordinary action that must survive beside the
  // dropped one.
  RpcDataPlayerUpdateAction jump;
  PeerCall(guest, "OnMsgPlayerUpdate", CallTarget::kMasterClient,
           RoomMessageCodec::Serialize(Report({1, 1, 1}, {TimerAction(4242), jump})));
  // Finds the first report relayed under "guest". It returns a copy because the list from
  // Broadcasts is a temporary that ends with the call.
  auto guest_entry = [&]() -> std::optional<RpcDataPlayerUpdate> {
    for (const auto& b : Broadcasts(guest))
      if (b.datas)
        if (auto* reports = b.datas->Find("guest"); reports && !reports->empty())
          return reports->front();
    return std::nullopt;
  };
  ASSERT_TRUE(Frames([&] { return guest_entry().has_value(); }));
  std::optional<RpcDataPlayerUpdate> entry = guest_entry();
  ASSERT_TRUE(entry && entry->actions);
  const RpcDataPlayerUpdate& relayed = *entry;
  ASSERT_EQ(relayed.actions->size(), 1u);
  EXPECT_EQ(relayed.actions->front().type, 0);
  // Dropping the action from the relay is not enough: the master must not have executed it on
  // itself either.
  EXPECT_NE(StageLogic::Timer.Seconds, 4242);

  // The master's own report keeps its server actions (the timer mirror every 0.5 s).
  std::string me = ZPPlayerData::Identify();
  LocalPlayer* local = PlayersManager::LocalPlayer();
  // The value 77 sets this action apart from the timer mirrors the master sends regularly, which
  // would otherwise satisfy the search below.
  local->AddAndExecuteServerData(TimerAction(77));
  ASSERT_TRUE(Frames([&] {
    for (const auto& b : Broadcasts(guest))
      if (auto* reports = b.datas->Find(me))
        for (const auto& r : *reports)
          for (const auto& a : *r.actions)
            if (a.type == 255 && a.float_property == 77) return true;
    return false;
  }));
}

TEST_F(RoomProtocolTest, TheMasterAnswersARepeatedReadyMessageWithoutMakingASecondFigure) {
  Peer& guest = GameMasterWithGuest();
  // The first answer has to be in before the second message goes out, or a count of 2 could not be
  // put down to the repeat.
  ASSERT_TRUE(Frames([&] { return guest.Calls("OnMsgPlayerReadyResponse").size() == 1; }));
  RemotePlayer* first = PlayersManager::RemotePlayers.Find("guest");
  PeerCall(guest, "OnMsgPlayerReady", CallTarget::kOthers,
           RoomMessageCodec::Serialize(Ready("renamed")));
  ASSERT_TRUE(Frames([&] { return guest.Calls("OnMsgPlayerReadyResponse").size() == 2; }));
  EXPECT_EQ(PlayersManager::RemotePlayers.size(), 1u);
  // Comparing pointers shows the figure was kept; a size of 1 alone would also hold if it had been
  // destroyed and made again.
  EXPECT_EQ(PlayersManager::RemotePlayers.Find("guest"), first);
  EXPECT_EQ(first->NickName, "guest");
  auto answer = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(
      guest.Calls("OnMsgPlayerReadyResponse")[1].argument.bytes);
  ASSERT_TRUE(answer && answer->next_ranks);
  EXPECT_FALSE(answer->match_started);
  EXPECT_EQ(*answer->next_ranks, (std::vector<int32_t>{1, -1}));
}

TEST_F(RoomProtocolTest, AGuestExecutesServerActionsOnlyFromTheMastersOwnEntry) {
  Peer& m = PeerMasterWithGame();
  Peer& other = AddPeer("other");
  PeerJoinRandom(other);
  PeerCall(other, "OnMsgPlayerReady", CallTarget::kOthersBuffered,
           RoomMessageCodec::Serialize(Ready("other")));
  // Both senders must be known before the broadcasts start. Otherwise an entry could be ignored
  // merely because its player does not exist yet, and the checks below would prove nothing.
  ASSERT_TRUE(Frames([] {
    return PlayersManager::RemotePlayers.Contains("master") &&
           PlayersManager::RemotePlayers.Contains("other");
  }));
  ASSERT_FALSE(NetworkRoom::IsMasterClient());
  const float before = StageLogic::Timer.Seconds;

  // Sent by the real master each time, so only the user id the entry is filed under varies between
  // the calls.
  auto broadcast = [&](const std::string& user, float seconds) {
    RpcDataPlayersUpdate u;
    u.datas.emplace();
    (*u.datas)[user].push_back(Report({2, 1, 2}, {TimerAction(seconds)}));
    PeerCall(m, "OnMsgUpdatePlayers", CallTarget::kOthers, RoomMessageCodec::Serialize(u));
  };
  // An entry under this client's own user id leaves its own player alone.
  LocalPlayer* local = PlayersManager::LocalPlayer();
  const Vector3 before_pos = local->RealPosition();
  broadcast(ZPPlayerData::Identify(), 555);
  FramesFor(0.2);
  Vector3 moved = local->RealPosition() - before_pos;
  // Height is left out of the distance, so that vertical movement such as settling on the ground
  // does not count.
  EXPECT_LT(std::hypot(moved.x, moved.z), 0.5f);  // the reported (2, 1, 2) is 2.8 away
  EXPECT_EQ(StageLogic::Timer.Seconds, before);

  broadcast("other", 111);  // a forged action relayed in another player's entry
  FramesFor(0.3);
  EXPECT_EQ(StageLogic::Timer.Seconds, before);
  // The counterpart to the refusals above: the same message under the master's own id does take
  // effect, which shows that such broadcasts arrive and are executed.
  broadcast("master", 222);
  EXPECT_TRUE(Frames([] { return StageLogic::Timer.Seconds == 222; }));

  // A broadcast from a member that is not the master changes nothing either.
  RpcDataPlayersUpdate u;
  u.datas.emplace();
  (*u.datas)["master"].push_back(Report({2, 1, 2}, {TimerAction(333)}));
  // The entry is filed under "master" but the sender is not the master, so the id inside the
  // message must not be enough.
  PeerCall(other, "OnMsgUpdatePlayers", CallTarget::kOthers, RoomMessageCodec::Serialize(u));
  // That nothing happens can only be shown by giving the call time to arrive and then finding the
  // timer unchanged.
  FramesFor(0.3);
  EXPECT_EQ(StageLogic::Timer.Seconds, 222);

  // With the registry cleared (on the way out) ready messages and broadcasts are dropped.
  PlayersManager::DestroyAllPlayers();
  PeerCall(other, "OnMsgPlayerReady", CallTarget::kOthers, RoomMessageCodec::Serialize(Ready("x")));
  broadcast("master", 444);
  FramesFor(0.3);
  EXPECT_TRUE(PlayersManager::RemotePlayers.empty());
  EXPECT_EQ(StageLogic::Timer.Seconds, 222);
}

TEST_F(RoomProtocolTest, CallsArrivingWhileLeavingAreDroppedAndLeavingEmptiesTheQueue) {
  Peer& m = PeerMasterWithGame();
  ASSERT_TRUE(Frames([] { return PlayersManager::RemotePlayers.Contains("master"); }));
  // Held back while the game is still in the room, delivered once it is on its way out.
  Client()->SetMessageQueueRunning(false);
  PeerCall(m, "OnMsgPlayerReady", CallTarget::kOthers, RoomMessageCodec::Serialize(Ready("m2")));
  Peer& other = AddPeer("other");
  PeerJoinRandom(other);
  PeerCall(other, "OnMsgPlayerReady", CallTarget::kOthers,
           RoomMessageCodec::Serialize(Ready("other")));
  // Gives the calls time to reach the client, where they are held while the queue is stopped.
  FramesFor(0.3);
  (*NetworkRoom::_players_messages.datas)["ghost"].push_back(Report({0, 0, 0}));
  // Leaving must begin before the queue runs again. The other way round, the held calls would be
  // handled as ordinary calls inside the room.
  NetworkConnector::LeaveRoom();
  Client()->SetMessageQueueRunning(true);
  ASSERT_TRUE(Frames([] { return !NetworkConnector::CurrentRoom(); }));
  EXPECT_FALSE(PlayersManager::RemotePlayers.Contains("other"));
  EXPECT_TRUE(NetworkRoom::_players_messages.datas->empty());
}

TEST_F(RoomProtocolTest, ACallFromASenderWithoutUserIdIsDropped) {
  // The master's ready message is sent as usual, but the room does not publish user ids, so there
  // is no id under which to register its player.
  PeerMasterWithGame(/*publish_user_ids=*/false);
  FramesFor(0.3);
  EXPECT_TRUE(PlayersManager::RemotePlayers.empty());
}

TEST_F(RoomProtocolTest, ANewMasterAnswersEveryReadyAgainAndStartsWithAnEmptyQueue) {
  Peer& m = PeerMasterWithGame();
  Peer& late = AddPeer("late");
  PeerJoinRandom(late);
  PeerCall(late, "OnMsgPlayerReady", CallTarget::kOthersBuffered,
           RoomMessageCodec::Serialize(Ready("late")));
  ASSERT_TRUE(Frames([] { return PlayersManager::RemotePlayers.Contains("late"); }));
  // The old master may answer too, so answers are counted by sender to single out the game's own.
  const int32_t game_actor = Client()->LocalPlayer()->actor;
  auto answers_from_game = [&] {
    int n = 0;
    for (const auto& c : late.Calls("OnMsgPlayerReadyResponse")) n += c.sender_actor == game_actor;
    return n;
  };
  // As a guest the game leaves answering to the master; this zero is the base for the count of 1
  // after the handover.
  EXPECT_EQ(answers_from_game(), 0);
  (*NetworkRoom::_players_messages.datas)["ghost"].push_back(Report({0, 0, 0}));

  ASSERT_TRUE(m->LeaveRoom());
  ASSERT_TRUE(Frames([] { return NetworkRoom::IsMasterClient(); }));
  // The peer does not send its ready message again, so this answer comes from the handover itself.
  ASSERT_TRUE(Frames([&] { return answers_from_game() == 1; }));
  ASSERT_TRUE(Frames([&] { return !Broadcasts(late).empty(); }));
  // The report queued under "ghost" before the handover must not appear in any broadcast the new
  // master sends.
  for (const auto& b : Broadcasts(late)) EXPECT_FALSE(b.datas->Contains("ghost"));
}

TEST_F(RoomProtocolTest, ABroadcastOverTheCallLimitGoesOutInPartsThatEachFit) {
  Peer& guest = GameMasterWithGuest();
  FramesFor(0.3);
  guest.rec.calls.clear();
  // Low enough that twelve entries cannot share one call, so the queue has to be split.
  NetworkRoom::MaxBroadcastBytes = 400;
  std::set<std::string> queued;
  for (int i = 0; i < 12; ++i) {
    std::string id = ZPPlayerData::NewGuid();  // random text: the envelope cannot shrink it
    (*NetworkRoom::_players_messages.datas)[id].push_back(
        Report({Random::Range(-50.0f, 50.0f), Random::Value(), Random::Range(0.0f, 300.0f)}));
    queued.insert(id);
  }
  // Zero makes the tick due at once, so the direct call below sends without waiting. That single
  // call must also empty the queue, however many parts it makes.
  NetworkRoom::_next_time_update_all_players = 0;
  NetworkRoom::CheckAndTriggerEventPlayersUpdate();
  EXPECT_TRUE(NetworkRoom::_players_messages.datas->empty());
  std::set<std::string> seen;
  int parts = 0;
  ASSERT_TRUE(Frames([&] {
    // The predicate runs again each frame over all calls so far, so both results start afresh;
    // otherwise the same part would be counted once per frame.
    seen.clear();
    parts = 0;
    for (const auto& c : guest.Calls("OnMsgUpdatePlayers")) {
      EXPECT_LE(c.argument.bytes.size(), 400u);
      auto u = RoomMessageCodec::Deserialize<RpcDataPlayersUpdate>(c.argument.bytes);
      // A part counts once if it carries at least one of the queued ids. Broadcasts holding only
      // the players' regular reports are thereby left out of the count.
      bool ours = false;
      for (const auto& [id, reports] : *u->datas)
        if (queued.count(id)) seen.insert(id), ours = true;
      parts += ours;
    }
    return seen == queued;
  }));
  EXPECT_GT(parts, 1);
}

TEST_F(RoomProtocolTest, AFullQueueIsBroadcastWithoutWaitingForTheTick) {
  Peer& guest = GameMasterWithGuest();
  FramesFor(0.3);
  NetworkRoom::_next_time_update_all_players = 1e9f;  // the tick never comes
  // Starts from an empty queue, so that it can only fill up through reports that arrive from here
  // on.
  NetworkRoom::_players_messages.datas->clear();
  guest.rec.calls.clear();
  PeerCall(guest, "OnMsgPlayerUpdate", CallTarget::kMasterClient,
           RoomMessageCodec::Serialize(Report({1, 1, 1})));
  // The guest's report and the master's own one make the queue full: out at once.
  ASSERT_TRUE(Frames([&] { return !Broadcasts(guest).empty(); }, 2));
}

TEST_F(RoomProtocolTest, JoinOrCreateRoomWaitsWhileTheClientRejoinsTheLobby) {
  ConnectAndJoin();
  SpawnAndAnnounce();
  NetworkConnector::LeaveRoom();
  // Catches the moment between leaving the room and being back in the lobby, when a join cannot go
  // through yet. Waiting any longer would miss the case under test.
  ASSERT_TRUE(Frames([] { return NetworkConnector::State() == net::ClientState::kJoiningLobby; }));
  ASSERT_TRUE(RunToEnd(connector_->JoinOrCreateRoom()));
  EXPECT_NE(NetworkConnector::CurrentRoom(), nullptr);
}

TEST_F(RoomProtocolTest, ARegionChangeWaitsForTheOldConnectionAndShowsNoError) {
  int errors = 0;
  NetworkConnector::OnDisconnectedInScene = [&] { ++errors; };
  Connect();
  NetworkConnector::Disconnect();
  // Follows the disconnect with no frame in between, so connecting starts while the old connection
  // may still be closing.
  ASSERT_TRUE(RunToEnd(connector_->ConnectServer()));
  EXPECT_TRUE(NetworkConnector::IsConnected());
  EXPECT_EQ(errors, 0);
  // The flag must be down again by now, because the loss below is not the player's doing and has
  // to be reported.
  EXPECT_FALSE(NetworkConnector::_is_disconnected_by_manual);

  // A connection lost without the player asking does show the error.
  server_->Stop();
  ASSERT_TRUE(Frames([] { return NetworkConnector::State() == net::ClientState::kDisconnected; }));
  EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace zp::test
