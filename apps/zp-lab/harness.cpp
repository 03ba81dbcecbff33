/*
 * Runs ragdoll figures through virtual frames and measures how well they hold together. BeginRun
 * stores the overrides in g_run and opens the trace; Spawn builds a figure, applies the overrides
 * and registers it there; RunFor then advances the engine and, after each frame, logs the worst
 * joint gap, writes the trace and calls the scenario's probe. BeginRun has to come before Spawn
 * and SetUpFigure, because both read the overrides through g_run. EndRun drops the figures and
 * closes the trace. The watches near the end turn samples of one figure into the results of a hit,
 * and AfterContacts slips a single callback in behind the contact events.
 */
#include "apps/zp-lab/harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"
#include "game/ragdoll/zp_controller.h"

namespace lab {

using zp::Vector3;

namespace {

// Shared by all pilots, so a reading is the sum over the figures, not the cost of one. OnFrame's
// work is not timed.
double g_controller_ms = 0;

// The figure's owner in the lab: calls the controller once per frame and once per physics step,
// the way a player does.
class Pilot : public zp::Component {
 public:
  zp::Ref<ZPController> controller;
  void OnPhysicsStep() override {
    auto t0 = std::chrono::steady_clock::now();
    if (auto* c = controller.Get()) c->FixedUpdateZPController();
    g_controller_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  void OnFrame() override {
    if (auto* c = controller.Get()) c->UpdateZPController();
  }
};

// Tuning aid: sets one of the controller's template settings by name.
void Override(ZPController* c, const std::string& field, float v) {
  // Names must match exactly. One that fits no field falls through silently, which is needed
  // because the same map also carries part and world settings such as BodyDrive or
  // JointIterations.
  if (field == "BalanceStrength") c->BalanceStrength = v;
  if (field == "BalanceHeight") c->BalanceHeight = v;
  if (field == "KnockSpeed") c->KnockSpeed = v;
  if (field == "OffBalanceBrake") c->OffBalanceBrake = v;
  if (field == "StruckLimpStrength") c->StruckLimpStrength = v;
  if (field == "LimpStrength") c->LimpStrength = v;
  if (field == "StruckBrakeSpeed") c->StruckBrakeSpeed = v;
  if (field == "StruckBrakeHeight") c->StruckBrakeHeight = v;
  // Overrides are all floats, so for the switches any nonzero value means true.
  if (field == "StruckLandingEnds") c->StruckLandingEnds = v != 0;
  if (field == "StruckFlightSeconds") c->StruckFlightSeconds = v;
  if (field == "LimbStrength") c->LimbStrength = v;
  if (field == "CoreStrength") c->CoreStrength = v;
  if (field == "JumpForce") c->JumpForce = v;
  if (field == "MoveSpeed") c->MoveSpeed = v;
  if (field == "TurnSpeed") c->TurnSpeed = v;
  if (field == "StepDuration") c->StepDuration = v;
  if (field == "StepHeight") c->StepHeight = v;
  if (field == "FeetMountForce") c->FeetMountForce = v;
  if (field == "PunchForce") c->PunchForce = v;
  if (field == "CanControls") c->CanControls = v != 0;
  if (field == "UseStepPrediction") c->UseStepPrediction = v != 0;
  if (field == "BecomeRagdollInAir") c->BecomeRagdollInAir = v != 0;
}

// The run's state: set by BeginRun, read by the probes.
struct RunState {
  std::map<std::string, float> overrides;
  std::vector<zp::Ref<ZPController>> figures;
  GapLog gaps;
  std::vector<double> solver_gaps;  // the solver's own worst gap per frame, before projection
  // Null while no trace is being written; RunFor and EndRun test it before using it.
  std::FILE* trace = nullptr;
  float now = 0;
};
RunState g_run;

bool Finite(Vector3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Writes one JSON object per line and figure, so a frame with three live figures adds three lines
// with the same t. The pos and rot arrays follow the order of ZPBodyPart, rotations as x, y, z, w.
void WriteTrace(float t) {
  for (size_t f = 0; f < g_run.figures.size(); ++f) {
    ZPController* c = g_run.figures[f].Get();
    if (!c) continue;
    nlohmann::json pos = nlohmann::json::array(), rot = nlohmann::json::array();
    for (int i = 0; i < kZPBodyPartCount; ++i) {
      ZPPart& p = c->Part(static_cast<ZPBodyPart>(i));
      const Vector3 x = p.Position();
      const zp::Quaternion q = p.Rotation();
      pos.push_back({x.x, x.y, x.z});
      rot.push_back({q.x, q.y, q.z, q.w});
    }
    const nlohmann::json line = {{"t", t},
                                 {"figure", f},
                                 {"balanced", c->Balanced()},
                                 {"limp", c->IsRagdoll()},
                                 {"gap", WorstJointGap(c)},
                                 {"pos", pos},
                                 {"rot", rot}};
    std::fprintf(g_run.trace, "%s\n", line.dump().c_str());
  }
}

}  // namespace

void BeginRun(const Options& o) {
  g_run.overrides = o.overrides;
  g_run.figures.clear();
  g_run.gaps = {};
  g_run.solver_gaps.clear();
  g_run.now = 0;
  if (!o.trace.empty()) g_run.trace = std::fopen(o.trace.c_str(), "w");
  // The physics world's joint-integrity settings, by name (tuning).
  auto& world = zp::PhysicsWorld::Get();
  // Starts from the world's present settings and falls back to each value just read, so a name
  // that was not given leaves its setting as it was.
  zp::PhysicsWorld::JointIntegrity j = world.Integrity();
  j.cap_before_solve = Setting("CapBeforeSolve", j.cap_before_solve) != 0;
  j.split_impulse = Setting("SplitImpulse", j.split_impulse) != 0;
  j.drive_speed_limit = Setting("DriveSpeedLimit", j.drive_speed_limit);
  j.joint_iterations = static_cast<int>(Setting("JointIterations", j.joint_iterations));
  j.projection_gap = Setting("ProjectionGap", j.projection_gap);
  world.SetIntegrity(j);
  // Set on every run, to one thread by default, unlike the solver iterations below, which are
  // touched only when named.
  world.SetSolverThreads(static_cast<int>(Setting("SolverThreads", 1)));
  if (HasSetting("SolverIterations"))
    world.SetSolverIterations(static_cast<int>(Setting("SolverIterations", 20)));
}

bool EndRun() {
  g_run.figures.clear();
  if (!g_run.trace) return true;
  // fclose flushes the lines still buffered, so its result also tells of a write that failed only
  // at the end.
  const bool ok = std::fclose(g_run.trace) == 0;
  g_run.trace = nullptr;
  return ok;
}

bool TraceOpen() {
  return g_run.trace != nullptr;
}

float Setting(const std::string& name, float fallback) {
  auto it = g_run.overrides.find(name);
  return it == g_run.overrides.end() ? fallback : it->second;
}
bool HasSetting(const std::string& name) {
  return g_run.overrides.count(name) != 0;
}

// The overrides go in two rounds around InitZPController: the controller's own fields before it,
// the drives, masses and limits of single parts after it. Each part override is guarded by
// HasSetting, so the fallback numbers in those Setting calls are never used.
void SetUpFigure(ZPController* c, zp::Color color) {
  for (const auto& [field, value] : g_run.overrides) Override(c, field, value);
  c->InitZPController(color);
  if (HasSetting("BodyDrive"))
    c->Part(ZPBodyPart::Body).SetAngularDrive({Setting("BodyDrive", 0), 0, INFINITY});
  if (HasSetting("RootMass"))
    c->Part(ZPBodyPart::Root).PartRigid()->SetMass(Setting("RootMass", 1));
  // A figure that goes limp off balance keeps its template's drives until its first switch.
  if (HasSetting("BalanceStrength"))
    c->Root().SetAngularDrive({Setting("BalanceStrength", 5000), 0, INFINITY});
  if (HasSetting("MaxSpin"))
    for (int i = 0; i < kZPBodyPartCount; ++i)
      c->Part(static_cast<ZPBodyPart>(i)).PartRigid()->SetMaxAngularVelocity(Setting("MaxSpin", 7));
  if (HasSetting("RootSpeedLimit"))
    c->Root().PartJoint()->SetDriveSpeedLimit(Setting("RootSpeedLimit", 0));
  if (HasSetting("Drag"))
    for (int i = 0; i < kZPBodyPartCount; ++i)
      c->Part(static_cast<ZPBodyPart>(i)).PartRigid()->SetDrag(Setting("Drag", 1.5f));
  if (HasSetting("BodyMass"))
    c->Part(ZPBodyPart::Body).PartRigid()->SetMass(Setting("BodyMass", 1));
}

// The holder carries position and yaw, the figure hangs below it, and the pilot sits on the
// holder. Returns null when the model cannot be instantiated, before anything is added to g_run,
// so callers must test the result.
ZPController* Spawn(const std::string& model, Vector3 at, float yaw_deg) {
  zp::SceneObject* holder = zp::SceneObject::Create("Player");
  holder->GetNode()->SetPositionAndRotation(at, zp::Quaternion::Euler(0, yaw_deg, 0));
  zp::SceneObject* figure = zp::Instantiate(model, holder->GetNode());
  if (!figure) return nullptr;
  auto* c = figure->GetComponent<ZPController>();
  SetUpFigure(c, content::FindFigureDesign(model)->color);
  // Makes the heading the controller is asked to keep agree with the spawn yaw.
  c->FaceDirection = c->Root().Forward();
  holder->AddComponent<Pilot>()->controller = c;
  g_run.figures.emplace_back(c);
  // The figure's first ground check must see the ground and the figure already in the world.
  zp::Physics::SyncTransforms();
  return c;
}

void RunFor(const Options& o, float seconds, const std::function<void(float)>& probe) {
  // Rounded up, so the run may overshoot: 1 s at a frame_dt of 0.3 gives 4 frames and ends at 1.2
  // s.
  const int frames = static_cast<int>(std::ceil(seconds / o.frame_dt));
  for (int i = 0; i < frames; ++i) {
    zp::Engine::Get().RunFrame(o.frame_dt);
    // This clock carries on over several RunFor calls, while the time handed to the probe starts
    // again with each call.
    g_run.now += o.frame_dt;
    // Stays 0 when no figure is alive, and is logged all the same: SecondsAbove relies on t and
    // gap having one entry each per frame.
    float worst = 0;
    for (auto& f : g_run.figures)
      if (ZPController* c = f.Get()) worst = std::max(worst, WorstJointGap(c));
    g_run.gaps.t.push_back(g_run.now);
    g_run.gaps.gap.push_back(worst);
    g_run.solver_gaps.push_back(zp::PhysicsWorld::Get().TakeWorstSolverGap());
    if (g_run.trace) WriteTrace(g_run.now);
    probe((i + 1) * o.frame_dt);
  }
}

double TakeControllerMs() {
  return std::exchange(g_controller_ms, 0.0);
}

float Now() {
  return g_run.now;
}

const GapLog& Gaps() {
  return g_run.gaps;
}

float SolverGapMax() {
  return g_run.solver_gaps.empty() ? 0
                                   : static_cast<float>(*std::max_element(g_run.solver_gaps.begin(),
                                                                          g_run.solver_gaps.end()));
}
float SolverGapP99() {
  return static_cast<float>(Percentile(g_run.solver_gaps, 0.99));
}

// 0 is upright, 90 lying flat, 180 upside down.
float TiltDeg(ZPController* c) {
  return Vector3::Angle(c->Root().Up(), Vector3::Up());
}

Vector3 Flat(Vector3 v) {
  return {v.x, 0, v.z};
}

bool AllFinite(ZPController* c) {
  for (int i = 0; i < kZPBodyPartCount; ++i) {
    ZPPart& p = c->Part(static_cast<ZPBodyPart>(i));
    if (!Finite(p.Position()) || !Finite(p.Velocity())) return false;
  }
  return true;
}

float LowestPart(ZPController* c) {
  float low = 1e9f;
  for (int i = 0; i < kZPBodyPartCount; ++i)
    low = std::min(low, c->Part(static_cast<ZPBodyPart>(i)).Position().y);
  return low;
}

// Nearest rank on a sorted copy; the caller's log keeps its frame order. For 10 values and q =
// 0.99 the index is 0.99 * 9 + 0.5 = 9.41, cut to 9, the largest value. Empty input gives 0.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

float WorstJointGap(ZPController* c) {
  float worst = 0;
  for (int i = 0; i < kZPBodyPartCount; ++i) {
    zp::ConfigurableJoint* j = c->Part(static_cast<ZPBodyPart>(i)).PartJoint();
    // Only a joint with locked linear motion, a connected body and a place in the world is meant
    // to keep its anchors together, so a distance on the others is no gap.
    if (!j || !j->LinearLocked() || !j->ConnectedBody() || !j->InWorld()) continue;
    const Vector3 own = j->GetNode()->TransformPoint(j->Anchor());
    const float gap = (own - j->ConnectedAnchorWorld()).Magnitude();
    // A NaN would lose the comparison inside std::max and vanish, so a gap that is not finite is
    // logged as 1e9 to make a blown-up figure stand out.
    worst = std::max(worst, std::isfinite(gap) ? gap : 1e9f);
  }
  return worst;
}

float GapLog::Max() const {
  return gap.empty() ? 0 : *std::max_element(gap.begin(), gap.end());
}

float GapLog::P99() const {
  return static_cast<float>(Percentile(std::vector<double>(gap.begin(), gap.end()), 0.99));
}

// Each frame counts with the time since the entry before it. Entries at 0.1, 0.2 and 0.3 s with
// gaps 0.06, 0.02 and 0.07 and a limit of 0.05 give 0.1 + 0.1 = 0.2 s. A gap equal to the limit
// does not count.
float GapLog::SecondsAbove(float limit, float from) const {
  float s = 0;
  for (size_t i = 0; i < gap.size(); ++i) {
    if (t[i] < from || gap[i] <= limit) continue;
    s += i > 0 ? t[i] - t[i - 1] : t[i];
  }
  return s;
}

// Tilts from 10 to 60 degrees change nothing, so wobbling on the way up neither restarts nor ends
// the measurement. Last above 60 at t = 2.0 and first below 10 at 3.5 gives 1.5 s. A figure that
// never passes 60 keeps -1.
void RiseWatch::Sample(ZPController* c, float t) {
  const float tilt = TiltDeg(c);
  if (tilt > 60) {
    tilted_at = t;
    seconds = -1;
  } else if (tilted_at >= 0 && seconds < 0 && tilt < 10) {
    seconds = t - tilted_at;
  }
}

void BalanceWatch::Sample(ZPController* c, float t) {
  if (!c->Balanced()) {
    lost = true;
    back = -1;
  } else if (lost && back < 0) {
    back = t;
  }
}

HitWatch::HitWatch(ZPController* figure)
    : c(figure), start(Flat(figure->Root().Position())), base(figure->Root().Position().y) {}

// Until the hit, every call moves the reference point to the Root's present place, so earlier
// drift does not count as throw or rise. Once true, `hit` has to stay true, or the reference moves
// again.
void HitWatch::Sample(bool hit) {
  if (!hit) {
    start = Flat(c->Root().Position());
    base = c->Root().Position().y;
    return;
  }
  const float now = Now();
  if (hit_at < 0) hit_at = now - 1.0f / 60;  // the hit came during the frame just run
  const float t = now - hit_at;
  balance.Sample(c, t);
  rise.Sample(c, t);
  max_tilt = std::max(max_tilt, TiltDeg(c));
  max_rise = std::max(max_rise, c->Root().Position().y - base);
  // Thrown clear of the floor, then back within 0.3 of it.
  const float low = LowestPart(c);
  // Latches, so a figure merely knocked over, with some part staying low, never gets a landing
  // time and Result reports 0 for it; one still in the air at the end reports -1.
  if (low > 0.3f) left_ground = true;
  if (left_ground && landed_after < 0 && low <= 0.3f) landed_after = t;
}

// Mixes the samples with the figure's state at the time of the call, so the figure must still
// exist. The throw is the flat distance to where the Root is now, not the furthest point reached,
// and the gap seconds come from the log shared by all spawned figures.
nlohmann::json HitWatch::Result() const {
  return {{"hit_at", hit_at},
          {"lost_balance", balance.lost},
          {"seconds_to_balanced", balance.SecondsToBalanced()},
          {"seconds_rising", rise.seconds},
          {"seconds_to_land", left_ground ? landed_after : 0.0f},
          {"seconds_gap_above_0_05", hit_at < 0 ? 0.0f : Gaps().SecondsAbove(0.05f, hit_at)},
          {"max_tilt_deg", max_tilt},
          {"root_max_rise", max_rise},
          {"thrown", (Flat(c->Root().Position()) - start).Magnitude()},
          {"limp_at_end", c->IsRagdoll()},
          {"final_tilt_deg", TiltDeg(c)},
          {"root_height_at_end", c->Root().Position().y},
          {"lowest_part_at_end", LowestPart(c)}};
}

// Takes the engine's physics hook for itself and passes both calls on to the world, which would
// otherwise not be stepped. The object must therefore outlive the frames it is meant for.
AfterContacts::AfterContacts(std::function<void()> once) : once_(std::move(once)) {
  zp::Engine::Get().SetPhysics(this);
}
AfterContacts::~AfterContacts() {
  // Puts the world itself back, not whatever hook was set before, so these objects are not to be
  // nested.
  zp::Engine::Get().SetPhysics(&zp::PhysicsWorld::Get());
}
void AfterContacts::StepWorld(float dt) {
  zp::PhysicsWorld::Get().StepWorld(dt);
}
void AfterContacts::DeliverContacts() {
  zp::PhysicsWorld::Get().DeliverContacts();
  // The member is emptied before the callback runs, so a later step cannot fire it again and
  // Done() is already true inside it.
  if (once_) std::exchange(once_, nullptr)();
}

}  // namespace lab
