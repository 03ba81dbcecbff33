// The look-ahead limiter: peaks held at the ceiling, quiet passages untouched, the gain falling
// before a peak rather than after it, and a loop limited round its wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/synth/limiter.h"

namespace zp {
namespace {

constexpr int kRate = 44100;

std::vector<float> Tone(double seconds, double amp, double hz = 441) {
  std::vector<float> s(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<float>(amp * std::sin(2 * M_PI * hz * double(i) / kRate));
  return s;
}

float Peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

TEST(Limiter, HoldsPeaksAndLeavesTheRestAlone) {
  // Quiet tone, a loud burst in the middle, quiet again.
  std::vector<float> s = Tone(1.0, 0.3);
  const size_t a = kRate / 2, b = a + kRate / 20;
  for (size_t i = a; i < b; ++i) s[i] *= 3;  // 0.9 peaks
  synth::Limit(s, 1, kRate, {.ceiling = 0.6f, .lookahead = 0.003f, .release = 0.05f});
  EXPECT_LE(Peak(s), 0.6f + 1e-6f);
  EXPECT_GT(Peak(s, a, b), 0.55f);                        // the burst is held, not crushed
  EXPECT_NEAR(Peak(s, 0, a - kRate / 100), 0.3f, 1e-4f);  // before the look-ahead: untouched
  EXPECT_NEAR(Peak(s, b + kRate / 2 - kRate / 10, s.size()), 0.3f, 1e-3f);  // recovered after
  // Nothing to do: a signal under the ceiling comes out as it went in.
  std::vector<float> quiet = Tone(0.2, 0.5);
  const std::vector<float> q0 = quiet;
  synth::Limit(quiet, 1, kRate, {.ceiling = 0.6f, .lookahead = 0.003f, .release = 0.05f});
  EXPECT_EQ(quiet, q0);
}

TEST(Limiter, StereoSharesOneGainAndALoopIsLimitedRoundItsWrap) {
  // Stereo: a peak on the left turns both channels down alike.
  std::vector<float> st;
  for (float v : Tone(0.2, 0.4)) st.insert(st.end(), {v * 2, v});
  synth::Limit(st, 2, kRate, {.ceiling = 0.5f, .lookahead = 0.003f, .release = 0.05f});
  for (size_t i = 0; i + 1 < st.size(); i += 2) {
    if (std::fabs(st[i + 1]) > 1e-4f) {
      EXPECT_NEAR(st[i] / st[i + 1], 2.0f, 1e-3f) << i;
    }
  }
  // A loop whose loud part sits at its very end: limited as a loop, the gain at its start
  // carries on from its end, so start and end join without a step in level.
  std::vector<float> loop = Tone(0.5, 0.3, 440);
  for (size_t i = loop.size() - kRate / 50; i < loop.size(); ++i) loop[i] *= 3;
  std::vector<float> as_loop = loop, once = loop;
  const synth::LimiterSettings set{.ceiling = 0.5f, .lookahead = 0.003f, .release = 0.05f};
  synth::Limit(as_loop, 1, kRate, set, true);
  synth::Limit(once, 1, kRate, set, false);
  EXPECT_LT(Peak(as_loop, 0, kRate / 200), Peak(once, 0, kRate / 200) - 0.05f);
  EXPECT_LE(Peak(as_loop), 0.5f + 1e-6f);
}

}  // namespace
}  // namespace zp
