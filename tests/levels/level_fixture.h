#pragma once
// A clean engine with the persistent root and the resource lists of the first scene (so the car
// and ball pools have their templates), and helpers to build figures and step frames.
#include <gtest/gtest.h>

#include "apps/zp-lab/scenarios.h"
#include "content/content.h"
#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "game/levels/level_hooks.h"
#include "game/ragdoll/zp_controller.h"

class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab::ResetWorld();
    content::RegisterAll();
    zp::Engine::Get().LoadSceneNow("Splash");  // drops the lab floor, keeps the persistent root
  }
  void TearDown() override { zp::Engine::Get().Reset(); }

  static void Frames(int n, float dt = 1.0f / 60) { zp::Engine::Get().RunFrames(n, dt); }

  /// A Bobby standing at `at` (no floor: it hangs in the air until the first step).
  static ZPController* Figure(zp::Vector3 at) {
    zp::SceneObject* holder = zp::SceneObject::Create("Player");
    holder->GetNode()->SetPosition(at);
    zp::SceneObject* f = zp::Instantiate("Bobby", holder->GetNode());
    auto* c = f->GetComponent<ZPController>();
    c->InitZPController(zp::Color::White());
    zp::Physics::SyncTransforms();
    return c;
  }

  /// A contact as the physics layer delivers it: the figure's part on the other side.
  static zp::Contact TouchBy(ZPController* c, ZPBodyPart part = ZPBodyPart::Root) {
    zp::Contact k;
    k.other_object = c->BodyParts[static_cast<size_t>(part)];
    return k;
  }
};
