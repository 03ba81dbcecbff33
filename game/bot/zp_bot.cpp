#include "game/bot/zp_bot.h"

#include <algorithm>
#include <cmath>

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

using zp::Vector3;

namespace {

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

// Whether a figure at `from` walking at `speed` toward +z can cross the lanes up to z1 without
// meeting a car that is on the road now.
bool RoadClear(Vector3 from, float z1, float speed) {
  auto* lanes = LVTrafficLaneController::Instance.Get();
  if (!lanes) return true;
  for (size_t i = 0; i < lanes->LanesStart.size(); ++i) {
    LVCarController* car = lanes->LaneCar(static_cast<int>(i));
    if (!car) continue;
    const float lane_z = lanes->LanesStart[i]->Position().z;
    if (lane_z < from.z - 1 || lane_z > z1) continue;
    const float t = (lane_z - from.z) / speed;
    for (float dt : {-0.7f, -0.35f, 0.0f, 0.35f, 0.7f}) {
      const float tt = std::max(0.0f, t + dt);
      const float x = car->Position().x + car->Forward().x * car->MoveSpeed * tt;
      if (std::fabs(x - from.x) < 5.5f) return false;
    }
  }
  return true;
}

// The seconds from now during which a figure `distance` units before a hazard `half` units deep
// is within it, walking between 4.5 and 7.5 units/s.
struct Window {
  float from, to;
};
Window Crossing(float distance, float half) {
  return {std::max(0.0f, (distance - half) / 7.5f), (distance + half) / 4.5f};
}

float RaceSeconds(float now) {
  return now - StageLogic::StageOneStartedTime;
}

bool PendulumClear(zp::Node* n, Window w, float now) {
  auto* p = n ? n->GetSceneObject()->GetComponent<LVZhongBaiController>() : nullptr;
  if (!p) return true;
  const float race = RaceSeconds(now);
  for (float t = w.from; t <= w.to; t += 0.05f) {
    const float a = p->SwingAt(race + t) * 0.0174533f;
    if (std::fabs(8.9f * std::sin(a)) < 3.2f) return false;
  }
  return true;
}

bool PusherClear(zp::Node* n, Window w, float now) {
  auto* p = n ? n->GetSceneObject()->GetComponent<LVTuiDaoController>() : nullptr;
  if (!p) return true;
  const float race = RaceSeconds(now);
  for (float t = w.from; t <= w.to; t += 0.05f) {
    const float x = n->TransformPoint({p->StoneX(race + t), 0, 0}).x;
    if (std::fabs(x) < 3.0f) return false;
  }
  return true;
}

}  // namespace

ZPBot::ZPBot(std::vector<BotWaypoint> line, std::string course_root, float skill)
    : _line(std::move(line)),
      _course_root(std::move(course_root)),
      _skill(std::clamp(skill, 0.0f, 1.0f)) {
  const float unskilled = 1 - _skill;
  _reaction = (0.25f + 0.6f * unskilled) * zp::Random::Range(0.8f, 1.2f);
  _careless = 0.22f * unskilled;
  _pace = 0.5f + 0.15f * _skill;
  _hold_until = 0.55f - 0.35f * unskilled;
  _slope_side = zp::Random::Value() < 0.5f ? -1.0f : 1.0f;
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
  _last_root = root;

  zp::Input::SetScriptAxis("MoveX", 0);
  zp::Input::SetScriptAxis("MoveZ", out.move);
  zp::Input::SetScriptAxis("RotateY", 0);
  // The camera's orbit angle is where the figure will face once the camera has moved there; the
  // bot steers by it rather than by the lagging view direction, which would make it weave.
  float camera_yaw = Yaw(Flat(ZPMainCamera::Forward()));
  if (ZPCameraController* cam = ZPMainCamera::MainCameraController.Get())
    camera_yaw = cam->_current_x;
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

bool ZPBot::HazardClear(const BotWaypoint& w, Vector3 root, float now) {
  zp::SceneObject* course = zp::Engine::Get().Find(_course_root);
  zp::Node* hazard = course && !w.hazard.empty() ? course->GetNode()->Find(w.hazard) : nullptr;
  const float ahead = hazard ? hazard->Position().z - root.z : 0;
  switch (w.hint) {
    case BotHint::kRoad:
      return RoadClear(root, w.at.z, 5.5f);
    case BotHint::kPendulum:
      return PendulumClear(hazard, Crossing(ahead, 1.3f), now);
    case BotHint::kPusher:
      return PusherClear(hazard, Crossing(ahead, 2.0f), now);
    default:
      return true;
  }
}

bool ZPBot::FigureAhead(Vector3 root) const {
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) {
    if (!r->Active()) continue;
    const Vector3 d = r->RealPosition() - root;
    if (d.z > 0.3f && d.z < 4.5f && std::fabs(d.x) < 2.5f && std::fabs(d.y) < 2) return true;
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
    _waypoint = 0;
    _decided_for = _committed_for = static_cast<size_t>(-1);
  }
  while (_waypoint + 1 < _line.size() && (Flat(_line[_waypoint].at - root).Magnitude() < 1.2f ||
                                          _line[_waypoint].at.z < root.z - 0.5f))
    ++_waypoint;
  const BotWaypoint& w = _line[_waypoint];

  bool go = true;
  const bool hazard =
      w.hint == BotHint::kRoad || w.hint == BotHint::kPendulum || w.hint == BotHint::kPusher;
  // At the stretch's start (by how far along the course it is, since it may pass the point a
  // little to the side) it decides once whether to go; once going it does not stop half way.
  const bool at_stretch_start =
      _waypoint > 0 && root.z >= _line[_waypoint - 1].at.z - 1.2f && root.z < w.at.z - 0.5f;
  if (hazard && at_stretch_start && _committed_for != _waypoint) {
    if (_decided_for != _waypoint) {
      _decided_for = _waypoint;
      _reckless_here = zp::Random::Value() < _careless;
      _clear_since = -1;
      _arrived_at = now;
    }
    // It waits its turn behind another figure, but not for ever (that one may be stuck).
    const bool crowded = w.hint != BotHint::kRoad && now - _arrived_at < 6 && FigureAhead(root);
    if (!_reckless_here) {
      if (!HazardClear(w, root, now) || crowded) {
        _clear_since = -1;
        go = false;
      } else {
        if (_clear_since < 0) _clear_since = now;
        go = now - _clear_since >= _reaction;
      }
    }
    if (go) _committed_for = _waypoint;
  }
  Vector3 aim = Carrot(_line, _waypoint, root, 2.5f);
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
  const Vector3 to = Flat(aim - root);
  out.steer = to.SqrMagnitude() > 1e-4f;
  out.turn_to = out.steer ? Yaw(to) : 0;
  out.move = go ? 1.0f : 0.0f;

  if (root.z > _best_z + 1) {
    _best_z = root.z;
    _best_z_at = now;
  }
  if (now >= _next_jump) {
    const bool tables = w.hint == BotHint::kTables;
    const bool stuck = go && now - _best_z_at > 4;
    if (tables || stuck) {
      out.jump = true;
      _next_jump = now + zp::Random::Range(1.2f, 2.6f);
    }
  }
  // No punches on the narrow stretches: a shove there is a fall.
  if (now >= _next_punch && !hazard) {
    const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
    if (NeighbourToPunch(root, facing)) {
      out.punch = zp::Random::Value() < 0.5f;
      _next_punch = now + zp::Random::Range(2.0f, 6.0f);
    }
  }
  return out;
}

bool ZPBot::PickTile(LVHexFallMap& map, Vector3 root, int floor) {
  const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
  const float wander = 0.8f + 0.8f * (1 - _skill);
  float best = -1e9f;
  Vector3 pick;
  for (int row = 0; row < map.Dimension; ++row)
    for (int col = 0; col < map.Dimension; ++col) {
      zp::Node* t = map.TileNode(floor, row, col);
      if (!t || !t->GetSceneObject()->ActiveSelf()) continue;
      if (map.RegisteredTiles().count(map.TileKey(floor, row, col))) continue;
      if (map.SteppedTiles().count(map.TileKey(floor, row, col))) continue;
      const Vector3 c = map.TileCentre(floor, row, col);
      const Vector3 d = Flat(c - root);
      const float dist = d.Magnitude();
      if (dist < 1.5f || dist > 5) continue;
      // Ahead of where it faces, a little random, near rather than far, and away from the edge.
      const float edge = Flat(c).Magnitude() * 0.03f;
      const float score =
          Vector3::Dot(d / dist, facing) + zp::Random::Range(0.0f, wander) - dist * 0.1f - edge;
      if (score > best) {
        best = score;
        pick = c;
      }
    }
  if (best < -1e8f) return false;
  _goal = pick;
  _has_goal = true;
  return true;
}

ZPBot::Output ZPBot::HexFloors(float now, Vector3 root, LVHexFallMap& map) {
  Output out;
  int floor = -1;
  if (!map.TestFloor(root, floor)) floor = 0;
  bool need = !_has_goal || Flat(_goal - root).Magnitude() < 0.8f || now - _goal_since > 4;
  if (_has_goal && !need) {
    int f = 0, row = 0, col = 0;
    if (!map.TestPosition(_goal + Vector3{0, 0.5f, 0}, f, row, col) ||
        map.RegisteredTiles().count(map.TileKey(f, row, col)) || f != floor)
      need = true;
  }
  if (need) {
    _has_goal = PickTile(map, root, floor);
    _goal_since = now;
  }
  // A careful bot stays on a fresh tile until it is about to go, then steps to the next.
  int f = 0, row = 0, col = 0;
  bool hold = false;
  if (map.TestPosition(root, f, row, col)) {
    auto it = map.SteppedTiles().find(map.TileKey(f, row, col));
    hold = it != map.SteppedTiles().end() && it->second.disappeared_time > _hold_until &&
           Flat(map.TileCentre(f, row, col) - root).Magnitude() < 0.9f;
  }
  if (hold) {
    _goal_since = now;
  } else if (_has_goal) {
    const Vector3 to = Flat(_goal - root);
    out.steer = to.SqrMagnitude() > 1e-4f;
    out.turn_to = Yaw(to);
    out.move = _pace;
  }
  if (now >= _next_punch) {
    const Vector3 facing = Flat(ZPMainCamera::Forward()).Normalized();
    if (NeighbourToPunch(root, facing)) {
      out.punch = zp::Random::Value() < 0.35f;
      _next_punch = now + zp::Random::Range(3.0f, 8.0f);
    }
  }
  return out;
}
