#include <cmath>
#include <optional>

#include "content/levels/levels.h"
#include "engine/physics/world.h"
#include "game/levels/lv_far_props.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_rotary_tables.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "tests/levels/level_fixture.h"

namespace {

using zp::Vector3;

// The real course with the obstacles' sleeper on it, watched from `watch` (none: not watched).
class FarPropsTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    course = content::BuildCourse();
    far = course->AddComponent<LVFarProps>();
    LevelHooks::LeanWatch = [this] { return watch; };
    Frames(2);
  }
  zp::Node* Node(const std::string& path) const { return course->GetNode()->Find(path); }
  std::optional<Vector3> watch;
  zp::SceneObject* course = nullptr;
  LVFarProps* far = nullptr;
};

TEST_F(FarPropsTest, FarObstaclesLeaveTheWorldAndComeBackWhereTheyWouldBe) {
  const int all = zp::PhysicsWorld::Get().BodyCount();
  // 7 pendulums, 3 pushers, 18 tables and 13 bars; from the start line all are far.
  watch = Vector3{0, 0, 0};
  Frames(1);
  EXPECT_EQ(far->Count(), 41);
  EXPECT_EQ(far->Asleep(), 41);
  Frames(1);
  EXPECT_EQ(zp::PhysicsWorld::Get().BodyCount(), all - 41);

  // The tables go on turning while out of the world: after a second away a table is where a
  // table left in it is (the group turns both).
  zp::Node* table = Node("Tables/table_0");
  zp::Node* bar = Node("Tables/bar_0");
  ASSERT_TRUE(table && bar);
  EXPECT_FALSE(table->GetSceneObject()->ActiveSelf());
  const zp::Quaternion t0 = table->Rotation(), b0 = bar->Rotation();
  Frames(60);
  EXPECT_NEAR(zp::Quaternion::Angle(t0, table->Rotation()), 24, 0.5f);  // 24 degrees a second
  EXPECT_NEAR(zp::Quaternion::Angle(b0, bar->Rotation()), 50, 0.5f);

  // On the bridge the pendulums within 30 units are back (z 74 to 122 of 62 to 134), swinging
  // with the race clock from their first frame back; the tables, 100 units on, stay out.
  watch = Vector3{0, 0, 100};
  Frames(1);
  zp::Node* pendulum = Node("Bridge/Pendulum_3");
  ASSERT_TRUE(pendulum);
  auto* swing = pendulum->GetSceneObject()->GetComponent<LVZhongBaiController>();
  EXPECT_TRUE(pendulum->GetSceneObject()->ActiveSelf());
  const float race = static_cast<float>(zp::Time::RealtimeSinceStartup());
  EXPECT_NEAR(swing->SwingAngle(), swing->SwingAt(race), 0.5f);
  EXPECT_NEAR(pendulum->LocalEulerAngles().z, std::fmod(swing->SwingAngle() + 360, 360.0f), 0.1f);
  EXPECT_FALSE(table->GetSceneObject()->ActiveSelf());
  EXPECT_FALSE(Node("Bridge/Pendulum_0")->GetSceneObject()->ActiveSelf());
  EXPECT_FALSE(Node("Bridge/Pendulum_6")->GetSceneObject()->ActiveSelf());
  EXPECT_EQ(far->Asleep(), 41 - 5);

  // Hysteresis: 35 units past the pendulum at z 122 it stays; beyond 40 it goes.
  watch = Vector3{0, 0, 123 + 35};
  Frames(1);
  EXPECT_TRUE(Node("Bridge/Pendulum_5")->GetSceneObject()->ActiveSelf());
  watch = Vector3{0, 0, 123 + 45};
  Frames(1);
  EXPECT_FALSE(Node("Bridge/Pendulum_5")->GetSceneObject()->ActiveSelf());

  // Nothing watched (a figure gone, a client that simulates everything): all come back.
  watch.reset();
  Frames(2);
  EXPECT_EQ(far->Asleep(), 0);
  EXPECT_EQ(zp::PhysicsWorld::Get().BodyCount(), all);
}

TEST_F(FarPropsTest, CarsAndBallsOnlyStartWhereTheFigureCanMeetThem) {
  LVTrafficLaneController* lanes = LVTrafficLaneController::Instance.Get();
  LVPapoController* slope = LVPapoController::Instance.Get();
  ASSERT_TRUE(lanes && slope);
  RpcDataPlayerUpdateAction car;
  car.type = 255;
  car.server_type = 1;
  car.int_property = 0;  // the first lane of the first road, z 17
  car.string_property = "CarSedan";
  car.float_property = 24;  // 64 units of lane: 2.7 s, 27 units of walking, plus 30: z 74
  RpcDataPlayerUpdateAction ball;
  ball.type = 255;
  ball.server_type = 2;
  ball.string_property = "BallPink";
  struct Case {
    float z;
    bool car, ball;
  };
  // The slope runs from z 332 (where balls go) to 371 (where they start); a ball lives 15 s,
  // 150 units of walking, plus 30.
  for (Case c : {Case{0, true, false}, Case{70, true, false}, Case{78, false, false},
                 Case{150, false, false}, Case{154, false, true}, Case{400, false, true}}) {
    watch = Vector3{0, 0, c.z};
    LVCarController::CleanAllInstances();
    LVRollingBallController::CleanAllInstances();
    Frames(1);
    lanes->HandleCreateTrafficEvent(car);
    slope->HandleCreateRollingBallEvent(ball);
    EXPECT_EQ(lanes->LaneCar(0) != nullptr, c.car) << c.z;
    EXPECT_EQ(!slope->ActiveBalls().empty(), c.ball) << c.z;
  }
  // Unwatched, both start anywhere.
  watch.reset();
  LVCarController::CleanAllInstances();
  LVRollingBallController::CleanAllInstances();
  Frames(1);
  lanes->HandleCreateTrafficEvent(car);
  slope->HandleCreateRollingBallEvent(ball);
  EXPECT_NE(lanes->LaneCar(0), nullptr);
  EXPECT_FALSE(slope->ActiveBalls().empty());
}

}  // namespace
