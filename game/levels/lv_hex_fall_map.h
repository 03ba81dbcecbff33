#pragma once
// The stacked floors of hexagon tiles of stage two. A tile gives way 1.2 s after a watched figure
// first stands on it (shaking and reddening meanwhile); each fall is reported as a hex-tile action
// and the other clients replay it. Only the watched figure's floor and the one below are drawn.
//
// Layout below the map's node: "floor_{f}" per floor (0 lowest), "floor_{f}/tile_{r}_{c}" per
// tile. Tiles are pointy-topped hexagons: row r along z, column c along x, odd rows shifted half
// a tile toward +x, neighbouring rows overlapping by TileDimensionSegement along z.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/render/mesh_renderer.h"
#include "game/network/room_messages.h"
#include "game/ragdoll/zp_component.h"

struct HexFallTileStepped {
  int floor = 0;
  int row = 0;
  int column = 0;
  float disappeared_time = 0;  ///< seconds left until the tile falls
};

/// A tile's place on the map.
struct HexTile {
  int floor = 0, row = 0, column = 0;
  bool operator==(const HexTile&) const = default;
};

class LVHexFallMap : public ZPComponent {
 public:
  /// The map created last; empty once its object is gone.
  static zp::Ref<LVHexFallMap> Instance;

  // Layout parameters (kept with the authoring; not read while running).
  bool IsLineBorder = false;
  float Scales = 1;
  // Authored.
  int Dimension = 10;     ///< rows and columns per floor
  int Floors = 5;         ///< number of floors
  float FloorHeight = 7;  ///< vertical distance between floors; floor f at f x this
  zp::Vector3 TileDimension{2, 0.6f, 2.3094f};  ///< tile width (x), height (y), depth (z)
  float TileDimensionSegement = 0.57735f;       ///< overlap of neighbouring rows along z
  float MinPositionX = -10;                     ///< world x of the grid's lower edge
  float MinPositionZ = -10;                     ///< world z of the grid's lower edge
  /// Set by the stage-two scene when the stage starts; nothing falls before.
  bool IsGameStarted = false;

  /// Seconds from the first step onto a tile until it falls.
  static constexpr float _tile_disappeared_time = 1.2f;
  /// How far a warned tile shakes, units, and how often, per second.
  static constexpr float kShakeAmplitude = 0.06f, kShakeRate = 40;

  void OnCreate() override;
  void OnSceneStart() override;
  void OnFrame() override;

  /// A random point 1.5 tiles inside the grid's edges, two tile heights above the top floor.
  zp::Vector3 PlayerSpawnPosition() const;
  /// The highest floor at or below the height; false below floor 0.
  bool TestFloor(zp::Vector3 position, int& floor) const;
  /// The tile a figure at `position` stands on; false outside every floor's band or the grid.
  bool TestPosition(zp::Vector3 position, int& floor, int& row, int& column) const;
  /// Switches the tile off when it exists and is on (on a floor out of the world, as the floor
  /// comes back).
  void FallHexAtPosition(int floor, int row, int column);
  /// Replays a peer's hex-tile action (floor in int_property, "row,column" in string_property).
  /// False, with nothing changed, for a floor, row or column out of range or malformed text.
  bool HandleHexTileFell(const RpcDataPlayerUpdateAction& action);
  /// The hex-tile action reporting a fall.
  static RpcDataPlayerUpdateAction MakeTileAction(int floor, int row, int column);
  /// Parses "row,column" (decimal digits only); none when malformed.
  static std::optional<std::pair<int, int>> ParseRowColumn(const std::string& text);

  int TileKey(int floor, int row, int column) const {
    return (floor * Dimension + row) * Dimension + column;
  }
  /// Centre of a tile's top face, world units.
  zp::Vector3 TileCentre(int floor, int row, int column) const;
  /// The tile's node, or null.
  zp::Node* TileNode(int floor, int row, int column) const;
  bool FloorVisible(int floor) const;
  /// Whether a floor's tiles are out of the physics world: on a client that leaves far obstacles
  /// unsimulated (LevelHooks::LeanWatch) only the watched figure's floor and the floors above
  /// and below it stay (a remote figure it simulates is within 10 units of its own, so on one
  /// of them; nothing gets through a floor to the one below it in less than a frame).
  bool FloorAsleep(int floor) const;
  /// Whether the tile is gone or going: switched off, or fallen on a floor out of the world.
  bool TileFallen(int floor, int row, int column) const;
  const std::map<int, HexFallTileStepped>& SteppedTiles() const { return _stepped_tiles; }
  /// Tiles whose fall has been registered (each at most once).
  const std::set<int>& RegisteredTiles() const { return _registered_tiles; }

 private:
  void SetFloorVisible(int floor, bool visible);
  void WatchPosition(zp::Vector3 position);
  void ShowWarning(const HexFallTileStepped& t) const;
  void SleepFarFloors();

  std::map<int, HexFallTileStepped> _stepped_tiles;
  std::vector<int> _stepped_tiles_disappeared;
  std::set<int> _registered_tiles;
  std::vector<bool> _root_floors_visible;
  std::vector<bool> _floors_asleep;
  std::set<int> _fallen_asleep;  // tiles that fell while their floor was out of the world
  std::vector<std::vector<zp::Ref<zp::MeshRenderer>>> _root_floors_renderers;
};
