/*
 * Registers each directional light by raw pointer on construction, removes it on destruction and
 * picks the one to draw with. It also holds the single shared set of render settings.
 */
#include "engine/render/light.h"

#include <algorithm>
#include <vector>

#include "engine/core/statics.h"

namespace zp {
namespace {
std::vector<DirectionalLight*>& Lights() {
  static std::vector<DirectionalLight*> all;
  return all;
}
}  // namespace

DirectionalLight::DirectionalLight() {
  Lights().push_back(this);
}
DirectionalLight::~DirectionalLight() {
  auto& all = Lights();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// The list is in construction order, so the earliest created light that qualifies wins.
DirectionalLight* DirectionalLight::Main() {
  for (DirectionalLight* l : Lights())
    if (l->IsActiveAndEnabled()) return l;
  return nullptr;
}

RenderSettings& RenderSettings::Current() {
  static RenderSettings settings;
  return settings;
}

MaterialPtr RenderSettings::MakeDefaultSky() {
  auto m = std::make_shared<Material>(ShaderKind::kSky, Color::White());
  m->SetColor("_SkyTint", Color(0.239f, 0.545f, 1, 1));       // #3D8BFF
  m->SetColor("_HorizonColor", Color(0.494f, 0.784f, 1, 1));  // #7EC8FF
  m->SetColor("_GroundColor", Color(0.55f, 0.62f, 0.7f, 1));
  m->SetFloat("_Rotation", 0);
  return m;
}

// Assigning in place keeps references from Current() valid and sets skybox back to null.
ZP_ON_STATICS_RESET(RenderSettings) {
  RenderSettings::Current() = RenderSettings();
}

}  // namespace zp
