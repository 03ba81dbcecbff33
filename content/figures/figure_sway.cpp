#include "content/figures/figure_sway.h"

#include <algorithm>

#include "game/ragdoll/zp_controller.h"

void FigureSway::Drive(ZPBodyPart part, Owned& owned, zp::Quaternion target) {
  ZPPart& p = controller->Part(part);
  const zp::Quaternion now = p.TargetRotation();
  const bool at_rest = now == p.DefaultRotation();
  if (owned.has_written && now != owned.written && !at_rest) owned.ours = false;
  if (!owned.ours && at_rest) owned.ours = true;
  if (!owned.ours) return;
  p.SetTargetRotation(target);
  owned.written = target;
  owned.has_written = true;
}

void FigureSway::OnPhysicsStep() {
  ZPController* c = controller.Get();
  if (!c || !c->RootNode || !c->Balanced() || c->IsRagdoll()) return;
  // Leg phase: positive while the right thigh swings ahead of the left.
  auto swung = [c](ZPBodyPart leg) {
    ZPPart& p = c->Part(leg);
    return p.TargetRotation().x - p.DefaultRotation().x;
  };
  // Only while the owner steers it; otherwise the arms and torso go back to their rest.
  const bool steered = c->InputMoveDirection.Magnitude() > 0;
  const float phase =
      steered ? std::clamp(swung(ZPBodyPart::UpperRightLeg) - swung(ZPBodyPart::UpperLeftLeg),
                           -1.5f, 1.5f)
              : 0.0f;
  // The arms' joint frames are mirrored: +x swings the right arm forward, -x the left.
  auto swing = [c](ZPBodyPart arm, float dx) {
    zp::Quaternion q = c->Part(arm).DefaultRotation();
    q.x += dx;
    return q;
  };
  if (!c->PunchingRight && !c->InputReachingRight)
    Drive(ZPBodyPart::UpperRightArm, right_arm_,
          swing(ZPBodyPart::UpperRightArm, -arm_swing * phase));
  if (!c->PunchingLeft && !c->InputReachingLeft)
    Drive(ZPBodyPart::UpperLeftArm, left_arm_, swing(ZPBodyPart::UpperLeftArm, -arm_swing * phase));
  zp::Quaternion body = c->Part(ZPBodyPart::Body).DefaultRotation();
  body.y += torso_twist * phase;
  if (!c->BendingBody) Drive(ZPBodyPart::Body, body_, body);
}
