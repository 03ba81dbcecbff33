/*
 * Builds a player's figure and floating name label below one container, teleports the figure and
 * turns changes in its controller into figure events. InitPlayer has to run first, because it
 * fills the handles the other methods read; a method that meets an empty handle falls back to
 * zero, false or null, or leaves the scene as it is. On each frame OnFrame lets the subclass
 * update the figure, then looks for new events, then moves the label to where the figure now
 * stands.
 */
#include "game/players/player_base.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/physics/rigid_body.h"
#include "engine/ui/markup.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

#include "game/players/local_player.h"

std::function<void(PlayerBase&, PlayerBase::FigureEvent, float)> PlayerBase::OnFigureEvent;

ZP_ON_STATICS_RESET(PlayerBase) {
  PlayerBase::OnFigureEvent = nullptr;
}

std::string PlayerBase::MarkupNickName() const {
  return zp::ui::EscapeMarkup(NickName);
}

bool PlayerBase::Active() const {
  zp::SceneObject* c = _container_object.Get();
  return c && c->ActiveSelf();
}

void PlayerBase::SetActive(bool active) {
  if (zp::SceneObject* c = _container_object.Get()) c->SetActive(active);
}

zp::Node* PlayerBase::RootNode() const {
  zp::SceneObject* r = _zp_root_node.Get();
  return r ? r->GetNode() : nullptr;
}

zp::Vector3 PlayerBase::RealPosition() const {
  zp::Node* n = RootNode();
  return n ? n->Position() : zp::Vector3::Zero();
}

void PlayerBase::InitPlayer(const PlayerSpawnData& data) {
  InitBaseComponent();
  GetSceneObject()->SetLayer(ZPPlayerData::LayerPlayers);
  zp::Node* container = ZPHelper::CreateChild(GetNode(), "Container");
  _container_object = container->GetSceneObject();

  ModelName = ZPResources::GetZPTemplate(data.template_name).name;
  zp::SceneObject* figure = zp::Instantiate(ModelName, container);
  if (figure) {
    _zp_controller = figure->GetComponent<ZPController>();
    ZPHelper::Normalize(figure->GetNode());
    ZPHelper::SetLayerForAllChildren(figure->GetNode(), ZPPlayerData::LayerPlayers);
  }
  if (ZPController* c = _zp_controller.Get()) {
    c->InitZPController(data.color);
    // The first body part serves as the Root. With an empty list RootNode() stays null, so
    // teleports do nothing and RealPosition() is zero.
    if (!c->BodyParts.empty()) _zp_root_node = c->BodyParts[0];
  }
  Stage = 0;
  RankStage1 = 0;
  RankStage2 = 0;
  NickName = data.name;

  if (zp::SceneObject* label = zp::Instantiate(ZPResources::HUD.name, container)) {
    _hud = label->GetComponent<ZPHud>();
    if (ZPHud* h = _hud.Get()) {
      h->InitBaseComponent();
      ZPHelper::Normalize(label->GetNode());
      // Reads the Root stored above, so the label has to be built after the figure.
      label->GetNode()->SetPosition(RealPosition() + zp::Vector3::Up() * kHudHeight);
      h->SetHUD(data.name, data.color, dynamic_cast<LocalPlayer*>(this) != nullptr);
    }
  }
}

void PlayerBase::SetFigureKinematic(bool kinematic) {
  ZPController* c = _zp_controller.Get();
  if (!c) return;
  for (zp::RigidBody* b : c->GetSceneObject()->GetComponentsInChildren<zp::RigidBody>())
    b->SetKinematic(kinematic);
}

void PlayerBase::MoveToPositionInstantly(zp::Vector3 position) {
  zp::Node* root = RootNode();
  ZPController* c = _zp_controller.Get();
  if (!root || !c) return;
  // The bodies are kinematic only while the Root is being set, so the simulation does not drive
  // them during the jump.
  SetFigureKinematic(true);
  root->SetPosition(position);
  SetFigureKinematic(false);
  c->RefreshCenterOfMass();
  c->ReCalcFixedPointPosition();
}

void PlayerBase::WatchFigure() {
  ZPController* c = Controller();
  // Forgetting everything here keeps a fall from before the figure was hidden from counting as a
  // landing later. A jump or wind-up already under way when watching resumes is reported as new.
  if (!OnFigureEvent || !c || !Active() || !c->RootNode) {
    _seen_jumping = _seen_punching_left = _seen_punching_right = _seen_in_air = false;
    _falling_speed = 0;
    return;
  }
  // Edges of the controller's state: a jump phase or a wind-up that has just begun.
  const bool jump = c->IsJumping && !_seen_jumping;
  // Both arms starting in the same frame still give one punch event.
  const bool punch =
      (c->PunchingLeft && !_seen_punching_left) || (c->PunchingRight && !_seen_punching_right);
  _seen_jumping = c->IsJumping;
  _seen_punching_left = c->PunchingLeft;
  _seen_punching_right = c->PunchingRight;
  // A jump ends on the feet (the controller's landing); any other fall when the Root stops going
  // down after falling fast.
  const bool jump_landed = _seen_in_air && !c->InAir;
  _seen_in_air = c->InAir;
  const float vy = c->Root().Velocity().y;
  float landed = 0;
  // Keeps the fastest speed of the fall: frames at -3, -6.5 and then 0 give a landing of strength
  // 6.5, while -3, -5 and 0 give none unless a jump ended.
  if (vy < -1 && !jump_landed) {
    _falling_speed = std::max(_falling_speed, -vy);
  } else {
    // The floor of 1 lets a jump that ended without a recorded fall still pass the test for landed
    // > 0.
    if (_falling_speed >= kLandSpeed || jump_landed) landed = std::max(_falling_speed, 1.0f);
    _falling_speed = 0;
  }
  if (jump) OnFigureEvent(*this, FigureEvent::kJump, 1);
  if (punch) OnFigureEvent(*this, FigureEvent::kPunch, 1);
  if (landed > 0) OnFigureEvent(*this, FigureEvent::kLand, landed);
}

void PlayerBase::OnFrame() {
  UpdateZPPlayer();
  WatchFigure();
  ZPHud* h = _hud.Get();
  if (!h || !RootNode()) return;
  zp::Node* label = h->GetNode();
  label->SetPosition(RealPosition() + zp::Vector3::Up() * kHudHeight);
  zp::Vector3 to_camera = ZPMainCamera::Position() - label->Position();
  // Without the height difference the label turns about the vertical only and stays upright. With
  // the camera straight above nothing is left to face, so the old direction stays.
  to_camera.y = 0;
  if (to_camera.SqrMagnitude() > 1e-8f) label->SetForward(to_camera);
}

void PlayerBase::OnPhysicsStep() {
  FixedUpdateZPPlayer();
}
