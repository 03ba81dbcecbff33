// The generator: notes, patterns, seamless loops, and the game's clips (names, lengths, levels,
// distinctness). ZP_AUDIO_WAV_DIR=<dir> also writes every game clip there as WAV for listening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/synth/game_clips.h"
#include "engine/audio/synth/songs.h"
#include "engine/audio/synth/synth.h"
#include "engine/audio/wav.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"

namespace zp {
namespace {

using audiotest::Rms;

// The jump at the loop point, against the biggest step between neighbours inside the clip.
struct Wrap {
  double jump, p999, worst;
};
Wrap WrapOf(const std::vector<float>& s) {
  std::vector<double> d;
  for (size_t i = 1; i < s.size(); ++i) d.push_back(std::fabs(s[i] - s[i - 1]));
  std::sort(d.begin(), d.end());
  return {std::fabs(s.front() - s.back()), d[d.size() * 999 / 1000], d.back()};
}

TEST(Synth, NoteNames) {
  const std::pair<const char*, float> cases[] = {
      {"A4", 440},
      {"A3", 220},
      {"C4", 261.6256f},
      {"C#4", 277.1826f},
      {"Db4", 277.1826f},
      {"Bb5", 932.3275f},
      {"C0", 16.3516f},
      {"B9", 15804.27f},
      {"H4", 0},
      {"C", 0},
      {"C#", 0},
      {"A44", 0},
      {"", 0},
      {"x", 0},
  };
  for (auto [name, hz] : cases) EXPECT_NEAR(synth::NoteFrequency(name), hz, hz * 1e-5) << name;
}

TEST(Synth, HoldsGateNotesAndWrapAroundTheLoop) {
  synth::Instrument organ;
  organ.envelope = {0.001f, 0.001f, 1.0f, 0.001f};
  synth::Song song;
  song.bpm = 60;
  song.rows_per_beat = 10;  // 0.1 s rows
  song.peak = 0.5f;
  const int64_t row = synth::SamplesPerRow(song, 44100);
  ASSERT_EQ(row, 4410);
  // Rows: 0-1 the tail of the note started in row 6 (it holds across the loop point), 2 silent,
  // 3-5 a held note, 6-7 the wrapping note.
  song.tracks = {{organ, ". . - A4 . . A3 ."}};
  const ClipPtr c = synth::RenderLoop("t", song);
  ASSERT_EQ(c->Frames(), 8 * row);
  const auto& s = c->Samples();
  const double expect[] = {1, 1, 0, 1, 1, 1, 1, 1};
  for (int r = 0; r < 8; ++r) {
    const double level = Rms(s, r * row + row / 10, row * 8 / 10);  // away from the edges
    EXPECT_NEAR(level, expect[r] * 0.5 / std::sqrt(2.0), 0.02) << "row " << r;
  }
  const Wrap w = WrapOf(s);
  EXPECT_LE(w.jump, w.p999);  // the note at the loop point is one continued wave
}

TEST(Synth, LoopPointContinuesTheWaveformWhereACutWouldClick) {
  // A note held to the end of the loop: rendered circularly its release continues at the start;
  // rendered straight it stops mid-wave (a click at every pass of the loop).
  const synth::Instrument tone{.wave = synth::Wave::kSine, .envelope = {}, .volume = 0.4f};
  const int64_t n = 44100;
  for (bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    std::vector<float> s(n, 0.0f);
    synth::RenderNote(s, wrap, n / 2, n / 2, 225.25f, 1, tone, 44100, 1);  // ends mid-cycle
    const Wrap w = WrapOf(s);
    if (wrap) {
      EXPECT_LE(w.jump, w.p999);
    } else {
      EXPECT_GT(w.jump, 10 * w.worst);
    }
  }
  // A whole song with echo and notes ringing over its end.
  synth::Song song;
  song.bpm = 120;
  song.tracks = {{synth::Instrument{
                      .wave = synth::Wave::kSaw, .envelope = {}, .volume = 0.4f, .lowpass = 2000},
                  "- - - - - - - - A3 . . . . . . ."},
                 {tone, "- - - - E4 . . . . . . . . . C5 ."}};
  song.echo_rows = 3;
  const Wrap w = WrapOf(synth::RenderLoop("loop", song)->Samples());
  EXPECT_LE(w.jump, w.p999);
}

TEST(Synth, GameClipsAreAllThereWithTheirLengths) {
  ResetStatics();
  RegisterGameClips();
  std::vector<std::string> all = GameLoopClipNames();
  all.insert(all.end(), GameSoundClipNames().begin(), GameSoundClipNames().end());
  ASSERT_EQ(all.size(), 14u);
  for (const std::string& name : all) EXPECT_TRUE(AudioClips::Has(name)) << name;
  EXPECT_EQ(AudioClips::Names().size(), all.size());

  // Loops last exactly their rows; the song rows are whole bars.
  for (const auto& s : synth::GameLoopSongs()) {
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
  for (const std::string& name : GameSoundClipNames()) {
    SCOPED_TRACE(name);
    const ClipPtr c = AudioClips::Find(name);
    EXPECT_GE(c->Length(), 0.02f);
    EXPECT_LE(c->Length(), name == "GameFinish" ? 5.0f : 1.5f);
    EXPECT_EQ(c->Samples().back(), 0.0f);  // a one-shot ends in silence, no click
  }
  for (const ClipPtr& c : GameClips()) {
    SCOPED_TRACE(c->Name());
    float peak = 0;
    for (float v : c->Samples()) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 0.81f);
    EXPECT_EQ(c->SampleRate(), 44100);
  }
  // Made once: the next registration hands out the same clips.
  AudioClips::Clear();
  RegisterGameClips();
  EXPECT_EQ(AudioClips::Find("MenuLoop"), GameClips()[0]);
}

TEST(Synth, GameLoopsAreSeamless) {
  for (const std::string& name : GameLoopClipNames()) {
    SCOPED_TRACE(name);
    const ClipPtr c = [&] {
      for (const ClipPtr& k : GameClips())
        if (k->Name() == name) return k;
      return ClipPtr();
    }();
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
      {"ButtonOn", 0.005f, 0.04f, 0.05f, 0.085f, 1.5},       // G5 up to D6
      {"ButtonOff", 0.005f, 0.04f, 0.05f, 0.085f, 1 / 1.5},  // D5 down to G4
      {"ButtonReturn", 0.01f, 0.08f, 0.10f, 0.17f, 0.75},    // A5 down to E5
      {"ButtonStart", 0.005f, 0.06f, 0.07f, 0.125f, 1.26},   // C5 up to E5 (before the echo)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClipPtr clip = [&] {
      for (const ClipPtr& k : GameClips())
        if (k->Name() == c.name) return k;
      return ClipPtr();
    }();
    ASSERT_TRUE(clip);
    const double early = pitch(*clip, c.a0, c.a1), late = pitch(*clip, c.b0, c.b1);
    EXPECT_NEAR(late / early, c.ratio, 0.1 * c.ratio) << early << " Hz -> " << late << " Hz";
  }
}

TEST(Wav, WritesPcmThatReadsBack) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "zp_wav_test";
  std::filesystem::create_directories(dir);
  const ClipPtr c = AudioClip::Create("st", 22050, 2, {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f});
  const std::string path = (dir / "st.wav").string();
  ASSERT_TRUE(WriteWav(*c, path));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(b.size(), 44u + 12u);
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 12u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1);       // PCM
  EXPECT_EQ(u16(22), 2);       // channels
  EXPECT_EQ(u32(24), 22050u);  // rate
  EXPECT_EQ(u32(28), 22050u * 4);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(40), 12u);
  const int16_t expect[] = {0, 32767, -32767, 16384, 32767, -32767};  // clamped
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int16_t>(u16(44 + 2 * i)), expect[i]) << i;
  EXPECT_FALSE(WriteWav(*c, (dir / "missing" / "x.wav").string()));
  std::filesystem::remove_all(dir);

  if (const char* out = std::getenv("ZP_AUDIO_WAV_DIR")) {
    std::filesystem::create_directories(out);
    for (const ClipPtr& k : GameClips())
      EXPECT_TRUE(WriteWav(*k, (std::filesystem::path(out) / (k->Name() + ".wav")).string()));
  }
}

}  // namespace
}  // namespace zp
