// The game's layers: named once, written into the engine's table, read back by name into
// ZPPlayerData's layer fields.
#include <gtest/gtest.h>

#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace {

TEST(ZPLayersTest, StoreNamesTheLayersAndFillsThePlayerDataFromTheTable) {
  for (int round = 0; round < 2; ++round) {  // again after a reset has forgotten the names
    SCOPED_TRACE(round);
    zp::ResetStatics();
    EXPECT_EQ(zp::Layers::NameToLayer("Ground"), -1);
    ZPLayers::Store();
    EXPECT_EQ(zp::Layers::NameToLayer("Ground"), ZPLayers::GROUND);
    EXPECT_EQ(zp::Layers::NameToLayer("Players"), ZPLayers::PLAYERS);
    EXPECT_EQ(zp::Layers::NameToLayer("Obstacles"), ZPLayers::OBSTACLES);
    EXPECT_EQ(ZPPlayerData::LayerGround, 8);
    EXPECT_EQ(ZPPlayerData::LayerGroundMask, 1 << 8);
    EXPECT_EQ(ZPPlayerData::LayerPlayers, 9);
    EXPECT_EQ(ZPPlayerData::LayerPlayersMask, 1 << 9);
  }
  zp::ResetStatics();
}

}  // namespace
