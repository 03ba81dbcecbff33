// What the loopback device renders: loops and one-shots found in the mix, placement, volume and
// silencing by the scene.
#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/audio/loudness.h"
#include "engine/audio/source.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/loopback_fixture.h"

namespace zp {
namespace {

using audiotest::Channel;
using audiotest::kRate;
using audiotest::Rms;
using audiotest::Tone;
using audiotest::ToneAmplitude;

class LoopbackTest : public audiotest::LoopbackFixture {
 protected:
  void SetUp() override {
    LoopbackFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(Audio::Loopback(), nullptr);
  }
};

TEST_F(LoopbackTest, FindsALoopAndAOneShotInTheMix) {
  // 440 Hz looping every 0.25 s (whole cycles); a 1000 Hz one-shot of 0.3 s started at 0.5 s.
  AudioSource* loop = Source("loop", Tone("Hum", 440, 0.25f), true);
  AudioSource* shot = Source("shot", Tone("Beep", 1000, 0.3f), false);
  loop->Play();
  std::vector<float> mix = Run(0.5f);
  shot->Play();
  EXPECT_TRUE(shot->IsPlaying());
  const std::vector<float> rest = Run(1.0f);
  mix.insert(mix.end(), rest.begin(), rest.end());
  const std::vector<float> left = Channel(mix, 0);
  ASSERT_NEAR(static_cast<double>(left.size()), 1.5 * kRate, 2);

  const size_t window = kRate / 20;  // 50 ms: whole cycles of both tones
  const double loop_level = ToneAmplitude(left, 0, window, 440);
  ASSERT_GT(loop_level, 0.2);  // 0.5 at the centre pan of a stereo output
  for (size_t w = 0; w + window <= left.size(); w += window) {
    const double t = static_cast<double>(w) / kRate;
    SCOPED_TRACE(testing::Message() << "window at " << t << " s");
    // The loop sounds throughout, through every wrap of its clip, at a steady level.
    EXPECT_NEAR(ToneAmplitude(left, w, window, 440), loop_level, 0.01 * loop_level);
    const double beep = ToneAmplitude(left, w, window, 1000);
    if (t >= 0.5 && t + 0.05 <= 0.8 + 1e-9) {
      EXPECT_NEAR(beep, loop_level, 0.01 * loop_level);  // same amplitude as the loop's tone
    } else {
      EXPECT_LT(beep, 0.01 * loop_level);
    }
  }
  EXPECT_TRUE(loop->IsPlaying());
  EXPECT_FALSE(shot->IsPlaying());
}

struct PlaceCase {
  const char* name;
  float blend;
  Vector3 source;
  Vector3 listener;
  float listener_yaw;  // degrees about up
  double right_over_left_min, right_over_left_max;
  double level;  // of the louder channel, relative to a flat voice
};

TEST_F(LoopbackTest, PlacementFollowsBlendListenerAndDistance) {
  // A flat voice reaches each channel at -3 dB; the panner puts a voice in front 4.5 dB under
  // full on each and one to a side at full on that side.
  const double flat = M_SQRT1_2, centre = 0.5957;
  const PlaceCase cases[] = {
      {"flat ignores position", 0, {5, 0, 0}, {}, 0, 0.999, 1.001, 1},
      {"positioned right", 1, {3, 0, 0}, {}, 0, 20, 1e30, 1.0 / 3 / flat},
      {"listener turned round", 1, {3, 0, 0}, {}, 180, 0, 0.05, 1.0 / 3 / flat},
      {"in front", 1, {0, 0, 2}, {}, 0, 0.999, 1.001, 0.5 * centre / flat},
      {"listener moved", 1, {13, 0, 0}, {10, 0, 0}, 0, 20, 1e30, 1.0 / 3 / flat},
      {"near is full level", 1, {0, 0, 0.5f}, {}, 0, 0.999, 1.001, centre / flat},
  };
  const ClipPtr tone = Tone("Hum", 441, 0.1f);
  // A flat reference voice's level.
  AudioSource* ref = Source("ref", tone, true);
  ref->Play();
  Run(0.1f);
  const std::vector<float> ref_mix = Channel(Run(0.1f), 0);
  const double flat_level = Rms(ref_mix, 0, ref_mix.size());
  ASSERT_GT(flat_level, 0.1);
  ref->Stop();

  auto* ear = SceneObject::Create("ear");
  ear->AddComponent<AudioListener>();
  for (const PlaceCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    ear->GetNode()->SetPosition(pc.listener);
    ear->GetNode()->SetRotation(Quaternion::Euler({0, pc.listener_yaw, 0}));
    AudioSource* s = Source(pc.name, tone, true, pc.source);
    s->SetSpatialBlend(pc.blend);
    s->Play();
    Run(0.1f);  // past the start of the voice and the listener's move
    const std::vector<float> mix = Run(0.1f);
    const double l = Rms(Channel(mix, 0), 0, mix.size() / 2);
    const double r = Rms(Channel(mix, 1), 0, mix.size() / 2);
    const double ratio = r / std::max(l, 1e-12);
    EXPECT_GE(ratio, pc.right_over_left_min);
    EXPECT_LE(ratio, pc.right_over_left_max);
    EXPECT_NEAR(std::max(l, r) / flat_level, pc.level, 0.03 * pc.level);
    s->Stop();
  }
}

TEST_F(LoopbackTest, AMovingNodeCarriesItsSound) {
  AudioSource* s = Source("mover", Tone("Hum", 441, 0.1f), true, {-4, 0, 0});
  s->SetSpatialBlend(1);
  s->Play();
  Run(0.1f);
  std::vector<float> mix = Run(0.1f);
  EXPECT_GT(Rms(Channel(mix, 0), 0, mix.size() / 2), 20 * Rms(Channel(mix, 1), 0, mix.size() / 2));
  s->GetNode()->SetPosition({4, 0, 0});
  Run(0.04f);
  mix = Run(0.1f);
  EXPECT_GT(Rms(Channel(mix, 1), 0, mix.size() / 2), 20 * Rms(Channel(mix, 0), 0, mix.size() / 2));
}

TEST_F(LoopbackTest, VolumeAndMasterVolumeScaleTheVoice) {
  AudioSource* s = Source("v", Tone("Hum", 441, 0.1f), true);
  s->Play();
  Run(0.1f);
  const double full = Rms(Channel(Run(0.1f), 0), 0, kRate / 10);
  s->SetVolume(0.5f);
  Run(0.1f);
  EXPECT_NEAR(Rms(Channel(Run(0.1f), 0), 0, kRate / 10), 0.5 * full, 0.01 * full);
  AudioListener::SetVolume(0.5f);
  Run(0.1f);
  EXPECT_NEAR(Rms(Channel(Run(0.1f), 0), 0, kRate / 10), 0.25 * full, 0.01 * full);
  s->SetVolume(1.7f);  // clamped
  EXPECT_FLOAT_EQ(s->Volume(), 1);
}

TEST_F(LoopbackTest, AFlatMonoClipIsHeardAtItsOwnLoudness) {
  // Flat, a mono clip reaches each channel at -3 dB, so the pair reads the clip's own loudness
  // (the panner would put it 4.5 dB under full on both).
  const ClipPtr hum = Tone("Hum", 1000, 1.0f, 0.5f);
  AudioSource* s = Source("v", hum, false);
  s->Play();
  const std::vector<float> out = Run(1.2f);
  for (int c = 0; c < 2; ++c)
    EXPECT_NEAR(ToneAmplitude(Channel(out, c), kRate / 10, kRate / 2, 1000), 0.5 * M_SQRT1_2, 0.005)
        << c;
  EXPECT_NEAR(MeasureLoudness(out, kRate, 2).integrated, MeasureLoudness(*hum).integrated, 0.2);
}

TEST_F(LoopbackTest, PitchRaisesTheToneAndShortensTheClip) {
  // A 0.2 s one-shot of 441 Hz at 1.5 times the speed: 661.5 Hz, and over after 0.133 s.
  AudioSource* s = Source("v", Tone("Hum", 441, 0.2f), false);
  s->SetPitch(1.5f);
  s->Play();
  const std::vector<float> out = Channel(Run(0.3f), 0);
  const size_t n = kRate / 20;  // 50 ms from the start
  EXPECT_GT(ToneAmplitude(out, 0, n, 661.5), 10 * ToneAmplitude(out, 0, n, 441));
  EXPECT_GT(Rms(out, static_cast<size_t>(0.10 * kRate), kRate / 50), 0.1);
  EXPECT_LT(Rms(out, static_cast<size_t>(0.15 * kRate), kRate / 50), 1e-3);
  EXPECT_FALSE(s->IsPlaying());
  s->SetPitch(7);  // clamped
  EXPECT_FLOAT_EQ(s->Pitch(), 2);
}

TEST_F(LoopbackTest, DeactivatedOrDestroyedObjectsFallSilent) {
  AudioSource* a = Source("a", Tone("Hum", 441, 0.1f), true);
  AudioSource* b = Source("b", Tone("Low", 220, 0.1f), true);
  a->Play();
  b->Play();
  Run(0.1f);
  a->GetSceneObject()->SetActive(false);
  Destroy(b->GetSceneObject());
  Run(0.04f);  // the next frame's audio step sees both
  const std::vector<float> after = Channel(Run(0.2f), 0);
  EXPECT_LT(Rms(after, 0, after.size()), 1e-6);
  EXPECT_FALSE(a->IsPlaying());
  // Playing again needs the object active again.
  a->Play();
  EXPECT_FALSE(a->IsPlaying());
  a->GetSceneObject()->SetActive(true);
  a->Play();
  EXPECT_TRUE(a->IsPlaying());
  const std::vector<float> again = Channel(Run(0.1f), 0);
  EXPECT_GT(ToneAmplitude(again, 0, again.size(), 441), 0.2);
}

TEST_F(LoopbackTest, StereoClipsKeepTheirChannels) {
  std::vector<float> st;
  const ClipPtr left = Tone("L", 441, 0.1f), right = Tone("R", 882, 0.1f);
  for (int64_t i = 0; i < left->Frames(); ++i) {
    st.push_back(left->Samples()[i]);
    st.push_back(right->Samples()[i]);
  }
  AudioSource* s = Source("stereo", AudioClip::Create("St", kRate, 2, st), true);
  s->Play();
  const std::vector<float> mix = Run(0.1f);
  const std::vector<float> l = Channel(mix, 0), r = Channel(mix, 1);
  EXPECT_GT(ToneAmplitude(l, 0, l.size(), 441), 0.4);
  EXPECT_LT(ToneAmplitude(l, 0, l.size(), 882), 0.01);
  EXPECT_GT(ToneAmplitude(r, 0, r.size(), 882), 0.4);
  EXPECT_LT(ToneAmplitude(r, 0, r.size(), 441), 0.01);
}

}  // namespace
}  // namespace zp
