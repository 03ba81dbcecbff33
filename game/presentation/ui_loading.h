#pragma once
// The blocking spinner shown around connections and room searches: a dim that catches every
// press and a ring that turns counter-clockwise at 100 degrees per second of game time.
#include "engine/core/handle.h"
#include "engine/ui/image.h"
#include "game/presentation/ui_base.h"

class UILoading : public UIBase {
 public:
  /// Authored: the spinner.
  zp::ui::Image* Picture = nullptr;
  static zp::Ref<UILoading> Instance;

 protected:
  void OnAwake() override;
  void OnUpdate() override;
};
