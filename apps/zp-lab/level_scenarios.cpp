/*
 * Plays two levels with figures steered by simple rules: a run along an obstacle course to its
 * finish, and a walk over hexagonal floors until the figures drop out. Course and HexFall each
 * install LevelHooks, load the scene, spawn Runners and let them settle for 3 s. They then steer
 * from a callback that RunFrames calls after each engine frame, by writing a controller's
 * FaceDirection and InputMoveDirection. The hooks reach into the scenario's local state, partly
 * through g_schedule and g_hex_runners, so RunLevelScenario resets them as soon as the scenario
 * returns. The outcome comes back as JSON, with -1 for a time that was never reached.
 */
#include "apps/zp-lab/level_scenarios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "apps/zp-lab/harness.h"
#include "content/content.h"
#include "content/figures/figures.h"
#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_stuck_watch.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_resources.h"

namespace lab {
namespace {

// Without a lane controller in the scene the road counts as clear, so no figure waits for traffic
// that cannot come.
bool RoadClearNow(zp::Vector3 from, float z1, float speed, float delay) {
  auto* lanes = LVTrafficLaneController::Instance.Get();
  return !lanes || lanes->RoadClear(from, z1, speed, delay);
}

using zp::Vector3;

// Looks in the options passed in, not in the run state that the harness's two-argument Setting
// reads. SetUpFigure still goes through that run state, so overrides of the figure itself need
// BeginRun first.
float Setting(const Options& o, const std::string& name, float fallback) {
  auto it = o.overrides.find(name);
  return it == o.overrides.end() ? fallback : it->second;
}

// A figure the lab steers: its holder, controller, and what happened to it.
struct Runner {
  zp::SceneObject* holder = nullptr;
  ZPController* c = nullptr;
  // Index of the race-line point being walked to; the stretch under way begins at the point before
  // it.
  size_t waypoint = 0;
  int falls = 0, respawns = 0, knocked_down = 0;
  std::vector<float> falls_at_z, knocked_at_z;  // course: where (the Root's z)
  // Time at which the present loss of balance began, -1 while balanced.
  float off_balance_since = -1;
  bool counted_knock = false;
  float finished_at = -1;
  // The furthest z reached, moved on only in steps of more than 1 unit, and the time of the last
  // such step; together they decide when a figure counts as stuck.
  float best_z = -1e9f, best_z_at = 0;
  float worst_gap = 0, worst_gap_z = 0;
  bool out = false;  // hexfall: fell below the death plane
  Vector3 goal;      // hexfall: the tile it walks to
  bool has_goal = false;
  // When the goal was chosen, or the last moment the figure was held on its tile; a goal older
  // than 4 s is replaced.
  float goal_since = 0;
  float go_at = -1;  // course: when it sets off past the hazard ahead (after seeing a gap)
  bool stuck = false;
  LVStuckWatch down;  // course: put back at the last checkpoint after lying down too long
  int put_back = 0;   // course: how often that happened
};

// Passes the engine's step and frame calls on to the controller. It keeps no timing, so these
// figures do not show up in TakeControllerMs.
class Pilot : public zp::Component {
 public:
  zp::Ref<ZPController> controller;
  void OnPhysicsStep() override {
    if (auto* c = controller.Get()) c->FixedUpdateZPController();
  }
  void OnFrame() override {
    if (auto* c = controller.Get()) c->UpdateZPController();
  }
};

// If the model cannot be instantiated, c stays null, and both scenarios test it before using the
// runner. The figure is not entered in the harness's list, so its gaps are measured here with
// JointGap rather than by RunFor.
Runner SpawnRunner(const std::string& model, Vector3 at) {
  Runner r;
  r.holder = zp::SceneObject::Create("Player");
  r.holder->GetNode()->SetPosition(at);
  zp::SceneObject* figure = zp::Instantiate(model, r.holder->GetNode());
  if (!figure) return r;
  r.c = figure->GetComponent<ZPController>();
  SetUpFigure(r.c, content::FindFigureDesign(model)->color);
  // The course runs towards +z: checkpoints, waypoints and the finish are all compared by z.
  r.c->FaceDirection = {0, 0, 1};
  r.holder->AddComponent<Pilot>()->controller = r.c;
  zp::Physics::SyncTransforms();
  return r;
}

// Moves the whole figure so its Root is at `p`, at rest.
void MoveInstantly(Runner& r, Vector3 p) {
  // Shifting the holder by the Root's offset keeps the pose. With the holder at z 50, the Root at
  // 52 and a target of 40, delta is -12: the holder goes to 38 and the Root arrives at 40.
  const Vector3 delta = p - r.c->Root().Position();
  r.holder->GetNode()->SetPosition(r.holder->GetNode()->Position() + delta);
  // Each body keeps its own velocity, so without this the speed of the fall would carry on at the
  // new place.
  for (zp::RigidBody* rb : r.holder->GetComponentsInChildren<zp::RigidBody>()) {
    rb->SetVelocity(Vector3::Zero());
    rb->SetAngularVelocity(Vector3::Zero());
  }
}

// Largest distance between a joint's two anchors over the figure, units.
float JointGap(ZPController* c) {
  // Skips empty slots, parts without a joint and joints without a connected body. It does not ask
  // whether linear motion is locked, as WorstJointGap does.
  float worst = 0;
  for (zp::SceneObject* part : c->BodyParts)
    if (auto* j = part ? part->GetComponent<zp::ConfigurableJoint>() : nullptr)
      if (j->ConnectedBody())
        worst = std::max(
            worst,
            (part->GetNode()->TransformPoint(j->Anchor()) - j->ConnectedAnchorWorld()).Magnitude());
  return worst;
}

// Off balance for more than 0.3 s counts as being knocked down once.
void WatchBalance(Runner& r, float t) {
  // Regaining balance, even for one frame, clears both marks and starts the 0.3 s afresh. Off
  // balance from t = 10.0, a figure is counted on the first frame past 10.3 and not again until it
  // has stood in between.
  if (r.c->Balanced()) {
    r.off_balance_since = -1;
    r.counted_knock = false;
    return;
  }
  if (r.off_balance_since < 0) r.off_balance_since = t;
  if (!r.counted_knock && t - r.off_balance_since > 0.3f) {
    ++r.knocked_down;
    r.knocked_at_z.push_back(std::round(r.c->Root().Position().z));
    r.counted_knock = true;
  }
}

// For "mixed" the designs are dealt out in turn: with three designs and n = 5 the order is 0, 1,
// 2, 0, 1. Any other model name is repeated n times.
std::vector<std::string> Models(const Options& o, int n) {
  std::vector<std::string> out;
  const auto& designs = content::FigureDesigns();
  for (int i = 0; i < n; ++i)
    out.push_back(o.model == "mixed" ? designs[static_cast<size_t>(i) % designs.size()].name
                                     : o.model);
  return out;
}

// The camera the game uses (the follow camera at its own distance), or one high above the
// course looking down on all of it.
void MakeCamera(bool overview, Vector3 look_at, float distance, bool post = true) {
  zp::SceneObject* cam = zp::SceneObject::Create("Main Camera");
  auto* camera = cam->AddComponent<zp::Camera>();
  camera->field_of_view = 50;
  camera->far_clip = 1500;
  cam->AddComponent<zp::PostProcessLayer>()->SetEnabled(post);
  if (overview) {
    // Far above: the haze that hides the far distance would hide it all.
    zp::RenderSettings::Current().fog_start = 5000;
    zp::RenderSettings::Current().fog_end = 6000;
    // Above and to one side. For the course, looking at (0, 0, 195) from a distance of 270, the
    // camera stands at (-162, 270, 168).
    cam->GetNode()->SetPosition(look_at + Vector3{-distance * 0.6f, distance, -distance * 0.1f});
    cam->GetNode()->SetForward(look_at - cam->GetNode()->Position());
  } else {
    auto* ctrl = cam->AddComponent<ZPCameraController>();
    ctrl->_current_y = -20;
  }
  cam->AddComponent<ZPMainCamera>();
}

// Tests both the camera controller and the figure, so HexFall can call it whichever view was
// chosen.
void FollowFigure(ZPController* c) {
  if (ZPCameraController* ctrl = ZPMainCamera::MainCameraController.Get(); ctrl && c) {
    ctrl->ZPRoot = c->RootNode->GetSceneObject();
    ctrl->SetPositionInstantly();
  }
}

// Unlike RunFor, the callback can end the run early by returning false. Nothing is logged for the
// harness either: Now(), Gaps() and the trace do not advance here.
void RunFrames(const Options& o, float seconds, const std::function<bool(float)>& step) {
  const int frames = static_cast<int>(std::ceil(seconds / o.frame_dt));
  for (int i = 0; i < frames; ++i) {
    zp::Engine::Get().RunFrame(o.frame_dt);
    if (!step((i + 1) * o.frame_dt)) break;
  }
}

void LoadLevel(const std::string& scene) {
  content::RegisterAll();
  zp::Engine::Get().LoadSceneNow("Splash");
  zp::Engine::Get().LoadSceneNow(scene);
}

// ---- The course ------------------------------------------------------------------------------

// The master's schedule as the stage logic runs it: one car per frame on a free lane, a lane
// closed for its length / speed + 2 s; a ball every 3 s, at +-3 one time in five.
struct Schedule {
  // One entry per lane, filled by the SetupStageOneLanes hook: the lane's length, and the seconds
  // until it is free again. While they are empty, Step sends no cars.
  std::vector<float> length, freeze;
  double next_ball = 0;
  int cars = 0, balls = 0;
  void Step(double now, float dt, float ball_period) {
    auto* lanes = LVTrafficLaneController::Instance.Get();
    std::vector<int> free;
    // All timers run down on every call, not just that of the lane picked, so lanes reopen
    // independently of each other.
    for (size_t i = 0; i < freeze.size(); ++i)
      if ((freeze[i] -= dt) <= 0) free.push_back(static_cast<int>(i));
    if (lanes && !free.empty()) {
      const int lane =
          free.size() == 1
              ? free[0]
              : free[static_cast<size_t>(zp::Random::Range(0, static_cast<int>(free.size())))];
      RpcDataPlayerUpdateAction a;
      a.type = 255;
      a.server_type = 1;
      a.int_property = lane;
      a.bool_property = zp::Random::Value() > 0.5f;
      a.string_property = ZPResources::GetRandomCarName();
      a.float_property = zp::Random::Range(24.0f, 38.0f);
      // Only a car that really gets a name closes the lane; otherwise the lane stays free and may
      // be tried again on the next frame.
      if (a.string_property) {
        // The time to drive the whole lane plus 2 s: a lane of 100 units at 25 units/s is closed
        // for 100 / 25 + 2 = 6 s.
        freeze[static_cast<size_t>(lane)] =
            length[static_cast<size_t>(lane)] / a.float_property + 2;
        lanes->HandleCreateTrafficEvent(a);
        ++cars;
      }
    }
    auto* slope = LVPapoController::Instance.Get();
    // A period of 0 or less turns the balls off. next_ball starts at 0, so the first ball is due
    // on the first step.
    if (slope && ball_period > 0 && now >= next_ball) {
      float offset = zp::Random::Range(-3.0f, 3.0f);
      if (zp::Random::Value() <= 0.2f) offset = zp::Random::Value() < 0.5f ? -3.0f : 3.0f;
      RpcDataPlayerUpdateAction a;
      a.type = 255;
      a.server_type = 2;
      a.float_property = offset;
      a.string_property = ZPResources::GetRandomRollingBallName();
      // Set before the name is tested, so a failed pick waits a whole period, where a car would be
      // tried again at once.
      next_ball = now + ball_period;
      if (a.string_property) {
        slope->HandleCreateRollingBallEvent(a);
        ++balls;
      }
    }
  }
};

// Lets the lane hook fill the Schedule that lives on Course's stack; valid only while Course runs.
Schedule* g_schedule = nullptr;
bool g_race_started = false;
float g_race_start = 0;

// The seconds from now during which a figure `distance` units before a hazard `half` units deep
// (its own depth included) is within it, walking between 4.5 and 7.5 units/s.
struct Window {
  float from, to;
};
Window Crossing(float distance, float half, float delay) {
  // The early end assumes the fast walk and the late end the slow one, so the window covers both.
  // For distance 10, half 2 and delay 0.3 it runs from 0.3 + 8 / 7.5 = 1.37 s to 0.3 + 12 / 4.5 =
  // 2.97 s. A figure already inside the hazard starts at the delay itself.
  return {delay + std::max(0.0f, (distance - half) / 7.5f), delay + (distance + half) / 4.5f};
}

// Whether the swinging or sliding hazard keeps clear of the line while the figure is within it.
bool PendulumClear(zp::Node* course, const std::string& path, Window w) {
  // A path that leads to no pendulum counts as clear, so the figure does not wait for good.
  zp::Node* n = course->Find(path);
  auto* p = n ? n->GetSceneObject()->GetComponent<LVZhongBaiController>() : nullptr;
  if (!p) return true;
  // Race time, counted from the same g_race_start that the StageOneStartedTime hook hands to the
  // level, so the prediction and the level share one zero.
  const float now = static_cast<float>(zp::Time::RealtimeSinceStartup()) - g_race_start;
  // Samples the window every 0.05 s; a single blocked moment is enough to refuse the gap.
  for (float t = w.from; t <= w.to; t += 0.05f) {
    // The swing is turned from degrees to radians, then into a sideways offset on an arm of 8.9
    // units. Offsets under 3.2 block the line, which means swings of less than about 21 degrees to
    // either side.
    const float a = p->SwingAt(now + t) * 0.0174533f;
    if (std::fabs(8.9f * std::sin(a)) < 3.2f) return false;
  }
  return true;
}

// Samples the window as PendulumClear does, on the same race clock, and likewise treats a missing
// hazard as clear.
bool PusherClear(zp::Node* course, const std::string& path, Window w) {
  zp::Node* n = course->Find(path);
  auto* p = n ? n->GetSceneObject()->GetComponent<LVTuiDaoController>() : nullptr;
  if (!p) return true;
  const float now = static_cast<float>(zp::Time::RealtimeSinceStartup()) - g_race_start;
  for (float t = w.from; t <= w.to; t += 0.05f) {
    // The stone's offset is local to the hazard's node, so it is taken to world space before its
    // distance from the line at x = 0 is judged.
    const float x = n->TransformPoint({p->StoneX(now + t), 0, 0}).x;
    if (std::fabs(x) < 3.0f) return false;
  }
  return true;
}

// A point on the race line `ahead` units past the figure's projection on the current stretch.
Vector3 Carrot(const std::vector<content::RaceWaypoint>& line, size_t i, Vector3 at, float ahead) {
  // Projects the figure onto the stretch from a to b, goes `ahead` units on and stops at b. On a
  // stretch of 10 units, a figure 4 along aims at 6.5 and one 9 along at the end point. Aiming at
  // the line rather than the waypoint brings a figure that was pushed aside back onto it.
  const Vector3 b = line[i].at;
  // The first point has no predecessor, so its stretch starts at the figure itself.
  const Vector3 a = i > 0 ? line[i - 1].at : at;
  Vector3 ab = Flat(b - a);
  const float len = ab.Magnitude();
  // Points that coincide seen from above give no direction, and dividing by their length would
  // yield no usable one.
  if (len < 1e-3f) return b;
  ab = ab / len;
  const float s = std::clamp(Vector3::Dot(Flat(at - a), ab) + ahead, 0.0f, len);
  return a + ab * s;
}

// Runs until every figure has finished or been given up, or the time is over. The result describes
// the first figure in detail; with several figures, a median time and a short entry for each are
// added.
nlohmann::json Course(const Options& o, float seconds) {
  Schedule schedule;
  g_schedule = &schedule;
  g_race_started = false;
  // These hooks are installed before LoadLevel, so they already answer while the scene is being
  // built.
  LevelHooks::StageOneStarted = [] { return g_race_started; };
  LevelHooks::StageOneStartedTime = [] { return g_race_start; };
  LevelHooks::SetupStageOneLanes = [](const std::vector<zp::Node*>& s,
                                      const std::vector<zp::Node*>& e) {
    // Start and end nodes are paired by index and the longer list is cut to the shorter. All lanes
    // start free.
    g_schedule->length.clear();
    for (size_t i = 0; i < s.size() && i < e.size(); ++i)
      g_schedule->length.push_back((e[i]->Position() - s[i]->Position()).Magnitude());
    g_schedule->freeze.assign(g_schedule->length.size(), 0);
  };
  LoadLevel("Game");
  zp::SceneObject* course_obj = zp::Engine::Get().Find("Course");
  if (!course_obj) return {{"error", "the course did not build"}};
  zp::Node* course = course_obj->GetNode();
  auto* start = course->Find("Start/StartLine")->GetSceneObject()->GetComponent<LVStartLine>();
  zp::SceneObject* gate = course->Find("StartLineObstacle")->GetSceneObject();
  std::vector<zp::Node*> checkpoints;
  // Collects cp_0, cp_1 and so on up to the first missing number, at most 64, so a hole in the
  // numbering ends the list. The respawn search below relies on their z growing with the number.
  for (zp::Node* r = course->Find("RespawnPositions"); r && checkpoints.size() < 64;) {
    zp::Node* cp = r->Find("cp_" + std::to_string(checkpoints.size()));
    if (!cp) break;
    checkpoints.push_back(cp);
  }
  const float dead_y = course->Find("DeadPosition")->Position().y;
  const Vector3 finish = course->Find("FinishPosition")->Position();
  const int n = o.figures_given ? o.figures : 1;
  const float ball_period = Setting(o, "BallPeriod", 3);
  const float care = Setting(o, "Careless", 0);         // 1: walks straight on, never waits
  const float reaction = Setting(o, "Reaction", 0.3f);  // s from a gap opening to walking
  const bool trace = Setting(o, "Trace", 0) != 0;
  const bool overview = Setting(o, "Overview", 0) != 0;
  // --set StartZ=Z starts the figures at the checkpoint before z (pictures of one obstacle).
  const float start_z = Setting(o, "StartZ", -1e9f);
  // The rays that look for the floor at StartZ need the loaded scene's colliders in the physics
  // world.
  if (start_z > -1e8f) zp::Physics::SyncTransforms();
  // --set HoldGate=1 keeps the gate shut and the race from starting (a picture of the start).
  const bool hold_gate = Setting(o, "HoldGate", 0) != 0;
  // --set PutBackAfter=S: seconds down before a figure goes back to its checkpoint (0: never).
  const float put_back_after = Setting(o, "PutBackAfter", LVStuckWatch::kDefaultLimpSeconds);

  std::vector<Runner> runners;
  for (const std::string& model : Models(o, n)) {
    Vector3 at = start->GetSpawnPosition();
    if (start_z > -1e8f) {
      // On the course's floor at that z, a little apart.
      at = {zp::Random::Range(-1.0f, 1.0f), 40, start_z + zp::Random::Range(-1.0f, 1.0f)};
      zp::RaycastHit hit;
      // The ray reaches from y 40 down to -40, and the figure is set 2.5 above the floor it meets.
      // Without a hit the figure keeps its height of 40.
      if (zp::Physics::Raycast(at, Vector3::Down(), 80, zp::Layers::Mask(ZPLayers::GROUND), &hit))
        at.y = hit.point.y + 2.5f;
    }
    runners.push_back(SpawnRunner(model, at));
    if (!runners.back().c) return {{"error", "model did not build: " + model}};
    // A setting of 0 or less becomes a wait that no run reaches, which is how 0 comes to mean
    // never.
    runners.back().down = LVStuckWatch(put_back_after > 0 ? put_back_after : 1e9f);
  }
  MakeCamera(overview, {0, 0, 195}, 270, Setting(o, "Post", 1) != 0);
  if (!overview) FollowFigure(runners.front().c);
  const auto& line = content::CourseRaceLine();
  // Skips the points already behind the spawn place, or less than half a unit ahead, so nobody
  // walks back to them. The last point is never skipped, which keeps the index valid.
  for (Runner& r : runners)
    while (r.waypoint + 1 < line.size() && line[r.waypoint].at.z <= r.c->Root().Position().z + 0.5f)
      ++r.waypoint;

  // The countdown: the figures drop onto the start and stand behind the gate.
  RunFrames(o, 3, [](float) { return true; });
  if (hold_gate) {
    RunFrames(o, seconds, [](float) { return true; });
    return {{"seconds_to_finish", -1}, {"why", "the gate was held shut"}};
  }
  gate->SetActive(false);
  g_race_started = true;
  // Taken as the gate opens, after the countdown, so the hazards' clock does not include the time
  // the figures spent settling.
  g_race_start = static_cast<float>(zp::Time::RealtimeSinceStartup());
  std::string why;
  int finished = 0, given_up = 0;
  float ball_speed = 0;
  // For each figure the tests come in a fixed order: already done, given up, finished, fallen or
  // lying too long, and only then steering. The first that applies ends the figure's turn for this
  // frame.
  RunFrames(o, seconds, [&](float t) {
    schedule.Step(zp::Time::RealtimeSinceStartup(), o.frame_dt, ball_period);
    if (auto* slope = LVPapoController::Instance.Get())
      for (LVRollingBallController* b : slope->ActiveBalls())
        if (auto* rb = b->GetSceneObject()->GetComponent<zp::RigidBody>())
          ball_speed = std::max(ball_speed, rb->Velocity().Magnitude());
    for (Runner& r : runners) {
      if (r.finished_at >= 0 || r.stuck) {
        // Written on every frame from then on, so the last walking input does not linger.
        r.c->InputMoveDirection = {0, 0};
        continue;
      }
      // A respawn does not restart this clock, so a figure that keeps falling at the same obstacle
      // is given up as well, and time spent waiting at a hazard counts too.
      if (t - r.best_z_at > 45) {
        r.stuck = true;
        ++given_up;
        continue;
      }
      const Vector3 root = r.c->Root().Position();
      if (const float gap = JointGap(r.c); gap > r.worst_gap) {
        r.worst_gap = gap;
        r.worst_gap_z = root.z;
      }
      WatchBalance(r, t);
      // Both height and z are needed: a figure dropping past the finish below its level has not
      // arrived.
      if (root.y >= finish.y && root.z >= finish.z) {
        r.finished_at = t;
        ++finished;
        continue;
      }
      const bool fell = root.y <= dead_y;
      // On a fall the watch is not asked at all. Either way it is reset afterwards, so the time
      // spent lying down starts from zero at the checkpoint.
      if (fell || r.down.Update(r.c, t)) {
        if (fell) {
          ++r.falls;
          r.falls_at_z.push_back(std::round(root.z));
        } else {
          ++r.put_back;
        }
        r.down.Reset();
        // The start line serves when no checkpoint lies behind. Searching from the last one back
        // finds the nearest at or before the figure: with checkpoints at z 20, 60 and 100, a fall
        // at z 75 leads to 60.
        Vector3 p = start->GetSpawnPosition();
        for (size_t k = checkpoints.size(); k-- > 0;)
          if (checkpoints[k]->Position().z <= root.z) {
            p = checkpoints[k]->Position();
            break;
          }
        MoveInstantly(r, p);
        ++r.respawns;
        // Counted again from the beginning, because the figure may now stand several stretches
        // further back.
        r.waypoint = 0;
        while (r.waypoint + 1 < line.size() && line[r.waypoint].at.z <= p.z + 0.5f) ++r.waypoint;
        continue;
      }
      // Swaying on the spot must not pass for progress, so less than a unit gained does not
      // restart the stuck clock.
      if (root.z > r.best_z + 1) {
        r.best_z = root.z;
        r.best_z_at = t;
      }
      // Walk the line; before a hazard's stretch, wait at its start until it is clear.
      const content::RaceWaypoint& w = line[r.waypoint];
      if (Flat(w.at - root).Magnitude() < 1.2f ||
          (w.at.z < root.z - 0.5f && r.waypoint + 1 < line.size())) {
        ++r.waypoint;
        continue;
      }
      // Before a hazard's stretch a player looks for the next gap, sets off a reaction time
      // later, and then keeps going.
      bool go = true;
      // The radius of 1.6 is wider than the 1.2 at which a point counts as reached. A figure that
      // has just moved on to the next waypoint is therefore still at the start of its stretch and
      // gets to wait there.
      const bool at_stretch_start =
          r.waypoint > 0 && Flat(line[r.waypoint - 1].at - root).Magnitude() < 1.6f;
      const bool waits = w.hint == content::RaceHint::kRoad ||
                         w.hint == content::RaceHint::kPendulum ||
                         w.hint == content::RaceHint::kPusher;
      if (care == 0 && at_stretch_start && waits) {
        // Negative means still looking. Once a gap is found the time is fixed and the hazard is
        // not asked again: clear at t = 12.0 with a reaction of 0.3 means walking from 12.3,
        // without stopping for second thoughts.
        if (r.go_at < 0) {
          zp::Node* hazard = w.hazard.empty() ? nullptr : course->Find(w.hazard);
          const float ahead = hazard ? hazard->Position().z - root.z : 0;
          bool clear = true;
          switch (w.hint) {
            case content::RaceHint::kRoad:
              clear = RoadClearNow(root, w.at.z, 5.5f, reaction);
              break;
            case content::RaceHint::kPendulum:
              // The crossing starts only after the reaction time, so the same delay goes into the
              // window that is tested.
              clear = PendulumClear(course, w.hazard, Crossing(ahead, 1.3f, reaction));
              break;
            case content::RaceHint::kPusher:
              clear = PusherClear(course, w.hazard, Crossing(ahead, 2.0f, reaction));
              break;
            default:
              break;
          }
          if (clear) r.go_at = t + reaction;
        }
        go = r.go_at >= 0 && t >= r.go_at;
      } else {
        // Away from the start of a stretch the decision is dropped, so the next hazard is judged
        // afresh.
        r.go_at = -1;
      }
      const Vector3 aim = Carrot(line, r.waypoint, root, 2.5f);
      const Vector3 to = Flat(aim - root);
      // A target right at the Root has no direction to normalize; the old heading is kept then.
      if (to.SqrMagnitude() > 1e-4f) r.c->FaceDirection = to.Normalized();
      r.c->InputMoveDirection = {0, go ? 1.0f : 0.0f};
    }
    if (finished + given_up == static_cast<int>(runners.size())) return false;
    const Runner& lead = runners.front();
    // --set Trace=1: the first figure once a second on stderr.
    if (trace && std::fmod(t + 1e-4f, 1.0f) < o.frame_dt) {
      // Reached on one frame a second: at 60 frames/s only the first frame of each second has a
      // remainder below 1/60. The small addition catches a time that rounding left just under the
      // whole second.
      const Vector3 p = lead.c->Root().Position();
      // The Root's speed, and relative to the floor body under it (a turning table's surface).
      Vector3 v = lead.c->Root().Velocity(), rel = v;
      zp::RaycastHit hit;
      // The floor's speed under the figure is its body's velocity plus its spin crossed with the
      // arm from its centre of mass. Floor without a rigid body counts as still, and rel stays
      // equal to v.
      if (zp::Physics::Raycast(p, Vector3::Down(), 3, zp::Layers::Mask(ZPLayers::GROUND), &hit) &&
          hit.rigid_body)
        rel = v - (hit.rigid_body->Velocity() +
                   Vector3::Cross(hit.rigid_body->AngularVelocity(),
                                  p - hit.rigid_body->WorldCenterOfMass()));
      const float tilt = Vector3::Angle(lead.c->Root().Up(), Vector3::Up());
      std::fprintf(stderr,
                   "t %.0f root %.2f %.2f %.2f balanced %d ragdoll %d waypoint %zu speed %.2f "
                   "on_floor %.2f tilt %.0f\n",
                   t, p.x, p.y, p.z, lead.c->Balanced(), lead.c->IsRagdoll(), lead.waypoint,
                   v.Magnitude(), rel.Magnitude(), tilt);
    }
    return true;
  });
  const Runner& r = runners.front();
  nlohmann::json out = {{"seconds_to_finish", r.finished_at},
                        {"falls", r.falls},
                        {"respawns", r.respawns},
                        {"knocked_down", r.knocked_down},
                        {"knocked_at_z", r.knocked_at_z},
                        {"falls_at_z", r.falls_at_z},
                        {"put_back", r.put_back},
                        {"worst_joint_gap", r.worst_gap},
                        {"worst_joint_gap_at_z", r.worst_gap_z},
                        {"z_at_end", r.c->Root().Position().z},
                        {"figures", runners.size()},
                        {"finished", finished},
                        {"stuck", given_up},
                        {"cars", schedule.cars},
                        {"balls", schedule.balls},
                        {"ball_top_speed", ball_speed}};
  // Being stuck explains more than the end of the time, so it is set first and the text below only
  // fills an empty reason.
  if (r.stuck)
    why = "stuck: no progress for 45 s near z " + std::to_string(static_cast<int>(r.best_z));
  if (r.finished_at < 0) {
    if (why.empty())
      why = "time ran out at z " + std::to_string(static_cast<int>(r.c->Root().Position().z)) +
            " (waypoint " + std::to_string(r.waypoint) + ")";
    out["why"] = why;
  }
  if (runners.size() > 1) {
    std::vector<float> times;
    for (const Runner& x : runners)
      if (x.finished_at >= 0) times.push_back(x.finished_at);
    std::sort(times.begin(), times.end());
    // Only figures that finished count. With an even number the later of the two middle times is
    // taken: of four, the third.
    out["median_seconds_to_finish"] = times.empty() ? -1.0f : times[times.size() / 2];
    nlohmann::json each = nlohmann::json::array();
    for (const Runner& x : runners)
      each.push_back({{"seconds_to_finish", x.finished_at},
                      {"z", x.c->Root().Position().z},
                      {"falls", x.falls},
                      {"put_back", x.put_back},
                      {"stuck", x.stuck}});
    out["each"] = each;
  }
  g_schedule = nullptr;
  return out;
}

// ---- The hex floors --------------------------------------------------------------------------

std::vector<Runner>* g_hex_runners = nullptr;

// A bot's next tile: a standing, unstepped tile of its floor 2 to 6 units away, preferring one
// ahead of where it faces, so it keeps moving over fresh ground.
bool PickTile(LVHexFallMap& map, Runner& r, int floor) {
  const Vector3 root = r.c->Root().Position();
  const Vector3 facing = Flat(r.c->Root().Forward()).Normalized();
  float best = -1e9f;
  Vector3 pick;
  for (int row = 0; row < map.Dimension; ++row)
    for (int col = 0; col < map.Dimension; ++col) {
      zp::Node* t = map.TileNode(floor, row, col);
      // A tile that is missing or switched off offers nothing to stand on, and one already
      // registered, tested next, is no longer fresh.
      if (!t || !t->GetSceneObject()->ActiveSelf()) continue;
      if (map.RegisteredTiles().count(map.TileKey(floor, row, col))) continue;
      const Vector3 c = map.TileCentre(floor, row, col);
      const Vector3 d = Flat(c - root);
      const float dist = d.Magnitude();
      // Measured flat from the Root to the tile's centre; the lower bound keeps the bot from
      // picking the tile it is standing on or nearly on.
      if (dist < 1.5f || dist > 5) continue;
      // Direction counts from -1 to 1, chance adds up to 0.8 and each unit of distance costs 0.1.
      // At 2 units, a tile straight ahead scores at least 1 - 0.2 = 0.8, one straight behind at
      // most -1 + 0.8 - 0.2 = -0.4, so bots turn back only for want of something better.
      const float score =
          Vector3::Dot(d / dist, facing) + zp::Random::Range(0.0f, 0.8f) - dist * 0.1f;
      if (score > best) {
        best = score;
        pick = c;
      }
    }
  // The score was never raised, so no tile qualified. The caller stores the false in has_goal,
  // lets the figure stand and tries again on the next frame.
  if (best < -1e8f) return false;
  r.goal = pick;
  r.has_goal = true;
  return true;
}

// Runs until the last figure has dropped below the death height or the time is over. Entry i of
// fall_seconds belongs to runner i throughout.
nlohmann::json HexFall(const Options& o, float seconds) {
  std::vector<Runner> runners;
  g_hex_runners = &runners;
  int tiles_fallen = 0;
  // Reports the Roots of the figures still in play; those that are out no longer count.
  LevelHooks::HexWatchedPositions = [] {
    std::vector<Vector3> out;
    for (const Runner& r : *g_hex_runners)
      if (!r.out && r.c) out.push_back(r.c->Root().Position());
    return out;
  };
  // Holds a reference to a local counter, so it must not be called once HexFall has returned.
  LevelHooks::HexTileFell = [&tiles_fallen](const RpcDataPlayerUpdateAction&) { ++tiles_fallen; };
  LoadLevel("GameHexFall");
  LVHexFallMap* map = LVHexFallMap::Instance.Get();
  if (!map) return {{"error", "the hex floors did not build"}};
  const float dead_y = content::HexLayout().dead_height;
  const int n = o.figures_given ? o.figures : 12;
  for (const std::string& model : Models(o, n)) {
    runners.push_back(SpawnRunner(model, map->PlayerSpawnPosition()));
    if (!runners.back().c) return {{"error", "model did not build: " + model}};
  }
  MakeCamera(Setting(o, "Overview", 0) != 0, {0, 14, 0}, 40, Setting(o, "Post", 1) != 0);
  FollowFigure(runners.front().c);
  RunFrames(o, 3, [](float) { return true; });
  // Set only after the figures have had 3 s to drop and settle, and just before the clock for the
  // fall times starts.
  map->IsGameStarted = true;
  std::vector<float> fall_seconds(runners.size(), -1);
  int out_count = 0;
  const float pace = Setting(o, "Pace", 0.55f);
  const bool wait_on_tile = Setting(o, "WaitOnTile", 1) != 0;
  RunFrames(o, seconds, [&](float t) {
    for (size_t i = 0; i < runners.size(); ++i) {
      Runner& r = runners[i];
      if (r.out) continue;
      const Vector3 root = r.c->Root().Position();
      r.worst_gap = std::max(r.worst_gap, JointGap(r.c));
      if (root.y <= dead_y) {
        r.out = true;
        fall_seconds[i] = t;
        ++out_count;
        // The fall time is already stored; from here on the figure is skipped, so its inactive
        // Root is not read for steering.
        r.holder->SetActive(false);
        continue;
      }
      int floor = -1;
      // When no floor matches the Root's position, floor 0 is assumed, so that PickTile is still
      // given an index to search.
      if (!map->TestFloor(root, floor)) floor = 0;
      // A new goal when it is reached, gone, stepped on by someone, or taking too long.
      bool need = !r.has_goal || Flat(r.goal - root).Magnitude() < 0.8f || t - r.goal_since > 4;
      // The goal is looked up again each frame because others may step on it meanwhile. A figure
      // that has dropped to another floor also fails the floor comparison and gets a goal where it
      // is now.
      if (r.has_goal && !need) {
        int f = 0, row = 0, col = 0;
        if (!map->TestPosition(r.goal + Vector3{0, 0.5f, 0}, f, row, col) ||
            map->RegisteredTiles().count(map->TileKey(f, row, col)) || f != floor)
          need = true;
      }
      if (need) {
        r.has_goal = PickTile(*map, r, floor);
        r.goal_since = t;
      }
      // A careful bot stays on a fresh tile until it is about to go, then steps to the next.
      int f = 0, row = 0, col = 0;
      bool hold = false;
      if (wait_on_tile && map->TestPosition(root, f, row, col)) {
        // Holding needs a tile that has been stepped on, has more than 0.55 left on its
        // disappeared_time, and has its centre within 0.9 units of the Root. On a tile not yet in
        // the list the bot keeps walking.
        auto it = map->SteppedTiles().find(map->TileKey(f, row, col));
        hold = it != map->SteppedTiles().end() && it->second.disappeared_time > 0.55f &&
               Flat(map->TileCentre(f, row, col) - root).Magnitude() < 0.9f;
      }
      if (hold) {
        r.c->InputMoveDirection = {0, 0};
        // Moves the goal's age along, so that waiting does not use up its 4 s.
        r.goal_since = t;
      } else if (r.has_goal) {
        const Vector3 to = Flat(r.goal - root);
        if (to.SqrMagnitude() > 1e-4f) r.c->FaceDirection = to.Normalized();
        r.c->InputMoveDirection = {0, pace};
      } else {
        r.c->InputMoveDirection = {0, 0};
      }
    }
    return out_count < static_cast<int>(runners.size());
  });
  float stage = -1;
  // The latest fall is the length of the stage, but it is reported only if everyone is out;
  // otherwise stage_seconds is -1.
  for (float f : fall_seconds) stage = std::max(stage, f);
  const bool all = out_count == static_cast<int>(runners.size());
  float worst_gap = 0;
  for (const Runner& r : runners) worst_gap = std::max(worst_gap, r.worst_gap);
  nlohmann::json out = {{"fall_seconds", fall_seconds}, {"stage_seconds", all ? stage : -1.0f},
                        {"figures", runners.size()},    {"fallen", out_count},
                        {"tiles_fallen", tiles_fallen}, {"worst_joint_gap", worst_gap}};
  if (!all) out["why"] = std::to_string(runners.size() - out_count) + " figures still standing";
  g_hex_runners = nullptr;
  return out;
}

}  // namespace

bool IsLevelScenario(const std::string& name) {
  return name == "course" || name == "hexfall";
}

float LevelDefaultSeconds(const std::string&) {
  return 240;
}

nlohmann::json RunLevelScenario(const Options& o, float seconds) {
  // Any name other than "course" runs the hex floors, so callers should ask IsLevelScenario first.
  nlohmann::json out = o.scenario == "course" ? Course(o, seconds) : HexFall(o, seconds);
  // Comes after the scenario is done, because its hooks refer to locals that no longer exist, and
  // also covers the early returns with an error.
  LevelHooks::Reset();
  return out;
}

}  // namespace lab
