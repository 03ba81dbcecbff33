/*
 * Builds a fresh world for each screen test and takes it down again. SetUp resets the statics
 * first, then opens preferences, texts and audio, and only then creates the objects, with the
 * audio player and every screen under one persistent root. Tests then advance time through Run and
 * read scene loads from loads_.
 */
#include "tests/presentation/screens_fixture.h"

#include <cmath>

#include "content/screens/screens.h"
#include "engine/audio/audio.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/platform/prefs.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_persistent.h"
#include "tests/audio/audio_test_util.h"

namespace screens_test {

void ScreensTest::SetUp() {
  zp::ResetStatics();
  zp::Prefs::OpenInMemory();
  L10nManager::LoadL10nTexts();
  zp::Audio::Open(zp::AudioBackend::kLoopback);
  for (const char* name : {"Alpha", "Beta"})
    zp::Recipes::AddScene(name, [this, name] {
      loads_.emplace_back(name, zp::Time::FrameCount());
      zp::SceneObject::Create(std::string(name) + "Ground");
    });
  persistent_ = zp::SceneObject::Create("Persistent");
  persistent_->AddComponent<ZPPersistent>();
  zp::SceneObject* audio = zp::SceneObject::Create("AudioPlayer", persistent_->GetNode());
  // Held inactive until AudioClips is filled, so the player wakes with its clips in place.
  audio->SetActive(false);
  audio->AddComponent<ZPAudioPlayer>()->AudioClips = {
      zp::audiotest::Tone("MenuLoop", 440, 0.25f), zp::audiotest::Tone("ButtonReturn", 880, 0.1f),
      zp::audiotest::Tone("ButtonClick", 1320, 0.1f)};
  audio->SetActive(true);
  content::BuildScreens(persistent_->GetNode());
  host_ = zp::SceneObject::Create("Host", persistent_->GetNode())->AddComponent<zp::Component>();
}

void ScreensTest::TearDown() {
  zp::ResetStatics();
  zp::Prefs::Close();
}

void ScreensTest::Run(float seconds, float dt) {
  // Rounds to whole frames, since a plain cast could drop one when the division lands just under
  // an integer: 0.15 s at 1/60 gives 9.
  zp::Engine::Get().RunFrames(static_cast<int>(std::lround(seconds / dt)), dt);
}

void ScreensTest::Language(const std::string& code) {
  L10nManager::SetLanguage(code);
}

}  // namespace screens_test
