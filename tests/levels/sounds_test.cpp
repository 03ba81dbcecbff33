// The match's sounds of the obstacles and of what figures suffer, through the real audio player
// and its voice pool on the null device: engines on a bounded number of loop voices, a honk per
// trip, a hit per strike, a crack per tile, and the flood rules.
#include <algorithm>
#include <map>
#include <set>

#include "engine/platform/prefs.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/presentation/zp_action_sounds.h"
#include "game/presentation/zp_audio_player.h"
#include "game/services/zp_player_data.h"
#include "tests/levels/level_fixture.h"

namespace {

using zp::Vector3;

class LevelSoundsTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    zp::Prefs::OpenInMemory();
    audio = ZPAudioPlayer::Instance.Get();
    sounds = ZPActionSounds::Instance.Get();
    ASSERT_TRUE(audio && sounds);
    ASSERT_TRUE(audio->HasClips());
  }
  void TearDown() override {
    LevelTest::TearDown();
    zp::Prefs::Close();
  }
  // Frames one at a time, noting each start of a clip (a voice and its start count).
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      Note();
    }
  }
  void Note() {
    for (ZPAudioSource* v : audio->_audio_sources)
      if (v->Active() && v->_audio_source->Clip())
        starts[v->_audio_source->Clip()->Name()].insert({v, v->_serial});
  }
  int Starts(const std::string& clip) { return static_cast<int>(starts[clip].size()); }
  // Voices playing a clip now.
  std::vector<ZPAudioSource*> Playing(const std::string& clip) const {
    std::vector<ZPAudioSource*> out;
    for (ZPAudioSource* v : audio->_audio_sources)
      if (v->Active() && v->_audio_source->Clip() && v->_audio_source->Clip()->Name() == clip)
        out.push_back(v);
    return out;
  }
  static LVCarController* CarAt(Vector3 at, Vector3 forward = Vector3::Forward()) {
    LVCarController* car = LVCarController::SpawnInstance("CarSedan");
    car->SetPosition(at);
    car->SetForward(forward);
    return car;
  }

  ZPAudioPlayer* audio = nullptr;
  ZPActionSounds* sounds = nullptr;
  std::map<std::string, std::set<std::pair<ZPAudioSource*, uint32_t>>> starts;
};

TEST_F(LevelSoundsTest, NearestCarsGetTheEngineLoopsAndThePoolStaysCapped) {
  ASSERT_EQ(sounds->EarPosition(), Vector3::Zero());  // no player, no camera: the origin
  // Five cars beside the ear, none heading for it; one more far beyond the engines' reach.
  std::vector<LVCarController*> cars;
  for (int i = 0; i < 5; ++i) cars.push_back(CarAt({3.0f + 4 * i, 0, 2}, Vector3::Right()));
  cars.push_back(CarAt({0, 0, ZPActionSounds::kEngineRange + 5}));
  Run(3);
  ASSERT_EQ(sounds->EngineVoicesPlaying(), ZPActionSounds::kEngineVoices);
  std::vector<ZPAudioSource*> engines = Playing("CarEngine");
  ASSERT_EQ(engines.size(), 2u);
  float near_volume = 0, far_volume = 1;
  for (ZPAudioSource* v : engines) {
    EXPECT_TRUE(v->_audio_source->Loop());
    EXPECT_FALSE(v->IsOneShot());
    const float x = v->Position().x;
    EXPECT_TRUE(std::fabs(x - 3) < 0.01f || std::fabs(x - 7) < 0.01f) << x;  // the nearest two
    (std::fabs(x - 3) < 0.01f ? near_volume : far_volume) = v->_audio_source->Volume();
  }
  EXPECT_GT(near_volume, far_volume);
  EXPECT_LE(near_volume, ZPActionSounds::kEngineGain);
  Run(30);
  EXPECT_EQ(Starts("CarEngine"), 2);  // the loops run on, nothing restarts them
  EXPECT_EQ(Starts("CarHorn"), 0);

  // A burst of one-shots fills the pool to its cap: the oldest one-shots are taken over, the
  // engine loops play on.
  for (int i = 0; i < 100; ++i) audio->PlayAt("Punch", {0, 0, 1}, 1, 1);
  EXPECT_EQ(static_cast<int>(audio->_audio_sources.size()), ZPAudioPlayer::MAX_AUDIO_SOURCES);
  Run(1);
  EXPECT_EQ(sounds->EngineVoicesPlaying(), 2);
  EXPECT_EQ(Starts("CarEngine"), 2);

  // The nearest car leaves (back to its pool): its voice goes to the next one.
  cars[0]->SetActive(false);
  Run(2);
  EXPECT_EQ(sounds->EngineVoicesPlaying(), 2);
  EXPECT_EQ(Starts("CarEngine"), 3);
  for (ZPAudioSource* v : Playing("CarEngine")) EXPECT_GT(v->Position().x, 5);
  // All gone: no engine plays, the voices are free.
  LVCarController::CleanAllInstances();
  Run(2);
  EXPECT_EQ(sounds->EngineVoicesPlaying(), 0);
  EXPECT_TRUE(Playing("CarEngine").empty());
}

TEST_F(LevelSoundsTest, RollingBallsNearTheEarRumbleOnTwoVoicesAndAStillOneIsSilent) {
  // Three balls rolling by the ear (the lab floor was dropped: they fall, so they move), one
  // lying still on a kinematic hold.
  std::vector<LVRollingBallController*> balls;
  for (int i = 0; i < 4; ++i) {
    LVRollingBallController* b = LVRollingBallController::SpawnInstance("BallPink");
    ASSERT_NE(b, nullptr);
    b->SetPosition({2.0f + 3 * i, 1, 0});
    balls.push_back(b);
  }
  auto* still = balls[0]->GetSceneObject()->GetComponent<zp::RigidBody>();
  still->SetKinematic(true);
  Run(20);
  EXPECT_EQ(sounds->BallVoicesPlaying(), ZPActionSounds::kBallVoices);
  for (ZPAudioSource* v : Playing("BallRoll")) {
    EXPECT_TRUE(v->_audio_source->Loop());
    EXPECT_GT(v->Position().x, 3);  // not the one lying still
    EXPECT_LE(v->_audio_source->Volume(), ZPActionSounds::kBallGain);
  }
  LVRollingBallController::CleanAllInstances();
  Run(2);
  EXPECT_EQ(sounds->BallVoicesPlaying(), 0);
}

TEST_F(LevelSoundsTest, ACarHonksOncePerTripComingThisWay) {
  LVCarController* car = CarAt({0, 0, -20}, Vector3::Forward());
  Run(5);
  EXPECT_EQ(Starts("CarHorn"), 0);  // still too far
  for (int i = 0; i < 60; ++i) {
    car->SetPosition(car->Position() + Vector3{0, 0, 0.5f});
    Run(1);
  }
  ASSERT_GT(car->Position().z, 5);  // it went by
  EXPECT_EQ(Starts("CarHorn"), 1);
  // A new trip of the same pooled car may honk again (after the horn's own gap).
  car->SetActive(false);
  Run(1);
  Frames(200);
  LVCarController* again = CarAt({0, 0, -8});
  ASSERT_EQ(again, car);
  Run(2);
  EXPECT_EQ(Starts("CarHorn"), 2);
}

TEST_F(LevelSoundsTest, AStruckFigureIsHeardOncePerStrike) {
  ZPController* fig = Figure({2, 1, 0});
  LVCarController* car = CarAt({2, 0, -2});
  car->OnContactBegin(TouchBy(fig));
  car->OnContactBegin(TouchBy(fig, ZPBodyPart::Body));  // the same pass: one push, one sound
  Note();
  EXPECT_EQ(Starts("Hit"), 1);
  ASSERT_EQ(Playing("Hit").size(), 1u);
  // Heard as another figure (no player owns it): quieter than a sound of the own figure.
  EXPECT_LT(Playing("Hit")[0]->_audio_source->Volume(), ZPActionSounds::kOthersGain + 1e-4f);
}

TEST_F(LevelSoundsTest, ACrowdOfLandingsIsHeldBackAndFarSoundsTakeNoVoice) {
  // 24 figures landing at once, 5 units away: one is heard (copies started together would add up).
  std::vector<int> figures(24);
  int played = 0;
  for (int& f : figures) played += sounds->Play(ZPActionSound::kLand, {5, 0, 0}, 1, &f, false);
  EXPECT_EQ(played, 1);
  // Landing one a frame over 0.4 s: three are heard, 50 ms or more apart, each 6 dB quieter.
  Frames(40);
  played = 0;
  std::vector<float> levels;
  for (int& f : figures) {
    if (sounds->Play(ZPActionSound::kLand, {5, 0, 0}, 1, &f, false)) {
      ++played;
      std::vector<ZPAudioSource*> lands = Playing("Land");
      ZPAudioSource* newest = *std::max_element(
          lands.begin(), lands.end(),
          [](ZPAudioSource* a, ZPAudioSource* b) { return a->_started_time < b->_started_time; });
      levels.push_back(newest->_audio_source->Volume());
    }
    Frames(1);
  }
  EXPECT_EQ(played, ZPSoundLimiter::Rule(ZPActionSound::kLand).per_window);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_NEAR(levels[1], levels[0] * 0.5f, 1e-3f);
  EXPECT_NEAR(levels[2], levels[1] * 0.5f, 1e-3f);
  // The own figure's landing is heard all the same, at full level and centred.
  int own = 0;
  EXPECT_TRUE(sounds->Play(ZPActionSound::kLand, {0, 0, 0}, 1, &own, true));
  // One figure lands twice within its gap: once.
  Frames(40);  // past the window
  EXPECT_TRUE(sounds->Play(ZPActionSound::kLand, {5, 0, 0}, 1, &figures[0], false));
  EXPECT_FALSE(sounds->Play(ZPActionSound::kLand, {5, 0, 0}, 1, &figures[0], false));
  // Beyond the far distance nothing plays and no voice is taken.
  const size_t pool = audio->_audio_sources.size();
  EXPECT_FALSE(sounds->Play(ZPActionSound::kJump, {ZPActionSounds::kFarDistance + 1, 0, 0}, 1,
                            nullptr, false));
  EXPECT_TRUE(Playing("Jump").empty());
  EXPECT_EQ(audio->_audio_sources.size(), pool);
  // Levels fall with distance.
  EXPECT_EQ(ZPActionSounds::DistanceGain(1), 1.0f);
  EXPECT_GT(ZPActionSounds::DistanceGain(8), ZPActionSounds::DistanceGain(20));
  EXPECT_GT(ZPActionSounds::DistanceGain(20), ZPActionSounds::DistanceGain(35));
  EXPECT_EQ(ZPActionSounds::DistanceGain(ZPActionSounds::kFarDistance), 0.0f);
}

TEST_F(LevelSoundsTest, MutedPlaysNothing) {
  ZPPlayerData::SetMuteSound(true);
  CarAt({3, 0, 2});
  Run(3);
  EXPECT_EQ(sounds->EngineVoicesPlaying(), 0);
  EXPECT_FALSE(sounds->Play(ZPActionSound::kJump, {1, 0, 0}, 1, nullptr, true));
  for (ZPAudioSource* v : audio->_audio_sources) EXPECT_FALSE(v->Active());
}

class HexSoundsTest : public LevelSoundsTest {
 protected:
  void SetUp() override {
    LevelSoundsTest::SetUp();
    if (HasFatalFailure()) return;
    zp::Engine::Get().LoadSceneNow("GameHexFall");
    map = LVHexFallMap::Instance.Get();
    ASSERT_NE(map, nullptr);
    // The tiles of the test are within reach of the ear (the origin, with no player or camera).
    ASSERT_LT((map->TileCentre(0, 4, 4) - sounds->EarPosition()).Magnitude(), 20);
    LevelHooks::HexWatchedPositions = [this] { return watched; };
    map->IsGameStarted = true;
  }
  LVHexFallMap* map = nullptr;
  std::vector<Vector3> watched;
};

TEST_F(HexSoundsTest, ATileAboutToFallCracksOnceAndAPeersTileAsItGoes) {
  watched = {map->TileCentre(0, 4, 4) + Vector3{0, 1, 0}};
  Run(1);
  EXPECT_EQ(Starts("TileCrack"), 1);  // its countdown has begun
  Run(80);                            // it falls after 1.2 s: no second crack
  EXPECT_FALSE(map->TileNode(0, 4, 4)->GetSceneObject()->ActiveSelf());
  EXPECT_EQ(Starts("TileCrack"), 1);
  // A peer's tile nearby goes without a countdown here: it cracks as it falls, once.
  watched.clear();
  map->FallHexAtPosition(0, 4, 5);
  map->FallHexAtPosition(0, 4, 5);
  Note();
  EXPECT_EQ(Starts("TileCrack"), 2);
}

}  // namespace
