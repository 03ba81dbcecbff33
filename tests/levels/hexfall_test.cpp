/*
 * Checks the arithmetic that turns a point into a floor, row and column, then a loaded scene whose
 * tiles fall and whose floors are hidden or taken out of the physics world. The grid tests need
 * only a map object with its sizes filled in. The scene tests steer the map through LevelHooks:
 * watched positions and the lean watch point go in, and each tile that falls under a figure comes
 * out as an action. Stepping on tiles counts only once IsGameStarted is set, but floors sleep
 * before that too.
 */
#include <optional>

#include "content/levels/levels.h"
#include "engine/physics/collider.h"
#include "engine/physics/world.h"
#include "game/levels/lv_hex_fall_map.h"
#include "tests/levels/level_fixture.h"

namespace {

using zp::Vector3;

// A map with the grid of the worked example: W 2, D 2.3094, S 0.57735, lower edges at 0.
void ExampleMap(LVHexFallMap& m) {
  m.Dimension = 10;
  m.Floors = 4;
  m.FloorHeight = 7;
  m.TileDimension = {2, 0.5f, 2.3094f};
  // A quarter of the tile's depth: 4 x 0.57735 = 2.3094. Neighbouring rows interlock over one such
  // segment, so rows advance by three: row 0 has its centre at 2 S = 1.1547, row 1 at 5 S = 2.887.
  m.TileDimensionSegement = 0.57735f;
  m.MinPositionX = 0;
  m.MinPositionZ = 0;
}

TEST(HexGridTest, KeysFloorsAndTiles) {
  LVHexFallMap m;
  ExampleMap(m);
  // With 10 tiles to a side the key is 1 x 100 + 2 x 10 + 3.
  EXPECT_EQ(m.TileKey(1, 2, 3), 123);
  int f = -1, r = -1, c = -1;
  struct Case {
    const char* what;
    Vector3 p;
    bool hit;
    int floor, row, column;
  };
  // In the labels `a` counts half tiles along x, each 1 wide here. In an even row x 19.5 gives a =
  // 19 and column 9, while 20.5 gives a = 20 and column 10, one too many. An odd row starts half a
  // tile later, so x 2.0 is still its column 0. In height a floor owns the 2 units above it, both
  // ends included.
  const Case cases[] = {
      {"single-row band", {1.0f, 0.1f, 1.1547f}, true, 0, 0, 0},
      {"exactly at floor 2's height", {1.0f, 14, 1.1547f}, true, 2, 0, 0},
      {"band top of floor 1", {1.0f, 7 + 2.0f, 1.1547f}, true, 1, 0, 0},
      {"above floor 1's band", {1.0f, 7 + 2.01f, 1.1547f}, false, 0, 0, 0},
      {"a = -1, even row: its first tile", {-0.5f, 0.1f, 1.1547f}, true, 0, 0, 0},
      {"a = -2: outside", {-1.5f, 0.1f, 1.1547f}, false, 0, 0, 0},
      {"odd row, shifted half a tile", {2.0f, 0.1f, 2.887f}, true, 0, 1, 0},
      {"last column", {19.5f, 0.1f, 1.1547f}, true, 0, 0, 9},
      {"past the last column", {20.5f, 0.1f, 1.1547f}, false, 0, 0, 0},
      {"below floor 0", {1.0f, -0.1f, 1.1547f}, false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(m.TestPosition(k.p, f, r, c), k.hit) << k.what;
    // For a miss the row's floor, row and column are only fillers and are not compared.
    if (k.hit) {
      EXPECT_EQ(f, k.floor) << k.what;
      EXPECT_EQ(r, k.row) << k.what;
      EXPECT_EQ(c, k.column) << k.what;
    }
  }
  // TestFloor has no upper bound.
  EXPECT_TRUE(m.TestFloor({0, 500, 0}, f));
  // 500 / 7 would be floor 71; the answer is held at the top floor, 3.
  EXPECT_EQ(f, 3);
  EXPECT_FALSE(m.TestFloor({0, -0.01f, 0}, f));
}

TEST(HexGridTest, InterlockBandPicksTheNearerCentre) {
  LVHexFallMap m;
  ExampleMap(m);
  // Band b = 3 lies between rows 0 and 1; each point is nearer one of their tile centres.
  for (float x : {0.3f, 1.0f, 1.7f, 2.3f, 3.0f}) {
    // 1.8 / 0.57735 is about 3.1, which puts every point in band 3.
    const Vector3 p{x, 0.1f, 1.8f};
    int f, r, c;
    ASSERT_TRUE(m.TestPosition(p, f, r, c)) << x;
    // Scaling by {1, 0, 1} drops the height, so only the distance across the floor is compared.
    const float mine = (Vector3::Scale(m.TileCentre(0, r, c) - p, {1, 0, 1})).Magnitude();
    for (int rr : {0, 1})
      for (int cc = 0; cc < 3; ++cc)
        EXPECT_LE(mine,
                  (Vector3::Scale(m.TileCentre(0, rr, cc) - p, {1, 0, 1})).Magnitude() + 1e-4f)
            << x;
  }
}

TEST(HexGridTest, RowColumnTextIsParsedStrictly) {
  EXPECT_EQ(LVHexFallMap::ParseRowColumn("3,7"), std::make_pair(3, 7));
  // Signs, spaces, fractions and a third field are all refused, and so is 99999999, although it
  // fits an int. The parser is static and knows no map, so the check against Dimension comes
  // later, in HandleHexTileFell.
  for (const char* bad :
       {"", "3", "3,", ",7", "a,b", "-1,2", "1,-2", "1,2,3", " 1,2", "1, 2", "99999999,1", "1.5,2"})
    EXPECT_FALSE(LVHexFallMap::ParseRowColumn(bad).has_value()) << bad;
}

class HexMapTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    zp::Engine::Get().LoadSceneNow("GameHexFall");
    map = LVHexFallMap::Instance.Get();
    ASSERT_NE(map, nullptr);
    // The hook reads `watched` anew at each call, so a test moves the figures by assigning it
    // before the next Frames.
    LevelHooks::HexWatchedPositions = [this] { return watched; };
    LevelHooks::HexTileFell = [this](const RpcDataPlayerUpdateAction& a) { actions.push_back(a); };
  }
  // Tiles whose colliders are in the physics world now (after a step).
  int CollidersInWorld() {
    int n = 0;
    for (int f = 0; f < map->Floors; ++f)
      for (int r = 0; r < map->Dimension; ++r)
        for (int c = 0; c < map->Dimension; ++c)
          if (zp::Node* t = map->TileNode(f, r, c))
            if (auto* col = t->GetSceneObject()->GetComponent<zp::Collider>()) n += col->InWorld();
    return n;
  }
  bool TileOn(int f, int r, int c) {
    // This is the tile's own flag: a tile whose parent is switched off still reads as on.
    return map->TileNode(f, r, c)->GetSceneObject()->ActiveSelf();
  }
  LVHexFallMap* map = nullptr;
  std::vector<Vector3> watched;
  std::vector<RpcDataPlayerUpdateAction> actions;
};

TEST_F(HexMapTest, OnlyTheTopFloorIsDrawnUntilTheStage) {
  const int top = map->Floors - 1;
  for (int f = 0; f < map->Floors; ++f) EXPECT_EQ(map->FloorVisible(f), f == top) << f;
  watched = {map->TileCentre(0, 3, 3) + Vector3{0, 1, 0}};
  Frames(30);
  EXPECT_TRUE(TileOn(0, 3, 3));  // not started: nothing falls
  EXPECT_TRUE(actions.empty());
}

TEST_F(HexMapTest, WatchedFloorAndTheOneBelowAreDrawn) {
  map->IsGameStarted = true;
  watched = {map->TileCentre(2, 4, 4) + Vector3{0, 1, 0}};
  Frames(1);
  // The floor below is shown because a figure falling through lands there. Floor 0 has none below,
  // so further down it is drawn alone.
  for (int f = 0; f < map->Floors; ++f) EXPECT_EQ(map->FloorVisible(f), f == 2 || f == 1) << f;
  watched = {map->TileCentre(0, 4, 4) + Vector3{0, 1, 0}};
  Frames(1);
  for (int f = 0; f < map->Floors; ++f) EXPECT_EQ(map->FloorVisible(f), f == 0) << f;
}

TEST_F(HexMapTest, LeanClientKeepsOnlyTheFloorsNextToItsFigureInTheWorld) {
  ASSERT_EQ(map->Floors, 5);
  Frames(2);
  const int all = CollidersInWorld();
  ASSERT_EQ(all, 5 * map->Dimension * map->Dimension);
  std::optional<Vector3> at = map->TileCentre(4, 3, 3) + Vector3{0, 1, 0};
  // `at` is captured by reference, so each assignment below moves the watch.
  LevelHooks::LeanWatch = [&] { return at; };
  // Before the stage too: the figures wait on the top floor.
  Frames(2);
  // Watched on floor 4, the map keeps 4 and 3 and puts 0, 1 and 2 to sleep.
  for (int f = 0; f < 5; ++f) EXPECT_EQ(map->FloorAsleep(f), f < 3) << f;
  const int per_floor = map->Dimension * map->Dimension;
  EXPECT_EQ(CollidersInWorld(), all - 3 * per_floor);
  // A tile of a floor out of the world falls meanwhile (a peer's action): it goes as the floor
  // comes back, without a change to the world before.
  const uint64_t structure = zp::SceneObject::GlobalStructureVersion();
  map->FallHexAtPosition(1, 2, 2);
  map->FallHexAtPosition(1, 2, 2);  // a second report of it changes nothing
  EXPECT_EQ(zp::SceneObject::GlobalStructureVersion(), structure);
  // The fall is on record at once, although the tile itself has not been switched off yet.
  EXPECT_TRUE(map->TileFallen(1, 2, 2));
  EXPECT_FALSE(map->TileFallen(1, 2, 3));
  at = map->TileCentre(2, 3, 3) + Vector3{0, 1, 0};
  Frames(2);
  EXPECT_TRUE(map->TileFallen(1, 2, 2));
  // From the middle the floor above stays as well: 1, 2 and 3 are awake.
  for (int f = 0; f < 5; ++f) EXPECT_EQ(map->FloorAsleep(f), f == 0 || f == 4) << f;
  EXPECT_TRUE(map->TileNode(1, 2, 2)->GetSceneObject()->ActiveInHierarchy() == false);
  EXPECT_TRUE(map->TileNode(1, 2, 3)->GetSceneObject()->ActiveInHierarchy());
  // Two floors are asleep, and one tile is missing from the three that are awake.
  EXPECT_EQ(CollidersInWorld(), all - 2 * per_floor - 1);
  // Falling between floors 2 and 1 counts as floor 1: floor 0 is back before the figure can
  // get through floor 1.
  at = map->TileCentre(1, 3, 3) + Vector3{0, 3, 0};
  Frames(1);
  EXPECT_FALSE(map->FloorAsleep(0));
  // Unwatched: every floor.
  at.reset();
  Frames(2);
  for (int f = 0; f < 5; ++f) EXPECT_FALSE(map->FloorAsleep(f)) << f;
  // The fallen tile stays gone when every floor is back.
  EXPECT_EQ(CollidersInWorld(), all - 1);
}

TEST_F(HexMapTest, TileFallsOnceAfterTheDelayAndIsReportedInThatFrame) {
  map->IsGameStarted = true;
  const Vector3 spot = map->TileCentre(1, 5, 6) + Vector3{0.2f, 1.2f, -0.1f};
  watched = {spot};
  Frames(1);
  ASSERT_EQ(map->SteppedTiles().size(), 1u);
  // Starts at 1 because the frame that registered the step has already run.
  int frames = 1;
  while (TileOn(1, 5, 6) && frames < 200) {
    // While the tile is still on nothing may be reported; together with the size check after the
    // loop this ties the report to the frame in which the tile goes.
    EXPECT_TRUE(actions.empty());
    Frames(1), ++frames;
  }
  EXPECT_NEAR(frames, 72, 1);  // 1.2 s at 60 frames per second, rounded up to whole frames
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].type, 3);
  EXPECT_EQ(actions[0].int_property, 1);
  // The action carries the floor as its number and "row,column" as its text, the form
  // HandleHexTileFell accepts from a peer.
  EXPECT_EQ(actions[0].string_property, "5,6");
  // Hanging over the hole it left registers nothing again.
  Frames(200);
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_TRUE(map->SteppedTiles().empty());
}

TEST_F(HexMapTest, TileAboutToFallShakesAndReddens) {
  map->IsGameStarted = true;
  const Vector3 home = map->TileNode(4, 2, 2)->Position();
  watched = {map->TileCentre(4, 2, 2) + Vector3{0, 1, 0}};
  // One second into the 1.2 s delay: the tile is near its fall but still there.
  Frames(60);
  zp::Node* tile = map->TileNode(4, 2, 2);
  EXPECT_GT((tile->Position() - home).Magnitude(), 0.01f);
  EXPECT_LT((tile->Position() - home).Magnitude(), 0.2f);
  const zp::Color tint = tile->GetSceneObject()->GetComponent<zp::MeshRenderer>()->Tint();
  // The warning takes green out of the tint and leaves red nearly full.
  EXPECT_LT(tint.g, 0.6f);
  EXPECT_GT(tint.r, 0.9f);
}

TEST_F(HexMapTest, EveryModelStandingOnATileMakesItFall) {
  map->IsGameStarted = true;
  for (const content::FigureDesign& d : content::FigureDesigns()) {
    zp::SceneObject* holder = zp::SceneObject::Create("Player");
    const Vector3 at = map->TileCentre(4, 6, 6);
    holder->GetNode()->SetPosition(at);
    auto* c = zp::Instantiate(d.name, holder->GetNode())->GetComponent<ZPController>();
    c->InitZPController(d.color);
    // The figure was placed through its nodes; this carries the placement over to the physics
    // bodies before the first step.
    zp::Physics::SyncTransforms();
    ZPController* fig = c;
    // The watched point is the figure's real root, whose height differs with the model, so each
    // model has to stand within the height band of the top floor.
    LevelHooks::HexWatchedPositions = [fig] {
      return std::vector<Vector3>{fig->Root().Position()};
    };
    // 90 frames are 1.5 s: the 72 of the delay and 18 to spare for the figure to settle.
    Frames(90);
    EXPECT_FALSE(TileOn(4, 6, 6)) << d.name;
    zp::Destroy(holder);
    Frames(1);
    zp::Engine::Get().LoadSceneNow("GameHexFall");
    // The reload gives the next model a whole floor. It also replaces the map, so the pointer must
    // be fetched again and the game started again.
    map = LVHexFallMap::Instance.Get();
    map->IsGameStarted = true;
  }
}

TEST_F(HexMapTest, PeerTileActionsOutOfRangeOrMalformedAreDropped) {
  auto act = [](int floor, std::optional<std::string> text) {
    RpcDataPlayerUpdateAction a;
    a.type = 3;
    a.int_property = floor;
    a.string_property = std::move(text);
    return a;
  };
  const int d = map->Dimension;
  // Floor, row and column are each tried at one past the last valid value, where an off-by-one
  // check would let them in.
  const RpcDataPlayerUpdateAction bad[] = {act(-1, "1,1"),
                                           act(map->Floors, "1,1"),
                                           act(0, std::to_string(d) + ",1"),
                                           act(0, "1," + std::to_string(d)),
                                           act(0, "1;1"),
                                           act(0, std::nullopt),
                                           act(0, "x,1")};
  for (const auto& a : bad) EXPECT_FALSE(map->HandleHexTileFell(a));
  for (int f = 0; f < map->Floors; ++f)
    for (int r = 0; r < d; ++r)
      for (int c = 0; c < d; ++c) ASSERT_TRUE(TileOn(f, r, c));
  EXPECT_TRUE(map->HandleHexTileFell(act(2, "1,3")));
  EXPECT_FALSE(TileOn(2, 1, 3));
  // True means the action was valid, not that it changed something.
  EXPECT_TRUE(map->HandleHexTileFell(act(2, "1,3")));  // already off: nothing more
}

TEST_F(HexMapTest, SpawnPointIsOverTheTopFloorWellInside) {
  for (int i = 0; i < 100; ++i) {
    const Vector3 p = map->PlayerSpawnPosition();
    int f, r, c;
    // The subtraction puts the point 0.1 over the top floor whatever its own height, so this tests
    // only where it lies across the grid; the height is checked on its own below.
    ASSERT_TRUE(map->TestPosition(
        p - Vector3{0, p.y - map->FloorHeight * (map->Floors - 1) - 0.1f, 0}, f, r, c));
    EXPECT_EQ(f, map->Floors - 1);
    EXPECT_FLOAT_EQ(p.y, 2 * map->TileDimension.y + map->FloorHeight * (map->Floors - 1));
  }
}

}  // namespace
