#include "game/bot/zp_bot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/match/game_scene.h"
#include "game/match/stage_logic.h"
#include "game/players/players_manager.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"

using zp::Vector3;

namespace {

bool RoadClearNow(Vector3 from, float z1, float speed, float delay) {
  auto* lanes = LVTrafficLaneController::Instance.Get();
  return !lanes || lanes->RoadClear(from, z1, speed, delay);
}

Vector3 Flat(Vector3 v) {
  return {v.x, 0, v.z};
}

// A point on the race line `ahead` units past the figure's projection on the current stretch.
Vector3 Carrot(const std::vector<BotWaypoint>& line, size_t i, Vector3 at, float ahead) {
  const Vector3 b = line[i].at;
  const Vector3 a = i > 0 ? line[i - 1].at : at;
  Vector3 ab = Flat(b - a);
  const float len = ab.Magnitude();
  if (len < 1e-3f) return b;
  ab = ab / len;
  const float s = std::clamp(Vector3::Dot(Flat(at - a), ab) + ahead, 0.0f, len);
  return a + ab * s;
}

// The seconds from now during which a figure `distance` units before a hazard `half` units deep
// is within it, walking between 4.5 and 7.5 units/s, setting off `delay` s from now.
struct Window {
  float from, to;
};
Window Crossing(float distance, float half, float delay) {
  return {delay + std::max(0.0f, (distance - half) / 7.5f),
          delay + std::max(0.0f, distance + half) / 4.5f};
}

float RaceSeconds(float now) {
  return now - StageLogic::StageOneStartedTime;
}

// The bob (3 wide) hangs 8.9 below the pivot; it meets a figure at x when their centres are
// closer than half the bob, half a figure and a margin for the figure's sway.
constexpr float kBobReach = 8.9f, kBobMiss = 2.7f;
// The pusher's block (2.6 wide) likewise.
constexpr float kStoneMiss = 2.8f;

bool PendulumClear(zp::Node* n, float x, Window w, float now) {
  auto* p = n ? n->GetSceneObject()->GetComponent<LVZhongBaiController>() : nullptr;
  if (!p) return true;
  const float race = RaceSeconds(now);
  const float pivot = n->Position().x;
  for (float t = w.from; t <= w.to; t += 0.05f) {
    const float a = p->SwingAt(race + t) * 0.0174533f;
    if (std::fabs(pivot + kBobReach * std::sin(a) - x) < kBobMiss) return false;
  }
  return true;
}

bool PusherClear(zp::Node* n, float x, Window w, float now) {
  auto* p = n ? n->GetSceneObject()->GetComponent<LVTuiDaoController>() : nullptr;
  if (!p) return true;
  const float race = RaceSeconds(now);
  for (float t = w.from; t <= w.to; t += 0.05f) {
    const float sx = n->TransformPoint({p->StoneX(race + t), 0, 0}).x;
    if (std::fabs(sx - x) < kStoneMiss) return false;
  }
  return true;
}

}  // namespace

ZPBot::ZPBot(std::vector<BotWaypoint> line, std::string course_root, float skill)
    : _line(std::move(line)),
      _course_root(std::move(course_root)),
      _skill(std::clamp(skill, 0.0f, 1.0f)) {
  const float unskilled = 1 - _skill;
  // On the course: how soon it sets off once it saw a gap, how often it walks into a hazard
  // without waiting, how much room it leaves a car (it judges the road as if it crossed at this
  // speed: a careless bot leaves less room), and how hard it pushes the stick off the turning
  // tables (a less skilled player eases off).
  _reaction = (0.15f + 0.7f * unskilled) * zp::Random::Range(0.8f, 1.2f);
  _careless = 0.1f * unskilled;
  _road_speed = 5.5f + 1.0f * unskilled;
  _stride = 0.95f + 0.05f * _skill;
  // On the hex floors: its stride from tile to tile, the tile time left at which it steps on
  // (from the middle of a tile it is off it 0.3-0.4 s later at that stride), how evenly it
  // keeps that, how often it dawdles too long, and how often it sees that another figure was
  // on a tile first.
  _pace = 0.7f + 0.3f * _skill;
  _hold_until = 0.75f;
  _hold_jitter = 0.04f + 0.2f * unskilled;
  _dawdle = 0.08f * unskilled;
  _notice = 0.5f + 0.5f * _skill;
  _hold_now = _hold_until;
  _slope_side = zp::Random::Value() < 0.5f ? -1.0f : 1.0f;
}

ZPBot::~ZPBot() {
  if (_trace) std::fclose(_trace);
}

void ZPBot::Trace(const char* fmt, ...) {
  if (!_trace_opened) {
    _trace_opened = true;
    if (const char* dir = std::getenv("ZP_BOT_TRACE"); dir && *dir)
      _trace = std::fopen(
          (std::string(dir) + "/trace_" + std::to_string(getpid()) + ".jsonl").c_str(), "w");
  }
  if (!_trace) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(_trace, fmt, args);
  va_end(args);
  std::fputc('\n', _trace);
  std::fflush(_trace);
}

float ZPBot::Yaw(Vector3 d) {
  return std::atan2(d.x, d.z) * 57.29578f;
}

float ZPBot::TurnInput(float camera_yaw, float want_yaw) {
  float err = want_yaw - camera_yaw;
  while (err > 180) err -= 360;
  while (err < -180) err += 360;
  return std::clamp(err / 25.0f, -1.0f, 1.0f);
}

void ZPBot::Release() {
  zp::Input::SetScriptAxis("MoveX", 0);
  zp::Input::SetScriptAxis("MoveZ", 0);
  zp::Input::SetScriptAxis("RotateX", 0);
  zp::Input::SetScriptAxis("RotateY", 0);
  if (_pressed_jump) zp::Input::ReleaseScriptButton("ButtonJump");
  if (_pressed_punch) zp::Input::ReleaseScriptButton("ButtonAttack");
  _pressed_jump = _pressed_punch = false;
}

void ZPBot::Step() {
  // Presses last one frame.
  if (_pressed_jump) zp::Input::ReleaseScriptButton("ButtonJump");
  if (_pressed_punch) zp::Input::ReleaseScriptButton("ButtonAttack");
  _pressed_jump = _pressed_punch = false;

  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!local || !local->Controller()) {
    Release();
    return;
  }
  const float now = static_cast<float>(zp::Time::RealtimeSinceStartup());
  const Vector3 root = local->RealPosition();
  Output out;
  if (local->Stage != _stage) {
    _stage = local->Stage;
    _waypoint = 0;
    _has_goal = false;
  }
  if (local->Stage == 1 && local->RankStage1 == 0 && GameScene::Instance) {
    if (StageLogic::StageOneStarted)
      out = Course(now, root);
    else
      out = {0, true, 0, false, false};  // behind the gate, looking down the course
  } else if (local->Stage == 2 && local->RankStage2 == 0 && GameHexFallScene::Instance &&
             GameHexFallScene::Instance->HexFallMap) {
    LVHexFallMap& map = *GameHexFallScene::Instance->HexFallMap;
    if (map.IsGameStarted) out = HexFloors(now, root, map);
  }
  if (const float dt = now - _last_step;
      dt > 1e-3f && dt < 0.5f && (root - _last_root).Magnitude() < 6)
    _velocity = _velocity * 0.7f + ((root - _last_root) / dt) * 0.3f;
  _last_step = now;
  _last_root = root;

  // The figure faces the way the camera looks, and the camera trails the figure, so the view
  // lags the orbit and swings with the figure's sideways drift. The bot turns the orbit toward
  // where it wants to go (steering by the orbit angle, not the lagging view, which would make
  // it weave), and pushes the stick that way as seen from the present view, as a player does:
  // the figure walks where it should while the view comes round.
  const float view_yaw = Yaw(Flat(ZPMainCamera::Forward()));
  float camera_yaw = view_yaw;
  if (ZPCameraController* cam = ZPMainCamera::MainCameraController.Get())
    camera_yaw = cam->_current_x;
  float move_x = 0, move_z = out.move;
  // The stick pushes the figure relative to the way it faces, which follows the view with a lag:
  // on the hex floors, where a step of a few degrees off lands on the wrong tile, the bot pushes
  // it relative to the figure.
  float stick_yaw = view_yaw;
  if (out.stick_reach > 90)
    if (ZPController* c = local->Controller(); c && c->RootNode)
      if (const Vector3 f = Flat(c->RootNode->Forward()); f.SqrMagnitude() > 0.01f)
        stick_yaw = Yaw(f);
  if (out.steer && out.move > 0) {
    float off = out.turn_to - stick_yaw;
    while (off > 180) off -= 360;
    while (off < -180) off += 360;
    off = std::clamp(off, -out.stick_reach, out.stick_reach) * 0.0174533f;
    move_x = out.move * std::sin(off);
    move_z = out.move * std::cos(off);
  }
  zp::Input::SetScriptAxis("MoveX", move_x);
  zp::Input::SetScriptAxis("MoveZ", move_z);
  zp::Input::SetScriptAxis("RotateY", 0);
  zp::Input::SetScriptAxis("RotateX", out.steer ? TurnInput(camera_yaw, out.turn_to) : 0.0f);
  if (out.jump) {
    zp::Input::PressScriptButton("ButtonJump");
    _pressed_jump = true;
  }
  if (out.punch) {
    zp::Input::PressScriptButton("ButtonAttack");
    _pressed_punch = true;
  }
}

zp::Node* ZPBot::HazardNode(const BotWaypoint& w) const {
  if (w.hazard.empty()) return nullptr;
  zp::SceneObject* course = zp::Engine::Get().Find(_course_root);
  return course ? course->GetNode()->Find(w.hazard) : nullptr;
}

bool ZPBot::HazardClear(const BotWaypoint& w, Vector3 root, float now, float delay) {
  zp::Node* hazard = HazardNode(w);
  const float ahead = hazard ? hazard->Position().z - root.z : 0;
  // It walks the line's middle across; the check is for where it will be, near there.
  const float x = std::clamp(root.x, w.at.x - 1.0f, w.at.x + 1.0f);
  switch (w.hint) {
    case BotHint::kRoad:
      return RoadClearNow(root, w.at.z, _road_speed, delay);
    case BotHint::kPendulum:
      return PendulumClear(hazard, x, Crossing(ahead, 1.3f, delay), now);
    case BotHint::kPusher:
      return PusherClear(hazard, x, Crossing(ahead, 2.0f, delay), now);
    default:
      return true;
  }
}

bool ZPBot::LaneAhead(Vector3 root) const {
  auto* lanes = LVTrafficLaneController::Instance.Get();
  if (!lanes) return false;
  // A car's path is its lane's middle +-1.3, a figure's half width and some sway more.
  constexpr float kPath = 1.9f, kLook = 1.6f, kMiss = 5.5f;
  const float speed = std::max(_road_speed, 1.0f);
  for (size_t i = 0; i < lanes->LanesStart.size(); ++i) {
    const float lane_z = lanes->LanesStart[i]->Position().z;
    const float edge = lane_z - kPath;
    // Inside a lane's path it walks on out of it; it stops only before one.
    if (root.z > edge - 0.1f && root.z < lane_z + kPath) return false;
  }
  for (size_t i = 0; i < lanes->LanesStart.size(); ++i) {
    const float lane_z = lanes->LanesStart[i]->Position().z;
    const float edge = lane_z - kPath;
    if (root.z < edge - kLook || root.z > edge) continue;
    LVCarController* car = lanes->LaneCar(static_cast<int>(i));
    if (!car) return false;
    // While it walks through the path.
    const float from = (edge - root.z) / speed, to = from + 2 * kPath / speed + 0.3f;
    for (float t = 0; t <= to; t += 0.1f) {
      const float x = car->Position().x + car->Forward().x * car->MoveSpeed * t;
      if (t >= from - 0.2f && std::fabs(x - root.x) < kMiss) return true;
    }
    return false;
  }
  return false;
}

float ZPBot::FigureGap(Vector3 root, float side) const {
  float gap = 1e9f;
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) {
    if (!r->Active()) continue;
    const Vector3 d = r->RealPosition() - root;
    if (d.z > 0.1f && d.z < gap && std::fabs(d.x) < side && std::fabs(d.y) < 2) gap = d.z;
  }
  return gap;
}

bool ZPBot::BarComing(Vector3 root) const {
  zp::SceneObject* course = zp::Engine::Get().Find(_course_root);
  zp::Node* tables = course ? course->GetNode()->Find("Tables") : nullptr;
  if (!tables) return false;
  for (int i = 0; i < tables->ChildCount(); ++i) {
    zp::Node* bar = tables->Child(i);
    if (!bar || bar->Name().rfind("bar_", 0) != 0) continue;
    const Vector3 c = bar->Position();
    const Vector3 d = Flat(root - c);
    if (d.Magnitude() > 5.2f) continue;
    // The bar is a turning line through the table's centre: its distance from the figure.
    const Vector3 along = Flat(bar->Right()).Normalized();
    const float off = std::fabs(along.x * d.z - along.z * d.x);
    if (off < 1.1f) return true;
  }
  return false;
}

bool ZPBot::NeighbourToPunch(Vector3 root, Vector3 facing) const {
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) {
    if (!r->Active()) continue;
    const Vector3 d = Flat(r->RealPosition() - root);
    const float dist = d.Magnitude();
    if (dist < 1.8f && dist > 0.2f && Vector3::Dot(d / dist, facing) > 0.3f &&
        std::fabs(r->RealPosition().y - root.y) < 1.5f)
      return true;
  }
  return false;
}

ZPBot::Output ZPBot::Course(float now, Vector3 root) {
  Output out;
  if (_line.empty()) return out;
  // A respawn moves the figure far at once: pick the line up again where it stands.
  if ((root - _last_root).Magnitude() > 6) {
    Trace(R"({"ev":"respawn","t":%.2f,"wp":%zu,"z":%.1f,"to_z":%.1f})", RaceSeconds(now), _waypoint,
          _last_root.z, root.z);
    _waypoint = 0;
    _decided_for = _committed_for = static_cast<size_t>(-1);
    _go_at = -1;
    _best_z = root.z;
    _best_z_at = now;
  }
  while (_waypoint + 1 < _line.size() && (Flat(_line[_waypoint].at - root).Magnitude() < 1.2f ||
                                          _line[_waypoint].at.z < root.z - 0.5f))
    ++_waypoint;
  if (_waypoint != _traced_waypoint) {
    _traced_waypoint = _waypoint;
    Trace(R"({"ev":"wp","t":%.2f,"wp":%zu,"z":%.1f,"skill":%.2f})", RaceSeconds(now), _waypoint,
          root.z, _skill);
  }
  const BotWaypoint& w = _line[_waypoint];

  // How far the figure ahead is and how fast that grows (smoothed over about a quarter second:
  // remote figures move in steps).
  {
    const float gap = FigureGap(root, 1.4f), dt = now - _ahead_at;
    if (gap < 5 && _ahead_gap < 5 && dt > 1e-3f && dt < 0.5f) {
      const float k = std::min(1.0f, dt / 0.25f);
      _ahead_rate += ((gap - _ahead_gap) / dt - _ahead_rate) * k;
    } else {
      _ahead_rate = 0;
    }
    _ahead_gap = gap;
    _ahead_at = now;
  }
  bool go = true, back = false;
  const bool hazard =
      w.hint == BotHint::kRoad || w.hint == BotHint::kPendulum || w.hint == BotHint::kPusher;
  // A narrow stretch: on it or just before it. It keeps its distance there rather than push the
  // figure ahead into a hazard.
  auto pendulum_at = [&](size_t i) {
    return i < _line.size() && _line[i].hint == BotHint::kPendulum;
  };
  const bool narrow = pendulum_at(_waypoint) || pendulum_at(_waypoint + 1) ||
                      (_waypoint > 0 && pendulum_at(_waypoint - 1));
  if (hazard && _waypoint > 0 && _committed_for != _waypoint &&
      root.z >= _line[_waypoint - 1].at.z - 1.5f) {
    // At the stretch's start (by how far along the course it is, since it may stand a little to
    // the side) it waits for the hazard to be clear while it crosses, sets off a reaction time
    // after it saw the gap, and once going does not stop half way. Past the point of stopping
    // (pushed on, or back on its feet under the hazard) it gets through.
    zp::Node* node = HazardNode(w);
    float inside = _line[_waypoint - 1].at.z + 1.5f;  // the first lane
    float too_near = inside;                          // nearer than this it steps back to wait
    if (w.hint == BotHint::kPendulum && node) {
      inside = node->Position().z - 1.3f;
      too_near = node->Position().z - 2.3f;
    }
    if (w.hint == BotHint::kPusher && node) {
      inside = node->Position().z - 2.0f;
      too_near = node->Position().z - 3.0f;
    }
    if (_decided_for != _waypoint) {
      _decided_for = _waypoint;
      _reckless_here = zp::Random::Value() < _careless;
      _go_at = -1;
      _arrived_at = now;
    }
    if (root.z > inside || _reckless_here) {
      _committed_for = _waypoint;
      Trace(R"({"ev":"cross","t":%.2f,"wp":%zu,"waited":%.2f,"reckless":%d})", RaceSeconds(now),
            _waypoint, now - _arrived_at, _reckless_here ? 1 : 0);
    } else {
      // It waits its turn behind another figure, but not for ever (that one may be down).
      // Behind one that is on its way through it may use the same gap (it judges the gap from
      // where it stands itself): one at a time, the bridge let a figure through every 2.6 s
      // swing and the middle of a room queued there for half a minute.
      const bool crowded = now - _arrived_at < 8 && _ahead_gap < 2.2f && _ahead_rate < 1.5f;
      if (_go_at < 0 && !crowded && HazardClear(w, root, now, _reaction)) _go_at = now + _reaction;
      if (_go_at >= 0 && now >= _go_at) {
        _committed_for = _waypoint;
        Trace(R"({"ev":"cross","t":%.2f,"wp":%zu,"waited":%.2f,"reckless":0})", RaceSeconds(now),
              _waypoint, now - _arrived_at);
      } else {
        go = false;
        // Pushed on toward the hazard while it is not clear: a step back.
        if (_go_at < 0 && root.z > too_near) back = true;
      }
    }
  }
  // Across the road it looks at each lane before it steps into it: with a car coming that would
  // meet it there, it stops on the line between the lanes until the car has passed: from the
  // kerb it cannot see the cars the far lanes will have (a lane gets a new car 2 s after the
  // last one left it), and a careless one walks on regardless.
  if (w.hint == BotHint::kRoad && _committed_for == _waypoint && go && !_reckless_here) {
    if (LaneAhead(root)) {
      go = false;
      if (!_line_stop) Trace(R"({"ev":"line_stop","t":%.2f,"z":%.1f})", RaceSeconds(now), root.z);
      _line_stop = true;
    } else {
      _line_stop = false;
    }
  }
  // In the queue on a narrow stretch it keeps its distance to the figure ahead, slowing down
  // toward it and stopping behind it (a while at most: that one may be down for good).
  float pace = 1;
  if (narrow && _committed_for != _waypoint && go) {
    const float gap = FigureGap(root, 1.2f);
    pace = std::clamp((gap - 1.4f) / 2.5f, 0.3f, 1.0f);
    if (gap < 1.9f) {
      if (_queued_since < 0) _queued_since = now;
      go = now - _queued_since > 6;
    } else {
      _queued_since = -1;
    }
  }
  // It slows down toward the point where it waits for a hazard, so as not to slide on into it,
  // unless, walking on, it would get through a pendulum or a pusher clear of it: then it does
  // not stop (the sharper, the farther before the waiting point it sees that). With nobody just
  // ahead: on the bridge that one may stop.
  if (_waypoint + 1 < _line.size() && _committed_for != _waypoint + 1) {
    const BotWaypoint& n = _line[_waypoint + 1];
    const float to_spot = Flat(w.at - root).Magnitude();
    if ((n.hint == BotHint::kPendulum || n.hint == BotHint::kPusher) && go &&
        to_spot < 1 + 3 * _skill && _ahead_gap > 3.5f && HazardClear(n, root, now, 0)) {
      _committed_for = _decided_for = _waypoint + 1;
      _reckless_here = false;
      Trace(R"({"ev":"cross","t":%.2f,"wp":%zu,"waited":0,"reckless":0,"walking":1})",
            RaceSeconds(now), _waypoint + 1);
    } else if (n.hint == BotHint::kRoad || n.hint == BotHint::kPendulum ||
               n.hint == BotHint::kPusher) {
      pace = std::min(pace, std::clamp(0.35f + to_spot / 4, 0.35f, 1.0f));
    }
  }
  // On the turning tables it keeps close to the line: off it the gaps between them widen.
  Vector3 aim = Carrot(_line, _waypoint, root, w.hint == BotHint::kTables ? 1.6f : 2.5f);
  // Up the ball slope it keeps to the side away from the balls coming down toward it.
  if (w.hint == BotHint::kSlope) {
    if (LVPapoController* slope = LVPapoController::Instance.Get()) {
      float threat = 0;  // signed: which side the nearest ball ahead is on
      float nearest = 1e9f;
      for (LVRollingBallController* b : slope->ActiveBalls()) {
        const Vector3 d = b->GetNode()->Position() - root;
        if (d.z < -1 || d.z > 30) continue;
        if (d.z < nearest) {
          nearest = d.z;
          threat = b->GetNode()->Position().x;
        }
      }
      if (nearest < 1e8f) _slope_side = threat > 0 ? -1.0f : 1.0f;
      aim.x = _slope_side * 4.2f;
    }
  }
  Vector3 to = Flat(aim - root);
  // On the turning tables the floor carries it sideways: it steers back to the line harder and
  // against its sideways drift, or it weaves into the gaps between the tables.
  if (w.hint == BotHint::kTables) {
    const float off = root.x - Carrot(_line, _waypoint, root, 0).x;
    to = {-(1.3f * off + 0.6f * _velocity.x), 0, 2.0f};
  }
  out.steer = to.SqrMagnitude() > 1e-4f;
  out.turn_to = out.steer ? Yaw(to) : 0;
  out.move = go ? pace * (w.hint == BotHint::kTables ? 1.0f : _stride) : back ? -0.5f : 0.0f;

  if (root.z > _best_z + 1) {
    _best_z = root.z;
    _best_z_at = now;
  }
  // On the tables it hops over a sweeping bar about to reach it; anywhere it jumps when stuck.
  if (now >= _next_jump) {
    const bool bar = w.hint == BotHint::kTables && BarComing(root);
    const bool stuck = go && now - _best_z_at > 4;
    if (bar || stuck) {
      out.jump = true;
      _next_jump = now + (bar ? 0.9f : zp::Random::Range(1.2f, 2.6f));
    }
  }
  // No punches on the narrow stretches, at a hazard and on the turning tables: a shove there is a
  // fall.
  if (now >= _next_punch && !hazard && !narrow && w.hint != BotHint::kTables &&
      (_waypoint + 1 >= _line.size() || _line[_waypoint + 1].hint != BotHint::kTables)) {
    const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
    if (NeighbourToPunch(root, facing)) {
      out.punch = zp::Random::Value() < 0.5f;
      if (out.punch) Trace(R"({"ev":"punch","t":%.2f,"z":%.1f})", RaceSeconds(now), root.z);
      _next_punch = now + zp::Random::Range(2.0f, 6.0f);
    }
  }
  return out;
}

bool ZPBot::PickTile(LVHexFallMap& map, Vector3 root, int floor) {
  const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
  const float wander = 0.3f + 0.9f * (1 - _skill);
  auto standing = [&](int row, int col) {
    zp::Node* t = map.TileNode(floor, row, col);
    return t && t->GetSceneObject()->ActiveSelf();
  };
  // Standing, not stepped on by it and no other figure seen on it.
  auto fresh = [&](int row, int col) {
    const int key = map.TileKey(floor, row, col);
    return standing(row, col) && !map.RegisteredTiles().count(key) && !_trail.count(key);
  };
  std::vector<Vector3> others;
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players())
    if (r->Active() && r->RankStage2 == 0 && std::fabs(r->RealPosition().y - root.y) < 2.5f)
      others.push_back(r->RealPosition());
  // The middle of the tile it stands on (where it steps off from), else where it is.
  Vector3 from = root;
  if (_tile_key >= 0)
    from = map.TileCentre(_tile_key / (map.Dimension * map.Dimension),
                          _tile_key / map.Dimension % map.Dimension, _tile_key % map.Dimension);
  float best = -1e9f;
  Vector3 pick;
  int pick_key = -1;
  for (int row = 0; row < map.Dimension; ++row)
    for (int col = 0; col < map.Dimension; ++col) {
      const Vector3 c = map.TileCentre(floor, row, col);
      const Vector3 d = Flat(c - root);
      const float dist = d.Magnitude();
      // How far from the tile it stands on (hex neighbours are 2 apart, the next ring 3.5).
      const float apart = Flat(c - from).Magnitude();
      if (dist < 0.5f || apart < 1.0f || apart > 4.3f || !standing(row, col)) continue;
      const int key = map.TileKey(floor, row, col);
      // Its own tiles are counting down or gone.
      if (map.RegisteredTiles().count(key)) continue;
      // A tile next to its own (hex neighbours are 2 apart); one farther away only across a
      // tile still standing, which that crossing uses up.
      const bool next = apart < 2.7f;
      if (!next) {
        int f = 0, r = 0, k = 0;
        const Vector3 mid = (from + c) * 0.5f;
        if (!map.TestPosition({mid.x, c.y + 0.3f, mid.z}, f, r, k) || !standing(r, k)) continue;
      }
      // Another figure's tile goes soon after it was stepped on: a careful bot sees that one
      // was there (a careless one now and then does not).
      const bool trail = _trail.count(key) && zp::Random::Value() < _notice;
      // Somewhere to go on from: fresh tiles around it.
      int around = 0;
      for (int r = std::max(0, row - 1); r <= std::min(map.Dimension - 1, row + 1); ++r)
        for (int k = std::max(0, col - 1); k <= std::min(map.Dimension - 1, col + 1); ++k)
          if ((r != row || k != col) && fresh(r, k) &&
              Flat(map.TileCentre(floor, r, k) - c).Magnitude() < 2.7f)
            ++around;
      const float edge = Flat(c).Magnitude() * 0.03f;
      // Not where another figure stands or may step next; in a duel toward the other one.
      float crowd = 0;
      if (_duel) {
        crowd = 0.35f * Flat(_rival - c).Magnitude();
      } else {
        for (const Vector3& o : others) {
          const float od = Flat(o - c).Magnitude();
          if (od < 2.6f) crowd += 1.5f - od * 0.4f;
        }
      }
      // Somewhere to go on from, but along the edge of the ground used up rather than across
      // the open floor: a path across cuts the floor into islands.
      const float room = around >= 2 ? 1.0f - 0.12f * static_cast<float>(around - 2)
                                     : 0.35f * static_cast<float>(around);
      const float score = room + 0.8f * Vector3::Dot(d / dist, facing) +
                          zp::Random::Range(0.0f, wander) - edge - crowd - (next ? 0.0f : 2.0f) -
                          (trail ? 3.0f : 0.0f);
      if (score > best) {
        best = score;
        pick = c;
        pick_key = key;
      }
    }
  if (pick_key < 0) return false;
  _goal = pick;
  _goal_key = pick_key;
  _goal_from = _tile_key;
  _has_goal = true;
  return true;
}

bool ZPBot::PickDrop(LVHexFallMap& map, Vector3 root, int floor) {
  const int below = floor - 1;
  auto fresh = [&](int row, int col) {
    zp::Node* t = map.TileNode(below, row, col);
    const int key = map.TileKey(below, row, col);
    return t && t->GetSceneObject()->ActiveSelf() && !map.RegisteredTiles().count(key) &&
           !_trail.count(key);
  };
  float best = -1e9f;
  for (int row = 0; row < map.Dimension; ++row)
    for (int col = 0; col < map.Dimension; ++col) {
      if (!fresh(row, col)) continue;
      const Vector3 c = map.TileCentre(below, row, col);
      const float dist = Flat(c - root).Magnitude();
      if (dist > 4.3f) continue;
      // Above it on this floor: a hole it can walk into.
      int f = 0, r = 0, k = 0;
      const Vector3 above{c.x, map.FloorHeight * static_cast<float>(floor) + 0.3f, c.z};
      if (map.TestPosition(above, f, r, k))
        if (zp::Node* t = map.TileNode(f, r, k); t && t->GetSceneObject()->ActiveSelf()) continue;
      int around = 0;
      for (int r2 = std::max(0, row - 1); r2 <= std::min(map.Dimension - 1, row + 1); ++r2)
        for (int k2 = std::max(0, col - 1); k2 <= std::min(map.Dimension - 1, col + 1); ++k2)
          if ((r2 != row || k2 != col) && fresh(r2, k2)) ++around;
      const float score = 0.5f * static_cast<float>(around) - dist * 0.3f;
      if (score > best) {
        best = score;
        _goal = above;
        _goal_key = map.TileKey(below, row, col);
      }
    }
  if (best < -1e8f) return false;
  _goal_from = _tile_key;
  return true;
}

void ZPBot::WatchOthers(LVHexFallMap& map, float now) {
  // A tile stepped on has gone within 1.2 s and the report of that soon after: a tile still
  // standing later was only passed near.
  for (auto it = _trail.begin(); it != _trail.end();)
    it = now - it->second > 2.5f ? _trail.erase(it) : std::next(it);
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) {
    if (r->Stage != 2 || r->RankStage2 != 0) continue;
    // Its reported place (a copy far away is not simulated here, but its reports arrive).
    const Vector3 at = r->Active() ? r->RealPosition() : r->RemotePosition;
    int f = 0, row = 0, col = 0;
    if (map.TestPosition(at, f, row, col)) _trail.emplace(map.TileKey(f, row, col), now);
  }
}

ZPBot::Output ZPBot::HexFloors(float now, Vector3 root, LVHexFallMap& map) {
  Output out;
  // On a small tile it walks straight to the next one while the view comes round (a view that
  // lags behind a turn would carry it onto the wrong tile).
  out.stick_reach = 180;
  if (_hex_started < 0) {
    _hex_started = now;
    Trace(R"({"ev":"start","skill":%.3f,"pace":%.2f,"hold":%.2f})", _skill, _pace, _hold_until);
  }
  WatchOthers(map, now);
  // The last two on one floor: a duel. It goes for the other one and punches when next to it
  // (the one knocked down stays on its tile until it gives).
  {
    int left_in = 0;
    Vector3 other;
    for (RemotePlayer* r : PlayersManager::RemotePlayers.Players())
      if (r->Stage == 2 && r->RankStage2 == 0) {
        ++left_in;
        other = r->Active() ? r->RealPosition() : r->RemotePosition;
      }
    const bool duel = left_in == 1 && std::fabs(other.y - root.y) < 2.5f;
    if (duel && !_duel) Trace(R"({"ev":"duel","t":%.2f})", now - _hex_started);
    _duel = duel;
    _rival = other;
  }
  {
    // The tile under it now (-1: over a hole or in the air).
    int tf = 0, tr = 0, tc = 0, key = -1;
    if (map.TestPosition(root, tf, tr, tc))
      if (zp::Node* n = map.TileNode(tf, tr, tc); n && n->GetSceneObject()->ActiveSelf())
        key = map.TileKey(tf, tr, tc);
    const float t = now - _hex_started;
    auto trail_age = [&](int k, float at) {
      auto it = _trail.find(k);
      return it == _trail.end() ? -1.0f : at - it->second;
    };
    if (_tile_key >= 0 && key != _tile_key) {
      const int f0 = _tile_key / (map.Dimension * map.Dimension);
      const int r0 = _tile_key / map.Dimension % map.Dimension, c0 = _tile_key % map.Dimension;
      zp::Node* n = map.TileNode(f0, r0, c0);
      const bool gone = !n || !n->GetSceneObject()->ActiveSelf();
      auto it = map.SteppedTiles().find(_tile_key);
      Trace(
          R"({"ev":"%s","t":%.2f,"tile":%d,"on":%.2f,"left":%.2f,"others_before":%.2f,"next":%d,"goal":%d})",
          gone ? "gone" : "off", t, _tile_key, now - _tile_entered,
          it == map.SteppedTiles().end() ? -1.0f : it->second.disappeared_time,
          trail_age(_tile_key, _tile_entered), key, _has_goal ? _goal_key : -1);
    }
    if (key >= 0 && key != _tile_key) {
      auto it = map.SteppedTiles().find(key);
      Trace(R"({"ev":"on","t":%.2f,"tile":%d,"floor":%d,"left":%.2f,"others_before":%.2f})", t, key,
            tf, it == map.SteppedTiles().end() ? -1.0f : it->second.disappeared_time,
            trail_age(key, now));
      if (_tile_floor >= 0 && tf < _tile_floor)
        Trace(R"({"ev":"drop","t":%.2f,"from":%d,"to":%d})", t, _tile_floor, tf);
      _tile_floor = tf;
      _tile_entered = now;
      // How long it stays on this one: a careful bot evenly, a careless one less evenly, and
      // now and then it dawdles too long; more often as the stage drags on past 70 s (without
      // that, two careful bots on five floors would last for minutes).
      _hold_now = _hold_until + zp::Random::Range(-1.0f, 1.0f) * _hold_jitter;
      const float tired = 0.006f * std::max(0.0f, now - _hex_started - 70.0f);
      if (zp::Random::Value() < _dawdle + tired) _hold_now = zp::Random::Range(0.0f, 0.25f);
    }
    _tile_key = key;
  }
  int floor = -1;
  if (!map.TestFloor(root, floor)) floor = 0;
  // The next tile: a new one once it is on it, when it went or another figure got there, when
  // it is on another floor now, or when it has taken too long.
  bool need = !_has_goal || _goal_key == _tile_key || now - _goal_since > 3 ||
              (_tile_key >= 0 && _tile_key != _goal_from);
  if (_has_goal && !need) {
    const int gf = _goal_key / (map.Dimension * map.Dimension);
    zp::Node* n =
        map.TileNode(gf, _goal_key / map.Dimension % map.Dimension, _goal_key % map.Dimension);
    auto seen = _trail.find(_goal_key);
    if (gf != (_dropping ? floor - 1 : floor) || !n || !n->GetSceneObject()->ActiveSelf() ||
        map.RegisteredTiles().count(_goal_key) ||
        (seen != _trail.end() && seen->second >= _goal_since))
      need = true;
  }
  if (need) {
    _dropping = false;
    _has_goal = PickTile(map, root, floor);
    // Nowhere to step on this floor: when its tile is about to go, down through a hole onto
    // fresh tiles below, rather than drop wherever it stands.
    if (!_has_goal && floor > 0) _has_goal = _dropping = PickDrop(map, root, floor);
    _goal_since = now;
    if (_dropping && _goal_key != _traced_drop) {
      _traced_drop = _goal_key;
      Trace(R"({"ev":"drop_goal","t":%.2f,"goal":%d})", now - _hex_started, _goal_key);
    }
  }
  // It stands on the middle of its tile until the tile is about to go, then steps onto the
  // next: about a tile a second, and each tile it leaves still stands a moment.
  float left = LVHexFallMap::_tile_disappeared_time;
  Vector3 centre = root;
  if (_tile_key >= 0) {
    const int tf = _tile_key / (map.Dimension * map.Dimension);
    const int tr = _tile_key / map.Dimension % map.Dimension, tc = _tile_key % map.Dimension;
    centre = map.TileCentre(tf, tr, tc);
    if (auto it = map.SteppedTiles().find(_tile_key); it != map.SteppedTiles().end())
      left = it->second.disappeared_time;
    // Another figure was on it first: it goes that much earlier.
    if (auto it = _trail.find(_tile_key); it != _trail.end() && it->second < _tile_entered)
      left = std::min(left, LVHexFallMap::_tile_disappeared_time - (now - it->second));
  }
  const bool go = _tile_key < 0 || left <= _hold_now;
  if (go && _tile_key >= 0 && !_went)
    Trace(R"({"ev":"go","t":%.2f,"left":%.2f,"hold":%.2f,"goal":%d})", now - _hex_started, left,
          _hold_now, _has_goal ? _goal_key : -1);
  _went = go;
  const float to_centre = Flat(centre - root).Magnitude();
  if (_has_goal && go) {
    const Vector3 to = Flat(_goal - root);
    out.steer = to.SqrMagnitude() > 1e-4f;
    out.turn_to = Yaw(to);
    out.move = _pace;
  } else if (to_centre > 0.35f) {
    const Vector3 to = Flat(centre - root);
    out.steer = true;
    out.turn_to = Yaw(to);
    out.move = std::clamp(to_centre * 0.7f, 0.15f, _pace);
  } else if (_has_goal) {
    // While it stands it already looks toward the next tile, so it sets off straight away.
    const Vector3 to = Flat(_goal - root);
    out.steer = to.SqrMagnitude() > 1e-4f;
    out.turn_to = Yaw(to);
    out.move = 0;
  }
  if (now >= _next_punch) {
    const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
    if (NeighbourToPunch(root, facing)) {
      out.punch = zp::Random::Value() < (_duel ? 0.7f : 0.25f);
      _next_punch = now + (_duel ? zp::Random::Range(1.0f, 2.0f) : zp::Random::Range(3.0f, 8.0f));
      if (out.punch) Trace(R"({"ev":"punch","t":%.2f})", now - _hex_started);
    }
  }
  return out;
}
