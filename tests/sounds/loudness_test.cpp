// Every game clip within its loudness band: music at -16 LUFS integrated, one-shots at -14 to
// -18 LUFS at their loudest 400 ms and none more than 3 dB above the others, peaks below -1 dBFS,
// and each sound's character above 300 Hz (what a phone's speaker plays). ZP_AUDIO_WAV_DIR=<dir>
// also writes every clip there as WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "content/sounds/game_clips.h"
#include "engine/audio/loudness.h"
#include "engine/audio/wav.h"

namespace zp {
namespace {

// A second-order Butterworth high-pass at `hz` (the speaker of a phone, roughly).
std::vector<float> HighPass(const std::vector<float>& in, int rate, double hz) {
  const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1 + alpha;
  const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  std::vector<float> out(in.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const double y = b0 * in[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = in[i], y2 = y1, y1 = y;
    out[i] = static_cast<float>(y);
  }
  return out;
}

struct Row {
  std::string name;
  bool loop;
  Loudness all, above_300;
  double level() const { return loop ? all.integrated : all.max_momentary; }
  double level_above_300() const { return loop ? above_300.integrated : above_300.max_momentary; }
};

std::vector<Row> Measure() {
  std::vector<Row> rows;
  for (const ClipPtr& c : content::GameClips()) {
    const bool loop = content::IsLoopClip(c->Name());
    rows.push_back({c->Name(), loop, MeasureLoudness(*c, loop),
                    MeasureLoudness(HighPass(c->Samples(), c->SampleRate(), 300), c->SampleRate(),
                                    c->Channels(), loop, TruePeak::kSkip)});
  }
  return rows;
}

TEST(Loudness, EveryClipIsInItsBand) {
  const std::vector<Row> rows = Measure();
  std::printf("%-16s %6s %9s %9s %9s %8s %8s %9s\n", "clip", "kind", "I LUFS", "M max", "S max",
              "peak", "true pk", ">300Hz");
  for (const Row& r : rows)
    std::printf("%-16s %6s %9.1f %9.1f %9.1f %8.1f %8.1f %9.1f\n", r.name.c_str(),
                r.loop ? "music" : "sound", r.all.integrated, r.all.max_momentary,
                r.all.max_short_term, r.all.sample_peak, r.all.true_peak,
                r.level_above_300() - r.level());
  std::vector<double> sounds;
  for (const Row& r : rows)
    if (!r.loop) sounds.push_back(r.level());
  ASSERT_FALSE(sounds.empty());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.loop) {
      EXPECT_NEAR(r.all.integrated, content::kMusicLoudness, 1.0);
    } else {
      EXPECT_GE(r.all.max_momentary, -18.0);
      EXPECT_LE(r.all.max_momentary, -14.0);
      // No sound stands out: at most 3 dB above the median of the others.
      std::vector<double> others;
      bool skipped = false;
      for (double s : sounds) {
        if (!skipped && s == r.level()) {
          skipped = true;
          continue;
        }
        others.push_back(s);
      }
      std::nth_element(others.begin(), others.begin() + others.size() / 2, others.end());
      if (!others.empty()) {
        EXPECT_LE(r.level() - others[others.size() / 2], 3.0);
      }
    }
    EXPECT_LT(r.all.sample_peak, -1.0);
    EXPECT_LT(r.all.true_peak, -0.5);
    // Taking away everything below 300 Hz costs the sound at most 3 dB: its character is above.
    EXPECT_GE(r.level_above_300() - r.level(), -3.0);
  }

  if (const char* out = std::getenv("ZP_AUDIO_WAV_DIR")) {
    std::filesystem::create_directories(out);
    for (const ClipPtr& k : content::GameClips())
      EXPECT_TRUE(WriteWav(*k, (std::filesystem::path(out) / (k->Name() + ".wav")).string()));
  }
}

TEST(Loudness, LevellingHitsTheTargetOrStopsAtThePeakCeiling) {
  // A quiet steady tone is lifted to the target; a spiky click reaches the ceiling first.
  std::vector<float> tone(44100), click(44100, 0.0f);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.01f * std::sin(2 * M_PI * 1000 * i / 44100.0);
  click[100] = 0.05f;
  const ClipPtr t = content::LevelClip(AudioClip::Create("t", 44100, 1, tone), false, -16);
  EXPECT_NEAR(MeasureLoudness(*t).max_momentary, -16, 0.05);
  const ClipPtr c = content::LevelClip(AudioClip::Create("c", 44100, 1, click), false, -16);
  EXPECT_LE(MeasureLoudness(*c).sample_peak, content::kPeakCeiling + 0.01);
  EXPECT_LT(MeasureLoudness(*c).max_momentary, -30);
  // A loud loop's peaks are limited, and the limited loop still joins without a jump.
  std::vector<float> drums(44100, 0.0f);
  for (size_t i = 0; i < drums.size(); ++i)
    drums[i] = 0.05f * std::sin(2 * M_PI * 441 * i / 44100.0) * (i % 11025 < 600 ? 8.0f : 1.0f);
  const ClipPtr d = content::LevelClip(AudioClip::Create("d", 44100, 1, drums), true, -16);
  const Loudness ld = MeasureLoudness(*d, true);
  EXPECT_LE(ld.sample_peak, content::kPeakCeiling + 0.01);
  EXPECT_GT(ld.integrated, -16.5);
  EXPECT_LT(std::fabs(d->Samples().front() - d->Samples().back()), 0.05f);
}

}  // namespace
}  // namespace zp
