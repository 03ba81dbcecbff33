// The null device (no sound card): sources keep time and never fail; device replacement and the
// per-frame step surviving engine resets.
#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/audio/source.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"

namespace zp {
namespace {

using audiotest::Tone;

class NullDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
  AudioSource* Source(ClipPtr clip, bool loop) {
    auto* s = SceneObject::Create("voice")->AddComponent<AudioSource>();
    s->SetClip(std::move(clip));
    s->SetLoop(loop);
    return s;
  }
};

TEST_F(NullDeviceTest, OneShotsEndAfterTheirLengthAndLoopsRunOn) {
  EXPECT_EQ(Audio::Device().Backend(), AudioBackend::kNull);  // nothing opened: silent
  AudioSource* shot = Source(Tone("Short", 440, 0.1f), false);
  AudioSource* loop = Source(Tone("Loop", 440, 0.1f), true);
  shot->Play();
  loop->Play();
  Engine::Get().RunFrames(3, 0.02f);
  EXPECT_TRUE(shot->IsPlaying());
  EXPECT_NEAR(shot->Time(), 0.06f, 1e-4);
  Engine::Get().RunFrames(3, 0.02f);  // 0.12 s > 0.1 s
  EXPECT_FALSE(shot->IsPlaying());
  EXPECT_EQ(shot->Time(), 0);
  Engine::Get().RunFrames(50, 0.02f);
  EXPECT_TRUE(loop->IsPlaying());
  EXPECT_NEAR(loop->Time(), std::fmod(1.12f, 0.1f), 1e-3);
  loop->Stop();
  EXPECT_FALSE(loop->IsPlaying());
  // Play restarts a one-shot from its beginning.
  shot->Play();
  Engine::Get().RunFrames(2, 0.02f);
  shot->Play();
  EXPECT_TRUE(shot->IsPlaying());
  EXPECT_EQ(shot->Time(), 0);
  // At twice the speed the clip's time runs twice as fast and it ends in half its length.
  shot->SetPitch(2);
  shot->Play();
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_NEAR(shot->Time(), 0.08f, 1e-4);
  Engine::Get().RunFrames(1, 0.02f);
  EXPECT_FALSE(shot->IsPlaying());
}

TEST_F(NullDeviceTest, NothingPlaysWithoutAClipOrOnAnInactiveObject) {
  AudioSource* none = Source(nullptr, false);
  none->Play();
  EXPECT_FALSE(none->IsPlaying());
  AudioSource* hidden = Source(Tone("T", 440, 1), false);
  hidden->GetSceneObject()->SetActive(false);
  hidden->Play();
  EXPECT_FALSE(hidden->IsPlaying());
  // Changing the clip of a playing source stops it.
  AudioSource* s = Source(Tone("A", 440, 1), false);
  s->Play();
  s->SetClip(Tone("B", 440, 1));
  EXPECT_FALSE(s->IsPlaying());
  // Empty clips play nothing.
  s->SetClip(AudioClip::Create("Empty", 44100, 1, {}));
  s->Play();
  EXPECT_FALSE(s->IsPlaying());
}

TEST_F(NullDeviceTest, AutoNeverFailsAndReopeningStopsSources) {
  EXPECT_TRUE(Audio::Open(AudioBackend::kAuto));  // the system output, or silence without one
  AudioSource* s = Source(Tone("T", 440, 1), true);
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  ASSERT_TRUE(Audio::Open(AudioBackend::kNull));
  EXPECT_FALSE(s->IsPlaying());
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  Audio::Close();
  EXPECT_EQ(Audio::Device().Backend(), AudioBackend::kNull);
  EXPECT_EQ(Audio::Loopback(), nullptr);
}

TEST_F(NullDeviceTest, NoSoundCardFallsBackToSilence) {
  if (Audio::Open(AudioBackend::kOpenAL)) GTEST_SKIP() << "this machine has a sound output";
  EXPECT_EQ(Audio::Device().Backend(), AudioBackend::kNull);
  AudioSource* s = Source(Tone("T", 440, 0.05f), false);
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  Engine::Get().RunFrames(4, 0.02f);
  EXPECT_FALSE(s->IsPlaying());
}

TEST_F(NullDeviceTest, TheFrameStepRunsAgainAfterAnEngineReset) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ResetStatics();  // drops the engine's services
    AudioSource* s = Source(Tone("T", 440, 0.05f), false);
    s->Play();
    Engine::Get().RunFrames(4, 0.02f);
    EXPECT_FALSE(s->IsPlaying());  // only the audio step can have ended it
  }
}

TEST_F(NullDeviceTest, SourcesOutliveNoDeviceAndDestroyedSourcesLeaveNoVoices) {
  AudioSource* s = Source(Tone("T", 440, 1), true);
  s->Play();
  SceneObject* o = s->GetSceneObject();
  Destroy(o);
  Engine::Get().RunFrames(1, 0.02f);
  // A reset with sources still alive: the device goes first or last, neither may crash.
  AudioSource* t = Source(Tone("T", 440, 1), true);
  t->Play();
  ResetStatics();
  EXPECT_EQ(Audio::Device().Backend(), AudioBackend::kNull);
}

}  // namespace
}  // namespace zp
