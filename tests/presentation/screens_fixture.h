#pragma once
// The shared screens as the first scene builds them (persistent root, theme, every screen), an
// audio player with two test tones on the loopback device, two scenes "Alpha" and "Beta" that
// record when they load, and a host component to run routines on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace screens_test {

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Frames of `dt` seconds for `seconds`.
  void Run(float seconds, float dt = 1.0f / 60);
  /// Sets the language of the texts (and the screens' fonts follow on their next show).
  void Language(const std::string& code);

  zp::SceneObject* persistent_ = nullptr;
  zp::Component* host_ = nullptr;
  /// Scene names in the order they loaded, with the frame each loaded in.
  std::vector<std::pair<std::string, long>> loads_;
};

}  // namespace screens_test
