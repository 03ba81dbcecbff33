#pragma once
// A bot that plays the local player through the input layer, writing the same axes and buttons
// the on-screen controls would: it turns the follow camera (RotateX) toward where it wants to go
// and pushes the stick (MoveZ, MoveX) that way as seen from the present view. On the course it
// follows the race line: at the road it waits for a gap in the lanes and on the way stops before a
// lane with a car coming, before a pendulum or a pusher it walks on through when the timing is
// right, else waits at a safe spot until it will swing or slide clear while it crosses, on the
// bridge it keeps its distance to the figure ahead, on the turning tables it holds the line
// against the floor's drift and hops the bars, up the slope it keeps away from the balls, and it
// picks the line up again after a knock or a respawn. Now and then it punches a figure next to it.
// On the hex floors it steps from tile to tile about once a second, each time before its tile gives
// way, keeping off the tiles it saw other figures on (they count down on those figures' clients).
// Its skill (0..1) spreads its reactions, its care and its pace, so a room of bots finishes in a
// believable order with some falls.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/math.h"

class LVHexFallMap;
namespace zp {
class Node;
}

/// What a stretch of the race line asks of the bot before it walks on to the waypoint.
enum class BotHint { kWalk, kRoad, kPendulum, kPusher, kTables, kSlope, kFinish };

struct BotWaypoint {
  zp::Vector3 at;
  BotHint hint = BotHint::kWalk;
  std::string hazard;  ///< node path below the course root of the obstacle the hint means
};

class ZPBot {
 public:
  /// `line`: the course's race line; `course_root`: the name of the course's root object.
  ZPBot(std::vector<BotWaypoint> line, std::string course_root, float skill);
  ~ZPBot();
  ZPBot(const ZPBot&) = delete;
  ZPBot& operator=(const ZPBot&) = delete;

  /// Writes this frame's inputs (call before the input layer's update).
  void Step();
  /// Stops every axis (the bot lets go of the controls).
  void Release();

  float Skill() const { return _skill; }
  /// Waypoint the bot walks to now (tests, tools).
  size_t Waypoint() const { return _waypoint; }

  /// Yaw in degrees (0 along +z, 90 along +x) of a flat direction.
  static float Yaw(zp::Vector3 d);
  /// The turn input that brings a camera looking along `camera_yaw` toward `want_yaw`.
  static float TurnInput(float camera_yaw, float want_yaw);

 private:
  struct Output {
    float turn_to = 0;  ///< wanted yaw
    bool steer = false;
    float move = 0;
    bool jump = false;
    bool punch = false;
    /// How far (degrees) from the present view it may push the stick.
    float stick_reach = 60;
  };
  Output Course(float now, zp::Vector3 root);
  Output HexFloors(float now, zp::Vector3 root, LVHexFallMap& map);
  /// Whether the stretch's hazard stays clear of the figure crossing it after `delay` s.
  bool HazardClear(const BotWaypoint& w, zp::Vector3 root, float now, float delay);
  /// Crossing the road: a car coming on the lane just ahead that would meet the figure in it.
  bool LaneAhead(zp::Vector3 root) const;
  bool _line_stop = false;
  float _ahead_gap = 1e9f, _ahead_rate = 0, _ahead_at = 0;  ///< the figure just ahead
  zp::Node* HazardNode(const BotWaypoint& w) const;
  bool PickTile(LVHexFallMap& map, zp::Vector3 root, int floor);
  /// A hole to walk into above a fresh tile of the floor below (nothing left to step on here).
  bool PickDrop(LVHexFallMap& map, zp::Vector3 root, int floor);
  bool NeighbourToPunch(zp::Vector3 root, zp::Vector3 facing) const;
  /// How far ahead the nearest figure within `side` of the bot's x is (1e9: none).
  float FigureGap(zp::Vector3 root, float side) const;
  /// A turning table's sweeping bar about to reach the figure.
  bool BarComing(zp::Vector3 root) const;

  std::vector<BotWaypoint> _line;
  std::string _course_root;
  float _skill;
  float _reaction;          ///< seconds from a gap opening to walking
  float _careless;          ///< chance of walking into a hazard without waiting
  float _road_speed;        ///< crossing speed it judges the road's gaps by
  float _stride;            ///< stick push on the course
  float _pace;              ///< stick push on the hex floors
  float _hold_until;        ///< tile time left at which it steps on, on average
  float _hold_jitter;       ///< how far from that it may step on
  float _dawdle;            ///< chance of staying on a tile too long
  float _notice;            ///< chance of seeing that another figure was on a tile
  float _hold_now = 0.75f;  ///< the same for the tile it stands on now
  bool _went = false;

  size_t _waypoint = 0;
  int _stage = 0;
  float _go_at = -1;         ///< when it sets off across the stretch ahead (-1: not yet)
  float _arrived_at = 0;     ///< when it reached the current stretch's start
  float _queued_since = -1;  ///< since when it has stood behind a figure on a narrow stretch
  float _slope_side = 1;     ///< the slope's side it walks up, -1 or 1
  bool _reckless_here = false;
  size_t _decided_for = static_cast<size_t>(-1);
  size_t _committed_for = static_cast<size_t>(-1);  ///< the stretch it set off across
  size_t _traced_waypoint = static_cast<size_t>(-1);
  float _best_z = -1e9f, _best_z_at = 0;
  float _next_jump = 0, _next_punch = 0;
  zp::Vector3 _last_root;
  zp::Vector3 _velocity;  ///< the figure's, smoothed
  float _last_step = 0;
  bool _has_goal = false;
  zp::Vector3 _goal;
  int _goal_key = -1;
  int _goal_from = -1;     ///< the tile it stood on when it picked the goal
  bool _dropping = false;  ///< the goal is on the floor below, through a hole
  bool _duel = false;      ///< the last two, on one floor
  zp::Vector3 _rival;      ///< the other one then
  int _traced_drop = -1;
  float _goal_since = 0;
  bool _pressed_jump = false, _pressed_punch = false;

  // What the bot knows of the hex floors beyond its own steps: a tile another figure stands on
  // counts down on that figure's client, and this one learns of it only when it falls.
  void WatchOthers(LVHexFallMap& map, float now);
  /// Tile key -> when another figure was first seen on it.
  std::map<int, float> _trail;
  int _tile_key = -1;       ///< the tile under the figure (-1: none)
  float _tile_entered = 0;  ///< when it got onto it
  int _tile_floor = -1;

  // A trace of its race and stage two (ZP_BOT_TRACE=DIR: one JSON-lines file per bot process).
  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  std::FILE* _trace = nullptr;
  bool _trace_opened = false;
  float _hex_started = -1;
};
