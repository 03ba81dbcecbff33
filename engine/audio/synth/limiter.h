#pragma once
// A look-ahead peak limiter: holds every sample magnitude at or below a ceiling by turning the
// gain down just before a peak (the look-ahead) and letting it recover slowly after (the
// release), so loud clips keep their shape instead of clipping. A loop is limited circularly, so
// the gain at its end leads into its start and the loop point stays seamless.
#include <vector>

namespace zp::synth {

struct LimiterSettings {
  /// The highest magnitude let through (linear, e.g. 0.84 for -1.5 dBFS).
  float ceiling = 0.84f;
  /// Seconds the gain starts falling before a peak.
  float lookahead = 0.003f;
  /// Time constant of the gain's recovery after a peak (seconds).
  float release = 0.06f;
};

/// Limits mono or interleaved samples (all channels share one gain) at `sample_rate` Hz.
void Limit(std::vector<float>& samples, int channels, int sample_rate,
           const LimiterSettings& settings, bool loop = false);

}  // namespace zp::synth
