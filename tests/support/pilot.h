#pragma once
// A figure's controller run every frame and every physics step, as its player's client runs it.
#include "engine/core/engine.h"
#include "game/ragdoll/zp_controller.h"

namespace zp::test {

class Pilot : public Component {
 public:
  Ref<ZPController> controller;
  void OnPhysicsStep() override {
    if (auto* c = controller.Get()) c->FixedUpdateZPController();
  }
  void OnFrame() override {
    if (auto* c = controller.Get()) c->UpdateZPController();
  }
};

}  // namespace zp::test
