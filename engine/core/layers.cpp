/*
 * Keeps one table of layer names, built on first use, which the lookups read and Define overwrites
 * in place.
 */
#include "engine/core/layers.h"

#include <array>

#include "engine/core/diagnostics.h"
#include "engine/core/statics.h"

namespace zp {
namespace {
std::array<std::string, Layers::kCount> Defaults() {
  std::array<std::string, Layers::kCount> n;
  n[Layers::kDefault] = "Default";
  return n;
}
std::array<std::string, Layers::kCount>& names() {
  static std::array<std::string, Layers::kCount> n = Defaults();
  return n;
}
}  // namespace

ZP_ON_STATICS_RESET(Layers) {
  // Drops the names given through Define and puts "Default" back on layer 0.
  names() = Defaults();
}

int Layers::NameToLayer(const std::string& name) {
  // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
  if (name.empty()) return -1;
  // When two layers share a name, the lower index wins.
  for (int i = 0; i < kCount; ++i)
    if (names()[i] == name) return i;
  return -1;
}

std::string Layers::LayerToName(int index) {
  if (index < 0 || index >= kCount) return "";
  return names()[index];
}

void Layers::Define(int index, const std::string& name) {
  if (index < 0 || index >= kCount) {
    Diagnostics::Warn("Layers::Define(" + std::to_string(index) + ", \"" + name +
                          "\") refused: a layer index is 0..31",
                      "name one of the 32 layers");
    return;
  }
  names()[index] = name;
}

}  // namespace zp
