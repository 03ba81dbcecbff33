#pragma once
// Shared set-up of the ragdoll tests: a clean engine and physics world with a ground on the
// ground layer, the figure models registered, and one figure built and set up. The probe reaches
// the controller's internal state and operations.
#include <gtest/gtest.h>

#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/world.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"
#include "tests/support/pilot.h"

struct ZPControllerProbe {
  ZPController* c;
  bool& balanced() { return c->_balanced; }
  bool& is_ragdoll() { return c->_is_ragdoll; }
  bool& walk_forward() { return c->_walk_forward; }
  bool& walk_backward() { return c->_walk_backward; }
  bool& step_right() { return c->_step_right; }
  bool& step_left() { return c->_step_left; }
  bool& alert_right() { return c->_alert_leg_right; }
  bool& alert_left() { return c->_alert_leg_left; }
  bool& move_axis_used() { return c->_move_axis_used; }
  bool& is_key_down() { return c->_is_key_down; }
  bool& reset_pose() { return c->_reset_pose; }
  bool& reach_left_used() { return c->_reach_left_axis_used; }
  bool& reach_right_used() { return c->_reach_right_axis_used; }
  float& step_r_timer() { return c->_step_r_timer; }
  float& step_l_timer() { return c->_step_l_timer; }
  float& arms_height() { return c->_rotate_y_axis_arms; }
  float& body_bend() { return c->_rotate_y_axis_body; }
  zp::JointDrive drive_off() const { return c->_drive_off; }
  zp::JointDrive balance_on() const { return c->_balance_on; }
  zp::JointDrive pose_on() const { return c->_pose_on; }
  zp::JointDrive core_stiffness() const { return c->_core_stiffness; }
  zp::JointDrive reach_stiffness() const { return c->_reach_stiffness; }
  void SwitchRagdollStatus(bool r) { c->SwitchRagdollStatus(r); }
  // As a frame runs them: the floor is sensed first, before the movement brakes the Root.
  void CheckRagdollOnGround() {
    c->SenseFloor();
    c->CheckRagdollOnGround();
  }
  void Movement(zp::Vector2 v) {
    c->SenseFloor();
    c->RagdollMovement(v);
  }
  bool struck() const { return c->_struck; }
  void Rotation() { c->RagdollRotation(); }
  void Walking() { c->RagdollWalking(); }
  void StepPrediction() { c->RagdollStepPrediction(); }
  void Bending() { c->BendingRagdollBody(); }
  void ResetPose() { c->RagdollResetPose(); }
  void GetUpJumping() { c->RagdollGetUpJumping(); }
  void ReachLeft() { c->RagdollReachLeft(); }
  void ReachRight() { c->RagdollReachRight(); }
};

namespace zp::test {

class RagdollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Get().Reset();
    ResetStatics();
    PhysicsWorld::Get();
    ZPPlayerData::LayerGround = ZPLayers::GROUND;
    ZPPlayerData::LayerGroundMask = static_cast<int32_t>(Layers::Mask(ZPLayers::GROUND));
    ZPPlayerData::LayerPlayers = ZPLayers::PLAYERS;
    ZPPlayerData::LayerPlayersMask = static_cast<int32_t>(Layers::Mask(ZPLayers::PLAYERS));
    content::RegisterFigures();
    ground_ = SceneObject::Create("Ground");
    ground_->SetLayer(ZPLayers::GROUND);
    ground_->GetNode()->SetPosition({0, -0.5f, 0});
    ground_->AddComponent<BoxCollider>()->SetSize({100, 1, 100});
  }
  void TearDown() override {
    Engine::Get().Reset();
    ResetStatics();
  }

  /// Builds and sets up a figure of `model` standing at the origin, facing +z.
  ZPController* MakeFigure(const std::string& model = "Bobby", bool piloted = false) {
    SceneObject* holder = SceneObject::Create("Player");
    SceneObject* figure = Instantiate(model, holder->GetNode());
    auto* c = figure->GetComponent<ZPController>();
    c->InitZPController({1, 0, 0, 1});
    if (piloted) holder->AddComponent<Pilot>()->controller = c;
    Physics::SyncTransforms();
    probe_ = {c};
    return c;
  }

  /// Makes DeltaTime() read as one physics step for direct calls of the step operations.
  static void AsPhysicsStep() { Time::Mutable().delta = Time::FixedDeltaTime(); }

  SceneObject* ground_ = nullptr;
  ZPControllerProbe probe_{nullptr};
};

}  // namespace zp::test
