/*
 * Recycles rolling balls through a static pool and ends each one's trip down the slope.
 * HandleCreateRollingBallEvent checks an action, takes a ball from SpawnInstance, places it and
 * stamps its start time; physics then moves it while OnFrame watches for the end of the trip.
 * Ending a trip switches the ball off, and being inactive is what lets SpawnInstance hand it out
 * again.
 */
#include "game/levels/lv_papo_controller.h"

#include <cmath>

#include "engine/core/asset.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/rigid_body.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_far_props.h"
#include "game/levels/lv_figures.h"
#include "game/ragdoll/zp_controller.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_resources.h"

using zp::Vector3;

zp::Ref<zp::SceneObject> LVRollingBallController::_balls_container;
std::map<std::string, std::vector<zp::Ref<LVRollingBallController>>>
    LVRollingBallController::_cached_instances;
zp::Ref<LVPapoController> LVPapoController::Instance;

// Emptying the handles drops the whole pool, so the next spawn clones a new ball and makes a new
// container.
ZP_ON_STATICS_RESET(LVPapoController) {
  LVRollingBallController::_balls_container.Reset();
  LVRollingBallController::_cached_instances.clear();
  LVPapoController::Instance.Reset();
}

// The name is looked up with find, so one without a template leaves no empty list in the map; an
// entry appears once a clone proves to carry the ball component.
LVRollingBallController* LVRollingBallController::SpawnInstance(const std::string& name) {
  LVRollingBallController* ball = nullptr;
  if (auto it = _cached_instances.find(name); it != _cached_instances.end())
    for (const auto& ref : it->second)
      if (LVRollingBallController* b = ref.Get(); b && !b->Active()) {
        ball = b;
        break;
      }
  if (!ball) {
    const std::optional<zp::TemplateAsset> t = ZPResources::GetRollingBallTemplate(name);
    if (!t) return nullptr;
    if (!_balls_container) {
      ZPPersistent* root = ZPPersistent::Instance.Get();
      if (!root) return nullptr;
      _balls_container = ZPHelper::CreateChild(root->GetNode(), "Balls")->GetSceneObject();
    }
    zp::SceneObject* clone = t->Clone(_balls_container->GetNode());
    if (!clone) return nullptr;
    ball = clone->GetComponent<LVRollingBallController>();
    if (!ball) {
      zp::Destroy(clone);
      return nullptr;
    }
    ball->InitBaseComponent();
    ZPHelper::Normalize(clone->GetNode());
    _cached_instances[name].push_back(ball);
  }
  // A reused ball may have been switched off in mid-roll and could otherwise set off with its old
  // speed and spin.
  if (auto* rb = ball->GetSceneObject()->GetComponent<zp::RigidBody>()) {
    rb->SetVelocity(Vector3::Zero());
    rb->SetAngularVelocity(Vector3::Zero());
  }
  ball->SetRotation(zp::Quaternion::Identity());
  ball->SetActive(true);
  // The ball starts at zero velocity, so OnFrame may find it slow at once; an old stamp of 40 s
  // read at 90 s would count as 50 s of rest and end the trip.
  ball->RestingSince = -1;
  return ball;
}

void LVRollingBallController::CleanAllInstances() {
  for (auto& [name, list] : _cached_instances)
    for (const auto& ref : list)
      if (LVRollingBallController* b = ref.Get()) b->SetActive(false);
}

size_t LVRollingBallController::PoolSize(const std::string& name) {
  auto it = _cached_instances.find(name);
  return it == _cached_instances.end() ? 0 : it->second.size();
}

void LVRollingBallController::OnContactBegin(const zp::Contact& contact) {
  if (ZPController* figure = lv::FigureOf(contact);
      figure && _pushed.Allow(figure, zp::Time::GameTime())) {
    figure->Root().AddForce(Vector3::Back() * kPush);
    LevelHooks::FigureStruck(figure, contact.point);
  }
}

void LVPapoController::OnCreate() {
  InitBaseComponent();
  Instance = this;
}

std::vector<LVRollingBallController*> LVPapoController::ActiveBalls() const {
  std::vector<LVRollingBallController*> out;
  for (const auto& ref : _actived_balls)
    if (LVRollingBallController* b = ref.Get()) out.push_back(b);
  return out;
}

void LVPapoController::HandleCreateRollingBallEvent(const RpcDataPlayerUpdateAction& data) {
  const float offset = data.float_property;
  // NaN compares false with any number, so the range test alone would let it through. With
  // MaxOffset 3, an offset of -2.5 passes and 3.5 is dropped.
  if (!std::isfinite(offset) || std::fabs(offset) > MaxOffset || !BallSpawnPosition) return;
  // Balls switched off by a pool clean stay listed until the next OnFrame, so inactive ones must
  // not count against the cap.
  int live = 0;
  for (const auto& ref : _actived_balls)
    if (ref && ref->Active()) ++live;
  if (live >= MaxActiveBalls) return;
  // A client that leaves far obstacles unsimulated starts no ball its figure cannot reach
  // within the ball's lifetime.
  if (BallFinishPosition &&
      LVFarProps::Far(BallFinishPosition->Position().z, BallSpawnPosition->Position().z,
                      LVFarProps::kWakeDistance + LVFarProps::kFigureTopSpeed * BallLifetime))
    return;
  LVRollingBallController* ball =
      LVRollingBallController::SpawnInstance(data.string_property.value_or(""));
  if (!ball) return;
  ball->SetPosition(BallSpawnPosition->Position() + Vector3::Right() * offset);
  // A reused ball still holds the stamp of its last trip and could exceed BallLifetime in its
  // first frame.
  ball->SpawnedAt = zp::Time::GameTime();
  _actived_balls.push_back(ball);
}

void LVPapoController::OnFrame() {
  if (!BallFinishPosition) return;
  const Vector3 f = BallFinishPosition->Position();
  const float now = zp::Time::GameTime();
  // Runs backwards because erasing entry k shifts just the later entries, which have already been
  // visited.
  for (size_t k = _actived_balls.size(); k-- > 0;) {
    LVRollingBallController* ball = _actived_balls[k].Get();
    if (!ball || !ball->Active()) {  // gone, or taken back by a pool clean
      _actived_balls.erase(_actived_balls.begin() + static_cast<long>(k));
      continue;
    }
    const Vector3 p = ball->Position();
    bool done = p.z <= f.z || p.y <= f.y || now - ball->SpawnedAt >= BallLifetime;
    // A ball wedged against a wall or a crowd, or lying still, would hold its pool slot forever.
    const auto* rb = ball->GetSceneObject()->GetComponent<zp::RigidBody>();
    // Rest must be unbroken: with RestSeconds 2, a ball slow from 10 s is taken back at 12 s, but
    // one faster frame at 11 s starts the count over.
    if (rb && rb->Velocity().Magnitude() < RestSpeed) {
      if (ball->RestingSince < 0) ball->RestingSince = now;
      done = done || now - ball->RestingSince >= RestSeconds;
    } else {
      ball->RestingSince = -1;
    }
    if (done) {
      ball->SetActive(false);
      _actived_balls.erase(_actived_balls.begin() + static_cast<long>(k));
    }
  }
}
