/*
 * Feeds hand-made ball events to a slope controller and steps frames to see which balls appear,
 * where, and when they leave. An accepted event puts a ball in ActiveBalls; a ball that passes the
 * finish height, rests too long or gets too old goes back to a pool kept per name and can be
 * handed out again. The limits are fields of the slope, which a test sets before the event. The
 * last test goes round the slope and hands contacts straight to a ball.
 */
#include <cmath>
#include <limits>

#include "engine/physics/collider.h"
#include "game/levels/lv_papo_controller.h"
#include "game/services/zp_resources.h"
#include "tests/levels/level_fixture.h"

namespace {

using zp::Vector3;

class BallsTest : public LevelTest {
 protected:
  // A slope controller whose spawn point hangs at (0, 20, 40) over nothing; the finish at z 0,
  // height -50 unless told.
  LVPapoController* Slope(float finish_y = -50) {
    // Nothing lies under the spawn point, so a ball falls freely; the default finish is 70 units
    // below it, about 3.8 s of falling.
    zp::SceneObject* o = zp::SceneObject::Create("Balls");
    auto* p = o->AddComponent<LVPapoController>();
    p->BallSpawnPosition = zp::SceneObject::Create("Spawn", o->GetNode())->GetNode();
    p->BallSpawnPosition->SetPosition({0, 20, 40});
    p->BallFinishPosition = zp::SceneObject::Create("Finish", o->GetNode())->GetNode();
    p->BallFinishPosition->SetPosition({0, finish_y, 0});
    return p;
  }
  // The string picks the ball by name and the float is its sideways offset from the spawn point.
  static RpcDataPlayerUpdateAction Ball(float offset, std::string name = "BallPink") {
    RpcDataPlayerUpdateAction a;
    a.type = 255;
    a.server_type = 2;
    a.string_property = name;
    a.float_property = offset;
    return a;
  }
  // A floor for balls to rest on.
  static void Floor(float top) {
    zp::SceneObject* f = zp::SceneObject::Create("Floor");
    // The box is 10 high and centred 5 below `top`, so its upper face is at `top`; it reaches 20
    // units to each side.
    f->GetNode()->SetPosition({0, top - 5, 40});
    f->AddComponent<zp::BoxCollider>()->SetSize({40, 10, 40});
  }
};

TEST_F(BallsTest, OffsetsWithinTheLaneArePlacedAlongX) {
  LVPapoController* slope = Slope();
  slope->HandleCreateRollingBallEvent(Ball(-3));
  ASSERT_EQ(slope->ActiveBalls().size(), 1u);
  const Vector3 p = slope->ActiveBalls()[0]->Position();
  EXPECT_NEAR(p.x, -3, 1e-4f);
  EXPECT_NEAR(p.y, 20, 1e-4f);
  EXPECT_NEAR(p.z, 40, 1e-4f);
}

TEST_F(BallsTest, OutsideOffsetsAndUnknownNamesSpawnNothing) {
  LVPapoController* slope = Slope();
  // 3.01 is just past the lane's edge. NaN compares false with everything, so a check that only
  // rejects values beyond a limit would let it through.
  for (float bad : {3.01f, -7.0f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()})
    slope->HandleCreateRollingBallEvent(Ball(bad));
  slope->HandleCreateRollingBallEvent(Ball(0, "Boulder"));
  EXPECT_TRUE(slope->ActiveBalls().empty());
  // A refused event must leave nothing behind: no pool under the unknown name, and no ball made
  // before its offset was checked.
  EXPECT_EQ(LVRollingBallController::_cached_instances.count("Boulder"), 0u);
  EXPECT_EQ(LVRollingBallController::PoolSize("BallPink"), 0u);
}

TEST_F(BallsTest, BallBelowTheFinishHeightGoesAlthoughAheadInZ) {
  LVPapoController* slope = Slope(10);
  slope->HandleCreateRollingBallEvent(Ball(0));
  LVRollingBallController* ball = slope->ActiveBalls().at(0);
  // Falling freely from 20 it passes 10 after about 1.43 s, still at z 40.
  Frames(60);
  // One second of falling takes it from 20 to about 15, still over the finish at 10.
  EXPECT_TRUE(ball->Active());
  Frames(40);
  EXPECT_FALSE(ball->Active());
  // It never came near the finish in z, so height alone took it out.
  EXPECT_GT(ball->Position().z, 39);
  EXPECT_TRUE(slope->ActiveBalls().empty());
}

TEST_F(BallsTest, ReusedBallStartsAtRestUpright) {
  LVPapoController* slope = Slope(10);
  slope->HandleCreateRollingBallEvent(Ball(0));
  LVRollingBallController* ball = slope->ActiveBalls().at(0);
  auto* rb = ball->GetSceneObject()->GetComponent<zp::RigidBody>();
  rb->SetAngularVelocity({5, 0, 0});
  Frames(100);  // fallen past the finish, back in the pool, still moving when it went
  ASSERT_FALSE(ball->Active());
  slope->HandleCreateRollingBallEvent(Ball(1));
  // The same pointer proves reuse; a newly made ball would pass the checks below without any
  // reset.
  ASSERT_EQ(slope->ActiveBalls().at(0), ball);
  EXPECT_LT(rb->Velocity().Magnitude(), 1e-4f);
  EXPECT_LT(rb->AngularVelocity().Magnitude(), 1e-4f);
  EXPECT_LT(Vector3::Angle(ball->GetNode()->Up(), Vector3::Up()), 0.01f);
}

TEST_F(BallsTest, RestingAndOldBallsReturnToThePool) {
  Floor(0);
  LVPapoController* slope = Slope();
  slope->BallSpawnPosition->SetPosition({0, 1.2f, 40});  // on the flat floor: it never rolls
  slope->RestSeconds = 2;
  // Far beyond the frames run here, so only resting can take the ball back: still there after 1 s,
  // gone by 3 s.
  slope->BallLifetime = 100;
  slope->HandleCreateRollingBallEvent(Ball(0));
  LVRollingBallController* ball = slope->ActiveBalls().at(0);
  Frames(60);
  EXPECT_TRUE(ball->Active());
  Frames(120);
  EXPECT_FALSE(ball->Active());
  // One that keeps moving is taken back at the time limit.
  slope->BallSpawnPosition->SetPosition({0, 1.2f, 40});
  slope->BallLifetime = 1;
  slope->RestSeconds = 100;
  slope->HandleCreateRollingBallEvent(Ball(0));
  slope->ActiveBalls().at(0)->GetSceneObject()->GetComponent<zp::RigidBody>()->SetVelocity(
      {6, 0, 0});
  // About 1.2 s, just over the lifetime. At 6 units a second the ball covers some 7 units, so it
  // is still over the floor and has not left by falling.
  Frames(70);
  EXPECT_TRUE(slope->ActiveBalls().empty());
}

TEST_F(BallsTest, LiveBallsAreCapped) {
  Floor(0);
  LVPapoController* slope = Slope();
  slope->MaxActiveBalls = 3;
  for (int i = 0; i < 6; ++i) {
    // Three units apart, so that the balls do not start inside each other.
    slope->BallSpawnPosition->SetPosition({-8.0f + 3 * i, 1.5f, 40});
    slope->HandleCreateRollingBallEvent(Ball(0));
  }
  EXPECT_EQ(slope->ActiveBalls().size(), 3u);
  EXPECT_EQ(LVRollingBallController::PoolSize("BallPink"), 3u);
}

TEST_F(BallsTest, BallPushesAFigureDownTheSlope) {
  LVRollingBallController* ball = LVRollingBallController::SpawnInstance("BallPurple");
  ASSERT_NE(ball, nullptr);
  ZPController* c = Figure({0, 0, 0});
  const Vector3 v0 = c->Root().Velocity();
  ball->OnContactBegin(TouchBy(c, ZPBodyPart::Head));
  ball->OnContactBegin(TouchBy(c, ZPBodyPart::Body));
  // Change of velocity times mass is the impulse. Minus z is the way from spawn to finish, and a
  // second push would make it -1000.
  const Vector3 dv = (c->Root().Velocity() - v0) * c->Root().Mass();
  EXPECT_NEAR(dv.z, -500, 1);  // two parts at once push once
  EXPECT_NEAR(dv.x, 0, 1e-3f);
}

}  // namespace
