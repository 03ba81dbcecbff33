#pragma once
// A clean game in this process, where a test of the game's own parts starts: the engine reset
// (its services kept), the statics reset, preferences in memory, the physics world installed, the
// game's layers named, the content's recipes registered and the first scene loaded (the
// persistent root with the figure templates and the resource lists). Header only: the folders
// that use it link zp_content and zp_game already.
//
//   void SetUp() override { OpenGameWorld({.texts = true, .game_scenes = true}); }
//   void TearDown() override { CloseGameWorld(); }
#include <functional>

#include "content/content.h"
#include "content/levels/levels.h"
#include "content/screens/screens.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/physics/world.h"
#include "engine/platform/prefs.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_layers.h"

namespace zp::test {

struct GameWorldOptions {
  /// Loads the localized texts (the screens and the HUD read them).
  bool texts = false;
  /// Builds the content's audio clips; off where nothing is heard (they take time to make).
  bool audio_clips = true;
  /// Registers the match's scenes ("Game", "GameHexFall", ...) too.
  bool game_scenes = false;
  /// Runs once the recipes are registered, before the first scene loads: scenes a test adds or
  /// replaces.
  std::function<void()> more_recipes = nullptr;
};

/// Brings the process to a clean game with the first scene ("Splash") loaded.
inline void OpenGameWorld(const GameWorldOptions& o = {}) {
  Engine::Get().Reset();
  ResetStatics();
  Prefs::OpenInMemory();
  PhysicsWorld::Get();
  ZPLayers::Store();
  if (o.texts) L10nManager::LoadL10nTexts();
  content::g_build_audio_clips = o.audio_clips;
  content::RegisterAll();
  if (o.game_scenes) content::RegisterGameScenes();
  if (o.more_recipes) o.more_recipes();
  Engine::Get().LoadSceneNow("Splash");
}

/// Drops every object and the statics, closes the preferences and builds audio clips again.
inline void CloseGameWorld() {
  content::g_build_audio_clips = true;
  Engine::Get().Reset();
  ResetStatics();
  Prefs::Close();
}

}  // namespace zp::test
