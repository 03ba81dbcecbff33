/*
 * Turns the lists authored on one component into process-wide lists that callers query by name or
 * by random draw without holding the component. The creation step copies the authored members into
 * the statics, so lookups made before it find empty lists. Model and flag lookups fall back to the
 * first entry, while car and ball lookups report a missing name as none.
 */
#include "game/services/zp_resources.h"

#include "engine/core/random.h"
#include "engine/core/statics.h"

std::vector<zp::TemplateAsset> ZPResources::ZPPlayers;
std::vector<zp::PictureAsset> ZPResources::Flags;
std::vector<zp::TemplateAsset> ZPResources::Cars;
std::vector<zp::TemplateAsset> ZPResources::RollingBalls;
zp::TemplateAsset ZPResources::HUD;

// Drops the copies of the earlier run; lookups then see empty lists until a creation step fills
// them again.
ZP_ON_STATICS_RESET(ZPResources) {
  ZPResources::ZPPlayers.clear();
  ZPResources::Flags.clear();
  ZPResources::Cars.clear();
  ZPResources::RollingBalls.clear();
  ZPResources::HUD = {};
}

void ZPResources::OnCreate() {
  ZPPlayers = _ZPPlayers;
  Flags = _Flags;
  Cars = _Cars;
  RollingBalls = _RollingBalls;
  HUD = _HUD;
}

namespace {
template <class T>
const T* FindNamed(const std::vector<T>& list, const std::string& name) {
  // Returns a pointer into the list itself, so it holds only until that list changes; the callers
  // copy the asset at once.
  for (const T& t : list)
    if (t.name == name) return &t;
  return nullptr;
}
}  // namespace

// The lists are authored non-empty; an empty one (a broken build) yields an empty asset rather
// than reading past the end.
zp::TemplateAsset ZPResources::GetZPTemplate(const std::string& template_name) {
  if (const auto* t = FindNamed(ZPPlayers, template_name)) return *t;
  return ZPPlayers.empty() ? zp::TemplateAsset{} : ZPPlayers.front();
}

std::string ZPResources::GetRandomZPTemplateName() {
  // An empty list gives an empty name, and a single model is returned without drawing a random
  // number.
  if (ZPPlayers.empty()) return "";
  if (ZPPlayers.size() == 1) return ZPPlayers.front().name;
  return ZPPlayers[static_cast<size_t>(zp::Random::Range(0, static_cast<int>(ZPPlayers.size())))]
      .name;
}

zp::PictureAsset ZPResources::GetServerFlag(const std::string& region) {
  if (const auto* f = FindNamed(Flags, region)) return *f;
  return Flags.empty() ? zp::PictureAsset{} : Flags.front();
}

std::optional<zp::TemplateAsset> ZPResources::GetCarTemplate(const std::string& name) {
  if (const auto* t = FindNamed(Cars, name)) return *t;
  return std::nullopt;
}

std::optional<zp::TemplateAsset> ZPResources::GetRollingBallTemplate(const std::string& name) {
  if (const auto* t = FindNamed(RollingBalls, name)) return *t;
  return std::nullopt;
}

namespace {
std::optional<std::string> RandomName(const std::vector<zp::TemplateAsset>& list) {
  if (list.empty()) return std::nullopt;
  // The list size is passed as the upper bound, which relies on Range leaving that bound out.
  return list[static_cast<size_t>(zp::Random::Range(0, static_cast<int>(list.size())))].name;
}
}  // namespace

std::optional<std::string> ZPResources::GetRandomCarName() {
  return RandomName(Cars);
}

std::optional<std::string> ZPResources::GetRandomRollingBallName() {
  return RandomName(RollingBalls);
}
