// The stage-one course, from the start area along +z: a road of four lanes, a bridge under seven
// pendulums, a corridor of three pushers, a field of turning tables, a road of three lanes, the
// ball slope and the finish plateau. Floors a car crosses are 10-unit slabs (a thin floor lets a
// car press a figure through it); the course floats over a far-off sea.
#include <cmath>
#include <string>

#include "content/levels/level_kit.h"
#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "game/bot/zp_bot.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_rotary_tables.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/services/zp_layers.h"

namespace content {
namespace {

using zp::Vector3;
namespace c = kit::colors;

// Sections along z (floor tops at 0 unless said).
constexpr float kStartBack = -10, kGateZ = 10, kRoad1Start = 14;
// The asphalt reaches x = +-34 while the lane markers stand at x = +-32, so both ends of a lane
// lie 2 units inside the slab.
constexpr float kLaneWidth = 6, kRoadHalfLength = 34, kLaneEnd = 32;
constexpr int kRoad1Lanes = 4, kRoad2Lanes = 3;
constexpr float kRoad1End = kRoad1Start + kRoad1Lanes * kLaneWidth;  // 34
// Each section starts from the end of the one before it, so changing one length moves everything
// behind it. With these values the bridge starts at z = 56, the pendulums hang from z = 62 to 62 +
// 12 * 6 = 134, and the deck ends at 138.
constexpr float kBridgeStart = kRoad1End + 18, kPendulumFirst = kBridgeStart + 6;
constexpr float kPendulumPitch = 12;
constexpr int kPendulums = 7;
constexpr float kBridgeEnd = kPendulumFirst + kPendulumPitch * (kPendulums - 1) + 4;
constexpr float kBridgeHalfWidth = 2;
constexpr float kCorridorStart = kBridgeEnd + 18, kCorridorHalfWidth = 9, kPusherPitch = 16;
// The pushers stand at z = 166, 182 and 198. Pushers() and CourseRaceLine() each loop over a
// literal three entries, so another pusher means changing both loops and kCorridorEnd as well.
constexpr float kPusherZ[] = {kCorridorStart + 10, kCorridorStart + 10 + kPusherPitch,
                              kCorridorStart + 10 + 2 * kPusherPitch};
constexpr float kCorridorEnd = kPusherZ[2] + 10;
// The pitch is half a unit more than the 11-unit table diameter, which keeps neighbouring rims
// from touching. Six rows take 6 * 11.5 = 69 units, from z = 222 to 291.
constexpr float kTablesStart = kCorridorEnd + 14, kTableRadius = 5.5f, kTablePitch = 11.5f;
constexpr int kTableRows = 6;
constexpr float kTablesEnd = kTablesStart + kTablePitch * kTableRows;
constexpr float kRoad2Start = kTablesEnd + 14;
constexpr float kRoad2End = kRoad2Start + kRoad2Lanes * kLaneWidth;
constexpr float kSlopeStart = kRoad2End + 10, kSlopeLength = 40, kSlopeRise = 8;
constexpr float kSlopeHalfWidth = 6;
constexpr float kSlopeEnd = kSlopeStart + kSlopeLength;
constexpr float kPlateauEnd = kSlopeEnd + 32;
// Checkpoints after the first road, after the pushers and after the second road: a fall on the
// pushers or the tables costs the stretch before them too.
constexpr float kCheckpointZ[] = {kRoad1End + 3, kCorridorEnd + 2, kRoad2End + 3};
// The slope ends at z = 373, which puts the arch at 389, halfway along the plateau. Changing the z
// length of an earlier section fails the build here until CourseLayout::kFinishZ moves with it.
// The exact float comparison works because the lengths above are multiples of one half.
static_assert(kSlopeEnd + 16 == CourseLayout::kFinishZ, "the finish arch stands on the plateau");

// Height of the surface along the slope: 0 before kSlopeStart, kSlopeRise past its end, linear
// between. Halfway, at z = 353, it gives 0.5 * 8 = 4.
float SlopeHeight(float z) {
  return std::clamp((z - kSlopeStart) / kSlopeLength, 0.0f, 1.0f) * kSlopeRise;
}

// Parent of everything the section builders create. BuildCourse sets it before calling them, and a
// second build points it at the new course.
zp::Node* g_root = nullptr;

// Lane dashes and edge lines across a road from z0, `lanes` lanes deep.
void RoadMarkings(zp::Node* parent, float z0, int lanes) {
  // The lines sit 0.25 inside the road, so their 0.3 width stays on the asphalt.
  for (float z : {z0 + 0.25f, z0 + lanes * kLaneWidth - 0.25f})
    kit::Decal("Edge", parent, {0, 0.03f, z}, {2 * kRoadHalfLength, 0.06f, 0.3f}, c::kWhite);
  // The loop starts at 1 because the outer borders already have edge lines: four lanes get three
  // dashed rows. The zebra stripes below are centred 0.005 higher than the dashes, so the two tops
  // never share a plane where they cross.
  for (int l = 1; l < lanes; ++l)
    for (float x = -kRoadHalfLength + 1.5f; x < kRoadHalfLength; x += 6)
      kit::Decal("Dash", parent, {x, 0.03f, z0 + l * kLaneWidth}, {3, 0.06f, 0.3f}, c::kWhite);
  // Zebra stripes where the race line crosses.
  for (int i = 0; i < 4; ++i)
    kit::Decal("Zebra", parent, {-3.3f + i * 2.2f, 0.035f, z0 + lanes * kLaneWidth / 2},
               {0.9f, 0.06f, lanes * kLaneWidth - 1.6f}, zp::Color(1, 1, 1, 1));
}

// Builds one road and appends its lane markers to starts and ends. Both lists grow together, so
// the same index gives the two ends of one lane. first_lane continues the numbering over several
// roads: the first road makes lanes 0 to 3, the second 4 to 6.
void Road(const std::string& name, float z0, int lanes, int first_lane,
          std::vector<zp::Node*>& starts, std::vector<zp::Node*>& ends, zp::Node* traffic) {
  zp::Node* road = kit::Marker(name, g_root, Vector3::Zero());
  const float z1 = z0 + lanes * kLaneWidth;
  kit::Slab("Asphalt", road, -kRoadHalfLength, kRoadHalfLength, z0, z1, 0, 10, c::kRoad);
  RoadMarkings(road, z0, lanes);
  for (int l = 0; l < lanes; ++l) {
    // The middle of the lane; for the first road that is z = 17, 23, 29 and 35.
    const float z = z0 + (l + 0.5f) * kLaneWidth;
    const int n = first_lane + l;
    // The markers hang under the traffic node, not under the road, and every lane runs from -x to
    // +x.
    starts.push_back(kit::Marker("lane_start_" + std::to_string(n), traffic, {-kLaneEnd, 0, z}));
    ends.push_back(kit::Marker("lane_end_" + std::to_string(n), traffic, {kLaneEnd, 0, z}));
  }
}

void StartArea() {
  zp::Node* start = kit::Marker("Start", g_root, Vector3::Zero());
  kit::Slab("Floor", start, -12, 12, kStartBack, kRoad1Start, 0, 10, c::kFloor);
  // A checker of lighter squares on the start floor.
  for (int i = -2; i < 3; ++i)
    for (int j = 0; j < 5; ++j)
      if ((i + j) % 2 == 0)
        kit::Decal("Check", start, {i * 4.0f, 0.02f, kStartBack + 2 + j * 4.0f}, {4, 0.04f, 4},
                   c::kFloor2);
  // The wall's centre lies half its thickness behind the floor, so its inner face meets the floor
  // edge at z = -10.
  kit::Block("WallBack", start, {0, 1.5f, kStartBack - 0.5f}, {25, 3, 1}, c::kBlue);
  for (float x : {-12.5f, 12.5f})
    kit::Block("WallSide", start, {x, 1.5f, (kStartBack + kGateZ) / 2}, {1, 3, kGateZ - kStartBack},
               c::kBlue);
  // The game scene looks this object up as "Start/StartLine", so both names and the nesting have
  // to stay.
  auto* line = zp::SceneObject::Create("StartLine", start)->AddComponent<LVStartLine>();
  line->ValidRegionWidth = 20;
  line->ValidRegionDepth = 10;
  line->DoorWidth = 24;
  line->RegionWidth = 24;
  line->RegionDepth = 24;
  // The gate: a red and white striped bar the match lowers at the start.
  zp::SceneObject* gate = zp::SceneObject::Create("StartLineObstacle", g_root);
  // The gate is a direct child of the course root, where the game scene finds it by name, and is
  // apart from the arch so that it can move without it.
  gate->SetLayer(ZPLayers::GROUND);
  gate->GetNode()->SetLocalPosition({0, 0, kGateZ});
  auto* bar = gate->AddComponent<zp::BoxCollider>();
  bar->SetSize({24, 3, 0.8f});
  // The node's origin is at floor level; lifting the box by half its height makes it stand from y
  // = 0 to 3.
  bar->SetCenter({0, 1.5f, 0});
  // Twelve looks, each 2 wide and centred from x = -11 to 11, cover the 24-wide collider exactly.
  for (int i = 0; i < 12; ++i)
    kit::BoxLook(gate, {2, 3, 0.8f}, i % 2 ? c::kWhite : c::kRed, {-11.0f + i * 2, 1.5f, 0});
  // The start arch stays: posts and a striped beam over the gate.
  for (float x : {-12.5f, 12.5f})
    kit::Block("GatePost", start, {x, 3, kGateZ}, {1.2f, 6, 1.2f}, c::kYellow);
  for (int i = 0; i < 13; ++i)
    kit::Decal("GateBeam", start, {-12.0f + i * 2, 6.3f, kGateZ}, {2, 1, 1},
               i % 2 ? c::kYellow : c::kBlue);
}

void Bridge() {
  zp::Node* bridge = kit::Marker("Bridge", g_root, Vector3::Zero());
  // The floors along a road are as wide as the road: a figure a car throws lands on them, not
  // across a ledge.
  kit::Slab("Landing", bridge, -kRoadHalfLength, kRoadHalfLength, kRoad1End, kBridgeStart, 0, 10,
            c::kFloor);
  // The deck is 4 units wide and, unlike the landing, has nothing beside it, so a figure pushed
  // past x = +-2 falls.
  kit::Slab("Deck", bridge, -kBridgeHalfWidth, kBridgeHalfWidth, kBridgeStart, kBridgeEnd, 0, 2,
            c::kFloor2);
  // Kerbs in alternating colours read the bridge's edge.
  for (float z = kBridgeStart; z < kBridgeEnd; z += 2)
    for (float x : {-kBridgeHalfWidth + 0.15f, kBridgeHalfWidth - 0.15f})
      kit::Decal("Kerb", bridge, {x, 0.05f, z + 1}, {0.3f, 0.1f, 2},
                 static_cast<int>(z) % 4 ? c::kRed : c::kWhite);
  for (int k = 0; k < kPendulums; ++k) {
    const float z = kPendulumFirst + k * kPendulumPitch;
    // The frame the pendulum hangs from (look and posts beside the deck).
    // Posts clear of the bob's widest swing (its outer edge reaches x +-6).
    for (float x : {-7.0f, 7.0f})
      kit::Decal("Post", bridge, {x, 4.0f, z}, {0.6f, 12, 0.6f}, c::kPurple);
    kit::Decal("Beam", bridge, {0, 10.3f, z}, {14.6f, 0.6f, 0.6f}, c::kPurple);
    zp::SceneObject* p = zp::SceneObject::Create("Pendulum_" + std::to_string(k), bridge);
    // The node is the pivot, 10 units above the deck. Arm and bob are children placed below it, so
    // turning this one node swings both.
    p->GetNode()->SetLocalPosition({0, 10, z});
    auto* swing = p->AddComponent<LVZhongBaiController>();
    swing->index = k;
    auto* rb = p->AddComponent<zp::RigidBody>();
    rb->SetMass(500);
    // Kinematic, so the body follows the motion it is given and is not thrown back by the figures
    // it hits.
    rb->SetKinematic(true);
    // The 90 degree turn about x lays the hub's axis along z, the axis of a swing across the
    // bridge.
    kit::CylinderLook(p, 0.5f, 0.8f, c::kYellow, Vector3::Zero(), zp::Quaternion::Euler(90, 0, 0));
    zp::SceneObject* arm = zp::SceneObject::Create("Arm", p->GetNode());
    // The arm spans y = 1.8 to 9.4 when it hangs straight, so its lower end reaches 0.4 into the
    // bob and leaves no gap.
    arm->GetNode()->SetLocalPosition({0, -4.4f, 0});
    arm->AddComponent<zp::BoxCollider>()->SetSize({0.35f, 7.6f, 0.35f});
    kit::BoxLook(arm, {0.35f, 7.6f, 0.35f}, c::kWhite);
    zp::SceneObject* bob = zp::SceneObject::Create("Bob", p->GetNode());
    // At rest the bob's centre is at y = 10 - 8.9 = 1.1 and its box spans 0 to 2.2, which sweeps
    // the deck at figure height with its underside level with the floor.
    bob->GetNode()->SetLocalPosition({0, -8.9f, 0});
    bob->AddComponent<zp::BoxCollider>()->SetSize({3.0f, 2.2f, 1.4f});
    kit::BoxLook(bob, {3.0f, 2.2f, 1.4f}, k % 2 ? c::kRed : c::kPink);
    // The band is 0.05 larger than the bob in x and z, so it shows outside the bob's faces instead
    // of flickering within them.
    kit::BoxLook(bob, {3.05f, 0.4f, 1.45f}, c::kWhite);
  }
  kit::Slab("Platform", bridge, -8, 8, kBridgeEnd, kCorridorStart, 0, 10, c::kFloor);
}

void Pushers() {
  zp::Node* corridor = kit::Marker("Pushers", g_root, Vector3::Zero());
  kit::Slab("Floor", corridor, -kCorridorHalfWidth, kCorridorHalfWidth, kCorridorStart,
            kCorridorEnd, 0, 4, c::kGreen);
  for (int k = 0; k < 3; ++k) {
    const float z = kPusherZ[k];
    // Every other pusher slides from the other side.
    const bool mirrored = k % 2 == 1;
    kit::Decal("Track", corridor, {0, 0.03f, z}, {2 * kCorridorHalfWidth, 0.06f, 3.4f}, c::kYellow);
    zp::SceneObject* pusher = zp::SceneObject::Create("Pusher_" + std::to_string(k), corridor);
    pusher->GetNode()->SetLocalPosition({mirrored ? -8.25f : 8.25f, 0, z});
    // The half turn makes local -x point into the corridor on both sides, so one controller serves
    // pushers at x = 8.25 and at x = -8.25.
    pusher->GetNode()->SetLocalRotation(zp::Quaternion::Euler(0, mirrored ? 180.0f : 0.0f, 0));
    auto* ctrl = pusher->AddComponent<LVTuiDaoController>();
    zp::SceneObject* stone = zp::SceneObject::Create("Stone", pusher->GetNode());
    // The controller gets the stone as a separate node: the pusher node stays put as the frame of
    // reference, and the body and colliders are on the stone.
    ctrl->Stone = stone->GetNode();
    auto* rb = stone->AddComponent<zp::RigidBody>();
    rb->SetMass(800);
    rb->SetKinematic(true);
    auto* box = stone->AddComponent<zp::BoxCollider>();
    box->SetSize({2.6f, 2.6f, 2.8f});
    // Half the height up, so the stone's origin is at its foot on the floor.
    box->SetCenter({0, 1.3f, 0});
    kit::BoxLook(stone, {2.6f, 2.6f, 2.8f}, c::kOrange, {0, 1.3f, 0});
    for (float side : {-1.0f, 1.0f}) {
      zp::SceneObject* face = zp::SceneObject::Create("Face", stone->GetNode());
      // A face is 0.2 thick and centred 1.4 out, so it spans 1.3 to 1.5 and begins right at the
      // stone's side, where a figure meets it before the stone.
      face->GetNode()->SetLocalPosition({side * 1.4f, 1.3f, 0});
      face->AddComponent<zp::BoxCollider>()->SetSize({0.2f, 2.4f, 2.6f});
      kit::BoxLook(face, {0.2f, 2.4f, 2.6f}, c::kPink);
      // The face on the pusher's local -x side shoves toward where that side points in the world.
      const bool world_plus = (side > 0) != mirrored;
      face->AddComponent<LVTuiDaoZhuZiController>()->ForceRight = world_plus;
    }
  }
  kit::Slab("Exit", corridor, -8, 8, kCorridorEnd, kTablesStart, 0, 10, c::kFloor);
}

// Builds a grid of three columns and six rows of turning tables, with one RotaryTables entry per
// table that refers to the table and its bar by object name.
void Tables() {
  zp::SceneObject* group = zp::SceneObject::Create("Tables", g_root);
  auto* tables = group->AddComponent<LVRotaryTables>();
  tables->RotateSpeed = 24;
  tables->MinForce = 0.1f;
  tables->Force = 0.6f;
  tables->Radius = kTableRadius;
  tables->Obstacle = true;
  tables->ObstacleRotateSpeed = 50;
  // Width and Depth have to match the loops below, which create 3 * kTableRows = 18 tables.
  tables->Width = 3;
  tables->Depth = kTableRows;
  const zp::Color colors[] = {c::kBlue, c::kPink, c::kGreen, c::kYellow, c::kPurple};
  int n = 0;
  for (int row = 0; row < kTableRows; ++row)
    for (int col = -1; col <= 1; ++col, ++n) {
      const Vector3 at{col * kTablePitch, 0, kTablesStart + (row + 0.5f) * kTablePitch};
      const std::string name = "table_" + std::to_string(n);
      zp::SceneObject* t = zp::SceneObject::Create(name, group->GetNode());
      t->SetLayer(ZPLayers::GROUND);
      t->GetNode()->SetLocalPosition(at);
      t->AddComponent<LVRotaryTableController>();
      auto* rb = t->AddComponent<zp::RigidBody>();
      rb->SetMass(2000);
      rb->SetKinematic(true);
      auto* hull = t->AddComponent<zp::ConvexCollider>();
      // The hull has 20 segments while the look has 16, so the visible rim can lie slightly inside
      // the collider.
      hull->SetPoints(kit::CylinderPoints(kTableRadius, 1, 20));
      // Lowering the 1-unit disc by half puts its top at y = 0, flush with the floors before and
      // after.
      hull->SetCenter({0, -0.5f, 0});
      hull->SetFriction(0.9f);
      kit::CylinderLook(t, kTableRadius, 1, colors[n % 5], {0, -0.5f, 0});
      // Spokes turn with the table and show it turning.
      for (float a : {0.0f, 60.0f, 120.0f}) {
        zp::SceneObject* spoke = zp::SceneObject::Create("Spoke", t->GetNode());
        spoke->GetNode()->SetLocalRotation(zp::Quaternion::Euler(0, a, 0));
        kit::BoxLook(spoke, {2 * kTableRadius - 0.6f, 0.05f, 0.5f}, c::kWhite, {0, 0.01f, 0})
            ->cast_shadows = false;
      }
      LVRotaryTableData data;
      // The entry holds the same string as the object's name; changing one without the other
      // breaks the link.
      data.Name = name;
      // One step along a row or a column changes the sum by one, so side-by-side tables turn
      // opposite ways. A sum of -1 leaves a remainder of -1, which correctly counts as odd.
      data.Clockwise = (row + col) % 2 == 0;
      // Sweeping bars on the outer tables and on the last row's middle one.
      if (col != 0 || row == kTableRows - 1) {
        const std::string bar_name = "bar_" + std::to_string(n);
        // The bar is a sibling of its table, not a child, so it does not inherit the table's turn
        // and can have its own speed.
        zp::SceneObject* bar = zp::SceneObject::Create(bar_name, group->GetNode());
        bar->GetNode()->SetLocalPosition(at);
        auto* brb = bar->AddComponent<zp::RigidBody>();
        brb->SetMass(500);
        brb->SetKinematic(true);
        auto* bbox = bar->AddComponent<zp::BoxCollider>();
        // The bar is 9.5 long and ends 0.75 inside the rim. Centred at 0.45, it spans y = 0.15 to
        // 0.75, so it clears the spokes and meets a figure low.
        bbox->SetSize({2 * kTableRadius - 1.5f, 0.6f, 0.6f});
        bbox->SetCenter({0, 0.45f, 0});
        kit::BoxLook(bar, {2 * kTableRadius - 1.5f, 0.6f, 0.6f}, c::kRed, {0, 0.45f, 0});
        // The hub is a look without a collider; figures collide with the bar's box alone.
        kit::CylinderLook(bar, 0.6f, 1.4f, c::kWhite, {0, 0.7f, 0});
        data.ObstacleName = bar_name;
      }
      // The entry is copied into the list, so ObstacleName has to be set before this. Entry n
      // belongs to table_n.
      tables->RotaryTables.push_back(data);
    }
  kit::Slab("Exit", g_root, -kRoadHalfLength, kRoadHalfLength, kTablesEnd, kRoad2Start, 0, 10,
            c::kFloor);
}

void Slope() {
  zp::Node* slope = kit::Marker("Slope", g_root, Vector3::Zero());
  kit::Slab("Foot", slope, -kRoadHalfLength, kRoadHalfLength, kRoad2End, kSlopeStart, 0, 10,
            c::kFloor);
  // The ramp: a slab turned about x so its top runs from (z0, 0) to (z1, rise).
  const float len = std::sqrt(kSlopeLength * kSlopeLength + kSlopeRise * kSlopeRise);
  // atan2(8, 40) in degrees, about 11.3.
  float pitch = std::atan2(kSlopeRise, kSlopeLength) * 57.29578f;
  // Tests which way a negative pitch tips the forward axis and flips the sign if it points down,
  // so the ramp climbs toward +z whatever the rotation convention.
  if ((zp::Quaternion::Euler(-pitch, 0, 0) * Vector3::Forward()).y < 0) pitch = -pitch;
  const zp::Quaternion tilt = zp::Quaternion::Euler(-pitch, 0, 0);
  const Vector3 normal = tilt * Vector3::Up();
  const float thick = 2;
  const Vector3 mid{0, kSlopeRise / 2, kSlopeStart + kSlopeLength / 2};
  // mid lies on the walking surface at (0, 4, 353). Moving the centre half the thickness against
  // the normal puts the ramp's top, not its middle, there. The extra 0.4 of length overlaps the
  // floors at both ends and closes the seams.
  zp::SceneObject* ramp = kit::Block("Ramp", slope, mid - normal * (thick / 2),
                                     {2 * kSlopeHalfWidth, thick, len + 0.4f}, c::kYellow);
  ramp->GetNode()->SetLocalRotation(tilt);
  for (int i = 0; i < 10; ++i) {
    const float z = kSlopeStart + 2 + i * 4.0f;
    zp::SceneObject* stripe = kit::Decal("Stripe", slope, {0, SlopeHeight(z) + 0.04f, z},
                                         {2 * kSlopeHalfWidth - 1, 0.06f, 1.0f}, c::kOrange);
    stripe->GetNode()->SetLocalRotation(tilt);
  }
  for (float x : {-kSlopeHalfWidth - 0.5f, kSlopeHalfWidth + 0.5f}) {
    // The wall is 2.4 high and centred 1 above the surface along the normal, so it reaches 0.2
    // below the ramp's top and leaves no slit for a figure or ball.
    zp::SceneObject* wall = kit::Block("Wall", slope, mid + normal * 1.0f + Vector3{x, 0, 0},
                                       {1, 2.4f, len + 0.4f}, c::kPurple);
    wall->GetNode()->SetLocalRotation(tilt);
  }
  zp::SceneObject* balls = zp::SceneObject::Create("Balls", slope);
  auto* papo = balls->AddComponent<LVPapoController>();
  // The balls start 2 units before the top: at z = 371 the surface is at 7.6, so the spawn is at y
  // = 9.3.
  papo->BallSpawnPosition = kit::Marker("BallSpawn", balls->GetNode(),
                                        {0, SlopeHeight(kSlopeEnd - 2) + 1.7f, kSlopeEnd - 2});
  // The end point is below the foot floor's top and one unit before the ramp, so the balls' path
  // runs the full slope.
  papo->BallFinishPosition = kit::Marker("BallFinish", balls->GetNode(), {0, -2, kSlopeStart - 1});
  papo->MaxOffset = 3;
}

void Finish() {
  zp::Node* fin = kit::Marker("Finish", g_root, Vector3::Zero());
  kit::Slab("Plateau", fin, -10, 10, kSlopeEnd, kPlateauEnd, kSlopeRise, 10, c::kFloor);
  for (float x : {-10.5f, 10.5f})
    kit::Block("Rail", fin, {x, kSlopeRise + 1, (kSlopeEnd + kPlateauEnd) / 2},
               {1, 2, kPlateauEnd - kSlopeEnd}, c::kBlue);
  // At 22 wide it reaches x = +-11, the outer faces of the side rails, and closes both corners.
  kit::Block("RailBack", fin, {0, kSlopeRise + 1, kPlateauEnd + 0.5f}, {22, 2, 1}, c::kBlue);
  const float z = CourseLayout::kFinishZ;
  // The arch: two posts and a checkered beam, the line on the floor under it.
  for (float x : {-9.0f, 9.0f})
    kit::Block("ArchPost", fin, {x, kSlopeRise + 3.5f, z}, {1.4f, 7, 1.4f}, c::kPink);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 2; ++j)
      kit::Decal("ArchBeam", fin, {-9.0f + i * 2.0f, kSlopeRise + 7.25f + j * 0.9f, z},
                 {2, 0.9f, 1.2f}, (i + j) % 2 ? c::kDark : c::kWhite);
  // Eighteen 1-unit squares run from x = -9 to 9, from the middle of one arch post to the other.
  for (int i = 0; i < 18; ++i)
    for (int j = 0; j < 2; ++j)
      kit::Decal("Line", fin, {-8.5f + i * 1.0f, kSlopeRise + 0.03f, z + 0.5f * j},
                 {1.0f, 0.05f, 0.5f}, (i + j) % 2 ? c::kDark : c::kWhite);
  // This marker hangs directly under the root because the game scene looks it up there by its bare
  // name.
  kit::Marker("FinishPosition", g_root, {0, CourseLayout::kFinishY, z});
}

}  // namespace

// The waypoints from the gate to past the finish, built on the first call and shared afterwards. A
// waypoint's hint and hazard describe the leg that leads to it, and hazard is a node path under
// the course root, so renaming a section or obstacle means changing it here too.
const std::vector<RaceWaypoint>& CourseRaceLine() {
  static const std::vector<RaceWaypoint> line = [] {
    std::vector<RaceWaypoint> w;
    auto add = [&](Vector3 at, RaceHint h = RaceHint::kWalk, std::string hazard = "") {
      w.push_back({at, h, std::move(hazard)});
    };
    add({0, 0, kGateZ + 2.5f});
    add({0, 0, kRoad1End + 2.5f}, RaceHint::kRoad, "Traffic");
    for (int k = 0; k < kPendulums; ++k) {
      const float z = kPendulumFirst + k * kPendulumPitch;
      // The stops are 2.2 before and behind the pendulum, while the bob is only 0.7 deep to each
      // side, so a runner can wait clear of it. The first pair is z = 59.8 and 64.2.
      add({0, 0, z - 2.2f});
      add({0, 0, z + 2.2f}, RaceHint::kPendulum, "Bridge/Pendulum_" + std::to_string(k));
    }
    add({0, 0, kBridgeEnd + 3});
    for (int k = 0; k < 3; ++k) {
      // The stone reaches 1.4 to each side of the track's middle, so this waiting point is 1.8
      // clear of it.
      add({0, 0, kPusherZ[k] - 3.2f});
      add({0, 0, kPusherZ[k] + 3.2f}, RaceHint::kPusher, "Pushers/Pusher_" + std::to_string(k));
    }
    add({0, 0, kTablesStart - 1});
    // The line keeps to the middle column, where the last row alone has a sweeping bar.
    for (int row = 0; row < kTableRows; ++row)
      add({0, 0, kTablesStart + (row + 0.5f) * kTablePitch}, RaceHint::kTables, "Tables");
    // Still a table leg, since it starts on the last turning table and ends on the firm floor.
    add({0, 0, kTablesEnd + 3}, RaceHint::kTables, "Tables");
    add({0, 0, kRoad2Start - 1.5f});
    add({0, 0, kRoad2End + 2.5f}, RaceHint::kRoad, "Traffic");
    add({0, 0, kSlopeStart - 0.5f});
    add({0, kSlopeRise, kSlopeEnd + 1}, RaceHint::kSlope, "Slope/Balls");
    // The last point lies 4 units behind the line, so a runner heading for it crosses the finish.
    add({0, kSlopeRise, CourseLayout::kFinishZ + 4}, RaceHint::kFinish);
    return w;
  }();
  return line;
}

// Turns the race line into the bots' own waypoint type, one for one and in the same order, so an
// index means the same point in both lists.
std::vector<BotWaypoint> CourseBotLine() {
  std::vector<BotWaypoint> out;
  for (const RaceWaypoint& w : CourseRaceLine()) {
    BotWaypoint b;
    b.at = w.at;
    b.hazard = w.hazard;
    // There is no default branch, so a new RaceHint needs its own case here to reach the bots.
    switch (w.hint) {
      case RaceHint::kWalk:
        b.hint = BotHint::kWalk;
        break;
      case RaceHint::kRoad:
        b.hint = BotHint::kRoad;
        break;
      case RaceHint::kPendulum:
        b.hint = BotHint::kPendulum;
        break;
      case RaceHint::kPusher:
        b.hint = BotHint::kPusher;
        break;
      case RaceHint::kTables:
        b.hint = BotHint::kTables;
        break;
      case RaceHint::kSlope:
        b.hint = BotHint::kSlope;
        break;
      case RaceHint::kFinish:
        b.hint = BotHint::kFinish;
        break;
    }
    out.push_back(b);
  }
  return out;
}

// Sets the current render settings and adds a sun. The hex floors use it too, with a shorter fog
// range. The sun has no parent, so it is not part of the course's tree.
void BuildSkyAndSun(float fog_start, float fog_end) {
  zp::RenderSettings& rs = zp::RenderSettings::Current();
  rs.skybox = zp::RenderSettings::MakeDefaultSky();
  rs.ambient = zp::Color(0.36f, 0.40f, 0.50f, 1);
  rs.fog = true;
  rs.fog_color = zp::Color(0.62f, 0.80f, 1.0f, 1);
  rs.fog_start = fog_start;
  rs.fog_end = fog_end;
  zp::SceneObject* sun = zp::SceneObject::Create("Sun");
  sun->GetNode()->SetRotation(zp::Quaternion::Euler(55, -35, 0));
  auto* light = sun->AddComponent<zp::DirectionalLight>();
  light->shadow_distance = 40;
  light->shadow_strength = 0.6f;
}

// Builds the whole course and returns its root. The root comes first because the builders attach
// to g_root, and the traffic object stays inactive until both roads have filled the lane lists.
zp::SceneObject* BuildCourse() {
  BuildSkyAndSun(120, 420);
  zp::SceneObject* root = zp::SceneObject::Create("Course");
  g_root = root->GetNode();
  // The sea far below.
  zp::SceneObject* sea = zp::SceneObject::Create("Sea", g_root);
  sea->GetNode()->SetLocalPosition({0, -40, 140});
  auto* sr = sea->AddComponent<zp::MeshRenderer>(zp::meshes::Plane(1), kit::SharedMaterial());
  sr->mesh_scale = {1600, 1, 1600};
  sr->SetTint(zp::Color(0.35f, 0.75f, 0.95f, 1));
  sr->cast_shadows = false;

  zp::SceneObject* traffic_obj = zp::SceneObject::Create("Traffic", g_root);
  traffic_obj->SetActive(false);  // lanes first, then the controller's creation step
  std::vector<zp::Node*> starts, ends;
  StartArea();
  Road("Road1", kRoad1Start, kRoad1Lanes, 0, starts, ends, traffic_obj->GetNode());
  Bridge();
  Pushers();
  Tables();
  // Has to follow the first road: lane numbers start at kRoad1Lanes, which matches the list index
  // once the first four lanes are in.
  Road("Road2", kRoad2Start, kRoad2Lanes, kRoad1Lanes, starts, ends, traffic_obj->GetNode());
  Slope();
  Finish();
  auto* lanes = traffic_obj->AddComponent<LVTrafficLaneController>();
  lanes->LanesStart = starts;
  lanes->LanesEnd = ends;
  // Activation comes last, when the controller already has its lanes.
  traffic_obj->SetActive(true);

  zp::Node* respawns = kit::Marker("RespawnPositions", g_root, Vector3::Zero());
  int i = 0;
  // The names must count up from cp_0 without a gap, because the game scene collects them until
  // the first missing number.
  for (float z : kCheckpointZ) kit::Marker("cp_" + std::to_string(i++), respawns, {0, 2.5f, z});
  kit::Marker("DeadPosition", g_root, {0, CourseLayout::kDeadHeight, 0});
  zp::Node* race = kit::Marker("RaceLine", g_root, Vector3::Zero());
  i = 0;
  for (const RaceWaypoint& w : CourseRaceLine())
    kit::Marker("wp_" + std::to_string(i++), race, w.at);
  return root;
}

}  // namespace content
