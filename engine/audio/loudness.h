#pragma once
// Loudness of clips after ITU-R BS.1770 / EBU R 128 (K-weighting, 400 ms blocks, absolute and
// relative gating), measured by libebur128. Levels are in LUFS (loudness) and dBFS (peaks); a clip
// that is silent reads -inf (-HUGE_VAL) for its loudness.
//
//   const zp::Loudness l = zp::MeasureLoudness(*clip);
//   if (l.integrated > -15) ...  // too loud for music
#include <vector>

#include "engine/audio/clip.h"

namespace zp {

struct Loudness {
  /// Gated integrated loudness over the whole clip (LUFS).
  double integrated = 0;
  /// The loudest 400 ms window (momentary loudness, LUFS): what a short sound is heard at.
  double max_momentary = 0;
  /// The loudest 3 s window (short-term loudness, LUFS).
  double max_short_term = 0;
  /// The highest sample magnitude (dBFS).
  double sample_peak = 0;
  /// The highest inter-sample peak, from 4x oversampling (dBFS); -inf when not measured.
  double true_peak = 0;
};

/// What to measure beyond the loudness and the sample peak.
enum class TruePeak { kMeasure, kSkip };

/// Measures a clip (mono or stereo). A loop is measured over two passes so that its windows also
/// span the loop point; a one-shot is followed by silence so its last windows slide off its end.
/// The true peak's oversampling costs more than the rest together; kSkip leaves it out.
Loudness MeasureLoudness(const AudioClip& clip, bool loop = false,
                         TruePeak true_peak = TruePeak::kMeasure);

/// Interleaved samples at a rate (channels 1 or 2), measured as MeasureLoudness does.
Loudness MeasureLoudness(const std::vector<float>& samples, int sample_rate, int channels,
                         bool loop = false, TruePeak true_peak = TruePeak::kMeasure);

/// Decibels of a linear gain (20 log10), -inf for 0.
double GainToDb(double gain);
/// The linear gain of decibels.
double DbToGain(double db);

}  // namespace zp
