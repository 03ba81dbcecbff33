#include "engine/audio/synth/limiter.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace zp::synth {

void Limit(std::vector<float>& samples, int channels, int sample_rate,
           const LimiterSettings& settings, bool loop) {
  channels = std::max(1, channels);
  const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
  if (frames == 0 || settings.ceiling <= 0) return;
  // The gain each frame needs on its own.
  std::vector<float> need(static_cast<size_t>(frames), 1.0f);
  for (int64_t f = 0; f < frames; ++f) {
    float peak = 0;
    for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(samples[f * channels + c]));
    if (peak > settings.ceiling) need[f] = settings.ceiling / peak;
  }
  const int64_t ahead = std::max<int64_t>(1, std::llround(settings.lookahead * sample_rate));
  const float recover = std::exp(-1.0f / std::max(1e-4f, settings.release * sample_rate));
  // Pass over the frames (twice round a loop, so its start sees the gain its end left), taking
  // for each the least need within the look-ahead (a sliding minimum) and ramping into it.
  const int64_t passes = loop ? 2 : 1;
  const int64_t total = frames * passes;
  auto need_at = [&](int64_t i) {
    if (i >= total) return 1.0f;
    return need[static_cast<size_t>(i % frames)];
  };
  std::vector<float> gain(static_cast<size_t>(frames), 1.0f);
  std::deque<int64_t> window;  // indices with increasing need
  float g = 1;
  int64_t next = 0;
  for (int64_t i = 0; i < total; ++i) {
    while (next <= i + ahead) {
      const float v = need_at(next);
      while (!window.empty() && need_at(window.back()) >= v) window.pop_back();
      window.push_back(next++);
    }
    while (window.front() < i) window.pop_front();
    const float target = need_at(window.front());
    // Falling: reach the target by the time the peak arrives; rising: recover slowly.
    if (target < g)
      g = std::max(target, g - (g - target) / static_cast<float>(ahead) * 2);
    else
      g = target + (g - target) * recover;
    g = std::min(g, need_at(i));
    gain[static_cast<size_t>(i % frames)] = g;
  }
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) samples[f * channels + c] *= gain[f];
}

}  // namespace zp::synth
