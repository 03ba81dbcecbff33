#include "engine/core/layers.h"

#include <array>

#include "engine/core/statics.h"

namespace zp {
namespace {
std::array<std::string, 32> Defaults() {
  std::array<std::string, 32> n;
  n[0] = "Default";
  n[1] = "TransparentFX";
  n[2] = "Ignore Raycast";
  n[4] = "Water";
  n[5] = "UI";
  n[Layers::kGround] = "Ground";
  n[Layers::kPlayers] = "Players";
  n[10] = "Obstacles";
  return n;
}
std::array<std::string, 32>& names() {
  static std::array<std::string, 32> n = Defaults();
  return n;
}
}  // namespace

ZP_ON_STATICS_RESET(Layers) {
  names() = Defaults();
}

int Layers::NameToLayer(const std::string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i)
    if (names()[i] == name) return i;
  return -1;
}

std::string Layers::LayerToName(int index) {
  if (index < 0 || index >= 32) return "";
  return names()[index];
}

void Layers::Define(int index, const std::string& name) {
  if (index >= 0 && index < 32) names()[index] = name;
}

}  // namespace zp
