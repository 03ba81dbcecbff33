/*
 * Registers the game's layer names with the engine, then looks two of them up by name and keeps
 * their indices and masks in ZPPlayerData.
 */
#include "game/services/zp_layers.h"

#include "engine/core/layers.h"
#include "game/services/zp_player_data.h"

void ZPLayers::Define() {
  zp::Layers::Define(GROUND, GROUND_NAME);
  zp::Layers::Define(PLAYERS, PLAYERS_NAME);
  zp::Layers::Define(OBSTACLES, OBSTACLES_NAME);
}

// Define has to run first, because the lookups below go by the names it registers.
void ZPLayers::Store() {
  Define();
  ZPPlayerData::LayerGround = zp::Layers::NameToLayer(GROUND_NAME);
  ZPPlayerData::LayerGroundMask = static_cast<int32_t>(zp::Layers::Mask(ZPPlayerData::LayerGround));
  ZPPlayerData::LayerPlayers = zp::Layers::NameToLayer(PLAYERS_NAME);
  ZPPlayerData::LayerPlayersMask =
      static_cast<int32_t>(zp::Layers::Mask(ZPPlayerData::LayerPlayers));
}
