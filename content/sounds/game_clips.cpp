#include "content/sounds/game_clips.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

#include "content/sounds/songs.h"
#include "content/sounds/sound_measure.h"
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

ClipPtr AddPresence(const ClipPtr& clip, bool loop, double share) {
  if (!clip || clip->Samples().empty()) return clip;
  const int rate = clip->SampleRate(), channels = clip->Channels();
  const std::vector<float>& x = clip->Samples();
  if (BandShare(x, rate, channels, 1000, 4000) >= share) return clip;
  // The 1-4 kHz band without phase shift (filtered forward, then backward), so adding it only
  // lifts the band. A loop is filtered over three passes and the middle one kept, so the band
  // continues across the loop point; a one-shot is padded with silence on both sides.
  const size_t n = x.size();
  const size_t pad = loop ? n : static_cast<size_t>(rate / 10) * static_cast<size_t>(channels);
  std::vector<float> in;
  in.reserve(n + 2 * pad);
  if (loop) {
    for (int k = 0; k < 3; ++k) in.insert(in.end(), x.begin(), x.end());
  } else {
    in.assign(pad, 0.0f);
    in.insert(in.end(), x.begin(), x.end());
    in.insert(in.end(), pad, 0.0f);
  }
  auto band_of = [&](std::vector<float> v) {
    v = LowPass(HighPass(v, rate, channels, 1000), rate, channels, 4000);
    std::reverse(v.begin(), v.end());  // interleaved channels stay apart when reversed whole
    v = LowPass(HighPass(v, rate, channels, 1000), rate, channels, 4000);
    std::reverse(v.begin(), v.end());
    return v;
  };
  const std::vector<float> band = band_of(std::move(in));
  // A one-shot's added band fades out over its last 5 ms, so it still ends in silence.
  std::vector<float> added(n);
  const size_t fade = loop ? 0 : std::min(n, static_cast<size_t>(rate / 200) * channels);
  for (size_t i = 0; i < n; ++i) {
    const size_t from_end = n - 1 - i;
    const float ramp = from_end < fade ? static_cast<float>(from_end / channels) /
                                             static_cast<float>(fade / channels)
                                       : 1.0f;
    added[i] = ramp * band[pad + i];
  }
  // The least added band (up to twice its own level, +9.5 dB) that reaches the share. The mix
  // x + g a and its band X + g A are linear in g, so its share is a ratio of two quadratics in g
  // whose six sums are taken once.
  auto band_part = [&](const std::vector<float>& v) {
    return LowPass(LowPass(HighPass(HighPass(v, rate, channels, 1000), rate, channels, 1000), rate,
                           channels, 4000),
                   rate, channels, 4000);
  };
  const std::vector<float> bx = band_part(x), ba = band_part(added);
  double xx = 0, xa = 0, aa = 0, XX = 0, XA = 0, AA = 0;
  for (size_t i = 0; i < n; ++i) {
    xx += double(x[i]) * x[i], xa += double(x[i]) * added[i], aa += double(added[i]) * added[i];
    XX += double(bx[i]) * bx[i], XA += double(bx[i]) * ba[i], AA += double(ba[i]) * ba[i];
  }
  auto share_at = [&](double g) {
    const double all = xx + 2 * g * xa + g * g * aa;
    return all > 0 ? (XX + 2 * g * XA + g * g * AA) / all : 0.0;
  };
  double lo = 0, hi = 2;
  if (share_at(hi) >= share)
    for (int step = 0; step < 30; ++step) {
      const double mid = (lo + hi) / 2;
      (share_at(mid) >= share ? hi : lo) = mid;
    }
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = x[i] + static_cast<float>(hi) * added[i];
  return zp::AudioClip::Create(clip->Name(), rate, channels, std::move(out));
}

ClipPtr LevelClip(const ClipPtr& clip, bool loop, double target, double ceiling) {
  if (!clip || clip->Samples().empty()) return clip;
  std::vector<float> s = clip->Samples();
  const int rate = clip->SampleRate(), channels = clip->Channels();
  zp::synth::LimiterSettings limit;
  limit.ceiling = static_cast<float>(zp::DbToGain(ceiling));
  // Lift (or lower) to the target, then hold the peaks under the ceiling; limiting takes a little
  // loudness away, so measure again. The limiter never takes more than kMaxLimiting dB off a peak.
  constexpr double kMaxLimiting = 8;
  for (int pass = 0; pass < 6; ++pass) {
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
        return LevelClip(AddPresence(zp::synth::RenderLoop(s.name, s.song), true, kMusicPresence),
                         true, kMusicLoudness);
      }));
    auto sounds = songs::GameSoundSongs();
    for (auto& s : songs::ActionSongs()) sounds.push_back(s);
    for (auto& s : sounds)
      jobs.push_back(std::async(std::launch::async, [s] {
        // The engine and the rolling ball run as long as their cause: loops at the sounds' level.
        const bool loop = IsLoopClip(s.name);
        const ClipPtr raw =
            loop ? zp::synth::RenderLoop(s.name, s.song) : zp::synth::RenderOneShot(s.name, s.song);
        return LevelClip(AddPresence(raw, loop, kSoundPresence), loop, kSoundLoudness);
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

bool IsMusicClip(const std::string& name) {
  const auto& loops = GameLoopClipNames();
  return std::find(loops.begin(), loops.end(), name) != loops.end();
}

bool IsLoopClip(const std::string& name) {
  return IsMusicClip(name) || name == "CarEngine" || name == "BallRoll";
}

void RegisterGameClips() {
  for (const ClipPtr& c : GameClips()) zp::AudioClips::Register(c);
}

}  // namespace content
