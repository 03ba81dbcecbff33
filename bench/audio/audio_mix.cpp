// The scripted race start, mixed by the engine's loopback device through the game's own audio
// player and match sounds: the countdown, the race music, the player's jump and landing, a car
// passing with its engine and horn, a punch that hits, a crowd landing at once, a tile cracking,
// and the win jingle over the music. Written to WAV and measured: loudness over time, peaks, and
// steps between neighbouring samples that stand out (clicks).
#include "bench/audio/audio_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "content/content.h"
#include "content/sounds/game_clips.h"
#include "engine/audio/audio.h"
#include "engine/audio/loudness.h"
#include "engine/audio/wav.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/world.h"
#include "engine/platform/prefs.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/presentation/zp_action_sounds.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/zp_layers.h"

namespace audiomix {
namespace {

// Plays a fixed timeline of sounds into a loopback device while stepping the engine at 60 frames a
// second, then measures what the device captured and saves it as a WAV. RenderAndReport does this
// in one pass: it resets the engine, opens the device, loads a scene, looks up the two sound
// objects, runs the cues, takes the capture and shuts the engine and device down. The measurements
// share that one buffer of interleaved stereo samples, so they have to be finished before it is
// moved into the saved clip.
constexpr int kRate = 44100;
constexpr float kFrame = 1.0f / 60;

struct Cue {
  float at;
  const char* what;
  std::function<void()> run;
};

// Converts a linear peak to decibels: 1.0 gives 0, 0.5 gives about -6.0. A silent window has peak
// 0 and gives minus infinity.
double Db(double v) {
  return v > 0 ? 20 * std::log10(v) : -HUGE_VAL;
}

}  // namespace

bool RenderAndReport(const std::string& wav_path) {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  zp::Prefs::OpenInMemory();
  if (!zp::Audio::Open(zp::AudioBackend::kLoopback, kRate)) {
    std::fprintf(stderr, "mix: no loopback device\n");
    return false;
  }
  zp::PhysicsWorld::Get();
  ZPLayers::Store();
  content::RegisterAll();
  zp::Engine::Get().LoadSceneNow("Splash");
  ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get();
  ZPActionSounds* sounds = ZPActionSounds::Instance.Get();
  if (!audio || !sounds) return false;
  zp::Audio::Loopback()->TakeCapture();  // from here on

  // The ear is at the origin (no player): the player's own sounds are played as its own.
  int me = 0, other = 0;
  // Only the addresses of these ints are used, as the identity of whoever makes a sound. The
  // vector has its full size from the start, so the 24 addresses stay distinct and valid for the
  // run.
  std::vector<int> crowd(24);
  LVCarController* car = nullptr;
  // Keep the entries in ascending time: the frame loop stops at the first cue that is not due yet,
  // so one out of order would be held back by a later one before it. The lambdas capture locals by
  // reference and therefore may only run inside this function.
  const std::vector<Cue> cues = {
      {0.0f, "countdown", [&] { audio->StopAllAudios(), audio->PlayMusic("CountDown"); }},
      {3.0f, "race music", [&] { audio->StopAllAudios(), audio->PlayMusic("GameLoop1"); }},
      {3.4f, "jump", [&] { sounds->Play(ZPActionSound::kJump, {}, 1, &me, true); }},
      {4.0f, "landing", [&] { sounds->Play(ZPActionSound::kLand, {}, 0.8f, &me, true); }},
      {4.2f, "car sets off",
       [&] {
         car = LVCarController::SpawnInstance("CarSedan");
         car->SetPosition({-4, 0, -40});
         car->SetForward(zp::Vector3::Forward());
       }},
      {5.2f, "punch", [&] { sounds->Play(ZPActionSound::kPunch, {}, 0.9f, &me, true); }},
      {5.3f, "hit",
       [&] {
         sounds->Play(ZPActionSound::kHit, {1.5f, 0, 1}, 0.9f, &other, false);
       }},
      {7.0f, "crowd of 24 lands",
       [&] {
         int heard = 0;
         for (size_t i = 0; i < crowd.size(); ++i) {
           // Places the landings 3, 5, 7, 9, 11 or 13 units from the ear, each turned 0.7 rad from
           // the one before, so that they differ in distance and direction.
           const float a = static_cast<float>(i) * 0.7f, d = 3 + static_cast<float>(i % 6) * 2;
           heard += sounds->Play(ZPActionSound::kLand, {d * std::cos(a), 0, d * std::sin(a)}, 1,
                                 &crowd[i], false);
         }
         std::printf("  crowd: %d of %zu landings heard\n", heard, crowd.size());
       }},
      {8.0f, "tile cracks",
       [&] {
         sounds->Play(ZPActionSound::kTileCrack, {5, 0, 3}, 1, nullptr, false);
       }},
      {8.5f, "win jingle", [&] { audio->Play2DSound("Win"); }},
  };
  const float length = 12;
  size_t next = 0;
  int max_voices = 0;
  // Keyed by clip name, then by voice and serial. A voice that plays for many frames inserts the
  // same pair again and again, which the set counts as one start.
  std::map<std::string, std::set<std::pair<const ZPAudioSource*, uint32_t>>> started;
  for (float t = 0; t < length; t += kFrame) {
    // The small tolerance makes up for rounding in t, which is a running sum of 1/60 and could
    // otherwise fire a cue one frame late.
    while (next < cues.size() && cues[next].at <= t + 1e-4f) {
      std::printf("  %5.2f s  %s\n", cues[next].at, cues[next].what);
      cues[next++].run();
    }
    // Moves the car 0.5 units a frame. From z -40 it passes the ear after about 1.3 s and is
    // switched off beyond z 40 after about 2.7 s, shortly before the crowd lands at 7.0 s.
    if (car && car->Active()) car->SetPosition(car->Position() + zp::Vector3{0, 0, 30 * kFrame});
    if (car && car->Position().z > 40) car->SetActive(false);
    zp::Engine::Get().RunFrame(kFrame);
    int in_use = 0;
    for (ZPAudioSource* v : audio->_audio_sources) {
      in_use += v->Active();
      if (v->Active() && v->_audio_source->Clip())
        started[v->_audio_source->Clip()->Name()].insert({v, v->_serial});
    }
    max_voices = std::max(max_voices, in_use);
  }
  std::printf("  played:");
  for (const auto& [clip, starts] : started) std::printf(" %s x%zu", clip.c_str(), starts.size());
  std::printf("\n");
  std::vector<float> mix = zp::Audio::Loopback()->TakeCapture();
  zp::Engine::Get().Reset();
  zp::Audio::Close();
  zp::Prefs::Close();
  // Two samples per frame, so this asks for at least one second of sound before anything is
  // measured.
  if (mix.size() < 2 * kRate) return false;

  // Loudness and peaks.
  const zp::Loudness all = zp::MeasureLoudness(mix, kRate, 2);
  std::printf(
      "mix: %.1f s, integrated %.1f LUFS, loudest 400 ms %.1f LUFS, sample peak %.2f dBFS, "
      "true peak %.2f dBFS, most voices in use %d of %zu\n",
      static_cast<double>(mix.size()) / 2 / kRate, all.integrated, all.max_momentary,
      all.sample_peak, all.true_peak, max_voices, static_cast<size_t>(64));
  std::printf("  t(s)   momentary LUFS   peak dBFS\n");
  // Both are counted in samples of both channels: 35280 for the 0.4 s window and 44100 for the 0.5
  // s hop. The last 0.1 s of each hop is not in the table, but the figures for the whole mix
  // include it.
  const size_t window = static_cast<size_t>(0.4 * kRate) * 2,
               hop = static_cast<size_t>(0.5 * kRate) * 2;
  for (size_t at = 0; at + window <= mix.size(); at += hop) {
    const std::vector<float> w(mix.begin() + static_cast<long>(at),
                               mix.begin() + static_cast<long>(at + window));
    float peak = 0;
    for (float v : w) peak = std::max(peak, std::fabs(v));
    const zp::Loudness l = zp::MeasureLoudness(w, kRate, 2, false, zp::TruePeak::kSkip);
    std::printf("  %4.1f   %8.1f        %7.1f\n", static_cast<double>(at) / 2 / kRate,
                l.max_momentary, Db(peak));
  }

  // Clicks: a second difference far above what the mix shows anywhere else.
  std::vector<double> d2;
  // Goes through the left channel and then the right, so each fills one half of d2. Neighbours in
  // one channel are two samples apart. A steady ramp such as 0.1, 0.2, 0.3 gives 0, while a jump
  // 0, 0, 0.5 gives 0.5.
  for (int c = 0; c < 2; ++c)
    for (size_t i = 2 * 2 + static_cast<size_t>(c); i < mix.size(); i += 2)
      d2.push_back(std::fabs(mix[i] - 2 * mix[i - 2] + mix[i - 4]));
  // Works on a copy because nth_element reorders its input, and the position in d2 is needed below
  // to tell the time of a step.
  std::vector<double> sorted = d2;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() * 9999 / 10000),
                   sorted.end());
  const double p9999 = sorted[sorted.size() * 9999 / 10000];
  const double worst = *std::max_element(d2.begin(), d2.end());
  int clicks = 0;
  // The threshold follows the mix itself: only about one value in 10000 lies above the percentile,
  // so a few clicks hardly move it. The remainder by half the size turns an index from either
  // channel into a time.
  for (size_t i = 0; i < d2.size(); ++i)
    if (d2[i] > 3 * p9999) {
      if (++clicks <= 5)
        std::printf("  step at %.3f s: %.3f (3 x the 99.99th percentile is %.3f)\n",
                    static_cast<double>(i % (d2.size() / 2)) / kRate, d2[i], 3 * p9999);
    }
  std::printf("clicks: %d samples with a step over 3x the 99.99th percentile (%.4f); worst %.4f\n",
              clicks, p9999, worst);
  // Only the sample peak decides this; the true peak is just printed. A clipped mix is still
  // written, so that it can be listened to, and then reported as false.
  const bool clipped = all.sample_peak >= 0;
  std::printf("%s\n", clipped ? "CLIPPED: peak at or over 0 dBFS" : "no clipping");

  const zp::ClipPtr out = zp::AudioClip::Create("mix", kRate, 2, std::move(mix));
  if (!zp::WriteWav(*out, wav_path)) return false;
  std::printf("wrote %s\n", wav_path.c_str());
  return !clipped;
}

}  // namespace audiomix
