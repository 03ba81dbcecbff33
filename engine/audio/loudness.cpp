/*
 * Measures samples with libebur128 and converts between linear gain and decibels. One analyser
 * state takes the audio chunk by chunk while the highest momentary and short-term readings are
 * kept; integrated loudness and peaks are read at the end. Whatever cannot be measured stays at
 * minus infinity.
 */
#include "engine/audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zp {
namespace {

struct StateDeleter {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

}  // namespace

double GainToDb(double gain) {
  // A gain of 0.5 gives about -6.02 dB; zero has no logarithm and maps to minus infinity.
  return gain > 0 ? 20 * std::log10(gain) : -HUGE_VAL;
}

double DbToGain(double db) {
  return std::pow(10.0, db / 20);
}

Loudness MeasureLoudness(const std::vector<float>& samples, int sample_rate, int channels,
                         bool loop, TruePeak true_peak) {
  Loudness out{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  channels = std::clamp(channels, 1, 2);
  std::unique_ptr<ebur128_state, StateDeleter> st(
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sample_rate),
                   EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK |
                       (true_peak == TruePeak::kMeasure ? EBUR128_MODE_TRUE_PEAK : 0)));
  if (!st || samples.empty()) return out;
  // Fed in 100 ms chunks (the step of the standard's overlapping blocks); after each the
  // momentary and short-term windows are read.
  const size_t chunk = static_cast<size_t>(std::max(1, sample_rate / 10)) * channels;
  // A chunk holds whole frames: stereo at 44100 Hz gives 4410 * 2 = 8820 values, so no frame is
  // split.
  auto feed = [&](const float* data, size_t values) {
    for (size_t at = 0; at < values; at += chunk) {
      const size_t n = std::min(chunk, values - at);
      ebur128_add_frames_float(st.get(), data + at, n / channels);
      double m = 0, s = 0;
      if (ebur128_loudness_momentary(st.get(), &m) == EBUR128_SUCCESS)
        out.max_momentary = std::max(out.max_momentary, m);
      if (ebur128_loudness_shortterm(st.get(), &s) == EBUR128_SUCCESS)
        out.max_short_term = std::max(out.max_short_term, s);
    }
  };
  feed(samples.data(), samples.size());
  // A second pass lets the windows span a loop's seam. A one-shot gets 3 seconds of silence
  // instead, the length of the short-term window, so even a brief clip passes through it; gating
  // keeps the silent blocks out of the integrated value.
  if (loop) {
    feed(samples.data(), samples.size());
  } else {
    const std::vector<float> silence(static_cast<size_t>(sample_rate) * 3 * channels, 0.0f);
    feed(silence.data(), silence.size());
  }
  double integrated = 0;
  if (ebur128_loudness_global(st.get(), &integrated) == EBUR128_SUCCESS)
    out.integrated = integrated;
  double sp = 0, tp = 0;
  // The loudest channel sets the peak; a peak of 0 becomes minus infinity.
  for (int c = 0; c < channels; ++c) {
    double v = 0;
    if (ebur128_sample_peak(st.get(), static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
      sp = std::max(sp, v);
    if (true_peak == TruePeak::kMeasure &&
        ebur128_true_peak(st.get(), static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
      tp = std::max(tp, v);
  }
  out.sample_peak = GainToDb(sp);
  out.true_peak = true_peak == TruePeak::kMeasure ? GainToDb(tp) : -HUGE_VAL;
  return out;
}

Loudness MeasureLoudness(const AudioClip& clip, bool loop, TruePeak true_peak) {
  return MeasureLoudness(clip.Samples(), clip.SampleRate(), clip.Channels(), loop, true_peak);
}

}  // namespace zp
