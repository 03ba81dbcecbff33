#pragma once
// A figure's secondary motion while it walks by its move input: the arms swing opposite to the
// legs and the torso twists a little with them; without input they return to their rest. The step
// cycle only moves the legs; this follows the legs' targets (how far each thigh's target is swung
// from its rest) and writes the upper arms' and the torso's targets from them. It leaves a target
// alone while something else owns it (a punch, a reach, a bend): from the moment it finds a target
// it did not write until that target is back at its rest rotation.
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/ragdoll/zp_body_part.h"

class ZPController;

class FigureSway : public zp::Component {
 public:
  zp::Ref<ZPController> controller;
  float arm_swing = 0.3f;     ///< upper-arm target x per unit of thigh target x difference
  float torso_twist = 0.05f;  ///< torso target y per unit of thigh target x difference

  void OnPhysicsStep() override;

 private:
  struct Owned {
    bool ours = true;        // false while another operation owns the target
    zp::Quaternion written;  // what this component last wrote
    bool has_written = false;
  };
  void Drive(ZPBodyPart part, Owned& owned, zp::Quaternion target);
  Owned right_arm_, left_arm_, body_;
};
