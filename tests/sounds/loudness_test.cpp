// Every game clip within its loudness band: the sounds within 2 dB of one level, the music a few
// dB under them, peaks below -1 dBFS, enough of each in the 1-4 kHz band and its character above
// 300 Hz (what a phone's speaker plays). ZP_AUDIO_WAV_DIR=<dir> also writes every clip there as
// WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "content/sounds/game_clips.h"
#include "content/sounds/sound_measure.h"
#include "engine/audio/loudness.h"
#include "engine/audio/wav.h"

namespace zp {
namespace {

struct Row {
  std::string name;
  bool music, loop;
  content::ClipMeasure m;
};

std::vector<Row> Measure() {
  std::vector<Row> rows;
  for (const ClipPtr& c : content::GameClips()) {
    const bool loop = content::IsLoopClip(c->Name());
    rows.push_back(
        {c->Name(), content::IsMusicClip(c->Name()), loop, content::MeasureClip(*c, loop)});
  }
  return rows;
}

TEST(Loudness, EveryClipIsInItsBand) {
  const std::vector<Row> rows = Measure();
  std::printf("%-16s %6s %9s %9s %8s %8s %6s %8s\n", "clip", "kind", "level", "M max", "peak",
              "true pk", "1-4k", ">300Hz");
  for (const Row& r : rows)
    std::printf("%-16s %6s %9.1f %9.1f %8.1f %8.1f %5.0f%% %8.1f\n", r.name.c_str(),
                r.music ? "music" : (r.loop ? "loop" : "sound"), r.m.level,
                r.m.loudness.max_momentary, r.m.loudness.sample_peak, r.m.loudness.true_peak,
                100 * r.m.mid_share, r.m.above_300_db);
  std::vector<double> sounds;
  for (const Row& r : rows)
    if (!r.music) sounds.push_back(r.m.level);
  ASSERT_GE(sounds.size(), 18u);
  std::nth_element(sounds.begin(), sounds.begin() + sounds.size() / 2, sounds.end());
  const double median_sound = sounds[sounds.size() / 2];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.music) {
      // Music at its level, a few dB under what happens over it.
      EXPECT_NEAR(r.m.level, content::kMusicLoudness, 1.0);
      EXPECT_LE(r.m.level, median_sound - 2.0);
      EXPECT_GE(r.m.mid_share, 0.07);
    } else {
      // Every sound within 2 dB of one level (one-shots at their loudest 400 ms, loops
      // integrated), inside the -18..-14 LUFS a sound should read.
      EXPECT_NEAR(r.m.level, content::kSoundLoudness, 2.0);
      EXPECT_GE(r.m.level, -18.0);
      EXPECT_LE(r.m.level, -13.5);
      EXPECT_GE(r.m.mid_share, 0.10);
    }
    EXPECT_LT(r.m.loudness.sample_peak, -1.0);
    EXPECT_LT(r.m.loudness.true_peak, -0.5);
    // Taking away everything below 300 Hz costs the sound at most 3 dB: its character is above.
    EXPECT_GE(r.m.above_300_db, -3.0);
  }

  if (const char* out = std::getenv("ZP_AUDIO_WAV_DIR")) {
    std::filesystem::create_directories(out);
    for (const ClipPtr& k : content::GameClips())
      EXPECT_TRUE(WriteWav(*k, (std::filesystem::path(out) / (k->Name() + ".wav")).string()));
  }
}

TEST(Loudness, PresenceLiftsTheMidBandOnlyAsFarAsNeeded) {
  // A 300 Hz tone with a little of 2.1 kHz has little between 1 and 4 kHz: the band is lifted to
  // the share asked for, the clip keeps its length, and a loop still joins without a jump.
  std::vector<float> sq(44100);
  for (size_t i = 0; i < sq.size(); ++i)
    sq[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 300 * i / 44100.0) +
                               0.08 * std::sin(2 * M_PI * 2100 * i / 44100.0));
  const ClipPtr raw = AudioClip::Create("sq", 44100, 1, sq);
  const double before = content::BandShare(sq, 44100, 1, 1000, 4000);
  ASSERT_LT(before, 0.12);
  const ClipPtr lifted = content::AddPresence(raw, true, 0.12);
  ASSERT_EQ(lifted->Samples().size(), sq.size());
  const double after = content::BandShare(lifted->Samples(), 44100, 1, 1000, 4000);
  EXPECT_GE(after, 0.12);
  EXPECT_LT(after, 0.13);
  const auto& l = lifted->Samples();
  double step = 0;
  for (size_t i = 1; i < l.size(); ++i) step = std::max(step, double(std::fabs(l[i] - l[i - 1])));
  EXPECT_LE(std::fabs(l.front() - l.back()), step);
  // A clip that already has the share is handed back as it is.
  EXPECT_EQ(content::AddPresence(lifted, true, 0.1), lifted);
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
