#include "apps/zp/front.h"

#include <fmt/core.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "apps/zp/bot_children.h"
#include "apps/zp/menu_hand.h"
#include "apps/zp/options.h"
#include "apps/zp/play.h"
#include "content/levels/levels.h"
#include "engine/ads/ad_service.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/world.h"
#include "engine/platform/prefs.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/splash_scene.h"
#include "game/match/game_scene.h"
#include "game/match/match_events.h"
#include "game/match/stage_logic.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_room.h"
#include "game/network/network_view.h"
#include "game/players/players_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"

namespace zp_app {

// The whole game from the splash on: the front end's scenes with a window (offscreen for
// --screenshot, none at all when headless), against the chosen servers or one on loopback.
int Front(const Options& opt, bool headless) {
  std::unique_ptr<zp::server::RegionServer> local;
  if (opt.server.empty() && opt.regions_file.empty()) local = StartLocalServer();
  NetworkManager::Regions = RegionsFromOptions(opt, local.get());
  if (opt.transport == "tcp") NetworkManager::Transport = zp::net::TransportKind::kTcp;
  if (!opt.events.empty() && !MatchEvents::Open(opt.events))
    throw std::runtime_error("cannot write events file " + opt.events);
  zp::PhysicsWorld::Get();
  // A short match (tools, tests): fewer players start stage one, from a later checkpoint; the
  // bots are told the same.
  StageLogic::CapacityOverride = opt.capacity;
  GameScene::StartCheckpoint = opt.start_checkpoint;

  std::unique_ptr<zp::Renderer> renderer;
  const bool shot = !opt.screenshot.empty();
  if (!headless || shot) {
    zp::RenderOptions ro;
    ro.width = opt.width;
    ro.height = opt.height;
    ro.title = "zp";
    ro.offscreen = shot;
    ro.vsync = false;  // the loop paces itself to the target frame rate
    std::string why;
    renderer = zp::Renderer::Create(ro, &why);
    if (!renderer->HasContext()) throw std::runtime_error("no GL context: " + why);
    zp::ui::UI::InstallDrawPass(*renderer);
    renderer->InstallDrawHook();
  }
  zp::Audio::Open(headless ? zp::AudioBackend::kNull : zp::AudioBackend::kAuto);
  zp::Input::Init();
  zp::ui::UI::InstallEventListener();
  // --bot: a bot plays this player, in the match with the controls and on the menus with the
  // buttons (MenuHand); its inputs are written before the input layer's update.
  std::unique_ptr<ZPBot> bot;
  std::unique_ptr<MenuHand> hand;
  if (opt.bot) {
    bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", opt.bot_skill);
    hand = std::make_unique<MenuHand>(MenuHand::Settings{.start_gate = opt.bot_start_on_signal});
    if (opt.bot_start_on_signal) std::signal(SIGUSR1, [](int) { MenuHand::AllowStart(); });
    zp::Engine::Get().AddService([&bot] { bot->Step(); });
  }
  zp::Input::InstallService();
  if (!opt.region.empty()) {
    NetworkManager::InitSupportedRegions();
    ZPPlayerData::SetRegion(opt.region);
  }

  // A missing or broken text table stops start-up here, naming the file (the splash loads the
  // tables again in its own order).
  L10nManager::LoadL10nTexts();
  SplashScene::Enabled = true;
  zp::Engine& engine = zp::Engine::Get();
  engine.LoadSceneNow("Splash");
  CatchStopSignals();

  // On the in-process server, bot processes fill the player's room once it opens to random
  // joiners (after Start), and end when the player leaves it.
  const int bot_count = local ? (opt.bots >= 0 ? opt.bots : 23) : 0;
  BotChildren children;
  BotChildOptions bo;
  const std::filesystem::path bot_root =
      std::filesystem::temp_directory_path() / ("zp-bots-" + std::to_string(::getpid()));
  if (bot_count > 0) {
    std::filesystem::create_directories(bot_root);
    const int port = opt.transport == "tcp" ? local->TcpPort() : local->UdpPort();
    bo.zp_path = std::filesystem::canonical("/proc/self/exe").string();
    bo.server = "127.0.0.1:" + std::to_string(port);
    bo.transport = opt.transport;
    bo.data_root = bot_root.string();
    bo.seed = opt.seed;
    if (opt.capacity > 0)
      bo.extra.insert(bo.extra.end(), {"--capacity", std::to_string(opt.capacity)});
    if (opt.start_checkpoint >= 0)
      bo.extra.insert(bo.extra.end(), {"--start-checkpoint", std::to_string(opt.start_checkpoint)});
    AppendTestOptions(opt, bo.extra);
  }
  bool bots_running = false;

  auto next = std::chrono::steady_clock::now();
  std::string last_scene;
  bool ad_card_up = false;
  double next_traffic = 1;
  while (!g_stop && !zp::Input::QuitRequested()) {
    if (renderer) zp::Input::SetScreenSize(renderer->Width(), renderer->Height());
    engine.RunRealtimeFrame();
    const double now = zp::Time::RealtimeSinceStartup();
    if (hand) hand->Step(now);
    if (now >= next_traffic) {
      next_traffic += 1;
      EmitTraffic();
    }
    if (bot_count > 0) {
      const auto* room = NetworkConnector::CurrentRoom();
      if (!bots_running && room && room->IsOpen() && PlayersManager::LocalPlayer() &&
          NetworkRoom::IsMasterClient()) {
        bo.region = ZPPlayerData::Region();
        std::string error;
        if (children.Start(bo, bot_count, &error))
          bots_running = true;
        else
          fmt::print(stderr, "zp: bots: {}\n", error);
      } else if (bots_running && !room) {
        children.Stop(1);
        bots_running = false;
      }
    }
    if (engine.ActiveScene() != last_scene) {
      last_scene = engine.ActiveScene();
      // The match's scenes write their own line when they start.
      if (last_scene != "Game" && last_scene != "GameHexFall")
        MatchEvents::Emit("scene", {{"name", last_scene}});
      fmt::print("scene: {}\n", last_scene);
      std::fflush(stdout);
    }
    if (zp::ads::AdService::Shared().Card().Visible() != ad_card_up) {
      ad_card_up = !ad_card_up;
      fmt::print("ad card: {}\n", ad_card_up ? "shown" : "closed");
      std::fflush(stdout);
    }
    if (shot && now >= opt.screenshot_at) {
      if (!renderer->SaveScreenshot(opt.screenshot))
        fmt::print(stderr, "zp: could not write {}\n", opt.screenshot);
      break;
    }
    if (opt.duration > 0 && now >= opt.duration) break;
    const int fps = zp::Time::TargetFrameRate() > 0 ? zp::Time::TargetFrameRate() : 60;
    next += std::chrono::microseconds(1000000 / fps);
    auto t = std::chrono::steady_clock::now();
    if (next > t)
      std::this_thread::sleep_until(next);
    else
      next = t;
  }
  EmitTraffic();
  children.Stop();
  if (bot_count > 0) {
    std::error_code ec;
    std::filesystem::remove_all(bot_root, ec);
  }
  LeaveRoomAndDisconnect();
  MatchEvents::Close();
  engine.SetDrawHook(nullptr);
  engine.Reset();
  renderer.reset();
  if (local) local->Stop();
  zp::Prefs::Close();
  return 0;
}

}  // namespace zp_app
