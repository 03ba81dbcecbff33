#pragma once
// Measuring the game's clips the way they are levelled and heard: the loudness a clip is levelled
// by (integrated for a loop, the loudest 400 ms for a one-shot), its share of energy in the
// 1-4 kHz band a phone's speaker plays best, and what is left of it above 300 Hz.
#include <vector>

#include "engine/audio/clip.h"
#include "engine/audio/loudness.h"

namespace content {

struct ClipMeasure {
  /// Loudness the clip is levelled by (LUFS): integrated for a loop, max momentary otherwise.
  double level = 0;
  zp::Loudness loudness;
  /// Share of the clip's energy between 1 and 4 kHz, 0..1.
  double mid_share = 0;
  /// Level after a 300 Hz high-pass minus the level (dB, <= about 0): the cost of a small speaker.
  double above_300_db = 0;
};

/// Samples through a second-order Butterworth high-pass (or low-pass) at `hz`; mono or
/// interleaved (each channel filtered on its own).
std::vector<float> HighPass(const std::vector<float>& in, int rate, int channels, double hz);
std::vector<float> LowPass(const std::vector<float>& in, int rate, int channels, double hz);

/// Share of the energy between `low_hz` and `high_hz` (two cascaded second-order sections on
/// each side), 0..1; 0 for silence.
double BandShare(const std::vector<float>& samples, int rate, int channels, double low_hz,
                 double high_hz);

/// The clip measured as a loop or as a one-shot.
ClipMeasure MeasureClip(const zp::AudioClip& clip, bool loop);

}  // namespace content
