#include <cmath>

#include "engine/core/time.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_rotary_tables.h"
#include "tests/levels/level_fixture.h"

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

class SwingTest : public LevelTest {};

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
