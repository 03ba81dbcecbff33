// What the match's sounds add up to, mixed by the loopback device from the game's own clips: the
// race music, two engines passing close, the player's jump, punch and landing, others' hits, a
// crowd landing at once and a tile cracking stay under full scale, and the engine loop wraps
// without a click; a sound played again is never a copy of the last one, and a start crowd of 24
// figures jumping, punching, hitting and landing over the race music stays under the peak ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "content/screens/screens.h"
#include "content/sounds/game_clips.h"
#include "engine/audio/audio.h"
#include "engine/audio/loudness.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "game/presentation/zp_action_sounds.h"
#include "game/presentation/zp_audio_player.h"
#include "tests/audio/audio_test_util.h"

namespace {

using zp::Vector3;
using zp::audiotest::Channel;
using zp::audiotest::kRate;

class ActionSoundsMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    ASSERT_TRUE(zp::Audio::Open(zp::AudioBackend::kLoopback, kRate));
    content::BuildAudioPlayer(zp::SceneObject::Create("Persistent")->GetNode());
    audio = ZPAudioPlayer::Instance.Get();
    sounds = ZPActionSounds::Instance.Get();
    ASSERT_TRUE(audio && sounds);
    zp::Audio::Loopback()->TakeCapture();
  }
  void TearDown() override {
    zp::ResetStatics();
    zp::Prefs::Close();
  }
  std::vector<float> Run(float seconds) {
    zp::Engine::Get().RunFrames(static_cast<int>(std::lround(seconds * 60)), 1.0f / 60);
    return zp::Audio::Loopback()->TakeCapture();
  }
  ZPAudioPlayer* audio = nullptr;
  ZPActionSounds* sounds = nullptr;
};

TEST_F(ActionSoundsMixTest, ABusyMomentStaysUnderFullScaleAndTheEngineLoopsCleanly) {
  audio->PlayMusic("GameLoop1");
  // Two engines at the level the match gives a car next to the ear, on either side.
  const float engine = ZPActionSounds::kEngineGain;
  const ZPVoice left = audio->PlayLoopAt("CarEngine", {-1, 0, 0}, engine, 1);
  const ZPVoice right = audio->PlayLoopAt("CarEngine", {1, 0, 0}, engine, 1);
  ASSERT_TRUE(audio->IsPlaying(left) && audio->IsPlaying(right));
  std::vector<float> mix = Run(0.3f);
  int me = 0, them = 0;
  std::vector<int> crowd(24);
  sounds->Play(ZPActionSound::kJump, {}, 1, &me, true);
  sounds->Play(ZPActionSound::kHit, {1, 0, 1}, 1, &them, false);
  auto more = Run(0.25f);
  mix.insert(mix.end(), more.begin(), more.end());
  sounds->Play(ZPActionSound::kPunch, {}, 1, &me, true);
  for (int& f : crowd) sounds->Play(ZPActionSound::kLand, {3, 0, 2}, 1, &f, false);
  sounds->Play(ZPActionSound::kTileCrack, {-3, 0, 4}, 1, nullptr, false);
  more = Run(0.4f);
  mix.insert(mix.end(), more.begin(), more.end());
  sounds->Play(ZPActionSound::kLand, {}, 1, &me, true);
  more = Run(1.2f);
  mix.insert(mix.end(), more.begin(), more.end());

  const zp::Loudness l = zp::MeasureLoudness(mix, kRate, 2);
  EXPECT_LT(l.sample_peak, 0.0);
  EXPECT_LT(l.true_peak, 0.5);
  // Busier than the music alone, but not by a flood's worth.
  EXPECT_GT(l.max_momentary, content::kMusicLoudness);
  EXPECT_LT(l.max_momentary, content::kSoundLoudness + 4);

  // The engine loop alone, as the device plays it: the step where it wraps is no bigger than the
  // steps inside it, and its second pass repeats its first.
  audio->StopAllAudios();
  Run(0.1f);
  const zp::ClipPtr clip = content::GameClip("CarEngine");
  ASSERT_TRUE(clip);
  audio->Play2DSound("CarEngine", true);
  const std::vector<float> out = Channel(Run(clip->Length() + 0.3f), 0);
  const size_t wrap = static_cast<size_t>(clip->Frames());
  ASSERT_GT(out.size(), wrap + 100);
  double worst = 0;
  for (size_t i = 1; i < wrap; ++i) worst = std::max(worst, double(std::fabs(out[i] - out[i - 1])));
  EXPECT_LE(std::fabs(out[wrap] - out[wrap - 1]), worst);
  for (size_t i = 0; i < 500; ++i) ASSERT_NEAR(out[wrap + i], out[i], 1e-4) << i;
}

// The largest difference of two renderings, each scaled to a peak of 1: a copy played at
// another level reads 0.
double ShapeDifference(std::vector<float> a, std::vector<float> b) {
  for (auto* v : {&a, &b}) {
    float peak = 0;
    for (float x : *v) peak = std::max(peak, std::fabs(x));
    if (peak > 0)
      for (float& x : *v) x /= peak;
  }
  double worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, double(std::fabs(a[i] - b[i])));
  return worst;
}

TEST_F(ActionSoundsMixTest, ASoundPlayedAgainIsNeverACopyOfTheLastOne) {
  // The own figure (no distance, no flood) and another figure beside it, each kind in turn.
  struct Case {
    ZPActionSound kind;
    bool own;
  };
  const Case cases[] = {{ZPActionSound::kJump, true},
                        {ZPActionSound::kPunch, true},
                        {ZPActionSound::kLand, true},
                        {ZPActionSound::kHit, false},
                        {ZPActionSound::kTileCrack, false}};
  for (const Case& c : cases) {
    const zp::ClipPtr clip = content::GameClip(ActionSoundClip(c.kind));
    ASSERT_TRUE(clip) << ActionSoundClip(c.kind);
    const float gap = std::max(clip->Length(), ZPSoundLimiter::Rule(c.kind).source_gap) + 0.1f;
    int figure = 0;
    std::vector<std::vector<float>> takes;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(sounds->Play(c.kind, c.own ? Vector3{} : Vector3{1, 0, 1}, 1, &figure, c.own))
          << ActionSoundClip(c.kind) << " " << i;
      takes.push_back(Channel(Run(gap), 0));
    }
    for (size_t i = 1; i < takes.size(); ++i)
      EXPECT_GT(ShapeDifference(takes[i - 1], takes[i]), 0.1)
          << ActionSoundClip(c.kind) << " take " << i << " repeats the one before";
  }
}

TEST_F(ActionSoundsMixTest, AStartCrowdOf24StaysUnderThePeakCeiling) {
  audio->PlayMusic("GameLoop1");
  std::vector<float> mix = Run(0.5f);
  // The player in the middle of the start line, 23 others within a few units, each jumping,
  // punching, being hit and landing at moments of their own over three seconds.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> across(-6, 6), along(-2, 2);
  std::vector<Vector3> at(24);
  for (size_t i = 1; i < at.size(); ++i) at[i] = {across(rng), 0, along(rng)};
  std::vector<int> figures(24);
  const ZPActionSound kinds[] = {ZPActionSound::kJump, ZPActionSound::kPunch, ZPActionSound::kHit,
                                 ZPActionSound::kLand};
  std::uniform_int_distribution<int> pick(0, 3);
  std::bernoulli_distribution acts(0.25);
  for (int frame = 0; frame < 180; ++frame) {
    for (size_t i = 0; i < at.size(); ++i)
      if (acts(rng)) sounds->Play(kinds[pick(rng)], at[i], 1, &figures[i], i == 0);
    const std::vector<float> more = Run(1.0f / 60);
    mix.insert(mix.end(), more.begin(), more.end());
  }
  const std::vector<float> tail = Run(1.0f);
  mix.insert(mix.end(), tail.begin(), tail.end());

  const zp::Loudness l = zp::MeasureLoudness(mix, kRate, 2);
  std::printf("crowd of 24: peak %.2f dBFS, true peak %.2f dBFS, loudest 400 ms %.1f LUFS\n",
              l.sample_peak, l.true_peak, l.max_momentary);
  EXPECT_LT(l.sample_peak, -1.0);
  EXPECT_LT(l.true_peak, -0.5);
  // Busier than the music, but the crowd is not heard more than a few dB over one sound.
  EXPECT_GT(l.max_momentary, content::kMusicLoudness);
  EXPECT_LT(l.max_momentary, content::kSoundLoudness + 3);
}

}  // namespace
