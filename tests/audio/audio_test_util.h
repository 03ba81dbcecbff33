#pragma once
// Helpers of the audio tests: test tones, tone detection and channel access.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/audio/clip.h"

namespace zp::audiotest {

constexpr int kRate = 44100;

/// A sine clip of `seconds` at `hz` with amplitude `amp`.
inline ClipPtr Tone(const std::string& name, float hz, float seconds, float amp = 0.5f) {
  std::vector<float> s(static_cast<size_t>(std::lround(seconds * kRate)));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = amp * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
  return AudioClip::Create(name, kRate, 1, std::move(s));
}

/// One channel (0 left, 1 right) of interleaved stereo.
inline std::vector<float> Channel(const std::vector<float>& stereo, int c) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + c];
  return out;
}

/// Amplitude of the `hz` component of s[begin, begin + n) (Goertzel, normalised so a sine of
/// amplitude A with whole cycles in the window reads A).
inline double ToneAmplitude(const std::vector<float>& s, size_t begin, size_t n, double hz) {
  const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = begin; i < begin + n && i < s.size(); ++i) {
    const double s0 = s[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

/// The jump at a clip's loop point (last sample to first), against the steps between neighbours
/// inside it: the 99.9th percentile and the largest.
struct Wrap {
  double jump, p999, worst;
};
inline Wrap WrapOf(const std::vector<float>& s) {
  std::vector<double> d;
  for (size_t i = 1; i < s.size(); ++i) d.push_back(std::fabs(s[i] - s[i - 1]));
  std::sort(d.begin(), d.end());
  return {std::fabs(s.front() - s.back()), d[d.size() * 999 / 1000], d.back()};
}

inline double Rms(const std::vector<float>& s, size_t begin, size_t n) {
  double sum = 0;
  size_t k = 0;
  for (size_t i = begin; i < begin + n && i < s.size(); ++i, ++k) sum += double(s[i]) * s[i];
  return k ? std::sqrt(sum / static_cast<double>(k)) : 0;
}

}  // namespace zp::audiotest
