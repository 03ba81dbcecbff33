/*
 * Turns the tables and drags along the figures touching them. OnSceneStart binds nodes by path,
 * the contact callbacks maintain each table's set of figures, and OnFrame turns what was bound and
 * has each table push its own set. Entries left unbound are skipped.
 */
#include "game/levels/lv_rotary_tables.h"

#include <algorithm>

#include "engine/core/time.h"
#include "game/ragdoll/zp_controller.h"

using zp::Vector3;

void LVRotaryTableController::OnContactBegin(const zp::Contact& contact) {
  _touched_players.Begin(lv::FigureOf(contact));
}

void LVRotaryTableController::OnContactEnd(const zp::Contact& contact) {
  _touched_players.End(lv::FigureOf(contact));
}

// Rises linearly from MinForce to Force: with 0, 1 and Radius 4, a figure at distance 1 gets 0.25.
// A Radius of zero or less gives the full Force and avoids the division.
float LVRotaryTables::PushAt(float d) const {
  const float k = Radius > 0 ? std::clamp(d / Radius, 0.0f, 1.0f) : 1.0f;
  return MinForce + (Force - MinForce) * k;
}

void LVRotaryTableController::UpdateRotaryTable(const LVRotaryTableData& data,
                                                const LVRotaryTables& owner) {
  const float dt = zp::Time::DeltaTime();
  const float turn = (data.Clockwise ? owner.RotateSpeed : -owner.RotateSpeed) * dt;
  _node->SetLocalRotation(_node->LocalRotation() * zp::Quaternion::Euler(0, turn, 0));
  const Vector3 b = data.Clockwise ? Vector3::Up() : Vector3::Down();
  // This is 2 at 30 frames/s and 0.5 at 120.
  const float frame_scale = dt / LVRotaryTables::kReferenceFrame;
  std::vector<ZPController*> figures = _touched_players.Live();
  for (size_t k = figures.size(); k-- > 0;) {
    ZPController* c = figures[k];
    if (!c->CenterOfMassPoint) continue;
    Vector3 v = Position() - c->CenterOfMassPoint->Position();
    v.y = 0;
    const float d = v.Magnitude();
    if (d < 1e-6f) continue;  // at the centre the surface does not move
    // On a clockwise table, a figure on the +z side has v along -z, and its cross product with up
    // points to +x, the way the surface moves there.
    const Vector3 t = Vector3::Cross(v / d, b).Normalized();
    c->Root().AddForce(t * (owner.PushAt(d) * frame_scale));
  }
}

void LVRotaryTables::OnSceneStart() {
  InitBaseComponent();
  for (LVRotaryTableData& r : RotaryTables) {
    // Cleared first so that a path that finds nothing leaves null instead of an old pointer.
    r.Controller = nullptr;
    r.Obstacle = nullptr;
    if (zp::Node* n = _node->Find(r.Name)) {
      r.Controller = n->GetSceneObject()->GetComponent<LVRotaryTableController>();
      if (r.Controller) r.Controller->InitBaseComponent();
    }
    if (Obstacle && !r.ObstacleName.empty()) r.Obstacle = _node->Find(r.ObstacleName);
  }
}

void LVRotaryTables::OnFrame() {
  const float dt = zp::Time::DeltaTime();
  for (const LVRotaryTableData& r : RotaryTables) {
    if (r.Controller) r.Controller->UpdateRotaryTable(r, *this);
    if (r.Obstacle) {
      const float turn = (r.Clockwise ? -ObstacleRotateSpeed : ObstacleRotateSpeed) * dt;
      r.Obstacle->SetLocalRotation(r.Obstacle->LocalRotation() * zp::Quaternion::Euler(0, turn, 0));
    }
  }
}
