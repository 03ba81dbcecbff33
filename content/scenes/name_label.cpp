// The name label over every figure ("NameLabel"): the coloured name, a dark shadow copy just
// behind it, and a small marker above the name of the local player. The label's forward axis is
// turned toward the camera each frame; a text mesh reads from its -z side, so the texts are
// turned half a turn about the up axis to face the camera. NameLabelFit sizes and fades it, and
// applies the crowd's layout (ZPHud::CrowdOpacity).
#include "content/scenes/name_label.h"

#include <algorithm>

#include "content/scenes/scenes.h"
#include "engine/core/engine.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/text_mesh.h"
#include "game/players/zp_hud.h"
#include "game/presentation/zp_main_camera.h"

namespace content {
namespace {

constexpr float kCharacterSize = 0.42f;  // metres per em
constexpr float kShadowOffset = 0.035f;  // down and to the right as the camera sees it
constexpr float kShadowAlpha = 0.6f;

float Ramp(float from, float to, float x) {
  const float t = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

}  // namespace

float NameLabelFit::Scale(float distance) {
  return std::clamp(distance / kFullSizeDistance, kSmallestScale, 1.0f);
}

float NameLabelFit::Opacity(float distance) {
  return Ramp(kNearFade[0], kNearFade[1], distance) *
         (1 - Ramp(kFarFade[0], kFarFade[1], distance));
}

void NameLabelFit::OnFrame() {
  zp::Node* n = GetNode();
  const float d = (n->Position() - ZPMainCamera::Position()).Magnitude();
  n->SetLocalScale(zp::Vector3::One() * Scale(d));
  ZPHud* hud = GetSceneObject()->GetComponent<ZPHud>();
  const float own = Opacity(d);
  const float a = own * (hud ? hud->CrowdOpacity(own) : 1.0f);
  const bool shown = a > 0.01f;
  for (zp::TextMesh* t : {text.Get(), shadow.Get()}) {
    if (!t) continue;
    if (t->Enabled() != shown) t->SetEnabled(shown);
    zp::Color c = t->GetColor();
    c.a = (t == shadow.Get() ? kShadowAlpha : 1.0f) * a;
    t->SetColor(c);
  }
}

namespace {

zp::TextMesh* MakeText(zp::Node* parent, const char* name, zp::Vector3 at, zp::Color color) {
  zp::SceneObject* o = zp::SceneObject::Create(name, parent);
  o->GetNode()->SetLocalPosition(at);
  o->GetNode()->SetLocalRotation(zp::Quaternion::Euler(0, 180, 0));
  auto* t = o->AddComponent<zp::TextMesh>();
  t->SetCharacterSize(kCharacterSize);
  t->SetAnchor(zp::TextMesh::Anchor::kLowerCenter);
  t->SetColor(color);
  return t;
}

zp::SceneObject* BuildNameLabel(zp::Node* parent) {
  zp::SceneObject* label = zp::SceneObject::Create("NameLabel", parent);
  auto* hud = label->AddComponent<ZPHud>();
  zp::Node* n = label->GetNode();
  // Seen from the camera (looking along the label's -z) its right is the label's -x, and
  // farther away is the label's -z.
  hud->TextShadow =
      MakeText(n, "TextShadow", {-kShadowOffset, -kShadowOffset, -0.02f}, {0, 0, 0, kShadowAlpha});
  hud->Text = MakeText(n, "Text", {0, 0, 0}, zp::Color::White());

  zp::SceneObject* marker = zp::SceneObject::Create("LocalPlayerIndicator", n);
  marker->GetNode()->SetLocalPosition({0, kCharacterSize + 0.3f, 0});
  marker->GetNode()->SetLocalRotation(zp::Quaternion::Euler(0, 0, 45));
  auto material =
      std::make_shared<zp::Material>(zp::ShaderKind::kUnlit, zp::Color(1.0f, 0.86f, 0.2f, 1));
  auto* r =
      marker->AddComponent<zp::MeshRenderer>(zp::meshes::Box({0.18f, 0.18f, 0.05f}), material);
  r->cast_shadows = false;
  hud->LocalPlayerIndicator = marker;
  marker->SetActive(false);
  auto* fit = label->AddComponent<NameLabelFit>();
  fit->text = hud->Text.Get();
  fit->shadow = hud->TextShadow.Get();
  return label;
}

}  // namespace

void RegisterNameLabel() {
  zp::Recipes::AddTemplate("NameLabel", BuildNameLabel);
}

}  // namespace content
