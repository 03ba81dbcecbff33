/*
 * Moves a sliding block and pendulums by formula and shoves the figures that touch the pushing
 * parts. Position and angle are recomputed from the time since the race start instead of being
 * added up, so uneven frames cause no drift. A contact must pass a gate before the sideways push
 * is applied and the hit is reported to LevelHooks.
 */
#include "game/levels/lv_pushers.h"

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "engine/core/time.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_figures.h"
#include "game/ragdoll/zp_controller.h"

using zp::Vector3;

namespace {
float SinceRaceStart() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup()) - LevelHooks::StageOneStartedTime();
}
}  // namespace

// Maps the sine from -1..1 to 0..1, so at 0 s the stone is halfway: -8.25 for a distance of 16.5.
float LVTuiDaoController::StoneX(float seconds) const {
  const float u = std::clamp((std::sin(seconds * kRate) + 1) / 2, 0.0f, 1.0f);
  return -_max_distance * u;
}

void LVTuiDaoController::OnFrame() {
  if (!Stone || !LevelHooks::StageOneStarted()) return;
  Stone->SetLocalPosition({StoneX(SinceRaceStart()), 0, 0});
}

void LVTuiDaoZhuZiController::OnContactBegin(const zp::Contact& contact) {
  if (ZPController* figure = lv::FigureOf(contact);
      figure && _pushed.Allow(figure, zp::Time::GameTime())) {
    figure->Root().AddForce({ForceRight ? kPush : -kPush, 0, 0});
    LevelHooks::FigureStruck(figure, contact.point);
  }
}

// The index is added before the rate is applied, so index 1 runs 1.2 rad ahead and stands at about
// 28 degrees at 0 s.
float LVZhongBaiController::SwingAt(float seconds) const {
  return kAmplitude * std::sin((seconds + static_cast<float>(index)) * kRate);
}

void LVZhongBaiController::OnSceneStart() {
  InitBaseComponent();
  _node_cached = GetNode();
}

void LVZhongBaiController::OnFrame() {
  if (_node_cached) Follow();
}

void LVZhongBaiController::Follow() {
  if (!LevelHooks::StageOneStarted()) return;
  _swing_angle = SwingAt(SinceRaceStart());
  GetNode()->SetLocalRotation(zp::Quaternion::Euler(0, 0, _swing_angle));
}

// The side comes from the signed angle kept by the swing: Euler angles read back from the node
// wrap to 0..360, so a swing of -10 would read as 350.
void LVZhongBaiController::OnContactBegin(const zp::Contact& contact) {
  if (ZPController* figure = lv::FigureOf(contact);
      figure && _pushed.Allow(figure, zp::Time::GameTime())) {
    figure->Root().AddForce({_swing_angle >= 0 ? kPush : -kPush, 0, 0});
    LevelHooks::FigureStruck(figure, contact.point);
  }
}

Vector3 LVStartLine::GetSpawnPosition() {
  // A spawn point may be asked for before OnCreate has run, so the node is bound here on demand.
  if (!_node) InitBaseComponent();
  const float x = zp::Random::Range(-ValidRegionWidth / 2, ValidRegionWidth / 2);
  const float z = zp::Random::Range(-ValidRegionDepth / 2, ValidRegionDepth / 2);
  return _node->Position() + Vector3{x, kSpawnHeight, z};
}
