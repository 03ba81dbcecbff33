#pragma once
// The first scene's start-up: prepares every process-wide service once, in a fixed order, and
// fades to the lobby. Nothing returns to it.
#include "engine/core/object.h"
#include "engine/core/routine.h"

class SplashScene : public zp::Component {
 public:
  /// Whether the start routine runs when the scene starts (the game sets it; tools and tests
  /// that only want the persistent root leave it off).
  static bool Enabled;
  /// Set once the start routine has reached the fade to the lobby.
  static bool Finished;

  void OnSceneStart() override;
  /// Encoders, frame rate 60, ads, publish version, physics layers, texts, network, launch
  /// counter, then the fade to "Lobby".
  zp::Routine StartUp();
};
