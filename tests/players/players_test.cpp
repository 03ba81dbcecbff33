// The local player, remote players and the registry, on the game's real network stack as the
// master of its own room (or as a guest in a peer's room), with real figures on a real floor.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "game/match/stage_logic.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "tests/players/game_room_fixture.h"

namespace zp::test {
namespace {

// Exercises player code from input to registry against a joined room. The fixture joins the room,
// spawns the local figure and lets a few frames pass; the tests then either drive the local
// player's update by hand or feed reports to remote players and run engine frames. Local actions
// gather in a queue that is serialised into reports and emptied once a report is confirmed as
// sent, while remote ones arrive in reports and wait in a replay queue until due. The stage timer
// and the player registry are static state shared by both sides, so tests set what they compare or
// check it straight after changing it.
class PlayersTest : public GameRoomTest {
 protected:
  void SetUp() override {
    GameRoomTest::SetUp();
    // A fatal assertion inside a called function only leaves that function, so each step is
    // followed by this check; otherwise the spawn would run without a joined room.
    if (HasFatalFailure()) return;
    ConnectAndJoin();
    if (HasFatalFailure()) return;
    local_ = SpawnAndAnnounce();
    FramesFor(0.2);
  }
  std::vector<uint8_t> Types() const {
    std::vector<uint8_t> t;
    for (const auto& a : local_->PendingActions()) t.push_back(a.type);
    return t;
  }
  // Empties the queue the way the game does, by building a report and confirming it. One round
  // removes no more than kMaxActionsPerReport actions, which is enough for the few queued by these
  // tests.
  void ClearActions() {
    local_->RegularData();
    local_->OnRegularDataSent();
  }
  // One frame of the local player's own update with the given buttons pressed in it.
  void PressAndUpdate(std::vector<std::string> buttons) {
    for (const auto& b : buttons) Input::PressScriptButton(b);
    Input::Update(1 / 60.0f);
    // The release comes before the second Input::Update, so the next call starts with the buttons
    // up and its press counts as a new one.
    for (const auto& b : buttons) Input::ReleaseScriptButton(b);
    ZPController* c = local_->Controller();
    // No engine frame runs between calls in the tests that use this, so requests set by an earlier
    // call are cleared by hand and the actions recorded now stem from this call's buttons.
    c->InputJumping = c->InputPunchingLeft = c->InputPunchingRight = false;
    local_->UpdateZPPlayer();
    Input::Update(1 / 60.0f);
  }
  // Returns null when the id is already registered. A new remote player stays inactive until a
  // report places it on the stage being shown.
  RemotePlayer* AddRemote(const std::string& id) {
    return PlayersManager::OnRemotePlayerConnected(id, Ready("them"));
  }
  // Null if joining failed. It is not reset by DestroyAllPlayers, so it must not be used after
  // that call.
  LocalPlayer* local_ = nullptr;
};

TEST_F(PlayersTest, ButtonsBecomeRequestsAndActionsJumpFirst) {
  struct Case {
    std::vector<std::string> buttons;
    size_t actions;
    bool jump_first;
  } cases[] = {{{"ButtonAttack"}, 1, false},
               {{"ButtonJump"}, 1, true},
               {{"ButtonJump", "ButtonAttack"}, 2, true},
               {{}, 0, false}};
  for (const Case& c : cases) {
    ClearActions();
    PressAndUpdate(c.buttons);
    std::vector<uint8_t> t = Types();
    ASSERT_EQ(t.size(), c.actions) << c.buttons.size();
    if (c.jump_first) {
      EXPECT_EQ(t[0], 0);
    }
    // With both buttons the jump (type 0) comes first and the punch follows as type 1 or 2,
    // depending on the arm picked.
    if (c.buttons.size() == 2) {
      EXPECT_TRUE(t[1] == 1 || t[1] == 2);
    }
    if (c.buttons == std::vector<std::string>{"ButtonAttack"}) {
      EXPECT_TRUE(t[0] == 1 || t[0] == 2);
    }
  }
}

TEST_F(PlayersTest, AttackPicksEitherArmWithAboutEvenChance) {
  int left = 0;
  for (int i = 0; i < 200; ++i) {
    ClearActions();
    PressAndUpdate({"ButtonAttack"});
    ASSERT_EQ(Types().size(), 1u);
    left += Types()[0] == 1;
  }
  // With an even chance 200 punches give about 100 of type 1 with a standard deviation near 7, so
  // these bounds lie more than five deviations out and a fair pick practically never fails.
  EXPECT_GT(left, 60);
  EXPECT_LT(left, 140);
}

TEST_F(PlayersTest, ExecuteServerDataActsOnServerActionsOnly) {
  struct Case {
    uint8_t type, server_type;
    bool applies;
  } cases[] = {{255, 3, true}, {255, 0, false}, {255, 6, false}, {0, 3, false}, {3, 3, false}};
  for (const Case& c : cases) {
    // The timer is static and a case that applies overwrites it, so it is reset each round. Only
    // type 255 with server type 3 may then turn 1 and 90 into 2 and 55.
    StageLogic::Timer.Stage = 1;
    StageLogic::Timer.Seconds = 90;
    RpcDataPlayerUpdateAction a;
    a.type = c.type;
    a.server_type = c.server_type;
    a.int_property = 2;
    a.float_property = 55;
    local_->ExecuteServerData(a);
    EXPECT_EQ(StageLogic::Timer.Stage, c.applies ? 2 : 1)
        << int(c.type) << "/" << int(c.server_type);
    EXPECT_EQ(StageLogic::Timer.Seconds, c.applies ? 55.0f : 90.0f);
  }
}

TEST_F(PlayersTest, MasterRecordsAndExecutesServerActionsAtOnce) {
  ASSERT_TRUE(NetworkRoom::IsMasterClient());
  ClearActions();
  RpcDataPlayerUpdateAction a;
  // The type is left unset on purpose of the check below: the queued entry has to read 255, the
  // type that ExecuteServerData acts on.
  a.server_type = 3;
  a.int_property = 2;
  a.float_property = 33;
  local_->AddAndExecuteServerData(a);
  EXPECT_EQ(StageLogic::Timer.Stage, 2);
  ASSERT_EQ(local_->PendingActions().size(), 1u);
  EXPECT_EQ(local_->PendingActions()[0].type, 255);
}

TEST_F(PlayersTest, AReportKeepsItsActionsUntilItWasSentAndCarriesThePreviousClock) {
  ClearActions();
  RpcDataPlayerUpdateAction jump;
  local_->AddPlayerAction(jump);
  // RegularData only copies the queue into the report; the actions leave it in OnRegularDataSent.
  // That is why two reports in a row carry the same jump.
  auto first = RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(local_->RegularData());
  // The send was refused: the same action goes with the next report.
  auto again = RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(local_->RegularData());
  ASSERT_EQ(first->actions->size(), 1u);
  ASSERT_EQ(again->actions->size(), 1u);
  local_->OnRegularDataSent();
  EXPECT_TRUE(local_->PendingActions().empty());
  // No frame runs between these reports, so the clock stands still and the time carried by the
  // report can be compared exactly.
  const float taken = static_cast<float>(Time::RealtimeSinceStartup());
  auto next = RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(local_->RegularData());
  EXPECT_TRUE(next->actions->empty());
  EXPECT_EQ(next->lapsed_time, taken);

  // More actions than one report carries: the oldest go first, the rest follow.
  local_->OnRegularDataSent();
  for (int i = 0; i < 40; ++i) local_->AddPlayerAction(jump);
  auto capped = RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(local_->RegularData());
  EXPECT_EQ(capped->actions->size(), LocalPlayer::kMaxActionsPerReport);
  local_->OnRegularDataSent();
  // Confirming removes just the actions the last report carried, so the remainder of the 40 stays
  // queued for later reports.
  EXPECT_EQ(local_->PendingActions().size(), 40 - LocalPlayer::kMaxActionsPerReport);
}

TEST_F(PlayersTest, LabelStaysAboveTheRootTurnedOnlyAboutTheVertical) {
  FramesFor(0.3);
  ZPHud* hud = local_->Hud();
  ASSERT_NE(hud, nullptr);
  Vector3 above = local_->RealPosition() + Vector3::Up() * 2.7f;
  Vector3 at = hud->GetNode()->Position();
  EXPECT_NEAR(at.x, above.x, 0.05f);
  EXPECT_NEAR(at.y, above.y, 0.05f);
  EXPECT_NEAR(at.z, above.z, 0.05f);
  // A forward vector without a vertical part means the label is not pitched up or down, whatever
  // its heading.
  EXPECT_NEAR(hud->GetNode()->Forward().y, 0, 1e-4f);
  ASSERT_NE(hud->LocalPlayerIndicator.Get(), nullptr);
  EXPECT_TRUE(hud->LocalPlayerIndicator->ActiveSelf());
  EXPECT_EQ(hud->Text->Text(), "me");
  EXPECT_EQ(hud->TextShadow->Text(), "me");
}

TEST_F(PlayersTest, ATeleportTakesTheCameraAlongWithoutSmoothing) {
  SceneObject* cam = SceneObject::Create("Main Camera");
  auto* controller = cam->AddComponent<ZPCameraController>();
  cam->AddComponent<ZPMainCamera>();
  controller->ZPRoot = local_->Controller()->BodyParts[0];
  local_->MoveToPositionInstantly({40, 2, 40});
  // No frame runs between the teleport and this measurement, so the teleport itself has to move
  // the camera; one that eased over later frames would still be far away.
  float distance = (cam->GetNode()->Position() - local_->RealPosition()).Magnitude();
  EXPECT_NEAR(distance, controller->_follow_distance, 0.5f);
}

TEST_F(PlayersTest, SteeringInputFromTheOffsetToTheGoal) {
  struct Case {
    Vector3 d;
    float yaw;
    Vector2 input;
  } cases[] = {
      {{0.3f, 0, 0.4f}, 0, {0.3f, 0.4f}},  // proportional within a unit
      {{3, 0, 4}, 0, {0.6f, 0.8f}},        // unit length beyond
      {{0, 5, 0}, 0, {0, 0}},              // straight above
      {{0.19f, 0, 0}, 0, {0, 0}},          // within 0.2 units: not steered
      {{0.21f, 0, 0}, 0, {0.21f, 0}},      // just beyond
      {{0, 0, 2}, 90, {-1, 0}},            // turned a quarter: the goal ahead is on its left
  };
  for (const Case& c : cases) {
    // Height is dropped, the rest is turned into the figure's own frame and its length limited to
    // 1. {3, 0, 4} has length 5 and gives {0.6, 0.8}; at yaw 90 the figure faces +x, so {0, 0, 2}
    // lies to its left and gives {-1, 0}.
    Vector2 v = RemotePlayer::SteeringInput(c.d, Quaternion::Euler(0, c.yaw, 0));
    EXPECT_NEAR(v.x, c.input.x, 1e-4f) << c.d.x << "," << c.d.z << " yaw " << c.yaw;
    EXPECT_NEAR(v.y, c.input.y, 1e-4f) << c.d.x << "," << c.d.z << " yaw " << c.yaw;
  }
}

TEST_F(PlayersTest, RemotePlayerShowsOnItsStageKeepsRanksAndReplaysInOrder) {
  RemotePlayer* r = AddRemote("peer-1");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->Active());
  RpcDataPlayerUpdate rep = Report({5, 1.2f, 5});
  rep.stage = 0;
  r->OnNetworkDataUpdate(rep);
  EXPECT_FALSE(r->Active()) << "another stage: still hidden";

  // A hidden player still carries the master's server actions.
  RpcDataPlayerUpdateAction timer;
  timer.type = 255;
  timer.server_type = 3;
  timer.int_property = 2;
  timer.float_property = 44;
  timer.occurred_time = 0;
  rep.actions = {timer};
  r->OnNetworkDataUpdate(rep);
  FramesFor(0.05);
  // A range rather than exactly 44, because the timer may count down during the frames just run.
  EXPECT_EQ(StageLogic::Timer.Seconds <= 44.0f && StageLogic::Timer.Seconds > 43, true);

  rep = Report({5, 1.2f, 5});
  rep.rank_stage_1 = 3;
  r->OnNetworkDataUpdate(rep);
  EXPECT_TRUE(r->Active());
  EXPECT_NEAR((r->RealPosition() - Vector3{5, 1.2f, 5}).Magnitude(), 0, 0.01f);
  // A rank of 0 in a later report does not erase the rank already known, so 3 remains.
  rep.rank_stage_1 = 0;
  r->OnNetworkDataUpdate(rep);
  EXPECT_EQ(r->RankStage1, 3);

  // An action due later holds back the one behind it.
  RpcDataPlayerUpdateAction late, early;
  late.type = 0;
  late.occurred_time = 10;
  early.type = 1;
  early.occurred_time = 0;
  // The first action is due 0.5 s after the report's clock (10 - 9.5). The second is due already
  // but waits behind it, so both are still queued after 0.1 s and both are gone after 0.7 s.
  rep.lapsed_time = 9.5f;
  rep.actions = {late, early};
  r->OnNetworkDataUpdate(rep);
  FramesFor(0.1);
  EXPECT_EQ(r->_remote_actions.size(), 2u);
  FramesFor(0.6);
  EXPECT_TRUE(r->_remote_actions.empty());

  rep.stage = 2;
  rep.actions.reset();
  r->OnNetworkDataUpdate(rep);
  EXPECT_FALSE(r->Active());
}

TEST_F(PlayersTest, AReplayedJumpIsTakenAlsoWhenItsFrameHasNoPhysicsStep) {
  RemotePlayer* r = AddRemote("peer-1");
  RpcDataPlayerUpdate rep = Report({0, 1.2f, 20});
  r->OnNetworkDataUpdate(rep);
  FramesFor(1.0);
  ASSERT_TRUE(r->Active());
  // Frames of 1/120 s: the 50 Hz physics steps in about every second or third frame, so each
  // phase offset below lands the jump on a frame with and without a step.
  for (int offset = 0; offset < 5; ++offset) {
    for (int i = 0; i < offset; ++i) Engine::Get().RunFrame(1 / 120.0f);
    RpcDataPlayerUpdateAction jump;
    jump.type = 0;
    jump.occurred_time = 0;
    rep.actions = std::vector<RpcDataPlayerUpdateAction>{jump};
    r->OnNetworkDataUpdate(rep);
    bool jumped = false;
    // Watches frame by frame for up to half a second and stops at the first sign of the jump,
    // since the flag would be missed if read only after landing.
    for (int i = 0; i < 60 && !jumped; ++i) {
      Engine::Get().RunFrame(1 / 120.0f);
      jumped = r->Controller()->IsJumping;
    }
    EXPECT_TRUE(jumped) << "offset " << offset;
    for (int i = 0; i < 240; ++i) Engine::Get().RunFrame(1 / 120.0f);  // lands again
  }
}

TEST_F(PlayersTest, AFigureFarBehindJumpsToItsGoalANearOneIsSteered) {
  RemotePlayer* r = AddRemote("peer-1");
  r->OnNetworkDataUpdate(Report({0, 1.2f, 20}));
  FramesFor(0.2);
  Vector3 start = r->RealPosition();
  struct Case {
    float distance;
    bool teleported;
  } cases[] = {{16.0f, true}, {15.5f, false}};
  for (const Case& c : cases) {
    start = r->RealPosition();
    Vector3 goal = start + Vector3{c.distance, 0, 0};
    RpcDataPlayerUpdate rep = Report(goal);
    r->OnNetworkDataUpdate(rep);
    Engine::Get().RunFrame(1 / 60.0f);
    float moved = (r->RealPosition() - start).Magnitude();
    if (c.teleported) {
      EXPECT_GT(moved, c.distance - 0.5f) << c.distance;
    } else {
      EXPECT_LT(moved, 1.0f) << c.distance;
      // At 15.5 units the steering input is capped at unit length, so the figure heads for its
      // goal at full input while covering less than a unit in this frame.
      EXPECT_GT(r->Controller()->InputMoveDirection.Magnitude(), 0.99f);
    }
  }
}

TEST_F(PlayersTest, RegistryKeepsRegistrationOrderAndSkipsPlayersBeingDestroyed) {
  // The ids are deliberately out of alphabetical order, so a registry sorted by id would return
  // aa, mm, zz and fail the order check below.
  for (const char* id : {"zz", "aa", "mm"}) ASSERT_NE(AddRemote(id), nullptr);
  EXPECT_EQ(AddRemote("aa"), nullptr) << "a repeated ready message creates nothing";
  auto all = PlayersManager::GetPlayersMeetPredicate([](PlayerBase*) { return true; });
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0], local_);
  std::vector<std::string> order;
  for (size_t i = 1; i < all->size(); ++i) order.push_back((*all)[i]->Identify());
  EXPECT_EQ(order, (std::vector<std::string>{"zz", "aa", "mm"}));

  // When nobody matches, the result itself tests false, so callers must check it before reading
  // the list.
  EXPECT_FALSE(PlayersManager::GetPlayersMeetPredicate([](PlayerBase*) { return false; }));
  EXPECT_EQ(PlayersManager::GetPlayersMeetPredicateCount([](PlayerBase*) { return false; }), 0);

  // Destroyed now, gone at the end of the frame: absent from here on.
  Destroy(PlayersManager::RemotePlayers.Find("aa")->GetSceneObject());
  EXPECT_EQ(PlayersManager::RemotePlayers.Find("aa"), nullptr);
  EXPECT_EQ(PlayersManager::GetPlayersMeetPredicateCount([](PlayerBase*) { return true; }), 3);
  EXPECT_EQ(PlayersManager::RemotePlayers.size(), 2u);

  // Disconnecting an unknown id changes nothing; after zz leaves, only mm remains.
  PlayersManager::OnRemotePlayerDisConnected("nobody");
  PlayersManager::OnRemotePlayerDisConnected("zz");
  EXPECT_EQ(PlayersManager::RemotePlayers.size(), 1u);

  // The container's node is noted before the players are destroyed, to show that the container
  // outlives them and that a newly spawned local player is placed under the same node.
  Node* players = PlayersManager::_container->GetNode();
  PlayersManager::DestroyAllPlayers();
  EXPECT_EQ(PlayersManager::LocalPlayer(), nullptr);
  EXPECT_TRUE(PlayersManager::RemotePlayers.empty());
  FramesFor(0.05);
  LocalPlayer* again = SpawnAndAnnounce();
  EXPECT_EQ(again->GetNode()->Parent(), players);
}

}  // namespace
}  // namespace zp::test
