// The match state the players and the room protocol drive: the master's ranks, cars and balls,
// the waiting-room timer and the stage start, on the game's real network stack.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/time.h"
#include "game/match/match_screens.h"
#include "game/match/stage_logic.h"
#include "game/services/zp_resources.h"
#include "tests/players/game_room_fixture.h"

namespace zp::test {
namespace {

class MatchTest : public MatchRoomTest {
 protected:
  void MasterWithTwoRemotes() {
    MasterWith({"r1", "r2"}, 1, {0, 1, 0});
    // A fatal assertion returns from the helper alone, so the failure has to be checked before
    // going on.
    if (HasFatalFailure()) return;
    // The room opens once the server took the master's announcement.
    ASSERT_TRUE(Frames([] { return NetworkConnector::CurrentRoom()->IsOpen(); }));
  }
};

TEST_F(MatchTest, FinishersOfOneFrameGetConsecutiveRanksTheLocalPlayerFirst) {
  MasterWithTwoRemotes();
  StageLogic::StageOneStarted = true;
  // The end lies far below and behind the players at y 1 and 2, so they count as across; the
  // remote moved to y -200 does not.
  StageLogic::StageOneEndPosition = {0, -100, -100};
  remotes_[0]->RemotePosition = {0, -200, 0};  // not across the corner yet
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(local_->RankStage1, 1);
  EXPECT_EQ(remotes_[1]->RankStage1, 2);
  EXPECT_EQ(remotes_[0]->RankStage1, 0);
  EXPECT_EQ(StageLogic::StageOneNextRank, 3);
  // Two players finished, but the screen is shown for the local one alone.
  ASSERT_EQ(finish_one_.size(), 1u);
  EXPECT_EQ(finish_one_[0], std::make_pair(1, true));
  // The first finish opens the stage-two waiting room; later finishes leave it running.
  EXPECT_EQ(StageLogic::Timer.Stage, 2);
  EXPECT_EQ(StageLogic::Timer.Seconds, 120);
  // 50 is a marker: a later finish that reopened the waiting room would put it back to 120.
  StageLogic::Timer.Seconds = 50;
  remotes_[0]->RemotePosition = {0, 0, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[0]->RankStage1, 3);
  EXPECT_EQ(StageLogic::Timer.Seconds, 50);
}

TEST_F(MatchTest, QualificationNeedsAPlaceTheOpenRoomAndNoStageTwoYet) {
  MasterWithTwoRemotes();
  // Rank 12 is the last that qualifies and 13 the first that does not; rank 3 would qualify but
  // for the started stage two.
  struct Case {
    int32_t rank;
    bool stage_two_started;
    bool qualified;
  } cases[] = {{12, false, true}, {13, false, false}, {3, true, false}};
  for (const Case& c : cases) {
    local_->RankStage1 = 0;
    StageLogic::_stage_one_ranked.clear();  // each case ranks the same player anew
    finish_one_.clear();
    StageLogic::StageOneStarted = true;
    StageLogic::StageOneEndPosition = {0, -100, -100};
    StageLogic::StageOneNextRank = c.rank;
    StageLogic::StageTwoStarted = c.stage_two_started;
    // Zero means unranked, so 99 presents the remotes as already finished and leaves the local
    // player to take the rank under test.
    for (RemotePlayer* r : remotes_) r->RankStage1 = 99;
    StageLogic::MasterStep(1 / 60.0f);
    ASSERT_EQ(finish_one_.size(), 1u);
    EXPECT_EQ(finish_one_[0].second, c.qualified) << c.rank;
  }
}

TEST_F(MatchTest, FreeLanesGetOneCarPerFrameAndStayClosedForTheCarsTravel) {
  MasterWithTwoRemotes();
  local_->Stage = 1;
  ZPResources::Cars = {{"CarA"}, {"CarB"}};
  std::vector<Node*> starts, ends;
  for (int i = 0; i < 4; ++i) {
    starts.push_back(SceneObject::Create("start")->GetNode());
    ends.push_back(SceneObject::Create("end")->GetNode());
    // The starts stay at the origin, so the lanes are 10, 20, 30 and 40 long and each has its own
    // travel time.
    ends.back()->SetPosition({0, 0, 10.0f * (i + 1)});
  }
  StageLogic::SetupStageOneLanes(starts, ends);
  std::vector<RpcDataPlayerUpdateAction> cars;
  StageLogic::CreateTrafficEvent = [&](const RpcDataPlayerUpdateAction& a) { cars.push_back(a); };
  StageLogic::StageOneStarted = true;
  // An end this far away keeps anyone from finishing, and the ball time below keeps balls out, so
  // the steps produce cars alone.
  StageLogic::StageOneEndPosition = {0, 1e6f, 1e6f};
  StageLogic::_stage_one_next_time_spawn_ball = 1e9f;
  // One frame more than there are lanes: a lane that failed to close would get a second car in the
  // fifth.
  for (int frame = 0; frame < 5; ++frame) StageLogic::MasterStep(1 / 60.0f);
  ASSERT_EQ(cars.size(), 4u);
  std::set<int32_t> lanes;
  for (const auto& a : cars) {
    lanes.insert(a.int_property);
    EXPECT_GE(a.float_property, 24);
    EXPECT_LE(a.float_property, 38);
    EXPECT_TRUE(a.string_property == "CarA" || a.string_property == "CarB");
  }
  EXPECT_EQ(lanes.size(), 4u);
  const RpcDataPlayerUpdateAction& last = cars.back();
  // The freeze is travel time plus 2 seconds, less the one frame that ran after the last car. On
  // lane 1 at speed 25 that is 20 / 25 + 2 = 2.8, then about 2.783.
  float expected = 10.0f * (last.int_property + 1) / last.float_property + 2 - 1 / 60.0f;
  EXPECT_NEAR((*StageLogic::_stage_one_lanes_freeze_time)[last.int_property], expected, 1e-4f);
  // Out of range: only the freeze update is skipped.
  RpcDataPlayerUpdateAction bad = last;
  // The lanes are 0 to 3, so 9 has no freeze entry, yet the car event still fires and makes the
  // fifth car. The call appends to the vector, which may move its elements, so "last" must not be
  // read after it.
  bad.int_property = 9;
  StageLogic::HandleStageOneLaneCar(bad);
  EXPECT_EQ(cars.size(), 5u);
}

TEST_F(MatchTest, BallsComeEveryThreeSecondsAndOneInFiveAtAnEdge) {
  MasterWithTwoRemotes();
  local_->Stage = 1;
  ZPResources::RollingBalls = {{"Ball"}};
  std::vector<float> offsets;
  StageLogic::CreateRollingBallEvent = [&](const RpcDataPlayerUpdateAction& a) {
    offsets.push_back(a.float_property);
  };
  StageLogic::StageOneStarted = true;
  StageLogic::StageOneEndPosition = {0, 1e6f, 1e6f};
  // The first step drops a ball at once; the second, a frame later, must not, as the next is due
  // in 3 seconds.
  StageLogic::MasterStep(1 / 60.0f);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_NEAR(StageLogic::_stage_one_next_time_spawn_ball, Time::RealtimeSinceStartup() + 3, 1e-3);
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(offsets.size(), 1u);
  for (int i = 0; i < 1000; ++i) {
    // Makes a ball due in each step without waiting, which gives 1001 offsets in all.
    StageLogic::_stage_one_next_time_spawn_ball = 0;
    StageLogic::MasterStep(1 / 60.0f);
  }
  int edges = 0;
  for (float o : offsets) {
    EXPECT_GE(o, -3);
    EXPECT_LE(o, 3);
    // Exact comparison is intended: edge balls sit on the limits themselves.
    edges += o == -3.0f || o == 3.0f;
  }
  // One in five of 1001 is about 200, with a standard deviation near 13, so these bounds leave
  // over five deviations of room for chance.
  EXPECT_GT(edges, 130);
  EXPECT_LT(edges, 270);
}

TEST_F(MatchTest, StageTwoRanksCountDownFromThePlayersInIt) {
  MasterWithTwoRemotes();
  local_->Stage = 2;
  for (RemotePlayer* r : remotes_) r->Stage = 2;
  StageLogic::StageTwoStarted = true;
  StageLogic::StageTwoDeadPosition = {0, -5, 0};
  // Below the dead height of -5 while the others stay above it. With three players in the stage,
  // the first one out gets rank 3.
  remotes_[1]->RemotePosition = {0, -20, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[1]->RankStage2, 3);
  remotes_[0]->RemotePosition = {0, -20, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(remotes_[0]->RankStage2, 2);
  // Raises the dead height over the local player instead of moving him; as the last one left he
  // gets rank 1, and the next rank falls to 0.
  StageLogic::StageTwoDeadPosition = {0, 50, 0};
  StageLogic::MasterStep(1 / 60.0f);
  EXPECT_EQ(local_->RankStage2, 1);
  EXPECT_EQ(finish_two_, std::vector<int32_t>{1});
  EXPECT_EQ(StageLogic::StageTwoNextRank, 0);
}

TEST_F(MatchTest, TheMastersTimerMirrorsItselfAndStartsTheStageOnEveryClientThroughTheServer) {
  ConnectAndJoin();
  local_ = SpawnAndAnnounce();
  // With the component in the scene, the running frames drive the logic; the tests above call
  // MasterStep directly.
  SceneObject::Create("Logic")->AddComponent<StageLogic>();
  FramesFor(0.2);
  EXPECT_GT(StageLogic::Timer.Seconds, 89);
  // Cuts the wait to a few frames.
  StageLogic::Timer.Seconds = 0.05f;
  ASSERT_TRUE(Frames([&] { return !starts_.empty(); }));
  EXPECT_EQ(starts_, std::vector<int32_t>{1});
  // -1 marks a timer that is no longer counting.
  EXPECT_EQ(StageLogic::Timer.Seconds, -1);

  // Stage two: the room closes before the start goes out.
  StageLogic::Timer.Stage = 2;
  StageLogic::Timer.Seconds = 0.05f;
  ASSERT_TRUE(Frames([&] { return starts_.size() == 2; }));
  EXPECT_EQ(starts_[1], 2);
  ASSERT_TRUE(Frames([] {
    const net::Room* r = NetworkConnector::CurrentRoom();
    return r && !r->IsOpen() && !r->IsVisible();
  }));
}

TEST_F(MatchTest, AGuestNeverDecidesAndJoinsARunningMatchFromTheMastersAnswer) {
  // The peer must create its room before the game joins; otherwise the game would open a room of
  // its own and be its master.
  Peer& m = AddPeer("master");
  PeerCreate(m);
  ConnectAndJoin();
  local_ = SpawnAndAnnounce();
  ASSERT_FALSE(NetworkRoom::IsMasterClient());
  SceneObject::Create("Logic")->AddComponent<StageLogic>();
  ZPResources::RollingBalls = {{"Ball"}};
  int balls = 0;
  StageLogic::CreateRollingBallEvent = [&](const RpcDataPlayerUpdateAction&) { ++balls; };
  // Sets up what would make a master act: a stage running, its end already crossed and a timer
  // about to run out. On a guest none of it may have an effect.
  StageLogic::StageOneStarted = true;
  StageLogic::StageOneEndPosition = {0, -100, -100};
  StageLogic::Timer.Seconds = 0.01f;
  FramesFor(0.3);
  EXPECT_EQ(balls, 0);
  EXPECT_EQ(local_->RankStage1, 0);
  EXPECT_TRUE(starts_.empty());
  RpcDataPlayerUpdateAction a;
  a.server_type = 3;
  local_->AddAndExecuteServerData(a);
  // A guest does not queue a server action for sending.
  EXPECT_TRUE(local_->PendingActions().empty());

  // The answer is addressed to this one client by its actor number.
  const int32_t actor = Client()->LocalPlayer()->actor;
  RpcDataPlayerReadyResponse r;
  r.match_started = false;
  PeerCall(m, "OnMsgPlayerReadyResponse", net::CallTarget::kPlayer, RoomMessageCodec::Serialize(r),
           actor);
  FramesFor(0.2);
  EXPECT_TRUE(starts_.empty());
  // 4 is a marker that shows whether the short rank list below overwrites it.
  StageLogic::StageOneNextRank = 4;
  StageLogic::StageOneStarted = false;  // a start for a running stage would be ignored
  r.match_started = true;
  r.stage_1_lapsed_time = 12;
  r.next_ranks = std::vector<int32_t>{9};  // too short: the ranks stay
  PeerCall(m, "OnMsgPlayerReadyResponse", net::CallTarget::kPlayer, RoomMessageCodec::Serialize(r),
           actor);
  ASSERT_TRUE(Frames([&] { return !starts_.empty(); }));
  EXPECT_EQ(starts_, std::vector<int32_t>{1});
  EXPECT_EQ(StageLogic::StageOneNextRank, 4);
  // The guest dates the start back by the 12 seconds already played; the half second allows for
  // delivery and frame time.
  EXPECT_NEAR(StageLogic::StageOneStartedTime, Time::RealtimeSinceStartup() - 12, 0.5);
}

}  // namespace
}  // namespace zp::test
