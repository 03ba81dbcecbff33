/*
 * Checks how lanes take, move and release pooled cars, how a car pushes a figure, and how names
 * are picked from the resource lists. Most lane tests follow one path: Road builds a controller,
 * Car builds a server action, HandleCreateTrafficEvent puts a car in the lane, Frames moves it and
 * LaneCar shows whether the lane is still held. The pool, the controller handle, the game clock
 * and the resource lists are static state shared by these tests and the code they drive.
 */
#include <cmath>
#include <limits>

#include "game/levels/lv_traffic_lane_controller.h"
#include "game/services/zp_resources.h"
#include "tests/levels/level_fixture.h"

namespace {

using zp::Vector3;

class TrafficTest : public LevelTest {
 protected:
  // A road of `lanes` lanes along x at z = 0, 5, 10, ..., from x = -30 to x = 30.
  LVTrafficLaneController* Road(int lanes, float half_length = 30) {
    zp::SceneObject* o = zp::SceneObject::Create("Traffic");
    // The object stays inactive until both marker lists are filled, so the controller is never
    // active with only some of its lanes.
    o->SetActive(false);
    auto* t = o->AddComponent<LVTrafficLaneController>();
    for (int i = 0; i < lanes; ++i)
      for (int end = 0; end < 2; ++end) {
        zp::SceneObject* m = zp::SceneObject::Create("lane", o->GetNode());
        // A lane's number is its index in both lists: Road(2) gives lane 1 the markers (-30, 0, 5)
        // and (30, 0, 5).
        m->GetNode()->SetPosition({end ? half_length : -half_length, 0, 5.0f * i});
        (end ? t->LanesEnd : t->LanesStart).push_back(m->GetNode());
      }
    o->SetActive(true);
    return t;
  }
  // The defaults make an event that is accepted, so a case that changes one argument is dropped
  // for that argument alone.
  static RpcDataPlayerUpdateAction Car(int lane, bool inverted = false, float speed = 30,
                                       std::string name = "CarSedan") {
    RpcDataPlayerUpdateAction a;
    a.type = 255;
    a.server_type = 1;
    a.int_property = lane;
    a.bool_property = inverted;
    a.string_property = name;
    a.float_property = speed;
    return a;
  }
};

TEST_F(TrafficTest, TemplatesAreListedAndEachHasWheels) {
  ASSERT_GE(ZPResources::Cars.size(), 3u);
  for (const zp::TemplateAsset& t : ZPResources::Cars) {
    LVCarController* car = LVCarController::SpawnInstance(t.name);
    ASSERT_NE(car, nullptr) << t.name;
    EXPECT_EQ(car->Wheels.size(), 4u) << t.name;
    // Up is at right angles to the axle, so the angle between its old and new direction is the
    // whole turn of that frame.
    const Vector3 before = car->Wheels[0]->Up();
    Frames(1);
    // 380 degrees per second: about 6.3 in a frame of 1/60 s, about the wheel's own x.
    EXPECT_NEAR(Vector3::Angle(before, car->Wheels[0]->Up()), 380.0f / 60, 0.1f) << t.name;
  }
}

TEST_F(TrafficTest, DroppedEvents) {
  LVTrafficLaneController* road = Road(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* why;
    RpcDataPlayerUpdateAction a;
  };
  // Each value lies just outside what is accepted: two lanes are numbered 0 and 1, and speeds run
  // from 24 to 38. NaN needs its own case because every ordered comparison with it is false, so a
  // test for "below 24 or above 38" would let it pass.
  const Case cases[] = {
      {"lane -1", Car(-1)},
      {"lane = lanes", Car(2)},
      {"too slow", Car(0, false, 23.9f)},
      {"too fast", Car(0, false, 38.1f)},
      {"not a number", Car(0, false, nan)},
      {"infinite", Car(0, false, inf)},
      {"unknown template", Car(0, false, 30, "Tank")},
  };
  // One road serves all cases, so a car wrongly taken would also fail the cases after it.
  for (const Case& c : cases) {
    road->HandleCreateTrafficEvent(c.a);
    EXPECT_EQ(road->LaneCar(0), nullptr) << c.why;
    EXPECT_EQ(road->LaneCar(1), nullptr) << c.why;
  }
  // An unknown name leaves nothing behind in the pool.
  EXPECT_EQ(LVCarController::_cached_instances.count("Tank"), 0u);
  // The ends of the speed range are taken.
  road->HandleCreateTrafficEvent(Car(0, false, 24));
  // The upper end needs a lane of its own, since lane 0 is now taken and would drop the event
  // whatever its speed.
  road->HandleCreateTrafficEvent(Car(1, false, 38));
  EXPECT_NE(road->LaneCar(0), nullptr);
  EXPECT_NE(road->LaneCar(1), nullptr);
}

TEST_F(TrafficTest, TakenLaneDropsEventsEvenTheOtherWay) {
  LVTrafficLaneController* road = Road(1);
  road->HandleCreateTrafficEvent(Car(0));
  LVCarController* first = road->LaneCar(0);
  ASSERT_NE(first, nullptr);
  road->HandleCreateTrafficEvent(Car(0, true));
  EXPECT_EQ(road->LaneCar(0), first);
  EXPECT_FALSE(first->IsInverted);
  // A pool of one shows that the dropped event did not even spawn a spare car.
  EXPECT_EQ(LVCarController::PoolSize("CarSedan"), 1u);
}

TEST_F(TrafficTest, CarArrivesInTwoSecondsAndFreesItsLane) {
  LVTrafficLaneController* road = Road(1);
  road->HandleCreateTrafficEvent(Car(0, false, 30));
  LVCarController* car = road->LaneCar(0);
  ASSERT_NE(car, nullptr);
  EXPECT_NEAR(car->Position().x, -30, 1e-4f);
  // 60 units at 30 per second take 2 s, or 120 frames of 1/60 s. The cap of 300 ends the loop if
  // the car never arrives.
  int frames = 0;
  while (road->LaneCar(0) && frames < 300) Frames(1), ++frames;
  EXPECT_NEAR(frames, 120, 1);
  // The pointer is still good here because a car leaving its lane is deactivated and kept in the
  // pool.
  EXPECT_FALSE(car->Active());
  // The lane takes the next car, the pooled one again.
  road->HandleCreateTrafficEvent(Car(0, false, 30));
  EXPECT_EQ(road->LaneCar(0), car);
}

TEST_F(TrafficTest, InvertedCarStartsAtTheEndAndLeavesAtTheStart) {
  LVTrafficLaneController* road = Road(1);
  road->HandleCreateTrafficEvent(Car(0, true, 30));
  LVCarController* car = road->LaneCar(0);
  ASSERT_NE(car, nullptr);
  EXPECT_NEAR(car->Position().x, 30, 1e-4f);
  EXPECT_NEAR(car->Forward().x, -1, 1e-4f);
  // 100 frames at half a unit each bring the car from 30 to about -20. The 25 after them pass the
  // 120 needed for the whole lane.
  Frames(100);
  EXPECT_LT(car->Position().x, 0);
  Frames(25);
  EXPECT_EQ(road->LaneCar(0), nullptr);
}

TEST_F(TrafficTest, LaneOfNoLengthRemovesItsCarAtOnce) {
  // Both markers share one point, so there is no distance to cover and no direction between them,
  // yet the event is still taken.
  LVTrafficLaneController* road = Road(1, 0);
  road->HandleCreateTrafficEvent(Car(0));
  ASSERT_NE(road->LaneCar(0), nullptr);
  Frames(1);
  EXPECT_EQ(road->LaneCar(0), nullptr);
}

TEST_F(TrafficTest, CleaningThePoolKeepsItsCarsForReuseInOrder) {
  LVCarController* a = LVCarController::SpawnInstance("CarVan");
  LVCarController* b = LVCarController::SpawnInstance("CarVan");
  ASSERT_NE(a, b);
  LVCarController::CleanAllInstances();
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(b->Active());
  // Reuse goes to the car spawned first, and the pool size counts inactive cars too.
  EXPECT_EQ(LVCarController::SpawnInstance("CarVan"), a);
  EXPECT_EQ(LVCarController::PoolSize("CarVan"), 2u);
}

TEST_F(TrafficTest, ControllerHandleEmptiesWithItsObject) {
  LVTrafficLaneController* road = Road(1);
  EXPECT_EQ(LVTrafficLaneController::Instance.Get(), road);
  zp::Destroy(road->GetSceneObject());
  Frames(1);
  EXPECT_EQ(LVTrafficLaneController::Instance.Get(), nullptr);
}

TEST_F(TrafficTest, CarPushesAFigureOncePerPass) {
  LVCarController* car = LVCarController::SpawnInstance("CarSedan");
  car->SetForward({1, 0, 0});
  ZPController* c = Figure({0, 0, 0});
  const float m = c->Root().Mass();
  const Vector3 v0 = c->Root().Velocity();
  // A car meets many parts of a figure at once: they push it once, not once each.
  for (ZPBodyPart p : {ZPBodyPart::LeftFoot, ZPBodyPart::RightFoot, ZPBodyPart::Body})
    car->OnContactBegin(TouchBy(c, p));
  // Velocity change times mass gives the impulse, so the expected values hold for any figure mass.
  // Three separate pushes would give about 1200 along x.
  Vector3 dv = (c->Root().Velocity() - v0) * m;
  EXPECT_NEAR(dv.x, 400, 1);
  EXPECT_NEAR(dv.y, 20, 1);
  // Something that is not a figure part is ignored.
  zp::Contact wall;
  wall.other_object = zp::SceneObject::Create("Wall");
  car->OnContactBegin(wall);
  EXPECT_NEAR((c->Root().Velocity() - v0).x * m, 400, 1);
  // The next pass pushes again.
  zp::Time::Mutable().game += 0.5f;
  // Only the clock was moved, with no frame run, so the velocity changes by the new push alone. A
  // fresh baseline is needed, as the change since v0 would be about 800.
  const Vector3 v1 = c->Root().Velocity();
  car->OnContactBegin(TouchBy(c, ZPBodyPart::Head));
  EXPECT_NEAR((c->Root().Velocity() - v1).x * m, 400, 1);
}

TEST(ResourcesTest, EmptyCarAndBallListsYieldNoName) {
  ZPResources::Cars.clear();
  ZPResources::RollingBalls.clear();
  EXPECT_FALSE(ZPResources::GetRandomCarName().has_value());
  EXPECT_FALSE(ZPResources::GetRandomRollingBallName().has_value());
  ZPResources::Cars = {{"OnlyCar"}};
  // With one entry the random pick is certain, and an empty optional would not compare equal to
  // the name.
  EXPECT_EQ(ZPResources::GetRandomCarName(), "OnlyCar");
}

}  // namespace
