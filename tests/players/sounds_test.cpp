// What figures do is heard: the local figure's jump, punch and landing, and a remote figure's,
// quieter with its distance; a punch that reaches another figure is a hit. Real figures on a real
// floor, the real audio player on the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "game/presentation/zp_action_sounds.h"
#include "game/presentation/zp_audio_player.h"
#include "tests/players/game_room_fixture.h"

namespace zp::test {
namespace {

class PlayerSoundsTest : public GameRoomTest {
 protected:
  void SetUp() override {
    GameRoomTest::SetUp();
    if (HasFatalFailure()) return;
    ConnectAndJoin();
    if (HasFatalFailure()) return;
    audio_ = ZPAudioPlayer::Instance.Get();
    ASSERT_TRUE(audio_ && audio_->HasClips() && ZPActionSounds::Instance);
    local_ = SpawnAndAnnounce({0, 1.6f, 0});
    FramesFor(1.5);  // standing on the floor
  }
  // Frames of one physics step each for `seconds`, noting each start of a clip (a voice and its
  // start count). (A remote figure's replayed jump waits for a physics step in the frame it is
  // replayed in: with a step every frame none is lost.)
  void Step(double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i) {
      Engine::Get().RunFrame(0.02f);
      Note();
    }
  }
  void Note() {
    for (ZPAudioSource* v : audio_->_audio_sources)
      if (v->Active() && v->_audio_source->Clip()) {
        auto& s = starts_[v->_audio_source->Clip()->Name()];
        if (s.emplace(v, v->_serial).second)
          volumes_[v->_audio_source->Clip()->Name()].push_back(v->_audio_source->Volume());
      }
  }
  int Starts(const std::string& clip) { return static_cast<int>(starts_[clip].size()); }
  void Forget() {
    starts_.clear();
    volumes_.clear();
  }

  ZPAudioPlayer* audio_ = nullptr;
  LocalPlayer* local_ = nullptr;
  std::map<std::string, std::set<std::pair<ZPAudioSource*, uint32_t>>> starts_;
  std::map<std::string, std::vector<float>> volumes_;
};

TEST_F(PlayerSoundsTest, AJumpIsHeardOnceAndItsLandingAfter) {
  Step(0.3);
  ASSERT_EQ(Starts("Jump"), 0);
  Forget();
  local_->Controller()->InputJumping = true;
  Step(0.4);
  EXPECT_EQ(Starts("Jump"), 1);
  ASSERT_EQ(volumes_["Jump"].size(), 1u);
  EXPECT_FLOAT_EQ(volumes_["Jump"][0], ZPActionSounds::kOwnGain);  // the own figure's level
  EXPECT_EQ(Starts("Land"), 0);                                    // still going up
  Step(3);
  EXPECT_EQ(Starts("Jump"), 1);
  EXPECT_EQ(Starts("Land"), 1);
  // Standing still makes no sound.
  Forget();
  Step(0.5);
  EXPECT_TRUE(starts_.empty());
}

TEST_F(PlayerSoundsTest, ARemoteFiguresJumpIsQuieterWithDistance) {
  RemotePlayer* near = PlayersManager::OnRemotePlayerConnected("peer-near", Ready("near"));
  RemotePlayer* far = PlayersManager::OnRemotePlayerConnected("peer-far", Ready("far"));
  ASSERT_TRUE(near && far);
  near->OnNetworkDataUpdate(Report({6, 1.6f, 0}));
  far->OnNetworkDataUpdate(Report({0, 1.6f, 20}));
  Step(1.5);
  Forget();
  // Each replays a jump recorded in its report (the local figure stays put).
  RpcDataPlayerUpdateAction jump;
  jump.type = 0;
  jump.occurred_time = 0;
  near->OnNetworkDataUpdate(Report({6, 1.6f, 0}, {jump}));
  Step(0.25);  // apart by more than a flood window
  far->OnNetworkDataUpdate(Report({0, 1.6f, 20}, {jump}));
  Step(0.4);
  ASSERT_EQ(Starts("Jump"), 2);
  const std::vector<float>& v = volumes_["Jump"];
  EXPECT_LT(v[0], ZPActionSounds::kOthersGain + 1e-4f);
  EXPECT_LT(v[1], v[0] * 0.5f);  // 20 units away against 6
  EXPECT_GT(v[1], 0);
}

TEST_F(PlayerSoundsTest, APunchSwishesAndReachingAFigureHits) {
  // A remote figure standing right in front of the local one (which faces +z).
  RemotePlayer* other = PlayersManager::OnRemotePlayerConnected("peer-1", Ready("them"));
  ASSERT_TRUE(other);
  other->OnNetworkDataUpdate(Report({0, 1.6f, 0.9f}));
  Step(1.0);
  Forget();
  local_->Controller()->InputPunchingRight = true;
  Step(0.6);
  EXPECT_EQ(Starts("Punch"), 1);
  EXPECT_EQ(Starts("Hit"), 1);
  // Nobody in reach: a swish and no hit.
  other->OnNetworkDataUpdate(Report({0, 1.6f, 12}));
  Step(1.5);
  Forget();
  local_->Controller()->InputPunchingLeft = true;
  Step(0.6);
  EXPECT_EQ(Starts("Punch"), 1);
  EXPECT_EQ(Starts("Hit"), 0);
}

}  // namespace
}  // namespace zp::test
