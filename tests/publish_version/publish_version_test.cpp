// ZPPlayerData.LoadPublishVersion against the real backend server on loopback, with the device
// override playing an iPhone (and an Android phone, and the desktop).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "engine/backend/backend_client.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/platform/device.h"
#include "engine/platform/prefs.h"
#include "game/services/zp_player_data.h"
#include "server/backend/backend_server.h"
#include "tests/backend/loopback_socket.h"

namespace {

namespace fs = std::filesystem;
using zp::DevicePlatform;

// Holds a real server and a preferences directory that outlive each simulated run, so a test can
// restart the game with NewRun and see what was stored. Publish sets what the server answers.
class PublishVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, the counter keeps tests within one
    // process apart.
    static int counter = 0;
    dir_ = fs::temp_directory_path() /
           ("zp-publish-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    // The server must be up before NewRun, which reads its port to configure the client.
    ASSERT_TRUE(server_.Start({}, &error)) << error;
    NewRun(DevicePlatform::kIPhone);
  }
  void TearDown() override {
    zp::ResetStatics();
    server_.Stop();
    fs::remove_all(dir_);
  }

  // A fresh process as far as the game can tell: caches, store and backend client start over.
  void NewRun(DevicePlatform platform) {
    // The reset comes first because the store, platform and client set up below would be lost to
    // it. The files in dir_ stay, so stored values carry over to the next run.
    zp::ResetStatics();
    zp::Prefs::Open(dir_);
    zp::Device::OverridePlatform(platform);
    zp::backend::ClientSettings settings;
    settings.port = server_.Port();
    zp::backend::Client::Configure(settings);
  }

  // Runs frames until the backend client has delivered its answers.
  void RunUntilAnswered() {
    auto& client = zp::backend::Client::Shared();
    // The bound turns a lost answer into a failed assertion instead of a hang: at most 1000 waits
    // of 0.05 s, about 50 s. Each turn also runs a frame.
    for (int i = 0; i < 1000 && client.Pending() > 0; ++i) {
      client.WaitForAnswers(0.05f);
      zp::Engine::Get().RunFrames(1, 0.02f);
    }
    ASSERT_EQ(client.Pending(), 0);
  }

  void Publish(std::optional<std::string> value) {
    zp::backend::TitleData data = {{"MOTD", "hello"}};
    // With nullopt the key is left out altogether, which keeps "absent" distinct from "empty".
    if (value) data["PUBLISH"] = *value;
    server_.SetTitleData(data);
  }

  fs::path dir_;
  zp::backend::Server server_;
};

TEST_F(PublishVersion, OnlyAnotherPublishedVersionSwitchesAnIPhoneToUdp) {
  struct Case {
    const char* name;
    std::optional<std::string> publish;
    bool udp;
  };
  const std::vector<Case> cases = {
      {"same version", zp::Device::AppVersion(), false},
      {"absent", std::nullopt, false},
      {"empty", "", false},
      {"another version", "9.0.0", true},
  };
  for (const Case& c : cases) {
    // Without this, a case would inherit the previous one's store, including its identity and any
    // stored switch.
    fs::remove(dir_ / zp::Prefs::kFileName);
    NewRun(DevicePlatform::kIPhone);
    Publish(c.publish);
    // The server lives through all the cases, so logins are compared with the count before this
    // one.
    const uint64_t logins = server_.LoginCount();
    ZPPlayerData::LoadPublishVersion();
    EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol()) << c.name << ": nothing waits for the answer";
    RunUntilAnswered();
    EXPECT_EQ(server_.LoginCount(), logins + 1) << c.name;
    EXPECT_EQ(ZPPlayerData::UsingUdpProtocol(), c.udp) << c.name;
  }
  // The login used the installation's identity as its custom id, creating one account per store.
  EXPECT_EQ(server_.Accounts().CountAccounts(zp::backend::kDefaultTitleId),
            static_cast<int64_t>(cases.size()));
}

TEST_F(PublishVersion, TheSwitchLastsAndLaterRunsSkipTheQuery) {
  Publish("9.0.0");
  ZPPlayerData::LoadPublishVersion();
  RunUntilAnswered();
  ASSERT_TRUE(ZPPlayerData::UsingUdpProtocol());
  const uint64_t logins = server_.LoginCount();

  // Same directory, new run: the switch can now only come from the store.
  NewRun(DevicePlatform::kIPhone);
  EXPECT_TRUE(ZPPlayerData::UsingUdpProtocol()) << "the switch is stored";
  ZPPlayerData::LoadPublishVersion();
  RunUntilAnswered();
  EXPECT_EQ(server_.LoginCount(), logins) << "no query once the switch is on";
}

// The pending count is checked right after the call, before any frame runs; the login total at the
// end covers both platforms.
TEST_F(PublishVersion, OtherPlatformsNeverAsk) {
  Publish("9.0.0");
  for (DevicePlatform platform : {DevicePlatform::kAndroid, DevicePlatform::kLinuxDesktop}) {
    NewRun(platform);
    ZPPlayerData::LoadPublishVersion();
    EXPECT_EQ(zp::backend::Client::Shared().Pending(), 0);
    zp::Engine::Get().RunFrames(5, 0.02f);
    EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol()) << zp::Device::PlatformName(platform);
  }
  EXPECT_EQ(server_.LoginCount(), 0u);
}

TEST_F(PublishVersion, AFailedLoginChangesNothing) {
  Publish("9.0.0");
  // Supplies a port on which nothing listens, so the login fails by refusal.
  zp::testing::LoopbackSocket closed(/*listening=*/false);
  ASSERT_NE(closed.port, 0);
  NewRun(DevicePlatform::kIPhone);
  zp::backend::ClientSettings settings;
  settings.port = closed.port;  // refuses connections
  // Replaces the configuration NewRun made, which points at the working server.
  zp::backend::Client::Configure(settings);
  ZPPlayerData::LoadPublishVersion();
  RunUntilAnswered();
  EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol());
  // A second run on the same store tells "not switched in memory" from "not written to disk".
  NewRun(DevicePlatform::kIPhone);
  EXPECT_FALSE(ZPPlayerData::UsingUdpProtocol()) << "nothing was stored";
}

}  // namespace
