/*
 * Measures how loud a clip is and how its energy is spread over frequency, using second-order
 * filters on interleaved samples. The high- and low-pass wrappers share one filter routine; the
 * band share chains them and compares energies, and the clip measurement combines that share with
 * loudness readings. No state is kept between calls.
 */
#include "content/sounds/sound_measure.h"

#include <cmath>

namespace content {
namespace {

// One biquad (RBJ cookbook, Q = 1/sqrt 2) over every channel.
std::vector<float> Biquad(const std::vector<float>& in, int rate, int channels, double hz,
                          bool high) {
  // `hz` must lie below half the sample rate.
  const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + alpha;
  const double b0 = (high ? (1 + c) : (1 - c)) / 2 / a0;
  const double b1 = (high ? -(1 + c) : (1 - c)) / a0, b2 = b0;
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  std::vector<float> out(in.size());
  for (int ch = 0; ch < channels; ++ch) {
    // Each channel starts from silence with its own history, so a loop filtered once has a
    // start-up transient at its seam; AddPresence filters three passes to avoid it.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = static_cast<size_t>(ch); i < in.size(); i += static_cast<size_t>(channels)) {
      const double y = b0 * in[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = in[i], y2 = y1, y1 = y;
      out[i] = static_cast<float>(y);
    }
  }
  return out;
}

double Energy(const std::vector<float>& s) {
  double e = 0;
  for (float v : s) e += double(v) * v;
  return e;
}

}  // namespace

std::vector<float> HighPass(const std::vector<float>& in, int rate, int channels, double hz) {
  return Biquad(in, rate, channels, hz, true);
}

std::vector<float> LowPass(const std::vector<float>& in, int rate, int channels, double hz) {
  return Biquad(in, rate, channels, hz, false);
}

double BandShare(const std::vector<float>& samples, int rate, int channels, double low_hz,
                 double high_hz) {
  const double all = Energy(samples);
  // Silent or empty input would divide by zero.
  if (all <= 0) return 0;
  // Each edge is filtered twice for a steeper slope, in the same order as AddPresence, so both
  // compute the same share.
  std::vector<float> band =
      HighPass(HighPass(samples, rate, channels, low_hz), rate, channels, low_hz);
  band = LowPass(LowPass(band, rate, channels, high_hz), rate, channels, high_hz);
  return Energy(band) / all;
}

ClipMeasure MeasureClip(const zp::AudioClip& clip, bool loop) {
  ClipMeasure m;
  m.loudness = zp::MeasureLoudness(clip, loop);
  // The same reading LevelClip aims at its target.
  m.level = loop ? m.loudness.integrated : m.loudness.max_momentary;
  m.mid_share = BandShare(clip.Samples(), clip.SampleRate(), clip.Channels(), 1000, 4000);
  const zp::Loudness high =
      zp::MeasureLoudness(HighPass(clip.Samples(), clip.SampleRate(), clip.Channels(), 300),
                          clip.SampleRate(), clip.Channels(), loop, zp::TruePeak::kSkip);
  // Loudness lost without the lows: -14 falling to -17 gives -3.
  m.above_300_db = (loop ? high.integrated : high.max_momentary) - m.level;
  return m;
}

}  // namespace content
