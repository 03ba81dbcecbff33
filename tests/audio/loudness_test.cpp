// The loudness meter against BS.1770's reference points: a 997 Hz sine at -20 dBFS in one channel
// reads -23 LUFS; silence and quiet passages are gated out of the integrated loudness; a short
// burst's momentary loudness is its energy over the 400 ms window.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/loudness.h"

namespace zp {
namespace {

constexpr int kRate = 48000;

// Appends `seconds` of a 997 Hz sine of peak amplitude `amp` (0 appends silence).
void Append(std::vector<float>& s, double seconds, double amp) {
  const size_t n = static_cast<size_t>(seconds * kRate), at = s.size();
  s.resize(at + n);
  for (size_t i = 0; i < n; ++i)
    s[at + i] = static_cast<float>(amp * std::sin(2 * M_PI * 997 * double(i) / kRate));
}

TEST(Loudness, ReadsTheReferencePointsOfTheStandard) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> parts;  // seconds, amplitude
    double integrated, max_momentary, sample_peak;
  };
  const double a20 = DbToGain(-20), a50 = DbToGain(-50);
  const Case cases[] = {
      {"sine at -20 dBFS", {{10, a20}}, -23.0, -23.0, -20.0},
      {"silence around it is gated out", {{5, 0}, {10, a20}, {5, 0}}, -23.0, -23.0, -20.0},
      {"a passage 30 dB lower falls under the relative gate",
       {{10, a20}, {10, a50}},
       -23.0,
       -23.0,
       -20.0},
      // 100 ms of tone in a 400 ms window: a quarter of the energy, 6 dB less.
      // 100 ms of tone in a 400 ms window: a quarter of the energy, 6 dB less; so is every gating
      // block, the loudest holding the whole burst.
      {"a 100 ms burst", {{1, 0}, {0.1, a20}, {1, 0}}, -29.0, -29.0, -20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> s;
    for (auto [seconds, amp] : c.parts) Append(s, seconds, amp);
    const Loudness l = MeasureLoudness(s, kRate, 1);
    EXPECT_NEAR(l.integrated, c.integrated, 0.2);
    EXPECT_NEAR(l.max_momentary, c.max_momentary, 0.2);
    EXPECT_NEAR(l.sample_peak, c.sample_peak, 0.05);
    EXPECT_GE(l.true_peak, l.sample_peak - 1e-9);
  }
  const Loudness silent = MeasureLoudness(std::vector<float>(kRate, 0.0f), kRate, 1);
  EXPECT_FALSE(std::isfinite(silent.integrated));
}

TEST(Loudness, ALoopIsMeasuredAcrossItsWrap) {
  // A loop whose 100 ms of tone sits half at its end and half at its start: measured as a loop
  // the two halves make one 100 ms burst; as a one-shot they are two 50 ms ones.
  std::vector<float> s;
  Append(s, 0.05, 0.1);
  Append(s, 0.9, 0);
  Append(s, 0.05, 0.1);
  EXPECT_GT(MeasureLoudness(s, kRate, 1, true).max_momentary,
            MeasureLoudness(s, kRate, 1, false).max_momentary + 2.5);
}

}  // namespace
}  // namespace zp
