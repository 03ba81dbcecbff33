// Standing, walking, turning, jumping, punching and getting up.
#include <algorithm>

#include "apps/zp-lab/harness.h"
#include "engine/core/engine.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"
#include "game/ragdoll/zp_controller.h"

namespace lab {

using zp::Vector3;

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
  // Arm swing: the hands' travel along the facing relative to the Root, and how often the right
  // hand is ahead while the right foot is behind (arms opposite to the legs), after 1 s.
  float hand_lo = 1e9f, hand_hi = -1e9f;
  int opposite = 0, samples = 0;
  RunFor(o, s, [&](float t) {
    low = std::min(low, c->Root().Position().y);
    high = std::max(high, c->Root().Position().y);
    c->InputMoveDirection = {0, 1};
    c->FaceDirection = {0, 0, 1};
    max_tilt = std::max(max_tilt, TiltDeg(c));
    fell = fell || !c->Balanced();
    nan = nan || !AllFinite(c);
    if (t < 1) return;
    const float root_z = c->Root().Position().z;
    const float hand = c->RightHand->WorldCenterOfMass().z - root_z;
    const float foot =
        c->Part(ZPBodyPart::RightFoot).Position().z - c->Part(ZPBodyPart::LeftFoot).Position().z;
    const float other = c->LeftHand->WorldCenterOfMass().z - root_z;
    hand_lo = std::min(hand_lo, hand);
    hand_hi = std::max(hand_hi, hand);
    if (std::abs(foot) > 0.1f) {
      ++samples;
      if ((hand - other) * foot < 0) ++opposite;
    }
  });
  const float dist = (Flat(c->Root().Position()) - start).Magnitude();
  return {{"mean_speed", dist / s},
          {"max_tilt_deg", max_tilt},
          {"fell", fell},
          {"nan", nan},
          {"root_height_min", low},
          {"root_height_max", high},
          {"hand_swing", std::max(0.0f, hand_hi - hand_lo)},
          {"arms_opposite_legs", samples ? static_cast<float>(opposite) / samples : 0.0f}};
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

// Lays a standing figure down (on its side by default, Root's down axis parallel to the floor,
// just above it) and times how long it takes to stand balanced again, and then upright.
nlohmann::json Getup(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  zp::Node* top = c->GetNode();
  // --set LayPitch=P / LayRoll=R lay it another way (pitch 90: on its back, -90: on its face).
  const float pitch = Setting("LayPitch", 0);
  const float roll = Setting("LayRoll", 88);
  top->SetPositionAndRotation({0, 0.35f, 0}, zp::Quaternion::Euler(pitch, 0, roll));
  zp::Physics::SyncTransforms();
  BalanceWatch watch;
  RiseWatch rise;
  RunFor(o, s, [&](float t) {
    watch.Sample(c, t);
    rise.Sample(c, t);
  });
  return {{"lost_balance", watch.lost},
          {"seconds_to_balanced", watch.SecondsToBalanced()},
          {"seconds_rising", rise.seconds},
          {"limp_at_end", c->IsRagdoll()},
          {"final_tilt_deg", TiltDeg(c)}};
}

}  // namespace lab
