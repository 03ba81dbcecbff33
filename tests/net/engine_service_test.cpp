// The client as one of the engine's per-frame services: callbacks arrive during the engine's
// frames, on the thread that runs them, and stop once the client is detached.
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "tests/net/net_fixture.h"

namespace zp::net::testing {
namespace {

class EngineService : public NetTest {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    NetTest::SetUp();
  }
  bool RunFramesUntil(const std::function<bool()>& pred, double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !pred()) {
      zp::Engine::Get().RunFrames(1, 0.016f);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }
};
ZP_NET_BOTH_TRANSPORTS(EngineService);

TEST_P(EngineService, CallbacksArriveFromTheEnginesFramesOnItsThread) {
  TestClient& a = Client("a");
  struct ThreadCheck : RoomCallbacks {
    std::thread::id seen;
    void OnConnectedToMaster() override { seen = std::this_thread::get_id(); }
  } check;
  a->AddCallbackTarget(&check);
  a->AttachToEngine();
  ASSERT_TRUE(a->ConnectToRegion("us"));
  ASSERT_TRUE(RunFramesUntil([&] { return a.rec.Has("master"); }));
  EXPECT_EQ(check.seen, std::this_thread::get_id());
  ASSERT_TRUE(a->JoinLobby());
  ASSERT_TRUE(RunFramesUntil([&] { return a->InLobby(); }));

  a->DetachFromEngine();
  ASSERT_TRUE(a->CreateRoom("r", OpenRoom()));
  zp::Engine::Get().RunFrames(20, 0.016f);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  zp::Engine::Get().RunFrames(5, 0.016f);
  EXPECT_FALSE(a.rec.Has("joined"));  // nothing is delivered without a service call
  a->Service();
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("joined"); }));
  a->RemoveCallbackTarget(&check);
}

}  // namespace
}  // namespace zp::net::testing
