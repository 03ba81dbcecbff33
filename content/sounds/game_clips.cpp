#include "content/sounds/game_clips.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

#include "content/sounds/songs.h"
#include "engine/audio/loudness.h"
#include "engine/audio/synth/limiter.h"

namespace content {

const std::vector<std::string>& GameLoopClipNames() {
  static const std::vector<std::string> names = {"MenuLoop",  "MatchLoop", "CountDown",
                                                 "GameLoop1", "GameLoop2", "GameLoop3"};
  return names;
}

const std::vector<std::string>& GameSoundClipNames() {
  static const std::vector<std::string> names = {
      "GameFinish",      "ButtonClick", "ButtonReturn", "ButtonStart",
      "ButtonReConnect", "ButtonOn",    "ButtonOff",    "Error"};
  return names;
}

const std::vector<std::string>& ActionSoundClipNames() {
  static const std::vector<std::string> names = {"Jump",    "Punch",     "Hit",      "Land",
                                                 "CarHorn", "CarEngine", "BallRoll", "TileCrack",
                                                 "Win",     "Lose"};
  return names;
}

ClipPtr LevelClip(const ClipPtr& clip, bool loop, double target, double ceiling) {
  if (!clip || clip->Samples().empty()) return clip;
  std::vector<float> s = clip->Samples();
  const int rate = clip->SampleRate(), channels = clip->Channels();
  zp::synth::LimiterSettings limit;
  limit.ceiling = static_cast<float>(zp::DbToGain(ceiling));
  // Lift (or lower) to the target, then hold the peaks under the ceiling; limiting takes a little
  // loudness away, so measure again. The limiter never takes more than kMaxLimiting dB off a peak.
  constexpr double kMaxLimiting = 6;
  for (int pass = 0; pass < 3; ++pass) {
    const zp::Loudness l = zp::MeasureLoudness(s, rate, channels, loop, zp::TruePeak::kSkip);
    const double level = loop ? l.integrated : l.max_momentary;
    if (!std::isfinite(level) || !std::isfinite(l.sample_peak)) break;
    const double gain_db = std::min(target - level, ceiling + kMaxLimiting - l.sample_peak);
    if (std::fabs(gain_db) < 0.05 && l.sample_peak <= ceiling) break;
    const float gain = static_cast<float>(zp::DbToGain(gain_db));
    for (float& v : s) v *= gain;
    zp::synth::Limit(s, channels, rate, limit, loop);
  }
  // The limiter leaves peaks a hair over its ceiling where its ramp met them: scale those away.
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  if (peak > limit.ceiling)
    for (float& v : s) v *= limit.ceiling / peak;
  return zp::AudioClip::Create(clip->Name(), rate, channels, std::move(s));
}

const std::vector<ClipPtr>& GameClips() {
  // The clips are a pure function of the songs: made once, shared by every later registration.
  static std::once_flag once;
  static std::vector<ClipPtr> clips;
  std::call_once(once, [] {
    std::vector<std::future<ClipPtr>> jobs;
    for (auto& s : songs::GameLoopSongs())
      jobs.push_back(std::async(std::launch::async, [s] {
        return LevelClip(zp::synth::RenderLoop(s.name, s.song), true, kMusicLoudness);
      }));
    auto one_shots = songs::GameSoundSongs();
    for (auto& s : songs::ActionSongs()) one_shots.push_back(s);
    for (auto& s : one_shots)
      jobs.push_back(std::async(std::launch::async, [s] {
        return LevelClip(zp::synth::RenderOneShot(s.name, s.song), false, kSoundLoudness);
      }));
    for (auto& j : jobs) clips.push_back(j.get());
  });
  return clips;
}

ClipPtr GameClip(const std::string& name) {
  for (const ClipPtr& c : GameClips())
    if (c->Name() == name) return c;
  return nullptr;
}

bool IsLoopClip(const std::string& name) {
  const auto& loops = GameLoopClipNames();
  return std::find(loops.begin(), loops.end(), name) != loops.end();
}

void RegisterGameClips() {
  for (const ClipPtr& c : GameClips()) zp::AudioClips::Register(c);
}

}  // namespace content
