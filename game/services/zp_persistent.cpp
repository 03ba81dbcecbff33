/*
 * Makes its object survive scene loads, publishes itself as Instance, then runs the base
 * component's initialisation.
 */
#include "game/services/zp_persistent.h"

#include "engine/core/engine.h"
#include "engine/core/statics.h"

zp::Ref<ZPPersistent> ZPPersistent::Instance;

ZP_ON_STATICS_RESET(ZPPersistent) {
  ZPPersistent::Instance.Reset();
}

void ZPPersistent::OnCreate() {
  zp::DontDestroyOnLoad(GetSceneObject());
  Instance = this;
  InitBaseComponent();
}
