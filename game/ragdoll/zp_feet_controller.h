#pragma once
// On a figure's foot: tells the controller when the foot touches the ground after a jump.
#include "engine/core/handle.h"
#include "engine/core/object.h"

class ZPController;

class ZPFeetController : public zp::Component {
 public:
  /// The controller to notify; set by the figure's template.
  zp::Ref<ZPController> Player;

  /// Calls Player->RagdollLanded() when the other side is on the ground layer while the figure is
  /// in the air and not in its jump phase.
  void OnContactBegin(const zp::Contact& contact) override;
};
