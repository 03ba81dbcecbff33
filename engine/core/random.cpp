#include "engine/core/random.h"

#include <random>

#include "engine/core/statics.h"

namespace zp {
namespace {
constexpr uint32_t kDefaultSeed = 0x5eed1234u;
std::mt19937& engine() {
  // Each process starts from fresh entropy (two installations must not draw the same nickname);
  // tests make runs reproducible with InitState or a statics reset.
  static std::mt19937 e(std::random_device{}());
  return e;
}
}  // namespace

ZP_ON_STATICS_RESET(Random) {
  engine().seed(kDefaultSeed);
}

void Random::InitState(uint32_t seed) {
  engine().seed(seed);
}

int Random::Range(int a, int b) {
  if (b <= a) return a;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
  // Rejection sampling keeps every value equally likely.
  uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  uint64_t r;
  do {
    r = engine()();
  } while (r >= limit);
  return static_cast<int>(a + static_cast<int64_t>(r % span));
}

float Random::Value() {
  // 2^24 + 1 equally spaced values from 0 to 1 inclusive.
  uint32_t r = static_cast<uint32_t>(Range(0, (1 << 24) + 1));
  return static_cast<float>(r) / static_cast<float>(1 << 24);
}

float Random::Range(float a, float b) {
  return a + (b - a) * Value();
}

}  // namespace zp
