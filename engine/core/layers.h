#pragma once
// The 32 layers that physics and ray casts filter on, and a table of their names. The engine names
// only layer 0 ("Default"); whoever authors the scenes names the others (Layers::Define). A layer's
// mask is 1 shifted left by the low five bits of its index.
#include <cstdint>
#include <string>

namespace zp {

struct Layers {
  static constexpr int kDefault = 0;
  static constexpr int kCount = 32;
  /// Index of a named layer, or -1.
  static int NameToLayer(const std::string& name);
  /// Name of a layer index, or "" when it has none.
  static std::string LayerToName(int index);
  /// Names a layer (index 0..31); other indices are refused with a warning.
  static void Define(int index, const std::string& name);
  static constexpr uint32_t Mask(int index) { return 1u << (static_cast<unsigned>(index) & 31u); }
};

}  // namespace zp
