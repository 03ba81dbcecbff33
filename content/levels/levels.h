#pragma once
// The levels: the stage-one course (scene "Game") and the stage-two hex floors (scene
// "GameHexFall"), the car and ball templates, and the race lines a bot follows.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

struct BotWaypoint;

namespace content {

/// Car and ball template names, in the order every peer holds them.
std::vector<std::string> CarNames();
std::vector<std::string> BallNames();
/// Registers the car and ball templates and the "Game" and "GameHexFall" scenes.
void RegisterLevels();
void RegisterVehicles();
/// The scenes "Game" and "GameHexFall" as a match plays them: the levels with the camera, the
/// stage logic and the scene component that frames the stage (spawning the local player). They
/// replace the bare levels RegisterLevels registers (what the lab and the level tests load).
void RegisterGameScenes();

/// What a stretch of the race line asks of a bot before it walks on to the waypoint.
enum class RaceHint {
  kWalk,      ///< nothing in the way
  kRoad,      ///< crossing lanes: wait for a gap in the traffic
  kPendulum,  ///< wait until the named pendulum swings clear
  kPusher,    ///< wait until the named pusher's block is away from the line
  kTables,    ///< turning tables: keep moving, jump the sweepers
  kSlope,     ///< up against rolling balls: keep to the side the balls are not on
  kFinish,    ///< the finish line
};

struct RaceWaypoint {
  zp::Vector3 at;  ///< world position on the floor
  RaceHint hint = RaceHint::kWalk;
  std::string hazard;  ///< node path (below the course root) of the obstacle the hint means
};

/// The course's race line from the start to past the finish, in order.
const std::vector<RaceWaypoint>& CourseRaceLine();
/// The same line as a bot walks it (game/bot/zp_bot.h).
std::vector<BotWaypoint> CourseBotLine();

/// The stage-one course's authored values a match or a tool reads.
struct CourseLayout {
  static constexpr float kDeadHeight = -12;  ///< a figure at or below is respawned
  static constexpr float kFinishZ = 389;     ///< finish corner z
  static constexpr float kFinishY = 7;       ///< finish corner height
};

/// Builds the course at the top level (its root is "Course"). Scene "Game" is this.
zp::SceneObject* BuildCourse();
/// Builds the hex floors at the top level (the map's root is "HexFallMap"). Scene "GameHexFall".
zp::SceneObject* BuildHexFall();

/// The hex floors' authored values (the map component carries them; tools read them here).
struct HexFallLayout {
  int dimension = 15;
  int floors = 5;
  float floor_height = 7;
  float tile_width = 2.5f;     ///< along x, flat side to flat side
  float tile_height = 0.6f;    ///< a figure's Root stands within 4 x this above the top face
  float tile_depth = 0;        ///< corner to corner along z (2 width / sqrt 3)
  float segment = 0;           ///< overlap of neighbouring rows (a quarter of the depth)
  float min_x = 0, min_z = 0;  ///< the grid's lower edges, centring it on the origin
  float dead_height = -6;      ///< below this a figure is out
};
const HexFallLayout& HexLayout();
/// Tile centres of one floor, row by row: the grid a bot picks its next tile from.
std::vector<zp::Vector3> HexRaceGrid(int floor);

/// The lit world both levels share: sky, sun, ambient and far fog.
void BuildSkyAndSun(float fog_start, float fog_end);

}  // namespace content
