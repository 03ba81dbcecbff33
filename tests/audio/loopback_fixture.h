#pragma once
// A clean engine with the loopback device open at the tests' rate: sources placed in the scene,
// frames run, and what the device rendered meanwhile taken back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/source.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/audio/audio_test_util.h"

namespace zp::audiotest {

class LoopbackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    ASSERT_TRUE(Audio::Open(AudioBackend::kLoopback, kRate));
  }
  void TearDown() override { ResetStatics(); }

  /// A source of `clip` on an object of its own at `at`.
  AudioSource* Source(const std::string& name, ClipPtr clip, bool loop, Vector3 at = {}) {
    auto* o = SceneObject::Create(name);
    o->GetNode()->SetPosition(at);
    auto* s = o->AddComponent<AudioSource>();
    s->SetClip(std::move(clip));
    s->SetLoop(loop);
    return s;
  }
  /// Runs frames of 20 ms for `seconds` and returns what was rendered meanwhile.
  std::vector<float> Run(float seconds) {
    Engine::Get().RunFrames(static_cast<int>(std::lround(seconds / 0.02f)), 0.02f);
    return Audio::Loopback()->TakeCapture();
  }
};

}  // namespace zp::audiotest
