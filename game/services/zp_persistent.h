#pragma once
// The root object that survives scene loads; screens, the audio player, "Networks", "Players",
// "Cars" and "Balls" hang below it.
#include "engine/core/handle.h"
#include "game/ragdoll/zp_component.h"

class ZPPersistent : public ZPComponent {
 public:
  /// The single persistent root; empty until its creation step and once it is gone.
  static zp::Ref<ZPPersistent> Instance;
  void OnCreate() override;
};
