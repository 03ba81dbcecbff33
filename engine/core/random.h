#pragma once
// The process's seeded random generator (std::mt19937: reproducible for a seed on every
// platform). Floats come from 2^24 + 1 evenly spaced steps, so both ends of a range are
// reachable.
#include <cstdint>

namespace zp {

/// A process starts from a random seed; a statics reset returns to a fixed one.
struct Random {
  /// Reseeds the generator; the same seed gives the same sequence.
  static void InitState(uint32_t seed);
  /// An integer in [a, b); a when b <= a.
  static int Range(int a, int b);
  /// A float in [a, b], both ends possible.
  static float Range(float a, float b);
  /// A float in [0, 1], both ends possible.
  static float Value();
};

}  // namespace zp
