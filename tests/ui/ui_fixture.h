#pragma once
// A clean engine and toolkit per test, a 1280 x 720 screen, and synthetic SDL input pushed
// through SDL's event queue and handed to the toolkit.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/ui/builder.h"
#include "engine/ui/ui_system.h"

namespace zp::ui::test {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// A top-level canvas (reference 1920 x 1080) to build on.
  Node* Screen(int sort_order = 0);

  // Synthetic SDL events, delivered by Pump().
  void PushMouse(Uint32 type, Vector2 pixel, Uint32 which = 0);
  void Click(Vector2 pixel);
  void PushFinger(Uint32 type, Vector2 pixel, SDL_FingerID finger = 7);
  void Tap(Vector2 pixel);
  void PushText(const std::string& utf8);
  void PushEditing(const std::string& utf8, int cursor);
  void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE);
  /// Hands every queued event to the toolkit.
  void Pump();
  /// The centre of an object's rectangle in window pixels.
  static Vector2 CenterOf(SceneObject* o);
};

}  // namespace zp::ui::test
