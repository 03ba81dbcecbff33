// The match rules where they used to go wrong, on the game's real network stack: starts that
// repeat, timer mirrors after a start, a newcomer during the countdown, ranks across a master
// hand-over, stage two when others leave or the master is still racing, qualification after the
// stage-two start, and server actions with values no master makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "engine/core/time.h"
#include "game/match/match_results.h"
#include "game/match/match_screens.h"
#include "game/match/stage_logic.h"
#include "game/services/zp_player_data.h"
#include "tests/players/game_room_fixture.h"

namespace zp::test {
namespace {

class MatchMendsTest : public MatchRoomTest {
 protected:
  void SetUp() override {
    world_.audio_clips = false;
    MatchRoomTest::SetUp();
  }
  static RpcDataPlayerUpdateAction Server(int32_t type, int32_t i, float f = 0, std::string s = "",
                                          bool b = false) {
    RpcDataPlayerUpdateAction a;
    a.type = 255;
    a.server_type = type;
    a.int_property = i;
    a.float_property = f;
    a.bool_property = b;
    if (!s.empty()) a.string_property = s;
    return a;
  }
};

TEST_F(MatchMendsTest, StartsAreIdempotentAndOnlyEndTheirOwnStagesWaitingRoom) {
  MasterWith({}, 1);
  StageLogic::CleanStageLogic();
  // A start ends its waiting room; a later timer mirror of that stage does not revive it.
  StageLogic::HandleStageMatchStart(1);
  EXPECT_EQ(StageLogic::Timer.Seconds, -1);
  local_->ExecuteServerData(Server(3, 1, 42));
  EXPECT_EQ(StageLogic::Timer.Seconds, -1);
  // Once the stage runs, another start does not count down again.
  StageLogic::OnStageOneStarted(static_cast<float>(Time::RealtimeSinceStartup()));
  StageLogic::HandleStageMatchStart(1);
  EXPECT_EQ(starts_, std::vector<int32_t>{1});
  // The stage-two waiting room survives a late stage-one start (a new master's answer).
  StageLogic::Timer.Stage = 2;
  StageLogic::Timer.Seconds = 100;
  StageLogic::HandleStageMatchStart(1);
  EXPECT_EQ(StageLogic::Timer.Seconds, 100);
  local_->ExecuteServerData(Server(3, 2, 60));  // the stage-two mirror still follows the master
  EXPECT_EQ(StageLogic::Timer.Seconds, 60);
}

TEST_F(MatchMendsTest, ANewcomerDuringTheCountdownLearnsTheMatchAsStarted) {
  MasterWith({}, 1);
  ASSERT_TRUE(Frames([] { return NetworkConnector::CurrentRoom()->IsOpen(); }));
  SceneObject::Create("Logic")->AddComponent<StageLogic>();
  StageLogic::Timer.Seconds = 0.05f;
  ASSERT_TRUE(Frames([&] { return !starts_.empty(); }));
  ASSERT_FALSE(StageLogic::StageOneStarted);  // counting down

  Peer& newcomer = AddPeer("newcomer");
  PeerJoinRandom(newcomer);
  ASSERT_TRUE(PeerCall(newcomer, "OnMsgPlayerReady", net::CallTarget::kOthersBuffered,
                       RoomMessageCodec::Serialize(Ready("newcomer"))));
  ASSERT_TRUE(Frames([&] { return !newcomer.Calls("OnMsgPlayerReadyResponse").empty(); }));
  auto answer = RoomMessageCodec::Deserialize<RpcDataPlayerReadyResponse>(
      newcomer.Calls("OnMsgPlayerReadyResponse")[0].argument.bytes);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->match_started);
  // The race starts when the countdown ends: its age is negative until then.
  EXPECT_GT(answer->stage_1_lapsed_time, -3.1f);
  EXPECT_LT(answer->stage_1_lapsed_time, 0);
}

TEST_F(MatchMendsTest, ALateJoinerKeepsTheMastersStartTimeThroughItsOwnCountdown) {
  Peer& m = AddPeer("master");
  PeerCreate(m);
  ConnectAndJoin();
  local_ = SpawnAndAnnounce();
  ASSERT_FALSE(NetworkRoom::IsMasterClient());
  RpcDataPlayerReadyResponse r;
  r.match_started = true;
  r.stage_1_lapsed_time = 12;
  r.next_ranks = std::vector<int32_t>{4, -1};
  PeerCall(m, "OnMsgPlayerReadyResponse", net::CallTarget::kPlayer, RoomMessageCodec::Serialize(r),
           Client()->LocalPlayer()->actor);
  ASSERT_TRUE(Frames([&] { return !starts_.empty(); }));
  const float masters = static_cast<float>(Time::RealtimeSinceStartup()) - 12;
  EXPECT_NEAR(StageLogic::StageOneStartedTime, masters, 0.5);
  StageLogic::OnStageOneStarted(static_cast<float>(Time::RealtimeSinceStartup()) + 3);
  EXPECT_NEAR(StageLogic::StageOneStartedTime, masters, 0.5);  // the pushers swing in phase
  EXPECT_EQ(StageLogic::StageOneNextRank, 4);
}

TEST_F(MatchMendsTest, RanksStayUniqueAcrossAMasterHandOver) {
  Peer& m = AddPeer("master");
  PeerCreate(m);
  ConnectAndJoin();
  local_ = SpawnAndAnnounce();
  StageLogic::CleanStageLogic();
  RemotePlayer* master = PlayersManager::OnRemotePlayerConnected("master", Ready("master"));
  RemotePlayer* x = PlayersManager::OnRemotePlayerConnected("x", Ready("x"));
  x->Stage = 1;
  // The master's last report: it ranked x and y; it leaves before the replay reaches them.
  std::vector<RpcDataPlayerUpdateAction> decided = {Server(4, 1, 0, "x", true),
                                                    Server(4, 2, 0, "y", true)};
  for (auto& a : decided) a.occurred_time = 1e6f;
  master->OnNetworkDataUpdate(Report({0, 1, 0}, decided));
  PlayersManager::OnRemotePlayerDisConnected("master");
  EXPECT_EQ(x->RankStage1, 1);
  EXPECT_EQ(StageLogic::StageOneNextRank, 3);
  // A finish for a player already ranked (a new master that had not heard of it) is ignored
  // but keeps the next rank beyond it.
  local_->ExecuteServerData(Server(4, 5, 0, "x", true));
  EXPECT_EQ(x->RankStage1, 1);
  EXPECT_EQ(StageLogic::StageOneNextRank, 6);
  // A new master counts on from the highest rank it knows, its own next rank or a report's.
  StageLogic::StageOneNextRank = 2;
  RemotePlayer* z = PlayersManager::OnRemotePlayerConnected("z", Ready("z"));
  RpcDataPlayerUpdate report = Report({0, 1, 0});
  report.rank_stage_1 = 7;
  z->OnNetworkDataUpdate(report);
  StageLogic::OnBecameMaster();
  EXPECT_EQ(StageLogic::StageOneNextRank, 8);
}

TEST_F(MatchMendsTest, StageTwoEndsWithTheLastOneStandingAlsoWhenOthersLeave) {
  // The master is still racing stage one; three players are on the hex floors.
  MasterWith({"a", "b", "c"}, 2);
  StageLogic::CleanStageLogic();
  StageLogic::StageTwoDeadPosition = {0, -6, 0};
  StageLogic::OnStartSent(2);
  StageLogic::_stage_two_ranking_from = 0;  // the countdown is over
  StageLogic::MasterStep(1 / 60.0f);
  for (RemotePlayer* r : remotes_) EXPECT_EQ(r->RankStage2, 0);
  remotes_[0]->RemotePosition = {0, -10, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[0]->RankStage2, 3);
  PlayersManager::OnRemotePlayerDisConnected("b");
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[2]->RankStage2, 1);  // alone on the floors: the winner
  remotes_[2]->RemotePosition = {0, -10, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[2]->RankStage2, 1);
  EXPECT_EQ(StageLogic::_stage_two_ranks_given, (std::set<int32_t>{1, 3}));
  EXPECT_TRUE(finish_two_.empty());  // the master's own player has no stage-two result
}

TEST_F(MatchMendsTest, AStageTwoOfOneQualifierEndsWithItsWinnerAfterTheWaitForLateArrivals) {
  MasterWith({"a"}, 2);
  StageLogic::CleanStageLogic();
  StageLogic::StageTwoDeadPosition = {0, -6, 0};
  StageLogic::OnStartSent(2);
  const float now = static_cast<float>(Time::RealtimeSinceStartup());
  StageLogic::_stage_two_ranking_from = now;  // the countdown just ended
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[0]->RankStage2, 0);  // others may still be loading the floors
  StageLogic::_stage_two_ranking_from = now - StageLogic::kLoneQualifierWaitSeconds - 0.1f;
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[0]->RankStage2, 1);
}

TEST_F(MatchMendsTest, ARaceNobodyFinishesEndsAtItsLimitAndRanksEveryRacer) {
  MasterWith({"a"}, 1);
  StageLogic::CleanStageLogic();
  ASSERT_TRUE(Frames([] { return NetworkConnector::CurrentRoom()->IsOpen(); }));
  StageLogic::StageOneStarted = true;
  StageLogic::StageOneEndPosition = {0, -100, 1e6f};  // out of reach
  StageLogic::Timer.Stage = 1;
  StageLogic::Timer.Seconds = -1;  // the race runs, no first finish yet
  const float now = static_cast<float>(Time::RealtimeSinceStartup());
  StageLogic::StageOneStartedTime = now - StageLogic::kStageOneLimitSeconds + 60;
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(StageLogic::Timer.Stage, 1);  // a minute before the limit: racing on
  StageLogic::StageOneStartedTime = now - StageLogic::kStageOneLimitSeconds - 0.1f;
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(StageLogic::Timer.Stage, 2);
  // The master's timer sends the stage-two start on its next frame.
  Engine::Get().RunFrame(1 / 60.0f);
  if (StageLogic::Timer.Seconds > 0) StageLogic::Timer.UpdateTimer();
  ASSERT_TRUE(StageLogic::_stage_start_seen[2]);
  // The stage-two countdown over, the racers are ranked furthest first, none qualified.
  StageLogic::_stage_two_ranking_from = 0;
  StageLogic::MasterStep(1 / 60.0f);
  ASSERT_EQ(finish_one_.size(), 1u);
  EXPECT_FALSE(finish_one_[0].second);
  EXPECT_GT(remotes_[0]->RankStage1, 0);
}

TEST_F(MatchMendsTest, AStageOneFinisherAfterTheStageTwoStartNeverQualifies) {
  MasterWith({}, 1);
  StageLogic::CleanStageLogic();
  StageLogic::StageOneStarted = true;
  StageLogic::StageOneEndPosition = {0, -100, -100};
  StageLogic::StageOneNextRank = 3;
  ASSERT_TRUE(Frames([] { return NetworkConnector::CurrentRoom()->IsOpen(); }));
  // The start went out; the room's open flag follows one round trip later.
  StageLogic::OnStartSent(2);
  StageLogic::MasterStep(1 / 60.0f);
  ASSERT_EQ(finish_one_.size(), 1u);
  EXPECT_EQ(finish_one_[0], std::make_pair(3, false));
}

TEST_F(MatchMendsTest, RacersRankedWhenStageTwoBeginsKeepTheirRanksAndShowAsNotFinished) {
  MasterWith({"first", "late", "far", "near"}, 1);
  StageLogic::CleanStageLogic();
  MatchResults::Clear();
  StageLogic::StageOneStarted = true;
  StageLogic::StageOneEndPosition = {0, 7, 389};
  auto at = [&](int i, Vector3 p) { remotes_[static_cast<size_t>(i)]->RemotePosition = p; };
  at(0, {0, 8, 390});
  at(1, {0, 1, 300});
  at(2, {0, 1, 100});
  at(3, {0, 1, 50});
  local_->MoveToPositionInstantly({0, 3, 20});
  StageLogic::MasterStep(1 / 60.0f);  // "first" finishes and qualifies
  StageLogic::OnStartSent(2);
  at(1, {0, 8, 391});
  StageLogic::MasterStep(1 / 60.0f);  // "late" crosses the line during the stage-two countdown
  StageLogic::_stage_two_ranking_from = 0;
  StageLogic::MasterStep(1 / 60.0f);  // the others are ranked by how far they got
  std::map<std::string, MatchResultRow> rows = MatchResults::_rows;
  ASSERT_EQ(rows.size(), 5u);
  struct Case {
    std::string user;
    int32_t rank;
    bool finished;
  } cases[] = {{"first", 1, true},
               {"late", 2, true},
               {"far", 3, false},
               {"near", 4, false},
               {ZPPlayerData::Identify(), 5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(rows[c.user].rank_stage_1, c.rank) << c.user;
    EXPECT_EQ(rows[c.user].finished, c.finished) << c.user;
    EXPECT_EQ(rows[c.user].stage_one_seconds >= 0, c.finished) << c.user;
  }
  // The table keeps every rank and shows the three who never finished as such.
  const std::string table = MatchResults::Table();
  size_t dnf = 0;
  for (size_t i = table.find("DNF"); i != std::string::npos; i = table.find("DNF", i + 1)) ++dnf;
  EXPECT_EQ(dnf, 3u) << table;
}

TEST_F(MatchMendsTest, ServerActionsWithRanksOutOfRangeOrNonFiniteValuesAreDropped) {
  MasterWith({"a"}, 1);
  StageLogic::CleanStageLogic();
  std::vector<Node*> starts{SceneObject::Create("s")->GetNode()};
  std::vector<Node*> ends{SceneObject::Create("e")->GetNode()};
  ends[0]->SetPosition({60, 0, 0});
  StageLogic::SetupStageOneLanes(starts, ends);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const RpcDataPlayerUpdateAction cases[] = {Server(4, 0, 0, "a"),     Server(4, 25, 0, "a"),
                                             Server(4, -3, 0, "a"),    Server(5, 0, 0, "a"),
                                             Server(5, 99, 0, "a"),    Server(3, 1, nan),
                                             Server(3, 1, inf),        Server(1, 0, nan, "Car"),
                                             Server(1, 0, inf, "Car"), Server(2, 0, nan, "Ball")};
  for (const RpcDataPlayerUpdateAction& a : cases) {
    remotes_[0]->RankStage1 = remotes_[0]->RankStage2 = 0;
    local_->ExecuteServerData(a);
    EXPECT_EQ(remotes_[0]->RankStage1, 0) << a.server_type << " " << a.int_property;
    EXPECT_EQ(remotes_[0]->RankStage2, 0) << a.server_type;
    EXPECT_EQ(StageLogic::StageOneNextRank, 1) << a.server_type;
    EXPECT_EQ(StageLogic::Timer.Seconds, 90) << a.server_type;
    EXPECT_EQ((*StageLogic::_stage_one_lanes_freeze_time)[0], 0) << a.server_type;
    EXPECT_EQ(StageLogic::_stage_one_next_time_spawn_ball, 0) << a.server_type;
  }
  // In range they count.
  local_->ExecuteServerData(Server(4, 24, 0, "a"));
  EXPECT_EQ(remotes_[0]->RankStage1, 24);
}

}  // namespace
}  // namespace zp::test
