// The generator: notes, patterns and seamless loops; writing WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/synth/synth.h"
#include "engine/audio/wav.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"

namespace zp {
namespace {

using audiotest::Rms;
using audiotest::Wrap;
using audiotest::WrapOf;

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
}

}  // namespace
}  // namespace zp
