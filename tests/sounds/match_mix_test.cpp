// The match's sounds as the loopback device mixes them from the game's own clips: a sound played
// again is never a copy of the last one, and a start crowd of 24 figures jumping, punching,
// hitting and landing over the race music stays under the peak ceiling.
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

class MatchMixTest : public ::testing::Test {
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

TEST_F(MatchMixTest, ASoundPlayedAgainIsNeverACopyOfTheLastOne) {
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

TEST_F(MatchMixTest, AStartCrowdOf24StaysUnderThePeakCeiling) {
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
