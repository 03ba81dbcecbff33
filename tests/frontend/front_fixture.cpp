/*
 * Builds the whole game around each test and takes it down again. SetUp resets the engine and its
 * statics, opens a fresh preference folder, loopback audio and the content, then starts a region
 * server and points NetworkManager at it. StartGame loads the splash and runs until the lobby
 * shows; its wait and FramesFor both go through Frames. TearDown leaves things so that SetUp can
 * run again within one test.
 */
#include "tests/frontend/front_fixture.h"

#include <chrono>

#include "content/content.h"
#include "engine/audio/audio.h"
#include "engine/core/statics.h"
#include "engine/physics/world.h"
#include "engine/platform/pref_store.h"
#include "engine/platform/prefs.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/splash_scene.h"
#include "game/frontend/ui_lobby.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "tests/support/test_server.h"
#include "tests/support/wait.h"

namespace front_test {

void FrontTest::SetUp() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  // The process id and test name keep parallel runs apart. A second SetUp in the same test gets
  // the same path, so the folder is emptied first.
  dir_ = std::filesystem::temp_directory_path() /
         ("zp_front_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  zp::Prefs::Open(dir_);
  zp::Audio::Open(zp::AudioBackend::kLoopback);
  zp::PhysicsWorld::Get();
  content::RegisterAll();
  zp::server::ServerOptions o = zp::test::TestServerOptions();
  o.peer_timeout_ms = 2000;
  server_ = zp::test::StartTestServer(o);
  ASSERT_TRUE(server_);
  // The ports are known only once the server has started.
  NetworkManager::Regions = zp::net::RegionTable::Local(server_->UdpPort(), server_->TcpPort());
  NetworkManager::TimeoutMs = 2000;
}

void FrontTest::TearDown() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  // Null when SetUp stopped at its assertion.
  if (server_) server_->Stop();
  server_.reset();
  zp::Prefs::Close();
  std::filesystem::remove_all(dir_);
}

void FrontTest::StartGame() {
  SplashScene::Enabled = true;
  zp::Engine::Get().LoadSceneNow("Splash");
  // The preview figure counts too, not just the menu, so tests may use it at once.
  ASSERT_TRUE(Frames([] {
    UILobby* lobby = UILobby::Instance.Get();
    return LobbyScene::Instance && LobbyScene::Instance->_preview_model && lobby && lobby->Active();
  })) << "the lobby menu never showed";
}

bool FrontTest::Frames(const std::function<bool()>& pred, double seconds) {
  return zp::test::RoundsUntil([] { zp::Engine::Get().RunRealtimeFrame(); }, pred, seconds,
                               std::chrono::milliseconds(2));
}

void FrontTest::FramesFor(double seconds) {
  // The predicate never holds, so the full time passes and the result means nothing.
  Frames([] { return false; }, seconds);
}

std::optional<int> FrontTest::StoredInt(const std::string& key) const {
  auto store = zp::PrefStore::OpenFile(dir_ / zp::Prefs::kFileName);
  return store->GetInt(key);
}

std::optional<std::string> FrontTest::StoredString(const std::string& key) const {
  auto store = zp::PrefStore::OpenFile(dir_ / zp::Prefs::kFileName);
  return store->GetString(key);
}

}  // namespace front_test
