#pragma once
// zp-lab's harness, shared by the scenario files: spawning figures, running virtual frames, the
// per-frame probes every scenario reports (joint gaps, the trace), and the watches of a hit.
//
// A scenario is a function (Options, seconds) -> JSON. To add one, define it in a scenario file,
// declare it below and add its row to the table in scenarios.cpp.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/zp-lab/scenarios.h"
#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/physics.h"

class ZPController;

namespace lab {

using ScenarioFn = nlohmann::json (*)(const Options&, float seconds);
struct Scenario {
  const char* name;
  float default_seconds;
  ScenarioFn run;
  bool hit = false;  ///< something strikes the figure: the hit's gap figures are reported
};
/// The scenario table (scenarios.cpp).
const std::vector<Scenario>& Scenarios();

// Standing and walking (scenarios_motion.cpp).
nlohmann::json Stand(const Options& o, float s);
nlohmann::json Walk(const Options& o, float s);
nlohmann::json Turn(const Options& o, float s);
nlohmann::json Jump(const Options& o, float s);
nlohmann::json Punch(const Options& o, float s);
nlohmann::json Getup(const Options& o, float s);
// Impacts (scenarios_impacts.cpp).
nlohmann::json Knockdown(const Options& o, float s);
nlohmann::json Car(const Options& o, float s);
nlohmann::json Ball(const Options& o, float s);
// Many figures (scenarios_crowd.cpp).
nlohmann::json Crowd(const Options& o, float s);

/// Starts a run of `o` (its overrides, a fresh gap log, the trace file); EndRun closes it and
/// returns false when the trace could not be written.
void BeginRun(const Options& o);
bool EndRun();
bool TraceOpen();

/// A --set value by name, or `fallback`.
float Setting(const std::string& name, float fallback);
bool HasSetting(const std::string& name);

/// Applies the --set overrides of the controller's settings, sets the figure up
/// (InitZPController with `color`), then applies the overrides of its parts.
void SetUpFigure(ZPController* c, zp::Color color);
/// Makes a figure of `model` standing at `at`, applies the --set overrides, sets it up and
/// hands it to a pilot that calls it each frame and physics step; the probes follow it.
ZPController* Spawn(const std::string& model, zp::Vector3 at, float yaw_deg = 0);
/// Runs frames until `seconds` of virtual time have passed; `probe(t)` runs after every frame
/// (t from the start of this call), after the joint-gap probe and the trace.
void RunFor(const Options& o, float seconds, const std::function<void(float)>& probe);
/// Wall time the pilots spent in the figures' physics-step work since the last call, ms.
double TakeControllerMs();
/// Virtual time since the scenario began, s.
float Now();

float TiltDeg(ZPController* c);
zp::Vector3 Flat(zp::Vector3 v);
bool AllFinite(ZPController* c);
/// Height of the lowest part's centre, units (below 0: pressed into the floor).
float LowestPart(ZPController* c);
double Percentile(std::vector<double> v, double q);

/// The largest distance, over the figure's linked joints, between a joint's anchor on its own
/// part and the same anchor carried by the connected part, units.
float WorstJointGap(ZPController* c);

/// Every frame's worst joint gap over all spawned figures.
struct GapLog {
  std::vector<float> t, gap;
  float Max() const;
  float P99() const;
  /// Seconds after `from` (summed over frames) with the worst gap above `limit`.
  float SecondsAbove(float limit, float from) const;
};
const GapLog& Gaps();
/// The gaps the constraint solver itself left, before the world's projection closed them (every
/// linked joint in the world, figures and props alike): largest, and 99th percentile per frame.
float SolverGapMax();
float SolverGapP99();

/// How long the last get-up took: from the last frame the Root tilted more than 60 degrees to
/// the first one after it within 10 degrees of upright (-1 until it is up again).
struct RiseWatch {
  float tilted_at = -1, seconds = -1;
  void Sample(ZPController* c, float t);
};

/// Tracks the loss of balance and the time it was last regained (-1 while still off balance).
struct BalanceWatch {
  bool lost = false;
  float back = -1;
  void Sample(ZPController* c, float t);
  float SecondsToBalanced() const { return lost ? back : 0.0f; }
};

/// Follows a figure from the moment something hits it: balance lost and regained, tilt, rise,
/// how long it is in the air, how far it is thrown, and the joints' gaps after the hit.
struct HitWatch {
  explicit HitWatch(ZPController* figure);
  /// Call after every frame; `hit` says whether the hit has happened by now.
  void Sample(bool hit);
  nlohmann::json Result() const;
  ZPController* c;
  zp::Vector3 start;
  float base, hit_at = -1;
  BalanceWatch balance;
  bool left_ground = false;
  float landed_after = -1;
  RiseWatch rise;
  float max_tilt = 0, max_rise = 0;
};

/// Runs a callback once, at the point in a physics step where a car's or a ball's contact push
/// arrives: after the world step and its contact events, before the frame's OnFrame (so the
/// figure's movement step brakes the Root once before the next world step shares the push).
class AfterContacts : public zp::PhysicsHook {
 public:
  explicit AfterContacts(std::function<void()> once);
  ~AfterContacts() override;
  void StepWorld(float dt) override;
  void DeliverContacts() override;
  bool Done() const { return !once_; }

 private:
  std::function<void()> once_;
};

}  // namespace lab
