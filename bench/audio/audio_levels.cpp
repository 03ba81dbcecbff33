// zp-audio-levels: the loudness table of the game's clips. For every clip, as the synthesiser
// renders it ("raw") and as the game plays it (levelled): the level it is matched by (LUFS,
// integrated for a loop, loudest 400 ms for a one-shot), the sample peak, the share of its energy
// between 1 and 4 kHz and what a 300 Hz high-pass (a phone's speaker) takes off it.
//
//   zp-audio-levels                 the table
//   zp-audio-levels --wav DIR       also writes every levelled clip to DIR as WAV
//   zp-audio-levels --mix FILE      also renders the scripted race-start mix (audio_mix.cpp) to
//                                   FILE as WAV and prints its measurements
//   zp-audio-levels --timeline FILE [STEP]
//                                   only measures a 16-bit PCM WAV (e.g. zp --audio-wav's match):
//                                   every STEP seconds (default 1) the loudness of the 3 s before
//                                   (LUFS), the loudest 400 ms and the peak of the step, then the
//                                   whole file's figures
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/audio/audio_mix.h"
#include "content/sounds/game_clips.h"
#include "content/sounds/songs.h"
#include "content/sounds/sound_measure.h"
#include "engine/audio/wav.h"

namespace {

void PrintTable() {
  std::vector<content::songs::NamedSong> one_shots = content::songs::GameSoundSongs();
  for (auto& s : content::songs::ActionSongs()) one_shots.push_back(s);
  std::printf("%-16s %-6s %8s %8s | %8s %8s %6s %8s %5s\n", "clip", "kind", "raw", "raw mid",
              "level", "peak", "mid", ">300Hz", "dev");
  auto row = [](const std::string& name, const zp::ClipPtr& raw) {
    const bool loop = content::IsLoopClip(name);
    const bool music = content::IsMusicClip(name);
    const content::ClipMeasure before = content::MeasureClip(*raw, loop);
    const zp::ClipPtr game = content::GameClip(name);
    const content::ClipMeasure after = content::MeasureClip(*game, loop);
    const double target = music ? content::kMusicLoudness : content::kSoundLoudness;
    std::printf("%-16s %-6s %8.1f %7.0f%% | %8.1f %8.1f %5.0f%% %8.1f %+5.1f\n", name.c_str(),
                music ? "music" : (loop ? "loop" : "sound"), before.level, 100 * before.mid_share,
                after.level, after.loudness.sample_peak, 100 * after.mid_share, after.above_300_db,
                after.level - target);
  };
  for (const auto& s : content::songs::GameLoopSongs())
    row(s.name, zp::synth::RenderLoop(s.name, s.song));
  for (const auto& s : one_shots)
    row(s.name, content::IsLoopClip(s.name) ? zp::synth::RenderLoop(s.name, s.song)
                                            : zp::synth::RenderOneShot(s.name, s.song));
  std::printf(
      "targets: music %.1f LUFS integrated, sounds %.1f LUFS (loudest 400 ms; loops "
      "integrated), peaks under %.1f dBFS\n",
      content::kMusicLoudness, content::kSoundLoudness, content::kPeakCeiling);
}

// A 16-bit PCM WAV's samples as floats (interleaved), its rate and channels; false when the file
// is not one.
bool ReadWav16(const std::string& path, std::vector<float>& samples, int& rate, int& channels) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  };
  auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  bool format = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (body + size > b.size()) return false;
    if (!std::memcmp(b.data() + at, "fmt ", 4) && size >= 16) {
      if (u16(body) != 1 || u16(body + 14) != 16) return false;
      channels = u16(body + 2);
      rate = static_cast<int>(u32(body + 4));
      format = channels >= 1 && channels <= 2 && rate > 0;
    } else if (!std::memcmp(b.data() + at, "data", 4) && format) {
      samples.resize(size / 2);
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<int16_t>(u16(body + 2 * i))) / 32768.0f;
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

int PrintTimeline(const std::string& path, double step) {
  std::vector<float> s;
  int rate = 0, channels = 0;
  if (!ReadWav16(path, s, rate, channels)) {
    std::fprintf(stderr, "%s: not a 16-bit PCM WAV\n", path.c_str());
    return 1;
  }
  const size_t frames = s.size() / static_cast<size_t>(channels);
  const size_t hop = static_cast<size_t>(step * rate), window = static_cast<size_t>(3) * rate;
  auto part = [&](size_t from, size_t to) {
    return std::vector<float>(s.begin() + static_cast<long>(from * channels),
                              s.begin() + static_cast<long>(to * channels));
  };
  std::printf("%8s %12s %12s %10s\n", "t (s)", "3 s (LUFS)", "400 ms max", "peak dBFS");
  size_t over = 0;
  for (float v : s) over += std::fabs(v) >= 0.891f;  // -1 dBFS
  for (size_t at = hop; at <= frames; at += hop) {
    const zp::Loudness st = zp::MeasureLoudness(part(at > window ? at - window : 0, at), rate,
                                                channels, true, zp::TruePeak::kSkip);
    const zp::Loudness here =
        zp::MeasureLoudness(part(at - hop, at), rate, channels, false, zp::TruePeak::kSkip);
    std::printf("%8.1f %12.1f %12.1f %10.1f\n", static_cast<double>(at) / rate, st.integrated,
                here.max_momentary, here.sample_peak);
  }
  const zp::Loudness all = zp::MeasureLoudness(s, rate, channels, false, zp::TruePeak::kMeasure);
  std::printf(
      "whole: %.1f s, %.1f LUFS integrated, loudest 3 s %.1f LUFS, loudest 400 ms %.1f LUFS, "
      "sample peak %.1f dBFS, true peak %.1f dBFS, %zu samples at or over -1 dBFS\n",
      static_cast<double>(frames) / rate, all.integrated, all.max_short_term, all.max_momentary,
      all.sample_peak, all.true_peak, over);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wav_dir, mix_file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) {
      wav_dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--mix") && i + 1 < argc) {
      mix_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--timeline") && i + 1 < argc) {
      const std::string file = argv[++i];
      const double step = i + 1 < argc ? std::atof(argv[++i]) : 1.0;
      return PrintTimeline(file, step > 0 ? step : 1.0);
    } else {
      std::fprintf(stderr, "usage: %s [--wav DIR] [--mix FILE.wav] | --timeline FILE.wav [STEP]\n",
                   argv[0]);
      return 2;
    }
  }
  PrintTable();
  if (!wav_dir.empty()) {
    std::filesystem::create_directories(wav_dir);
    for (const zp::ClipPtr& c : content::GameClips())
      if (!zp::WriteWav(*c, (std::filesystem::path(wav_dir) / (c->Name() + ".wav")).string()))
        return 1;
  }
  if (!mix_file.empty()) return audiomix::RenderAndReport(mix_file) ? 0 : 1;
  return 0;
}
