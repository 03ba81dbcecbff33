#pragma once
// The game's physics layers, named and numbered in this one place. Define writes the names into
// the engine's layer table; Store, the splash scene's physics-layer step, reads "Ground" and
// "Players" back by name into ZPPlayerData's layer fields, which the game's rays and contacts
// filter on. Templates and scenes put objects on these indices.
struct ZPLayers {
  static constexpr int GROUND = 8;      ///< "Ground": floors, tiles, everything a figure stands on
  static constexpr int PLAYERS = 9;     ///< "Players": player objects and every part of a figure
  static constexpr int OBSTACLES = 10;  ///< "Obstacles": cars, balls, tables, pushers, pendulums
  static constexpr const char* GROUND_NAME = "Ground";
  static constexpr const char* PLAYERS_NAME = "Players";
  static constexpr const char* OBSTACLES_NAME = "Obstacles";

  /// Names the game's layers in the engine's layer table (again after a statics reset).
  static void Define();
  /// Define, then stores the index and mask of "Ground" and "Players" in ZPPlayerData.
  static void Store();
};
