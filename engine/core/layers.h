#pragma once
// The 32 named layers that physics and ray casts filter on. A layer's mask is 1 shifted left by
// the low five bits of its index.
#include <cstdint>
#include <string>

namespace zp {

struct Layers {
  static constexpr int kDefault = 0;
  static constexpr int kGround = 8;
  static constexpr int kPlayers = 9;
  /// Index of a named layer, or -1.
  static int NameToLayer(const std::string& name);
  /// Name of a layer index, or "" when it has none.
  static std::string LayerToName(int index);
  /// Names a layer (index 0..31).
  static void Define(int index, const std::string& name);
  static constexpr uint32_t Mask(int index) { return 1u << (static_cast<unsigned>(index) & 31u); }
};

}  // namespace zp
