/*
 * Takes obstacles out of the world and puts them back by their distance along z from the watched
 * figure. The list is collected once, on the first frame that has a figure to watch, and OnFrame
 * then compares each stored extent with the figure's z.
 */
#include "game/levels/lv_far_props.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_rotary_tables.h"

// Without a usable position nothing counts as far. For an extent of 100 to 110 and a margin of 30,
// a figure at 69 is far and one at 75 is not.
bool LVFarProps::Far(float z0, float z1, float margin) {
  if (!LevelHooks::LeanWatch) return false;
  const std::optional<zp::Vector3> at = LevelHooks::LeanWatch();
  if (!at || !std::isfinite(at->z)) return false;
  return at->z < z0 - margin || at->z > z1 + margin;
}

void LVFarProps::OnSceneStart() {
  InitBaseComponent();
}

void LVFarProps::Collect() {
  // Set before the search, so a level without such obstacles is not searched again each frame.
  _collected = true;
  auto add = [&](zp::SceneObject* o, float half_depth, LVZhongBaiController* pendulum) {
    if (!o) return;
    // The extent is fixed here and does not follow an obstacle that moves later.
    const float z = o->GetNode()->Position().z;
    _props.push_back({o, pendulum, z - half_depth, z + half_depth, false});
  };
  for (zp::SceneObject* root : zp::Engine::Get().Roots()) {
    if (root->IsPersistent()) continue;
    for (LVZhongBaiController* p : root->GetComponentsInChildren<LVZhongBaiController>(true))
      add(p->GetSceneObject(), 1, p);
    for (LVTuiDaoController* p : root->GetComponentsInChildren<LVTuiDaoController>(true))
      if (p->Stone) add(p->Stone->GetSceneObject(), 2, nullptr);
    for (LVRotaryTables* t : root->GetComponentsInChildren<LVRotaryTables>(true))
      for (const LVRotaryTableData& r : t->RotaryTables) {
        if (r.Controller) add(r.Controller->GetSceneObject(), 6, nullptr);
        if (r.Obstacle) add(r.Obstacle->GetSceneObject(), 6, nullptr);
      }
  }
}

void LVFarProps::OnFrame() {
  std::optional<zp::Vector3> at;
  if (LevelHooks::LeanWatch) at = LevelHooks::LeanWatch();
  if (at && !std::isfinite(at->z)) at.reset();
  if (!at && !_collected) return;
  if (!_collected) Collect();
  for (Prop& p : _props) {
    zp::SceneObject* o = p.object.Get();
    if (!o) continue;
    // With no figure watched every obstacle is back.
    const float dz = at ? std::max({0.0f, p.z0 - at->z, at->z - p.z1}) : 0.0f;
    // Between the two distances the state stays as it is, which keeps an obstacle from flickering
    // at one border. For an extent of 99 to 101, a figure at 58 (41 away) puts it to sleep, and it
    // wakes once the figure is past 69.
    if (!p.asleep && dz > kSleepDistance) {
      p.asleep = true;
      o->SetActive(false);
    } else if (p.asleep && dz < kWakeDistance) {
      p.asleep = false;
      // The pendulum's own frame step stood still meanwhile: it takes up its swing before its
      // body is back, so the body does not sweep from the old angle in one step.
      if (LVZhongBaiController* swing = p.pendulum.Get()) swing->Follow();
      o->SetActive(true);
    }
  }
}

int LVFarProps::Asleep() const {
  return static_cast<int>(
      std::count_if(_props.begin(), _props.end(), [](const Prop& p) { return p.asleep; }));
}
