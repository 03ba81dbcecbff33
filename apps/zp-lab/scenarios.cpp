#include "apps/zp-lab/scenarios.h"

#include "apps/zp-lab/level_scenarios.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace lab {

namespace {

using zp::Vector3;
using Clock = std::chrono::steady_clock;

// Wall time spent in the figures' physics-step work and in the world's step, per physics step.
struct StepTimer : zp::PhysicsHook {
  void StepWorld(float dt) override {
    auto t0 = Clock::now();
    zp::PhysicsWorld::Get().StepWorld(dt);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    samples.push_back(ms + pending_controller_ms);
    pending_controller_ms = 0;
  }
  void DeliverContacts() override { zp::PhysicsWorld::Get().DeliverContacts(); }
  std::vector<double> samples;
  double pending_controller_ms = 0;
};
StepTimer* g_timer = nullptr;

// The figure's owner in the lab: calls the controller once per frame and once per physics step,
// the way a player does.
class Pilot : public zp::Component {
 public:
  zp::Ref<ZPController> controller;
  void OnPhysicsStep() override {
    auto t0 = Clock::now();
    if (auto* c = controller.Get()) c->FixedUpdateZPController();
    if (g_timer)
      g_timer->pending_controller_ms +=
          std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  void OnFrame() override {
    if (auto* c = controller.Get()) c->UpdateZPController();
  }
};

std::map<std::string, float> g_overrides;

// Tuning aid: sets one of the controller's template settings by name.
void Override(ZPController* c, const std::string& field, float v) {
  if (field == "BalanceStrength") c->BalanceStrength = v;
  if (field == "BalanceHeight") c->BalanceHeight = v;
  if (field == "LimbStrength") c->LimbStrength = v;
  if (field == "CoreStrength") c->CoreStrength = v;
  if (field == "JumpForce") c->JumpForce = v;
  if (field == "MoveSpeed") c->MoveSpeed = v;
  if (field == "TurnSpeed") c->TurnSpeed = v;
  if (field == "StepDuration") c->StepDuration = v;
  if (field == "StepHeight") c->StepHeight = v;
  if (field == "FeetMountForce") c->FeetMountForce = v;
  if (field == "CanControls") c->CanControls = v != 0;
  if (field == "UseStepPrediction") c->UseStepPrediction = v != 0;
  if (field == "BecomeRagdollInAir") c->BecomeRagdollInAir = v != 0;
}

ZPController* Spawn(const std::string& model, Vector3 at, float yaw_deg = 0) {
  zp::SceneObject* holder = zp::SceneObject::Create("Player");
  holder->GetNode()->SetPositionAndRotation(at, zp::Quaternion::Euler(0, yaw_deg, 0));
  zp::SceneObject* figure = zp::Instantiate(model, holder->GetNode());
  if (!figure) return nullptr;
  auto* c = figure->GetComponent<ZPController>();
  const zp::Color color = content::FindFigureDesign(model)->color;
  for (const auto& [field, value] : g_overrides) Override(c, field, value);
  c->InitZPController(color);
  if (g_overrides.count("BodyDrive"))
    c->Part(ZPBodyPart::Body).SetAngularDrive({g_overrides["BodyDrive"], 0, INFINITY});
  if (g_overrides.count("RootMass"))
    c->Part(ZPBodyPart::Root).PartRigid()->SetMass(g_overrides["RootMass"]);
  if (g_overrides.count("BodyMass"))
    c->Part(ZPBodyPart::Body).PartRigid()->SetMass(g_overrides["BodyMass"]);
  c->FaceDirection = c->Root().Forward();
  holder->AddComponent<Pilot>()->controller = c;
  // The figure's first ground check must see the ground and the figure already in the world.
  zp::Physics::SyncTransforms();
  return c;
}

float TiltDeg(ZPController* c) {
  return Vector3::Angle(c->Root().Up(), Vector3::Up());
}

Vector3 Flat(Vector3 v) {
  return {v.x, 0, v.z};
}

bool Finite(Vector3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool AllFinite(ZPController* c) {
  for (int i = 0; i < kZPBodyPartCount; ++i) {
    ZPPart& p = c->Part(static_cast<ZPBodyPart>(i));
    if (!Finite(p.Position()) || !Finite(p.Velocity())) return false;
  }
  return true;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

// Runs frames until `seconds` of virtual time have passed; `probe(t)` runs after every frame.
void RunFor(const Options& o, float seconds, const std::function<void(float)>& probe) {
  const int frames = static_cast<int>(std::ceil(seconds / o.frame_dt));
  for (int i = 0; i < frames; ++i) {
    zp::Engine::Get().RunFrame(o.frame_dt);
    probe((i + 1) * o.frame_dt);
  }
}

nlohmann::json Stand(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  const Vector3 start = Flat(c->Root().Position());
  float max_tilt = 0, drift = 0;
  bool nan = false;
  RunFor(o, s, [&](float t) {
    nan = nan || !AllFinite(c);
    if (t > 1) max_tilt = std::max(max_tilt, TiltDeg(c));
    drift = std::max(drift, (Flat(c->Root().Position()) - start).Magnitude());
  });
  return {{"max_tilt_deg", max_tilt},
          {"root_drift", drift},
          {"nan", nan},
          {"touching_pairs", zp::PhysicsWorld::Get().TouchingPairCount()}};
}

nlohmann::json Walk(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  const Vector3 start = Flat(c->Root().Position());
  float max_tilt = 0, low = 1e9f, high = -1e9f;
  bool fell = false, nan = false;
  RunFor(o, s, [&](float) {
    low = std::min(low, c->Root().Position().y);
    high = std::max(high, c->Root().Position().y);
    c->InputMoveDirection = {0, 1};
    c->FaceDirection = {0, 0, 1};
    max_tilt = std::max(max_tilt, TiltDeg(c));
    fell = fell || !c->Balanced();
    nan = nan || !AllFinite(c);
  });
  const float dist = (Flat(c->Root().Position()) - start).Magnitude();
  return {{"mean_speed", dist / s}, {"max_tilt_deg", max_tilt}, {"fell", fell}, {"nan", nan},
          {"root_height_min", low}, {"root_height_max", high}};
}

nlohmann::json Turn(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 0.5f, [](float) {});
  c->FaceDirection = {0, 0, -1};
  float seconds_to_face = -1;
  RunFor(o, s, [&](float t) {
    if (seconds_to_face < 0 && Vector3::Angle(Flat(c->Root().Forward()), {0, 0, -1}) <= 10)
      seconds_to_face = t;
  });
  return {{"seconds_to_face", seconds_to_face}, {"balanced", c->Balanced()}};
}

nlohmann::json Jump(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  const float base = c->Root().Position().y;
  c->InputJumping = true;
  float peak = base, left = -1, landed_at = -1;
  bool was_in_air = false;
  RunFor(o, s, [&](float t) {
    peak = std::max(peak, c->Root().Position().y);
    if (c->InAir && !was_in_air) {
      was_in_air = true;
      left = t;
    }
    if (was_in_air && !c->InAir && landed_at < 0) landed_at = t;
  });
  return {{"root_peak_rise", peak - base},
          {"seconds_in_air", landed_at >= 0 ? landed_at : (was_in_air ? s : 0.0f)},
          {"seconds_in_air_phase", left},
          {"landed", landed_at >= 0}};
}

nlohmann::json Punch(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  c->InputPunchingRight = true;
  const Vector3 forward = c->Root().Forward();
  const Vector3 hand_start = c->RightHand->WorldCenterOfMass() - c->Root().Position();
  float peak = 0, rest_since = -1, seconds_to_rest = -1, back = 0, ahead = 0;
  RunFor(o, s, [&](float t) {
    const float speed = c->RightHand->Velocity().Magnitude();
    peak = std::max(peak, speed);
    // How far the hand moved along the facing, relative to the Root: back on the wind-up, then
    // ahead on the strike.
    const float along = Vector3::Dot(
        c->RightHand->WorldCenterOfMass() - c->Root().Position() - hand_start, forward);
    back = std::min(back, along);
    ahead = std::max(ahead, along);
    // At rest: slower than 0.5 units/s for 0.2 s after the arm has been put back (0.3 s).
    if (t > 0.3f && speed < 0.5f) {
      if (rest_since < 0) rest_since = t;
      if (seconds_to_rest < 0 && t - rest_since >= 0.2f) seconds_to_rest = rest_since;
    } else {
      rest_since = -1;
    }
  });
  return {{"hand_peak_speed", peak},
          {"seconds_to_rest", seconds_to_rest},
          {"hand_back", -back},
          {"hand_ahead", ahead}};
}

// Tracks the loss of balance and the time it was last regained (-1 while still off balance).
struct BalanceWatch {
  bool lost = false;
  float back = -1;
  void Sample(ZPController* c, float t) {
    if (!c->Balanced()) {
      lost = true;
      back = -1;
    } else if (lost && back < 0) {
      back = t;
    }
  }
  float SecondsToBalanced() const { return lost ? back : 0.0f; }
};

// Runs a callback once, at the point in a physics step where a car's or a ball's contact push
// arrives: after the world step and its contact events, before the frame's OnFrame (so the
// figure's movement step brakes the Root once before the next world step shares the push).
class AfterContacts : public zp::PhysicsHook {
 public:
  explicit AfterContacts(std::function<void()> once) : once_(std::move(once)) {
    zp::Engine::Get().SetPhysics(this);
  }
  ~AfterContacts() override { zp::Engine::Get().SetPhysics(&zp::PhysicsWorld::Get()); }
  void StepWorld(float dt) override { zp::PhysicsWorld::Get().StepWorld(dt); }
  void DeliverContacts() override {
    zp::PhysicsWorld::Get().DeliverContacts();
    if (once_) std::exchange(once_, nullptr)();
  }
  bool Done() const { return !once_; }

 private:
  std::function<void()> once_;
};

nlohmann::json Knockdown(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  // One car contact; --set KnockContacts=N gives N of them at once, as a car touching N parts.
  const int contacts = g_overrides.count("KnockContacts")
                           ? std::max(1, static_cast<int>(g_overrides["KnockContacts"]))
                           : 1;
  // --set KnockForward=F / KnockUp=U change the push (a rolling ball's is 500 and 0).
  const float forward = g_overrides.count("KnockForward") ? g_overrides["KnockForward"] : 400;
  const float up = g_overrides.count("KnockUp") ? g_overrides["KnockUp"] : 20;
  Vector3 start = Flat(c->Root().Position());
  float base = c->Root().Position().y;
  AfterContacts push([&] {
    start = Flat(c->Root().Position());
    base = c->Root().Position().y;
    for (int i = 0; i < contacts; ++i)
      c->Root().AddForce(c->Root().Forward() * forward + Vector3::Up() * up);
  });
  BalanceWatch watch;
  float max_tilt = 0, max_rise = 0, pushed_at = -1;
  RunFor(o, s, [&](float t) {
    if (!push.Done()) return;
    if (pushed_at < 0) pushed_at = t;
    max_tilt = std::max(max_tilt, TiltDeg(c));
    max_rise = std::max(max_rise, c->Root().Position().y - base);
    watch.Sample(c, t - pushed_at + o.frame_dt);
  });
  return {{"lost_balance", watch.lost},
          {"seconds_to_balanced", watch.SecondsToBalanced()},
          {"max_tilt_deg", max_tilt},
          {"root_max_rise", max_rise},
          {"thrown", (Flat(c->Root().Position()) - start).Magnitude()}};
}

// Lays a standing figure on its side (Root's down axis parallel to the floor, just above it) and
// times how long it takes to stand balanced again.
nlohmann::json Getup(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  zp::Node* top = c->GetNode();
  // --set LayPitch=P / LayRoll=R lay it another way (pitch 90: on its back, -90: on its face).
  const float pitch = g_overrides.count("LayPitch") ? g_overrides["LayPitch"] : 0;
  const float roll = g_overrides.count("LayRoll") ? g_overrides["LayRoll"] : 88;
  top->SetPositionAndRotation({0, 0.35f, 0}, zp::Quaternion::Euler(pitch, 0, roll));
  zp::Physics::SyncTransforms();
  BalanceWatch watch;
  RunFor(o, s, [&](float t) { watch.Sample(c, t); });
  return {{"lost_balance", watch.lost},
          {"seconds_to_balanced", watch.SecondsToBalanced()},
          {"limp_at_end", c->IsRagdoll()},
          {"final_tilt_deg", TiltDeg(c)}};
}

// Pushes a figure's Root by `Push()` on every contact that begins with one of its parts, as the
// road's cars and the slope's balls do.
class ContactPusher : public zp::Component {
 public:
  int pushes = 0;
  virtual Vector3 Push() = 0;
  void OnContactBegin(const zp::Contact& contact) override {
    zp::SceneObject* other = contact.other_object;
    if (!other || other->Layer() != ZPPlayerData::LayerPlayers) return;
    if (auto* c = other->GetComponentInParent<ZPController>()) {
      c->Root().AddForce(Push());
      ++pushes;
    }
  }
};

// A car as the road's cars are: a kinematic box moved by placement each frame, pushing by car
// forward x 400 + up x 20.
class LabCar : public ContactPusher {
 public:
  float speed = 30;
  void OnFrame() override {
    zp::Node* n = GetNode();
    n->SetPosition(n->Position() + n->Forward() * speed * zp::Time::DeltaTime());
  }
  Vector3 Push() override { return GetNode()->Forward() * 400 + Vector3::Up() * 20; }
};

// A ball as the slope's balls are: a dynamic sphere pushing by world back x 500.
class LabBall : public ContactPusher {
 public:
  Vector3 Push() override { return Vector3::Back() * 500; }
};

// Height of the lowest part's centre, units (below 0: pressed into the floor).
float LowestPart(ZPController* c) {
  float low = 1e9f;
  for (int i = 0; i < kZPBodyPartCount; ++i)
    low = std::min(low, c->Part(static_cast<ZPBodyPart>(i)).Position().y);
  return low;
}

// Follows a figure that something drives into: balance lost and regained, tilt, rise and throw.
struct HitWatch {
  explicit HitWatch(ZPController* figure)
      : c(figure), start(Flat(figure->Root().Position())), base(figure->Root().Position().y) {}
  void Sample(float t) {
    balance.Sample(c, t);
    max_tilt = std::max(max_tilt, TiltDeg(c));
    max_rise = std::max(max_rise, c->Root().Position().y - base);
  }
  nlohmann::json Result(int pushes) const {
    return {{"lost_balance", balance.lost},
            {"seconds_to_balanced", balance.SecondsToBalanced()},
            {"pushes", pushes},
            {"max_tilt_deg", max_tilt},
            {"root_max_rise", max_rise},
            {"thrown", (Flat(c->Root().Position()) - start).Magnitude()},
            {"limp_at_end", c->IsRagdoll()},
            {"final_tilt_deg", TiltDeg(c)},
            {"root_height_at_end", c->Root().Position().y},
            {"lowest_part_at_end", LowestPart(c)}};
  }
  ZPController* c;
  Vector3 start;
  float base;
  BalanceWatch balance;
  float max_tilt = 0, max_rise = 0;
};

// A car drives through a standing figure from its side; the seed picks where along the figure's
// facing the car's middle passes (within 0.6 units) and its speed (25 to 35 units/s).
nlohmann::json Car(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  const float offset = zp::Random::Range(-0.6f, 0.6f);
  const float speed = zp::Random::Range(25.0f, 35.0f);
  zp::SceneObject* car = zp::SceneObject::Create("Car");
  car->GetNode()->SetPositionAndRotation({-8, 0.75f, offset}, zp::Quaternion::Euler(0, 90, 0));
  auto* rb = car->AddComponent<zp::RigidBody>();
  rb->SetMass(1000);
  rb->SetKinematic(true);
  car->AddComponent<zp::BoxCollider>()->SetSize({1.8f, 1.4f, 3.8f});
  auto* drive = car->AddComponent<LabCar>();
  drive->speed = speed;
  HitWatch watch(c);
  RunFor(o, s, [&](float t) {
    watch.Sample(t);
    if (car->GetNode()->Position().x > 40) drive->speed = 0;
  });
  nlohmann::json out = watch.Result(drive->pushes);
  out["car_offset"] = offset;
  out["car_speed"] = speed;
  return out;
}

// A ball (radius 1, mass 20) rolls along the floor toward world -z into a standing figure that
// faces it; the seed picks its sideways offset (within 0.5 units) and its speed (8 to 14 units/s).
nlohmann::json Ball(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  const float offset = zp::Random::Range(-0.5f, 0.5f);
  const float speed = zp::Random::Range(8.0f, 14.0f);
  const float radius = 1;
  zp::SceneObject* ball = zp::SceneObject::Create("Ball");
  ball->GetNode()->SetPosition({offset, radius, 6});
  auto* rb = ball->AddComponent<zp::RigidBody>();
  rb->SetMass(20);
  ball->AddComponent<zp::SphereCollider>()->SetRadius(radius);
  auto* hit = ball->AddComponent<LabBall>();
  zp::Physics::SyncTransforms();
  rb->SetVelocity(Vector3::Back() * speed);
  rb->SetAngularVelocity({-speed / radius, 0, 0});
  HitWatch watch(c);
  RunFor(o, s, [&](float t) { watch.Sample(t); });
  nlohmann::json out = watch.Result(hit->pushes);
  out["ball_offset"] = offset;
  out["ball_speed"] = speed;
  return out;
}

nlohmann::json Crowd(const Options& o, float s) {
  StepTimer timer;
  g_timer = &timer;
  zp::Engine::Get().SetPhysics(&timer);
  const float half = 12;
  std::vector<ZPController*> figures;
  std::vector<Vector3> goals;
  const std::vector<content::FigureDesign>& designs = content::FigureDesigns();
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(o.figures))));
  for (int i = 0; i < o.figures; ++i) {
    const std::string& model = o.model == "mixed" ? designs[i % designs.size()].name : o.model;
    const Vector3 at{(i % side - side * 0.5f) * 2.5f, 0, (i / side - side * 0.5f) * 2.5f};
    figures.push_back(Spawn(model, at));
    goals.push_back({zp::Random::Range(-half, half), 0, zp::Random::Range(-half, half)});
  }
  for (int i = 0; i < 36; ++i) {
    zp::SceneObject* prop = zp::SceneObject::Create(i % 2 ? "Ball" : "Box");
    prop->GetNode()->SetPosition(
        {zp::Random::Range(-half, half), 0.6f, zp::Random::Range(-half, half)});
    auto* rb = prop->AddComponent<zp::RigidBody>();
    rb->SetMass(zp::Random::Range(2.0f, 6.0f));
    if (i % 2)
      prop->AddComponent<zp::SphereCollider>()->SetRadius(zp::Random::Range(0.3f, 0.6f));
    else
      prop->AddComponent<zp::BoxCollider>()->SetSize(Vector3::One() *
                                                     zp::Random::Range(0.5f, 1.0f));
  }
  bool exploded = false;
  int goals_reached = 0;
  RunFor(o, s, [&](float) {
    for (size_t i = 0; i < figures.size(); ++i) {
      ZPController* c = figures[i];
      Vector3 to = Flat(goals[i] - c->Root().Position());
      if (to.Magnitude() < 1.5f) {
        ++goals_reached;
        goals[i] = {zp::Random::Range(-half, half), 0, zp::Random::Range(-half, half)};
        to = Flat(goals[i] - c->Root().Position());
      }
      c->FaceDirection = to;
      c->InputMoveDirection = {0, 1};
      for (int p = 0; p < kZPBodyPartCount; ++p) {
        ZPPart& part = c->Part(static_cast<ZPBodyPart>(p));
        if (!Finite(part.Position()) || part.Velocity().Magnitude() > 200 || part.Position().y < -5)
          exploded = true;
      }
    }
  });
  zp::Engine::Get().SetPhysics(&zp::PhysicsWorld::Get());
  g_timer = nullptr;
  // The first steps build the world; measure the steady state.
  std::vector<double> steady(timer.samples.begin() + std::min<size_t>(10, timer.samples.size()),
                             timer.samples.end());
  return {{"figures", o.figures},
          {"step_ms_median", Percentile(steady, 0.5)},
          {"step_ms_p95", Percentile(steady, 0.95)},
          {"steps", steady.size()},
          {"goals_reached", goals_reached},
          {"touching_pairs", zp::PhysicsWorld::Get().TouchingPairCount()},
          {"exploded", exploded}};
}

}  // namespace

void ResetWorld() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  zp::PhysicsWorld::Get();  // installs the world in the engine
  ZPPlayerData::LayerGround = ZPLayers::GROUND;
  ZPPlayerData::LayerGroundMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::GROUND));
  ZPPlayerData::LayerPlayers = ZPLayers::PLAYERS;
  ZPPlayerData::LayerPlayersMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::PLAYERS));
  content::RegisterFigures();
  zp::SceneObject* ground = zp::SceneObject::Create("Ground");
  ground->SetLayer(ZPLayers::GROUND);
  ground->GetNode()->SetPosition({0, -5, 0});
  auto* box = ground->AddComponent<zp::BoxCollider>();
  box->SetSize({400, 10, 400});
  box->SetFriction(0.8f);
}

std::vector<std::string> ScenarioNames() {
  return {"stand", "walk", "turn", "jump",  "punch",  "knockdown",
          "getup", "car",  "ball", "crowd", "course", "hexfall"};
}

float DefaultSeconds(const std::string& scenario) {
  if (IsLevelScenario(scenario)) return LevelDefaultSeconds(scenario);
  if (scenario == "stand") return 60;
  if (scenario == "walk" || scenario == "crowd") return 10;
  if (scenario == "knockdown" || scenario == "getup" || scenario == "car" || scenario == "ball")
    return 8;
  return 3;
}

nlohmann::json Run(const Options& o) {
  const auto names = ScenarioNames();
  if (std::find(names.begin(), names.end(), o.scenario) == names.end())
    return {{"error", "unknown scenario: " + o.scenario}};
  if (o.model != "mixed" && !content::FindFigureDesign(o.model))
    return {{"error", "unknown model: " + o.model}};
  if (o.figures < 1 || o.figures > 256) return {{"error", "figures must be in 1..256"}};
  const float s = o.seconds > 0 ? o.seconds : DefaultSeconds(o.scenario);
  ResetWorld();
  g_overrides = o.overrides;
  zp::Random::InitState(o.seed);
  Options run = o;
  if (run.model == "mixed" && run.scenario != "crowd" && !IsLevelScenario(run.scenario))
    run.model = "Bobby";
  nlohmann::json out;
  if (o.scenario == "stand") out = Stand(run, s);
  if (o.scenario == "walk") out = Walk(run, s);
  if (o.scenario == "turn") out = Turn(run, s);
  if (o.scenario == "jump") out = Jump(run, s);
  if (o.scenario == "punch") out = Punch(run, s);
  if (o.scenario == "knockdown") out = Knockdown(run, s);
  if (o.scenario == "getup") out = Getup(run, s);
  if (o.scenario == "car") out = Car(run, s);
  if (o.scenario == "ball") out = Ball(run, s);
  if (o.scenario == "crowd") out = Crowd(run, s);
  if (IsLevelScenario(o.scenario)) out = RunLevelScenario(run, s);
  out["scenario"] = o.scenario;
  out["model"] = run.model;
  out["seconds"] = s;
  out["seed"] = o.seed;
  zp::Engine::Get().Reset();
  return out;
}

}  // namespace lab
