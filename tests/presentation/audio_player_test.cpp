// The audio player's voice pool and requests, on the loopback device (what is rendered is what
// was asked for) in virtual time.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/platform/prefs.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/zp_player_data.h"
#include "tests/audio/audio_test_util.h"

namespace {

using zp::audiotest::Channel;
using zp::audiotest::kRate;
using zp::audiotest::Rms;
using zp::audiotest::Tone;
using zp::audiotest::ToneAmplitude;

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    ASSERT_TRUE(zp::Audio::Open(zp::AudioBackend::kLoopback, kRate));
    auto* o = zp::SceneObject::Create("AudioPlayer");
    o->SetActive(false);  // authored fields first, as a recipe does
    player_ = o->AddComponent<ZPAudioPlayer>();
    player_->AudioClips = {Tone("Hum", 440, 0.25f), Tone("Beep", 1000, 0.3f),
                           Tone("Blip", 2000, 0.1f), nullptr};
    o->SetActive(true);
  }
  void TearDown() override {
    zp::ResetStatics();
    zp::Prefs::Close();
  }
  // Frames of 20 ms for `seconds`; what the device rendered meanwhile.
  std::vector<float> Run(float seconds) {
    zp::Engine::Get().RunFrames(static_cast<int>(std::lround(seconds / 0.02f)), 0.02f);
    return zp::Audio::Loopback()->TakeCapture();
  }
  int InUse() const {
    int n = 0;
    for (ZPAudioSource* v : player_->_audio_sources) n += v->Active();
    return n;
  }
  ZPAudioPlayer* player_ = nullptr;
};

TEST_F(AudioPlayerTest, CreationFillsTheTableAndThePool) {
  EXPECT_EQ(ZPAudioPlayer::Instance.Get(), player_);
  EXPECT_EQ(player_->_audio_clips.size(), 3u);  // the absent clip adds nothing
  ASSERT_EQ(player_->_audio_sources.size(), 32u);
  for (ZPAudioSource* v : player_->_audio_sources) {
    EXPECT_FALSE(v->Active());
    EXPECT_EQ(v->GetSceneObject()->Name(), "Audio");
    EXPECT_EQ(v->GetNode()->Parent(), player_->GetNode());
  }
  zp::Destroy(player_->GetSceneObject());
  zp::Engine::Get().RunFrame(0.02f);
  EXPECT_FALSE(ZPAudioPlayer::Instance);
}

TEST_F(AudioPlayerTest, PoolGrowsByEightAndAFreedVoiceComesFirst) {
  for (int i = 0; i < 32; ++i) player_->PlayMusic("Hum");
  EXPECT_EQ(InUse(), 32);
  player_->Play2DSound("Blip");
  ASSERT_EQ(player_->_audio_sources.size(), 40u);
  EXPECT_TRUE(player_->_audio_sources[32]->Active());
  EXPECT_TRUE(player_->_audio_sources[32]->_audio_source->IsPlaying());
  EXPECT_FLOAT_EQ(player_->_audio_sources[32]->_completed_time,
                  static_cast<float>(zp::Time::RealtimeSinceStartup()) + 0.1f);

  // Free voice 5 early in the pool and let the one-shot end: voice 5 is handed out before 32.
  player_->_audio_sources[5]->CleanBaseComponent();
  Run(0.12f);
  EXPECT_FALSE(player_->_audio_sources[32]->Active());
  EXPECT_EQ(player_->GetUnusedAudioSource(), player_->_audio_sources[5]);
  EXPECT_EQ(player_->GetUnusedAudioSource(), player_->_audio_sources[32]);
}

TEST_F(AudioPlayerTest, AFlatOneShotAskedForTwiceInAFramePlaysOnce) {
  player_->Play2DSound("Blip");
  player_->Play2DSound("Blip");
  player_->Play2DSound("Beep");
  EXPECT_EQ(InUse(), 2);
  Run(0.02f);
  player_->Play2DSound("Blip");  // a later frame plays it again
  EXPECT_EQ(InUse(), 3);
  player_->PlayMusic("Hum");  // loops are never merged
  player_->PlayMusic("Hum");
  EXPECT_EQ(InUse(), 5);
}

TEST_F(AudioPlayerTest, AOneShotFreesItsVoiceOnTheFirstFrameAtItsEnd) {
  zp::Engine::Get().RunFrame(0.3f);  // start later than 0
  player_->Play2DSound("Blip");      // 0.1 s
  ZPAudioSource* v = player_->_audio_sources[0];
  const float end = v->_completed_time;
  EXPECT_NEAR(end, zp::Time::RealtimeSinceStartup() + 0.1, 1e-6);
  double before = zp::Time::RealtimeSinceStartup();
  for (int i = 0; i < 20 && v->Active(); ++i) {
    before = zp::Time::RealtimeSinceStartup();
    zp::Engine::Get().RunFrame(1.0f / 64);
  }
  EXPECT_FALSE(v->Active());
  EXPECT_LT(static_cast<float>(before), end);  // the frame before was short of the end
  EXPECT_GE(static_cast<float>(zp::Time::RealtimeSinceStartup()), end);
}

TEST_F(AudioPlayerTest, MutedOrUnknownRequestsTakeNoVoice) {
  struct Case {
    const char* name;
    bool mute;
    std::function<void(ZPAudioPlayer*)> request;
  };
  const std::vector<std::string> empty;
  const Case cases[] = {
      {"muted flat", true, [](ZPAudioPlayer* p) { p->Play2DSound("Hum"); }},
      {"muted music", true, [](ZPAudioPlayer* p) { p->PlayMusic("Hum"); }},
      {"muted positioned", true, [](ZPAudioPlayer* p) { p->Play3DSound("Hum", {}, 1); }},
      {"muted follow", true, [](ZPAudioPlayer* p) { p->Play3DSoundFollow("Hum", 1, nullptr); }},
      {"unknown name", false, [](ZPAudioPlayer* p) { p->Play2DSound("Nope"); }},
      {"absent names", false, [](ZPAudioPlayer* p) { p->Play3DSound(nullptr, {}, 1); }},
      {"empty names", false, [&](ZPAudioPlayer* p) { p->Play3DSound(&empty, {}, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZPPlayerData::SetMuteSound(c.mute);
    c.request(player_);
    EXPECT_EQ(InUse(), 0);
    const std::vector<float> out = Run(0.1f);
    EXPECT_LT(Rms(out, 0, out.size()), 1e-6);
  }
}

TEST_F(AudioPlayerTest, TwoMusicRequestsPlayTwoLoopsAndStopAllFreesEveryVoice) {
  player_->PlayMusic("Hum");
  Run(0.1f);
  const std::vector<float> one = Channel(Run(0.2f), 0);
  player_->PlayMusic("Hum");
  Run(0.1f);
  const std::vector<float> two = Channel(Run(0.2f), 0);
  EXPECT_EQ(InUse(), 2);
  // Two copies of the same loop, started 0.3 s (whole cycles of 440 Hz) apart: twice the level.
  EXPECT_NEAR(ToneAmplitude(two, 0, two.size(), 440), 2 * ToneAmplitude(one, 0, one.size(), 440),
              0.02);
  auto* target = zp::SceneObject::Create("Target");
  player_->Play3DSoundFollow("Beep", 0.5f, target->GetNode());
  player_->StopAllAudios();
  for (ZPAudioSource* v : player_->_audio_sources) {
    EXPECT_FALSE(v->Active());
    EXPECT_EQ(v->_audio_source->Clip(), nullptr);
    EXPECT_FALSE(v->_follow);
    EXPECT_EQ(v->_completed_time, 0);
  }
  Run(0.04f);
  const std::vector<float> after = Run(0.1f);
  EXPECT_LT(Rms(after, 0, after.size()), 1e-6);
}

TEST_F(AudioPlayerTest, PositionedSoundsClampVolumeAndFollowTheirTarget) {
  const std::pair<float, float> volumes[] = {{1.7f, 1.0f}, {-0.5f, 0.0f}, {0.4f, 0.4f}};
  for (auto [asked, played] : volumes) {
    player_->Play3DSound("Beep", {1, 2, 3}, asked);
    ZPAudioSource* v = player_->_audio_sources[static_cast<size_t>(InUse() - 1)];
    EXPECT_FLOAT_EQ(v->_audio_source->Volume(), played);
    EXPECT_FLOAT_EQ(v->_audio_source->SpatialBlend(), 1);
    EXPECT_EQ(v->Position(), zp::Vector3(1, 2, 3));
  }
  // A flat sound after a quiet positioned one plays at full volume on that voice.
  player_->StopAllAudios();
  player_->Play2DSound("Beep");
  EXPECT_FLOAT_EQ(player_->_audio_sources[0]->_audio_source->Volume(), 1);

  auto* target = zp::SceneObject::Create("Target");
  player_->Play3DSoundFollow("Beep", 1, target->GetNode());
  ZPAudioSource* v = player_->_audio_sources[1];
  target->GetNode()->SetPosition({4, 0, 0});
  Run(0.02f);
  EXPECT_EQ(v->Position(), zp::Vector3(4, 0, 0));
  zp::Destroy(target);
  Run(0.02f);  // the target goes; the voice plays on where it was
  EXPECT_TRUE(v->Active());
  EXPECT_EQ(v->Position(), zp::Vector3(4, 0, 0));
  player_->Play3DSoundFollow("Blip", 1, nullptr);  // follows the player itself
  EXPECT_EQ(player_->_audio_sources[2]->_follow.Get(), player_->GetSceneObject());
}

TEST_F(AudioPlayerTest, AFullPoolTakesOverTheOldestOneShotInsteadOfGrowing) {
  // Ten loops, then a burst of one-shots far beyond the pool: the pool stops at its cap, the
  // loops play on, and each new sound replaces the one-shot that started first.
  for (int i = 0; i < 10; ++i) player_->PlayMusic("Hum");
  std::vector<ZPAudioSource*> order;
  for (int i = 0; i < 200; ++i) {
    player_->Play2DSound("Beep");
    zp::Engine::Get().RunFrame(0.001f);  // each starts a little later
  }
  EXPECT_EQ(player_->_audio_sources.size(), static_cast<size_t>(ZPAudioPlayer::MAX_AUDIO_SOURCES));
  int loops = 0, shots = 0;
  for (ZPAudioSource* v : player_->_audio_sources) {
    ASSERT_TRUE(v->Active());
    v->IsOneShot() ? ++shots : ++loops;
  }
  EXPECT_EQ(loops, 10);
  EXPECT_EQ(shots, ZPAudioPlayer::MAX_AUDIO_SOURCES - 10);
  // The one-shots alive are the latest 54 requests: their start times span 53 frames.
  double first = 1e9, last = 0;
  for (ZPAudioSource* v : player_->_audio_sources)
    if (v->IsOneShot())
      first = std::min(first, v->_started_time), last = std::max(last, v->_started_time);
  EXPECT_NEAR(last - first, 0.053, 1e-6);
  // With nothing but loops the oldest loop gives way.
  player_->StopAllAudios();
  for (int i = 0; i < ZPAudioPlayer::MAX_AUDIO_SOURCES; ++i) {
    player_->PlayMusic("Hum");
    zp::Engine::Get().RunFrame(0.001f);
  }
  ZPAudioSource* oldest = player_->_audio_sources[0];
  player_->PlayMusic("Beep");
  EXPECT_EQ(oldest->_audio_source->Clip()->Name(), "Beep");
}

}  // namespace
