#include "tests/frontend/front_fixture.h"

#include <chrono>
#include <thread>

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

namespace front_test {

void FrontTest::SetUp() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  dir_ = std::filesystem::temp_directory_path() /
         ("zp_front_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  zp::Prefs::Open(dir_);
  zp::Audio::Open(zp::AudioBackend::kLoopback);
  zp::PhysicsWorld::Get();
  content::RegisterAll();
  zp::server::ServerOptions o;
  o.udp_port = 0;
  o.tcp_port = 0;
  o.peer_timeout_ms = 2000;
  o.log_level = zp::server::LogLevel::kOff;
  std::string error;
  server_ = zp::server::RegionServer::Start(o, &error);
  ASSERT_TRUE(server_) << error;
  NetworkManager::Regions = zp::net::RegionTable::Local(server_->UdpPort(), server_->TcpPort());
  NetworkManager::TimeoutMs = 2000;
}

void FrontTest::TearDown() {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  if (server_) server_->Stop();
  server_.reset();
  zp::Prefs::Close();
  std::filesystem::remove_all(dir_);
}

void FrontTest::StartGame() {
  SplashScene::Enabled = true;
  zp::Engine::Get().LoadSceneNow("Splash");
  ASSERT_TRUE(Frames([] {
    UILobby* lobby = UILobby::Instance.Get();
    return LobbyScene::Instance && LobbyScene::Instance->_preview_model && lobby && lobby->Active();
  })) << "the lobby menu never showed";
}

bool FrontTest::Frames(const std::function<bool()>& pred, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    zp::Engine::Get().RunRealtimeFrame();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

void FrontTest::FramesFor(double seconds) {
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
