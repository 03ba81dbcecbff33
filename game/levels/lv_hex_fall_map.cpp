/*
 * Runs the falling hex floors: maps positions to tiles, counts stepped tiles down and removes
 * them. Each frame OnFrame first puts distant floors to sleep, then, once IsGameStarted is set,
 * registers the tiles under the watched figures, advances the countdowns and drops the expired
 * tiles. Falls reported by peers enter through HandleHexTileFell and share FallHexAtPosition with
 * the local ones. A fall on a sleeping floor is kept in _fallen_asleep until that floor wakes, so
 * TileFallen has to look there as well as at the tile's active flag.
 */
#include "game/levels/lv_hex_fall_map.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/levels/level_hooks.h"

using zp::Vector3;

zp::Ref<LVHexFallMap> LVHexFallMap::Instance;

ZP_ON_STATICS_RESET(LVHexFallMap) {
  LVHexFallMap::Instance.Reset();
}

namespace {
std::string TilePath(int floor, int row, int column) {
  return "floor_" + std::to_string(floor) + "/tile_" + std::to_string(row) + "_" +
         std::to_string(column);
}
int FloorDiv(float v) {
  return static_cast<int>(std::floor(v));
}
}  // namespace

void LVHexFallMap::OnCreate() {
  InitBaseComponent();
  IsGameStarted = false;
  Instance = this;
}

void LVHexFallMap::OnSceneStart() {
  _root_floors_visible.assign(static_cast<size_t>(std::max(Floors, 0)), false);
  _root_floors_renderers.assign(static_cast<size_t>(std::max(Floors, 0)), {});
  for (int i = 0; i < Floors; ++i) {
    zp::Node* floor = _node->Find("floor_" + std::to_string(i));
    if (!floor) continue;
    for (zp::MeshRenderer* r : floor->GetSceneObject()->GetComponentsInChildren<zp::MeshRenderer>())
      _root_floors_renderers[static_cast<size_t>(i)].push_back(r);
    // SetFloorVisible returns early when the flag already matches, so the opposite value is
    // planted to make the renderers really switch.
    _root_floors_visible[static_cast<size_t>(i)] = !(i == Floors - 1);  // force the first set
    SetFloorVisible(i, i == Floors - 1);
  }
}

bool LVHexFallMap::FloorVisible(int floor) const {
  return floor >= 0 && floor < static_cast<int>(_root_floors_visible.size()) &&
         _root_floors_visible[static_cast<size_t>(floor)];
}

void LVHexFallMap::SetFloorVisible(int floor, bool visible) {
  if (floor < 0 || floor >= static_cast<int>(_root_floors_visible.size())) return;
  if (_root_floors_visible[static_cast<size_t>(floor)] == visible) return;
  _root_floors_visible[static_cast<size_t>(floor)] = visible;
  for (const auto& r : _root_floors_renderers[static_cast<size_t>(floor)])
    if (zp::MeshRenderer* m = r.Get()) m->SetEnabled(visible);
}

Vector3 LVHexFallMap::PlayerSpawnPosition() const {
  const float w = TileDimension.x, d = TileDimension.z;
  // The negated minimum serves as the far edge, so the field is taken as centred on the origin;
  // one and a half tiles are kept free at each side.
  const float x = zp::Random::Range(MinPositionX + 1.5f * w, -MinPositionX - 1.5f * w);
  const float y = 2 * TileDimension.y + FloorHeight * static_cast<float>(Floors - 1);
  const float z = zp::Random::Range(MinPositionZ + 1.5f * d, -MinPositionZ - 1.5f * d);
  return {x, y, z};
}

bool LVHexFallMap::TestFloor(Vector3 position, int& floor) const {
  floor = -1;
  // Searched from the top, so a position between two floors belongs to the lower one: with a
  // FloorHeight of 5, y = 12 gives floor 2. Below 0 there is no floor, and the result is -1.
  for (int f = Floors - 1; f >= 0; --f)
    if (position.y >= FloorHeight * static_cast<float>(f)) {
      floor = f;
      return true;
    }
  return false;
}

Vector3 LVHexFallMap::TileCentre(int floor, int row, int column) const {
  const float w = TileDimension.x, d = TileDimension.z, s = TileDimensionSegement;
  // Rows overlap by s, so their centres lie d - s apart, and odd rows sit half a tile further
  // along x. With w = d = 2, s = 0.5 and both minimums 0, row 0 column 2 is at (5, 1) and row 1
  // column 2 at (6, 2.5).
  const float z = MinPositionZ + (static_cast<float>(row) + 0.5f) * d - s * static_cast<float>(row);
  const float x = row % 2 == 0 ? MinPositionX + (static_cast<float>(column) + 0.5f) * w
                               : MinPositionX + (static_cast<float>(column) + 1.0f) * w;
  return {x, FloorHeight * static_cast<float>(floor), z};
}

bool LVHexFallMap::TestPosition(Vector3 position, int& floor, int& row, int& column) const {
  int f = -1;
  if (!TestFloor(position, f)) return false;
  // Higher than four tile heights above the floor counts as in the air, over no tile.
  if (position.y > FloorHeight * static_cast<float>(f) + 4 * TileDimension.y) return false;
  floor = f;
  const float w = TileDimension.x, d = TileDimension.z;
  if (w <= 0 || d <= 0) return false;
  // The grid is cut into half-widths along x and quarter-depths along z. Odd rows start one
  // half-width later, so a = 4 is column 2 in an even row but (4 - 1) / 2 = 1 in an odd one.
  const int a = FloorDiv((position.x - MinPositionX) / (w * 0.5f));
  const int b = FloorDiv((position.z - MinPositionZ) / (d * 0.25f));
  auto col_of = [&](int r) { return (r % 2 != 0 ? a - 1 : a) / 2; };
  auto valid = [&](int r) {
    // A t of -1 divides to column 0, so half a tile beyond the row's low edge still counts as its
    // first tile.
    const int t = r % 2 != 0 ? a - 1 : a;
    return r >= 0 && r < Dimension && t >= -1 && t / 2 < Dimension;
  };
  // When the row overlap is a quarter of the depth, bands 3r + 1 and 3r + 2 belong to row r alone:
  // 4 and 5 give row 1. Band 3 is shared by rows 0 and 1, and band 6 by rows 1 and 2.
  if (b % 3 != 0) {
    row = b / 3;
    column = col_of(row);
    return valid(row);
  }
  // The band where two rows interlock: the nearer tile centre of the two rows decides.
  const int e = (b - 1) / 3;
  bool found = false;
  float best = 0;
  for (int r : {e, e + 1}) {
    if (!valid(r)) continue;
    const Vector3 c = TileCentre(f, r, col_of(r));
    const float dx = c.x - position.x, dz = c.z - position.z;
    const float dist = dx * dx + dz * dz;
    if (!found || dist < best) {
      found = true;
      best = dist;
      row = r;
      column = col_of(r);
    }
  }
  return found;
}

zp::Node* LVHexFallMap::TileNode(int floor, int row, int column) const {
  return _node ? _node->Find(TilePath(floor, row, column)) : nullptr;
}

// A tile whose node does not exist counts as fallen too.
bool LVHexFallMap::TileFallen(int floor, int row, int column) const {
  zp::Node* n = TileNode(floor, row, column);
  return !n || !n->GetSceneObject()->ActiveSelf() ||
         _fallen_asleep.count(TileKey(floor, row, column)) > 0;
}

void LVHexFallMap::FallHexAtPosition(int floor, int row, int column) {
  zp::Node* n = TileNode(floor, row, column);
  // Makes a repeated fall harmless, such as a peer's report for a tile that has already gone here:
  // it neither cracks nor falls twice.
  if (!n || !n->GetSceneObject()->ActiveSelf()) return;
  const int key = TileKey(floor, row, column);
  if (_fallen_asleep.count(key)) return;
  // A tile that was not counting down here (a peer's) cracks as it goes.
  if (!_stepped_tiles.count(key)) LevelHooks::HexTileCracking(TileCentre(floor, row, column));
  // On a floor out of the world the tile goes as the floor comes back: switching it off now
  // would cost the physics world a scan of everything in it for nothing.
  if (FloorAsleep(floor)) {
    _fallen_asleep.insert(key);
    return;
  }
  n->GetSceneObject()->SetActive(false);
}

std::optional<std::pair<int, int>> LVHexFallMap::ParseRowColumn(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 >= text.size()) return std::nullopt;
  auto digits = [](std::string_view s, int& out) {
    // Six digits at most fit an int without overflow, and signs, blanks or a second comma are
    // refused: "3,7" gives row 3 and column 7, while "3," and "3,7,1" give none.
    if (s.empty() || s.size() > 6) return false;
    for (char ch : s)
      if (ch < '0' || ch > '9') return false;
    return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc{};
  };
  int r = 0, c = 0;
  const std::string_view all(text);
  if (!digits(all.substr(0, comma), r) || !digits(all.substr(comma + 1), c)) return std::nullopt;
  return std::make_pair(r, c);
}

RpcDataPlayerUpdateAction LVHexFallMap::MakeTileAction(int floor, int row, int column) {
  RpcDataPlayerUpdateAction a;
  a.type = 3;
  a.int_property = floor;
  // Must stay in the form ParseRowColumn reads.
  a.string_property = std::to_string(row) + "," + std::to_string(column);
  return a;
}

bool LVHexFallMap::HandleHexTileFell(const RpcDataPlayerUpdateAction& action) {
  if (action.type != 3 || !action.string_property) return false;
  const int f = action.int_property;
  if (f < 0 || f >= Floors) return false;
  const auto rc = ParseRowColumn(*action.string_property);
  // The parser admits digits only, so just the upper bounds are left to test. True means the
  // action was well formed, even if the tile had already gone.
  if (!rc || rc->first >= Dimension || rc->second >= Dimension) return false;
  FallHexAtPosition(f, rc->first, rc->second);
  return true;
}

void LVHexFallMap::ShowWarning(const HexFallTileStepped& t) const {
  zp::Node* n = TileNode(t.floor, t.row, t.column);
  if (!n) return;
  // Shake about the tile's place and redden toward the fall.
  const float k = 1 - std::clamp(t.disappeared_time / _tile_disappeared_time, 0.0f, 1.0f);
  const float phase = static_cast<float>(zp::Time::GameTime()) * kShakeRate;
  // Taken from the grid and not from the node's present position, so the shake offsets do not add
  // up over the frames.
  const Vector3 home = TileCentre(t.floor, t.row, t.column);
  const Vector3 local_home = n->Parent() ? n->Parent()->InverseTransformPoint(home) : home;
  n->SetLocalPosition(local_home + Vector3{std::sin(phase), 0, std::cos(phase * 1.3f)} *
                                       (kShakeAmplitude * (0.3f + k)));
  if (auto* r = n->GetSceneObject()->GetComponent<zp::MeshRenderer>())
    r->SetTint(zp::Color(1, 1 - 0.7f * k, 1 - 0.8f * k, 1));
}

void LVHexFallMap::WatchPosition(Vector3 position) {
  int f = 0, r = 0, c = 0;
  if (!TestPosition(position, f, r, c)) return;
  const int key = TileKey(f, r, c);
  // A tile counts down once: standing on the hole it left registers nothing new.
  if (_registered_tiles.count(key)) return;
  // Unlike _stepped_tiles, this entry is not removed when the countdown ends; that is what keeps
  // the tile from being registered again.
  _registered_tiles.insert(key);
  _stepped_tiles[key] = {f, r, c, _tile_disappeared_time};
  LevelHooks::HexTileCracking(TileCentre(f, r, c));
}

bool LVHexFallMap::FloorAsleep(int floor) const {
  return floor >= 0 && floor < static_cast<int>(_floors_asleep.size()) &&
         _floors_asleep[static_cast<size_t>(floor)];
}

void LVHexFallMap::SleepFarFloors() {
  std::optional<Vector3> at;
  if (LevelHooks::LeanWatch) at = LevelHooks::LeanWatch();
  int f = Floors;  // unwatched: every floor within reach
  if (at && std::isfinite(at->y) && !TestFloor(*at, f)) f = -1;  // below floor 0
  _floors_asleep.resize(static_cast<size_t>(std::max(Floors, 0)), false);
  for (int k = 0; k < Floors; ++k) {
    // The figure's floor and its direct neighbours stay awake: on floor 3 those are 2, 3 and 4.
    // Below floor 0, f is -1, which still keeps floor 0 awake.
    const bool asleep = at && std::abs(k - f) > 1;
    if (_floors_asleep[static_cast<size_t>(k)] == asleep) continue;
    zp::Node* floor = _node->Find("floor_" + std::to_string(k));
    if (!floor) continue;
    _floors_asleep[static_cast<size_t>(k)] = asleep;
    // A tile that fell keeps its own flag: the floor coming back brings back only what stands.
    if (!asleep)
      for (auto it = _fallen_asleep.begin(); it != _fallen_asleep.end();) {
        // Unpacks the key in base Dimension, so TileKey has to pack it the same way: with a
        // Dimension of 10, key 237 is floor 2, row 3, column 7.
        const int f = *it / (Dimension * Dimension), rc = *it % (Dimension * Dimension);
        if (f != k) {
          ++it;
          continue;
        }
        if (zp::Node* t = TileNode(f, rc / Dimension, rc % Dimension))
          t->GetSceneObject()->SetActive(false);
        it = _fallen_asleep.erase(it);
      }
    floor->GetSceneObject()->SetActive(!asleep);
  }
}

void LVHexFallMap::OnFrame() {
  SleepFarFloors();
  if (!IsGameStarted) return;
  const std::vector<Vector3> watched = LevelHooks::HexWatchedPositions();
  // Floor visibility follows the first watched figure (the local player).
  if (!watched.empty()) {
    int f = -1;
    // Draws the figure's floor and the one beneath it. Below floor 0 the last choice stands.
    if (TestFloor(watched.front(), f))
      for (int k = 0; k < Floors; ++k) SetFloorVisible(k, k == f || k == f - 1);
  }
  for (const Vector3& p : watched) WatchPosition(p);
  _stepped_tiles_disappeared.clear();
  const float dt = zp::Time::DeltaTime();
  for (auto& [key, t] : _stepped_tiles) {
    t.disappeared_time -= dt;
    if (t.disappeared_time <= 0) {
      _stepped_tiles_disappeared.push_back(key);
      // Reported from the local countdown only; a fall taken over from a peer does not pass here,
      // so it is not sent back.
      LevelHooks::HexTileFell(MakeTileAction(t.floor, t.row, t.column));
    } else {
      ShowWarning(t);
    }
  }
  // Done after the loop because erasing inside it would invalidate its iterator. The tile falls
  // before its entry goes, as FallHexAtPosition would otherwise take it for a peer's and crack it
  // a second time.
  for (int key : _stepped_tiles_disappeared) {
    const HexFallTileStepped t = _stepped_tiles[key];
    FallHexAtPosition(t.floor, t.row, t.column);
    _stepped_tiles.erase(key);
  }
}
