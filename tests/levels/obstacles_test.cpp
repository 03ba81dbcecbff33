#include <cmath>

#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "game/levels/lv_figures.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_rotary_tables.h"
#include "game/levels/lv_stuck_watch.h"
#include "game/services/zp_layers.h"
#include "tests/levels/level_fixture.h"
#include "tests/support/pilot.h"

namespace {

using zp::Vector3;

class TablesTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    zp::SceneObject* g = zp::SceneObject::Create("Tables");
    g->SetActive(false);
    group = g->AddComponent<LVRotaryTables>();
    group->RotateSpeed = 30;
    group->MinForce = 1;
    group->Force = 3;
    group->Radius = 4;
    zp::SceneObject* t = zp::SceneObject::Create("table_0", g->GetNode());
    t->GetNode()->SetLocalPosition({10, 0, 0});
    table = t->AddComponent<LVRotaryTableController>();
    group->RotaryTables.push_back({"table_0", "", true});
    group->RotaryTables.push_back({"missing", "", false});  // no node: skipped
    g->SetActive(true);
    Frames(1);  // scene start binds the records
  }
  // The impulse one UpdateRotaryTable of a frame of `dt` gives a figure's Root.
  Vector3 PushOver(ZPController* c, float dt, int frames, bool clockwise = true) {
    zp::Time::Mutable().delta = dt;
    const Vector3 v0 = c->Root().Velocity();
    LVRotaryTableData data{"table_0", "", clockwise};
    for (int i = 0; i < frames; ++i) table->UpdateRotaryTable(data, *group);
    return (c->Root().Velocity() - v0) * c->Root().Mass();
  }
  LVRotaryTables* group = nullptr;
  LVRotaryTableController* table = nullptr;
};

TEST_F(TablesTest, RecordsBindByName) {
  EXPECT_EQ(group->RotaryTables[0].Controller, table);
  EXPECT_EQ(group->RotaryTables[1].Controller, nullptr);
}

TEST_F(TablesTest, PushByDistanceFromTheCentre) {
  struct Case {
    float d, push;
  };
  for (Case c : {Case{0, 1}, Case{2, 2}, Case{4, 3}, Case{8, 3}})
    EXPECT_FLOAT_EQ(group->PushAt(c.d), c.push);
}

TEST_F(TablesTest, PushFollowsTheTurnAndIsTheSamePerSecondAtAnyFrameRate) {
  ZPController* c = Figure({10, 0, -6});
  table->_touched_players.Begin(c);
  const Vector3 com = c->CenterOfMassPoint->Position();
  const float d = Vector3(10 - com.x, 0, -com.z).Magnitude();
  // Clockwise from above: a figure on the table's -z side is carried toward -x.
  const Vector3 at60 = PushOver(c, 1.0f / 60, 60);
  EXPECT_NEAR(at60.x, -group->PushAt(d) * 60, 0.05f * group->PushAt(d) * 60);
  EXPECT_NEAR(PushOver(c, 1.0f / 30, 30).x, at60.x, 0.01f * std::fabs(at60.x));
  EXPECT_NEAR(PushOver(c, 1.0f / 120, 120).x, at60.x, 0.01f * std::fabs(at60.x));
  // The other sense pushes the other way.
  EXPECT_NEAR(PushOver(c, 1.0f / 60, 60, false).x, -at60.x, 0.01f * std::fabs(at60.x));
}

TEST_F(TablesTest, FigureAtTheCentreGetsNoPush) {
  ZPController* c = Figure({10, 0, 0});
  c->CenterOfMassPoint->SetPosition({10, 1, 0});
  table->_touched_players.Begin(c);
  EXPECT_LT(PushOver(c, 1.0f / 60, 10).Magnitude(), 1e-4f);
}

TEST_F(TablesTest, FigureOffBalanceIsNotPushed) {
  ZPController* c = Figure({10, 0, -6});
  table->_touched_players.Begin(c);
  c->UpdateZPController();  // no floor under it: its ground ray misses and it goes limp
  ASSERT_FALSE(c->Balanced());
  EXPECT_LT(PushOver(c, 1.0f / 60, 10).Magnitude(), 1e-4f);
}

TEST_F(TablesTest, FigureIsHeldUntilItsLastPartLeaves) {
  ZPController* c = Figure({10, 0, -6});
  table->OnContactBegin(TouchBy(c, ZPBodyPart::LeftFoot));
  table->OnContactBegin(TouchBy(c, ZPBodyPart::RightFoot));
  table->OnContactBegin(TouchBy(c, ZPBodyPart::LeftFoot));  // a second collider pair of a part
  table->OnContactEnd(TouchBy(c, ZPBodyPart::LeftFoot));
  table->OnContactEnd(TouchBy(c, ZPBodyPart::LeftFoot));
  EXPECT_EQ(table->_touched_players.Live().size(), 1u);  // the right foot still stands on it
  table->OnContactEnd(TouchBy(c, ZPBodyPart::RightFoot));
  EXPECT_TRUE(table->_touched_players.Live().empty());
}

TEST_F(TablesTest, DestroyedFigureIsDroppedNotRead) {
  ZPController* c = Figure({10, 0, -6});
  ZPController* other = Figure({10, 0, 6});
  table->OnContactBegin(TouchBy(c, ZPBodyPart::LeftFoot));
  table->OnContactBegin(TouchBy(other, ZPBodyPart::LeftFoot));
  zp::Destroy(c->GetSceneObject()->GetNode()->Parent()->GetSceneObject());
  Frames(1);  // gone at the end of the frame; the table's frame steps run meanwhile
  const std::vector<ZPController*> live = table->_touched_players.Live();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], other);
}

// The gate every obstacle (and zp-lab's car and ball) pushes through: one push per figure per
// pass, each figure on its own clock, and a figure destroyed between passes neither blocks nor is
// read.
TEST_F(LevelTest, PushGateOnePushPerFigurePerPass) {
  ZPController* a = Figure({10, 0, -6});
  ZPController* b = Figure({10, 0, 6});
  lv::PushGate gate(0.5f);
  EXPECT_FALSE(gate.Allow(nullptr, 0));
  EXPECT_TRUE(gate.Allow(a, 1.0f));
  EXPECT_FALSE(gate.Allow(a, 1.0f));   // the pass's further contacts
  EXPECT_FALSE(gate.Allow(a, 1.49f));  // still the same pass
  EXPECT_TRUE(gate.Allow(b, 1.2f));    // another figure is not held back by the first
  EXPECT_TRUE(gate.Allow(a, 1.5f));    // the next pass, counted from the last push
  EXPECT_FALSE(gate.Allow(b, 1.6f));
  EXPECT_TRUE(gate.Allow(b, 1.7f));
  zp::Destroy(a->GetSceneObject()->GetNode()->Parent()->GetSceneObject());
  Frames(1);
  EXPECT_FALSE(gate.Allow(b, 1.8f));
  EXPECT_EQ(gate.Size(), 1u);  // a's push of 1.5 is still in its pass, but a is gone: only b's
}

class SwingTest : public LevelTest {};

using zp::test::Pilot;

// A figure knocked flat on a turning table, its player holding forward as players do, comes to
// rest and gets up as it would on a still floor: neither the table's push nor the walk input
// drags it over the top while it lies limp.
class TableGetUpTest : public LevelTest {
 protected:
  // A table of the course's size and push turning at `rate` degrees per second about the origin
  // (its top at y 0), and a Bobby laid on its side 3.5 off the centre after standing there, its
  // walk input held forward.
  ZPController* LieOnTable(float rate) {
    zp::SceneObject* g = zp::SceneObject::Create("Tables");
    g->SetActive(false);
    auto* group = g->AddComponent<LVRotaryTables>();
    group->RotateSpeed = rate;
    group->MinForce = 0.1f;
    group->Force = 0.6f;
    group->Radius = 5.5f;
    zp::SceneObject* t = zp::SceneObject::Create("table_0", g->GetNode());
    t->SetLayer(ZPLayers::GROUND);
    t->AddComponent<LVRotaryTableController>();
    auto* rb = t->AddComponent<zp::RigidBody>();
    rb->SetMass(2000);
    rb->SetKinematic(true);
    auto* box = t->AddComponent<zp::BoxCollider>();
    box->SetSize({11, 1, 11});
    box->SetCenter({0, -0.5f, 0});
    box->SetFriction(0.9f);
    group->RotaryTables.push_back({"table_0", "", true});
    g->SetActive(true);
    ZPController* c = Figure({3.5f, 0.2f, 0});
    zp::Node* holder = c->GetSceneObject()->GetNode()->Parent();
    holder->GetSceneObject()->AddComponent<Pilot>()->controller = c;
    Frames(90);
    const Vector3 at = c->Root().Position();
    holder->SetPositionAndRotation({at.x, 0.7f, at.z}, zp::Quaternion::Euler(0, 0, 90));
    zp::Physics::SyncTransforms();
    c->FaceDirection = {0, 0, 1};
    c->InputMoveDirection = {0, 1};
    return c;
  }
  // Seconds until it stands again, or -1 within `limit`.
  static float SecondsToGetUp(ZPController* c, float limit) {
    bool was_down = false;
    for (int i = 0; i < static_cast<int>(limit * 60); ++i) {
      Frames(1);
      if (!c->Balanced())
        was_down = true;
      else if (was_down)
        return static_cast<float>(i + 1) / 60;
    }
    return -1;
  }
};

TEST_F(TableGetUpTest, FigureKnockedFlatHoldingForwardGetsUpOnStillAndTurningTables) {
  for (float rate : {0.0f, 24.0f, 40.0f}) {
    SCOPED_TRACE(rate);
    ZPController* c = LieOnTable(rate);
    const float up = SecondsToGetUp(c, 6);
    EXPECT_GT(up, 0) << "still lying at the table's " << rate << " deg/s";
    zp::Engine::Get().Reset();
    SetUp();
  }
}

TEST(StuckWatchTest, FigureDownTooLongIsDueOnceAndStandingResets) {
  struct Step {
    bool balanced;
    float now;
    bool due;
  };
  LVStuckWatch w(6);
  for (const Step& s : {Step{true, 0, false}, Step{false, 1, false}, Step{false, 6.9f, false},
                        Step{true, 7, false},  // stood up: starts over
                        Step{false, 8, false}, Step{false, 13.9f, false}, Step{false, 14, true},
                        Step{false, 14.1f, false},  // due once, then counts again
                        Step{false, 20.1f, true}}) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(w.Update(s.balanced, s.now), s.due);
  }
  EXPECT_FALSE(w.Update(static_cast<const ZPController*>(nullptr), 100));
  w.Update(false, 30);
  EXPECT_FLOAT_EQ(w.DownFor(32), 2);
  w.Reset();
  EXPECT_FLOAT_EQ(w.DownFor(32), 0);
}

TEST_F(SwingTest, PendulumAndPusherAtTheRaceStart) {
  zp::SceneObject* p = zp::SceneObject::Create("Pendulum");
  auto* pend = p->AddComponent<LVZhongBaiController>();
  zp::SceneObject* q = zp::SceneObject::Create("Pusher");
  auto* push = q->AddComponent<LVTuiDaoController>();
  push->Stone = zp::SceneObject::Create("Stone", q->GetNode())->GetNode();
  EXPECT_FLOAT_EQ(pend->SwingAt(0), 0);
  EXPECT_NEAR(push->StoneX(0), -8.25f, 1e-4f);
  // The slide spans 0 to -16.5 once every 2 pi / 1.8 s.
  EXPECT_NEAR(push->StoneX(3.14159265f / 3.6f), -16.5f, 1e-3f);
  EXPECT_NEAR(push->StoneX(3 * 3.14159265f / 3.6f), 0, 1e-3f);
  // Before the race nothing moves.
  LevelHooks::StageOneStarted = [] { return false; };
  Frames(30);
  EXPECT_EQ(push->Stone->LocalPosition().x, 0);
  EXPECT_EQ(pend->SwingAngle(), 0);
}

TEST_F(SwingTest, PendulumShovesTowardItsSignedSide) {
  zp::SceneObject* p = zp::SceneObject::Create("Pendulum");
  auto* pend = p->AddComponent<LVZhongBaiController>();
  ZPController* c = Figure({0, 0, 0});
  for (float want : {-10.0f, 10.0f}) {
    // The race started so that the next frame's swing is `want` degrees.
    const float phase = std::asin(want / 30) / 1.2f;
    const float next = static_cast<float>(zp::Time::RealtimeSinceStartup()) + 1.0f / 60;
    LevelHooks::StageOneStartedTime = [=] { return next - phase; };
    Frames(1);
    ASSERT_NEAR(pend->SwingAngle(), want, 0.05f);
    if (want < 0) {
      EXPECT_NEAR(p->GetNode()->LocalEulerAngles().z, 360 + want, 0.1f);
    }
    const Vector3 v0 = c->Root().Velocity();
    pend->OnContactBegin(TouchBy(c, ZPBodyPart::Head));
    const float dx = (c->Root().Velocity() - v0).x * c->Root().Mass();
    EXPECT_NEAR(dx, want < 0 ? -400 : 400, 1) << want;
    zp::Time::Mutable().game += 1;  // the next swing past is a new pass
  }
}

TEST_F(SwingTest, StartLineSpawnsSixUpWithinItsRegion) {
  zp::SceneObject* o = zp::SceneObject::Create("StartLine");
  o->GetNode()->SetPosition({3, 1, -2});
  auto* line = o->AddComponent<LVStartLine>();
  const Vector3 p = line->GetSpawnPosition();
  EXPECT_EQ(p, Vector3(3, 7, -2));
  line->ValidRegionWidth = 10;
  line->ValidRegionDepth = 4;
  for (int i = 0; i < 200; ++i) {
    const Vector3 s = line->GetSpawnPosition();
    EXPECT_LE(std::fabs(s.x - 3), 5);
    EXPECT_LE(std::fabs(s.z + 2), 2);
    EXPECT_FLOAT_EQ(s.y, 7);
  }
}

}  // namespace
