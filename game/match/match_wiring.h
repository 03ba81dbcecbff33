#pragma once
// Points the seams the levels, the players and the stage logic leave open at the match: the
// obstacles learn when the race runs and report fallen tiles into the local player's report, the
// stage logic reaches the lanes, the ball slope and the loaded game scene, replayed tile falls
// reach the hex map, and a lost connection reaches the game scene's popup. The screens install
// their own seam (MatchScreens) when they are built.
struct MatchWiring {
  /// Installs every seam; safe to call again (after a statics reset).
  static void Install();
};
