// The game's clips: names, lengths, seamless loops, distinct sounds, levels matched by loudness,
// and what the loopback device makes of them. ZP_AUDIO_WAV_DIR=<dir> writes every clip there as
// WAV and prints the loudness table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "content/sounds/game_clips.h"
#include "content/sounds/songs.h"
#include "engine/audio/audio.h"
#include "engine/audio/loudness.h"
#include "engine/audio/source.h"
#include "engine/audio/synth/synth.h"
#include "engine/audio/wav.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/loopback_fixture.h"

namespace zp {
namespace {

using audiotest::Channel;
using audiotest::kRate;
using audiotest::Rms;
using audiotest::Wrap;
using audiotest::WrapOf;
using content::ActionSoundClipNames;
using content::GameClip;
using content::GameClips;
using content::GameLoopClipNames;
using content::GameSoundClipNames;
using content::IsLoopClip;
using content::RegisterGameClips;
namespace songs = content::songs;

TEST(Synth, GameClipsAreAllThereWithTheirLengths) {
  ResetStatics();
  RegisterGameClips();
  std::vector<std::string> all = GameLoopClipNames();
  all.insert(all.end(), GameSoundClipNames().begin(), GameSoundClipNames().end());
  all.insert(all.end(), ActionSoundClipNames().begin(), ActionSoundClipNames().end());
  ASSERT_EQ(all.size(), 24u);
  for (const std::string& name : all) EXPECT_TRUE(AudioClips::Has(name)) << name;
  EXPECT_EQ(AudioClips::Names().size(), all.size());

  // Loops last exactly their rows; the song rows are whole bars.
  for (const auto& s : songs::GameLoopSongs()) {
    SCOPED_TRACE(s.name);
    const ClipPtr c = AudioClips::Find(s.name);
    ASSERT_TRUE(c);
    const int rows = s.song.rows;
    // Every pattern fills whole repeats of the song (a missing row would shift what follows).
    for (auto& t : s.song.tracks) {
      const int n = synth::PatternRows(t.pattern);
      ASSERT_GT(n, 0);
      EXPECT_EQ(rows % n, 0) << t.pattern;
    }
    EXPECT_EQ(rows % 16, 0);
    EXPECT_EQ(c->Frames(), rows * synth::SamplesPerRow(s.song, 44100));
    EXPECT_GE(c->Length(), 3.9f);
    EXPECT_LE(c->Length(), 30.0f);
  }
  for (const std::string& name : all) {
    if (IsLoopClip(name)) continue;
    SCOPED_TRACE(name);
    const ClipPtr c = AudioClips::Find(name);
    EXPECT_GE(c->Length(), 0.02f);
    const bool jingle = name == "GameFinish" || name == "Win" || name == "Lose";
    EXPECT_LE(c->Length(), jingle ? 5.0f : 1.5f);
    EXPECT_EQ(c->Samples().back(), 0.0f);  // a one-shot ends in silence, no click
  }
  for (const ClipPtr& c : GameClips()) EXPECT_EQ(c->SampleRate(), 44100) << c->Name();
  // Made once: the next registration hands out the same clips.
  AudioClips::Clear();
  RegisterGameClips();
  EXPECT_EQ(AudioClips::Find("MenuLoop"), GameClips()[0]);
}

TEST(Synth, GameLoopsAreSeamless) {
  std::vector<std::string> loops = GameLoopClipNames();
  loops.insert(loops.end(), {"CarEngine", "BallRoll"});  // the action sounds that loop
  for (const std::string& name : loops) {
    ASSERT_TRUE(IsLoopClip(name)) << name;
    SCOPED_TRACE(name);
    const ClipPtr c = GameClip(name);
    ASSERT_TRUE(c);
    const Wrap w = WrapOf(c->Samples());
    EXPECT_LE(w.jump, w.p999);
  }
}

TEST(Synth, GameClipsAreDistinct) {
  const auto& clips = GameClips();
  // Two clips are the same sound when their lengths match within 5% and they correlate.
  auto correlation = [](auto& a, auto& b) {
    const size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
      ab += a[i] * b[i];
      aa += a[i] * a[i];
      bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
  };
  for (size_t i = 0; i < clips.size(); ++i) {
    for (size_t j = i + 1; j < clips.size(); ++j) {
      const AudioClip& a = *clips[i];
      const AudioClip& b = *clips[j];
      SCOPED_TRACE(a.Name() + " / " + b.Name());
      EXPECT_NE(a.Samples(), b.Samples());
      if (std::fabs(a.Length() - b.Length()) > 0.05f * std::max(a.Length(), b.Length())) continue;
      EXPECT_LT(correlation(a.Samples(), b.Samples()), 0.9);
    }
  }
}

TEST(Synth, ButtonSoundsMoveInPitchTheWayTheyMean) {
  // The fundamental in a window: the shortest lag whose normalised autocorrelation comes close
  // to the best one (so a lag of two periods does not win).
  auto pitch = [](const AudioClip& c, float from, float to) {
    const auto& s = c.Samples();
    const int rate = c.SampleRate();
    const size_t a = static_cast<size_t>(from * rate);
    const size_t n = std::min(static_cast<size_t>((to - from) * rate), s.size() - a);
    std::vector<double> acf;
    const int min_lag = rate / 3000, max_lag = rate / 150;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
      double ab = 0, aa = 0, bb = 0;
      for (size_t i = a; i + lag < a + n; ++i) {
        ab += double(s[i]) * s[i + lag];
        aa += double(s[i]) * s[i];
        bb += double(s[i + lag]) * s[i + lag];
      }
      acf.push_back(aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0);
    }
    const double best = *std::max_element(acf.begin(), acf.end());
    for (size_t k = 1; k + 1 < acf.size(); ++k)
      if (acf[k] >= 0.9 * best && acf[k] >= acf[k - 1] && acf[k] >= acf[k + 1])
        return static_cast<double>(rate) / (min_lag + static_cast<double>(k));
    return 0.0;
  };
  struct Case {
    const char* name;
    float a0, a1, b0, b1;  // an early and a late window (s)
    double ratio;          // late pitch over early pitch
  };
  const Case cases[] = {
      {"ButtonOn", 0.005f, 0.05f, 0.08f, 0.12f, 1.5},       // G5 up to D6 (past G5's release)
      {"ButtonOff", 0.005f, 0.05f, 0.08f, 0.12f, 1 / 1.5},  // D5 down to G4
      {"ButtonReturn", 0.01f, 0.08f, 0.10f, 0.17f, 0.75},   // A5 down to E5
      {"ButtonStart", 0.005f, 0.06f, 0.07f, 0.125f, 1.26},  // C5 up to E5 (before the echo)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClipPtr clip = GameClip(c.name);
    ASSERT_TRUE(clip);
    const double early = pitch(*clip, c.a0, c.a1), late = pitch(*clip, c.b0, c.b1);
    EXPECT_NEAR(late / early, c.ratio, 0.1 * c.ratio) << early << " Hz -> " << late << " Hz";
  }
}

class SoundsLoopbackTest : public audiotest::LoopbackFixture {};

TEST_F(SoundsLoopbackTest, GameMusicAndClickAreWhatWasRendered) {
  RegisterGameClips();
  const ClipPtr music = AudioClips::Find("MenuLoop");
  const ClipPtr click = AudioClips::Find("ButtonClick");
  ASSERT_TRUE(music && click);
  AudioSource* m = Source("music", music, true);
  AudioSource* c = Source("click", click, false);
  m->Play();
  std::vector<float> mix = Run(0.2f);
  c->Play();
  const std::vector<float> rest = Run(0.2f);
  mix.insert(mix.end(), rest.begin(), rest.end());
  const std::vector<float> left = Channel(mix, 0);
  const size_t click_at = mix.size() / 2 - rest.size() / 2;  // where the capture stood at Play
  EXPECT_NEAR(static_cast<double>(click_at), 0.2 * kRate, 2);
  const size_t click_len = static_cast<size_t>(click->Frames());

  // The mix is gain * (music + click): find the gain from the music alone, then what is left
  // after taking the music out must be the click, at its place and nowhere else.
  const auto& ms = music->Samples();
  double num = 0, den = 0;
  for (size_t i = 0; i < click_at; ++i) {
    num += double(left[i]) * ms[i];
    den += double(ms[i]) * ms[i];
  }
  ASSERT_GT(den, 0);
  const double gain = num / den;
  EXPECT_GT(gain, 0.4);
  double err_outside = 0, dot = 0, rr = 0, cc = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    const double r = left[i] - gain * ms[i % ms.size()];
    if (i >= click_at && i < click_at + click_len) {
      const double k = click->Samples()[i - click_at];
      dot += r * k;
      rr += r * r;
      cc += k * k;
    } else {
      err_outside = std::max(err_outside, std::fabs(r));
    }
  }
  EXPECT_LT(err_outside, 1e-4);
  EXPECT_GT(dot / std::sqrt(rr * cc), 0.999);  // the residual is the click
  EXPECT_NEAR(std::sqrt(rr / cc), gain, 0.01 * gain);
}

TEST_F(SoundsLoopbackTest, ALoopWrapsWithoutAJumpInTheOutput) {
  RegisterGameClips();
  const ClipPtr clip = AudioClips::Find("CountDown");  // 4 s: wraps inside the render
  AudioSource* s = Source("count", clip, true);
  s->Play();
  const std::vector<float> left = Channel(Run(4.4f), 0);
  const size_t wrap = static_cast<size_t>(clip->Frames());
  ASSERT_GT(left.size(), wrap + 100);
  double worst = 0;
  for (size_t i = 1; i < wrap; ++i)
    worst = std::max(worst, double(std::fabs(left[i] - left[i - 1])));
  EXPECT_LE(std::fabs(left[wrap] - left[wrap - 1]), worst);
  // And the second pass is the first one again.
  for (size_t i = 0; i < 1000; ++i) EXPECT_NEAR(left[wrap + i], left[i], 1e-5) << i;
}

}  // namespace
}  // namespace zp
