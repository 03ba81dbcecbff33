/*
 * Turns a foot's contact with the ground layer into the controller's landing call.
 */
#include "game/ragdoll/zp_feet_controller.h"

#include "engine/physics/physics.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_player_data.h"

void ZPFeetController::OnContactBegin(const zp::Contact& contact) {
  ZPController* player = Player.Get();
  // The first landing clears InAir, so later contacts return here.
  if (!player || player->IsJumping || !player->InAir) return;
  if (contact.other_object && contact.other_object->Layer() == ZPPlayerData::LayerGround)
    player->RagdollLanded();
}
