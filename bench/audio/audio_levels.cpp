// zp-audio-levels: the loudness table of the game's clips. For every clip, as the synthesiser
// renders it ("raw") and as the game plays it (levelled): the level it is matched by (LUFS,
// integrated for a loop, loudest 400 ms for a one-shot), the sample peak, the share of its energy
// between 1 and 4 kHz and what a 300 Hz high-pass (a phone's speaker) takes off it.
//
//   zp-audio-levels                 the table
//   zp-audio-levels --wav DIR       also writes every levelled clip to DIR as WAV
//   zp-audio-levels --mix FILE      also renders the scripted race-start mix (audio_mix.cpp) to
//                                   FILE as WAV and prints its measurements
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  std::string wav_dir, mix_file;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) {
      wav_dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--mix") && i + 1 < argc) {
      mix_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--wav DIR] [--mix FILE.wav]\n", argv[0]);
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
