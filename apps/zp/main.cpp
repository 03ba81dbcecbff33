// zp: the game. Boots the engine, builds the persistent root, loads the localisation and the
// player data and reports what it loaded. With a room service (--local, --server or --regions)
// it connects to the chosen region, joins or creates a room and plays the test stage there until
// --duration runs out or it is told to stop (SIGINT, SIGTERM). Runs without a window when there
// is no display or with --headless.
#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "apps/zp/input_script.h"
#include "content/content.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/random.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/world.h"
#include "engine/platform/data_dir.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/splash_scene.h"
#include "game/match/match_events.h"
#include "game/match/test_stage_scene.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_room.h"
#include "game/network/network_view.h"
#include "game/players/players_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"
#include "server/region_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

struct Options {
  bool headless = false;
  std::string data_dir;
  std::string resources;
  int frames = 3;
  bool local = false;
  std::string server;
  std::string regions_file;
  std::string region;
  std::string transport = "udp";
  std::string events;
  std::string input_script;
  double duration = 0;
  int64_t seed = -1;
  bool forge_server_action = false;
  std::string screenshot;
  double screenshot_at = 3;
  bool front = false;
  int width = 1280, height = 720;
  bool Networked() const { return local || !server.empty() || !regions_file.empty(); }
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The regions table the options name: one server for every region, a file, or the local one.
zp::net::RegionTable RegionsFromOptions(const Options& opt, const zp::server::RegionServer* local) {
  if (local) return zp::net::RegionTable::Local(local->UdpPort(), local->TcpPort());
  if (!opt.server.empty()) {
    size_t colon = opt.server.rfind(':');
    if (colon == std::string::npos || colon == 0)
      throw std::runtime_error("--server wants HOST:PORT, not \"" + opt.server + "\"");
    std::string host = opt.server.substr(0, colon);
    int port = std::atoi(opt.server.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
      throw std::runtime_error("--server: bad port in \"" + opt.server + "\"");
    zp::net::RegionTable t;
    for (const std::string& code : zp::net::kRegionCodes) {
      zp::net::RegionAddress a;
      a.code = code;
      a.host = host;
      a.udp_port = a.tcp_port = static_cast<uint16_t>(port);
      t.regions.push_back(a);
    }
    return t;
  }
  std::ifstream in(opt.regions_file);
  if (!in) throw std::runtime_error("cannot read regions file " + opt.regions_file);
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    text += (text.empty() ? "" : ",") + line;
  }
  zp::net::RegionTable t;
  if (!zp::net::RegionTable::Parse(text, &t))
    throw std::runtime_error(opt.regions_file + ": expected \"code=host:udp:tcp\" entries");
  return t;
}

// Connects, joins or creates a room and loads the test stage; `result` says how far it came.
class Boot : public zp::Component {
 public:
  enum class Result { kRunning, kPlaying, kNoConnection, kNoRoom };
  Result result = Result::kRunning;
  zp::Routine Run(NetworkConnector* connector) {
    co_await connector->ConnectServer();
    if (!NetworkConnector::IsConnected()) {
      result = Result::kNoConnection;
      co_return;
    }
    co_await connector->JoinOrCreateRoom();
    if (!NetworkConnector::CurrentRoom()) {
      result = Result::kNoRoom;
      co_return;
    }
    zp::Engine::Get().LoadScene("TestStage");
    result = Result::kPlaying;
  }
};

int Play(const Options& opt) {
  std::unique_ptr<zp::server::RegionServer> local;
  if (opt.local) {
    zp::server::ServerOptions so;
    so.bind = "127.0.0.1";
    so.udp_port = 0;
    so.tcp_port = 0;
    so.log_level = zp::server::LogLevel::kWarn;
    std::string error;
    local = zp::server::RegionServer::Start(so, &error);
    if (!local) throw std::runtime_error("local region server: " + error);
  }
  NetworkManager::Regions = RegionsFromOptions(opt, local.get());
  if (opt.transport == "tcp")
    NetworkManager::Transport = zp::net::TransportKind::kTcp;
  else if (opt.transport == "udp")
    NetworkManager::Transport = zp::net::TransportKind::kUdp;
  else
    throw std::runtime_error("--transport is udp or tcp, not \"" + opt.transport + "\"");
  if (!opt.events.empty() && !MatchEvents::Open(opt.events))
    throw std::runtime_error("cannot write events file " + opt.events);
  ZPLayers::Store();
  zp::PhysicsWorld::Get();
  NetworkManager::InitNetworkManager();
  if (!opt.region.empty()) ZPPlayerData::SetRegion(opt.region);
  fmt::print("identity: {}\nregion: {}\n", ZPPlayerData::Identify(), ZPPlayerData::Region());
  std::fflush(stdout);

  InputScript script;
  if (!opt.input_script.empty()) {
    std::string error;
    if (!script.Load(opt.input_script, &error)) throw std::runtime_error(error);
  }
  double stage_start = -1;
  zp::Engine& engine = zp::Engine::Get();
  engine.AddService([&] {
    if (stage_start < 0 && TestStageScene::Instance) stage_start = zp::Time::RealtimeSinceStartup();
    if (stage_start >= 0) script.Apply(zp::Time::RealtimeSinceStartup() - stage_start);
    zp::Input::Update(zp::Time::UnscaledDeltaTime());
  });
  if (opt.forge_server_action) {
    // A misbehaving client for tests: a timer action of its own in every report.
    TestStageScene::OnFrameHook = [next = 0.0]() mutable {
      LocalPlayer* p = PlayersManager::LocalPlayer();
      double now = zp::Time::RealtimeSinceStartup();
      if (!p || NetworkRoom::IsMasterClient() || now < next) return;
      next = now + 0.5;
      RpcDataPlayerUpdateAction a;
      a.type = 255;
      a.server_type = 3;
      a.int_property = 7;
      a.float_property = 4242;
      p->AddPlayerAction(a);
    };
  }

  zp::SceneObject* networks = engine.Find("Networks");
  auto* connector = networks->GetComponent<NetworkConnector>();
  zp::SceneObject* boot_object = zp::SceneObject::Create("Boot");
  zp::DontDestroyOnLoad(boot_object);
  auto* boot = boot_object->AddComponent<Boot>();
  boot->StartRoutine(boot->Run(connector));

  // A picture of the stage after some seconds of play, drawn offscreen.
  std::unique_ptr<zp::Renderer> renderer;
  if (!opt.screenshot.empty()) {
    zp::RenderOptions ro;
    ro.offscreen = true;
    ro.vsync = false;
    std::string why;
    renderer = zp::Renderer::Create(ro, &why);
    if (!renderer->HasContext()) throw std::runtime_error("--screenshot: no GL context: " + why);
  }
  double shot_time = -1;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const auto frame = std::chrono::microseconds(1000000 / 60);
  auto next = std::chrono::steady_clock::now();
  int code = 0;
  double next_traffic = 1;
  auto emit_traffic = [] {
    zp::net::TrafficCounts t = NetworkView::Client()->Traffic();
    MatchEvents::Emit("traffic", {{"bytes_sent", t.bytes_sent},
                                  {"bytes_received", t.bytes_received},
                                  {"packets_sent", t.packets_sent},
                                  {"packets_received", t.packets_received}});
  };
  while (!g_stop) {
    engine.RunRealtimeFrame();
    if (zp::Time::RealtimeSinceStartup() >= next_traffic) {
      next_traffic += 1;
      emit_traffic();
    }
    if (boot->result == Boot::Result::kNoConnection) {
      fmt::print(stderr, "zp: could not connect to region {} ({})\n", ZPPlayerData::Region(),
                 zp::net::CauseName(NetworkView::Client()->LastCause()));
      code = 3;
      break;
    }
    if (boot->result == Boot::Result::kNoRoom) {
      fmt::print(stderr, "zp: could not join or create a room\n");
      code = 4;
      break;
    }
    if (renderer && stage_start >= 0 && shot_time < 0 &&
        zp::Time::RealtimeSinceStartup() - stage_start >= opt.screenshot_at) {
      shot_time = zp::Time::RealtimeSinceStartup();
      renderer->Render();
      if (!renderer->SaveScreenshot(opt.screenshot))
        fmt::print(stderr, "zp: could not write {}\n", opt.screenshot);
    }
    if (opt.duration > 0 && zp::Time::RealtimeSinceStartup() >= opt.duration) break;
    next += frame;
    auto now = std::chrono::steady_clock::now();
    if (next > now)
      std::this_thread::sleep_until(next);
    else
      next = now;
  }

  if (code == 0 && boot->result == Boot::Result::kRunning) {
    // Stopped before it got to play: still connecting, or still looking for a room.
    code = NetworkConnector::IsConnected() ? 4 : 3;
    fmt::print(stderr, "zp: stopped before playing ({})\n",
               code == 3 ? "not connected" : "no room yet");
  }
  emit_traffic();
  // Leave the room and close the session, so the others see this player go at once.
  if (zp::net::RoomClient* c = NetworkView::Client()) {
    NetworkConnector::Disconnect();
    for (int i = 0; i < 30 && c->State() != zp::net::ClientState::kDisconnected; ++i) {
      engine.RunRealtimeFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  MatchEvents::Close();
  engine.Reset();
  if (local) local->Stop();
  return code;
}

// The whole game from the splash on: the front end's scenes with a window (offscreen for
// --screenshot, none at all when headless), against the chosen servers or one on loopback.
int Front(const Options& opt, bool headless) {
  std::unique_ptr<zp::server::RegionServer> local;
  if (opt.server.empty() && opt.regions_file.empty()) {
    zp::server::ServerOptions so;
    so.bind = "127.0.0.1";
    so.udp_port = 0;
    so.tcp_port = 0;
    so.log_level = zp::server::LogLevel::kWarn;
    std::string error;
    local = zp::server::RegionServer::Start(so, &error);
    if (!local) throw std::runtime_error("local region server: " + error);
  }
  NetworkManager::Regions = RegionsFromOptions(opt, local.get());
  if (opt.transport == "tcp") NetworkManager::Transport = zp::net::TransportKind::kTcp;
  if (!opt.events.empty() && !MatchEvents::Open(opt.events))
    throw std::runtime_error("cannot write events file " + opt.events);
  zp::PhysicsWorld::Get();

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
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  auto next = std::chrono::steady_clock::now();
  std::string last_scene;
  while (!g_stop && !zp::Input::QuitRequested()) {
    if (renderer) zp::Input::SetScreenSize(renderer->Width(), renderer->Height());
    engine.RunRealtimeFrame();
    if (engine.ActiveScene() != last_scene) {
      last_scene = engine.ActiveScene();
      fmt::print("scene: {}\n", last_scene);
      std::fflush(stdout);
    }
    const double now = zp::Time::RealtimeSinceStartup();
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
  if (zp::net::RoomClient* c = NetworkView::Client()) {
    NetworkConnector::Disconnect();
    for (int i = 0; i < 30 && c->State() != zp::net::ClientState::kDisconnected; ++i) {
      engine.RunRealtimeFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  MatchEvents::Close();
  engine.SetDrawHook(nullptr);
  engine.Reset();
  renderer.reset();
  if (local) local->Stop();
  zp::Prefs::Close();
  return 0;
}

int Run(const Options& opt) {
  std::filesystem::path dir =
      opt.data_dir.empty() ? zp::UserDataDir() : std::filesystem::path(opt.data_dir);
  std::filesystem::create_directories(dir);
  zp::Prefs::Open(dir);
  if (!opt.resources.empty()) zp::Resources::SetRoot(opt.resources);
  if (opt.seed >= 0) zp::Random::InitState(static_cast<uint32_t>(opt.seed));

  content::RegisterAll();
  bool headless = opt.headless || !HasDisplay();
  // A window with no room service named, or --front: the whole game from the splash on.
  if (opt.front || (!headless && !opt.local && opt.server.empty() && opt.regions_file.empty()))
    return Front(opt, headless);
  zp::Engine& engine = zp::Engine::Get();
  engine.LoadSceneNow("Splash");
  L10nManager::LoadL10nTexts();
  NetworkManager::InitSupportedRegions();

  fmt::print("zp: {} in {}\n", headless ? "headless" : "windowed", dir.string());
  if (opt.Networked()) {
    std::fflush(stdout);
    int code = Play(opt);
    zp::Prefs::Close();
    return code;
  }
  fmt::print("language: {}\n", L10nManager::GetLanguage());
  fmt::print("identity: {}\n", ZPPlayerData::Identify());
  fmt::print("nickname: {}\n", ZPPlayerData::NickName());
  fmt::print("region: {}\n", ZPPlayerData::Region());
  std::string models;
  for (const auto& m : ZPResources::ZPPlayers) models += (models.empty() ? "" : ", ") + m.name;
  fmt::print("models: {}\n", models);
  std::fflush(stdout);

  engine.RunFrames(opt.frames, 1.0f / 60.0f);
  zp::Prefs::Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zp: the ragdoll party game"};
  Options opt;
  app.add_flag("--headless", opt.headless, "run without a window (the default with no display)");
  app.add_option("--data-dir", opt.data_dir,
                 "folder of the preference store (default: the user's data folder)");
  app.add_option("--resources", opt.resources,
                 "folder of the read-only resources (default: found next to the executable)");
  app.add_option("--frames", opt.frames, "frames to run before exiting (without a room service)")
      ->check(CLI::NonNegativeNumber);
  auto* local = app.add_flag("--local", opt.local,
                             "start a region server on loopback serving every region and play "
                             "there");
  auto* server = app.add_option("--server", opt.server,
                                "HOST:PORT of a region server serving every region (the port of "
                                "the chosen transport)");
  auto* regions = app.add_option("--regions", opt.regions_file,
                                 "file of region servers, \"code=host:udp:tcp\" per line");
  local->excludes(server)->excludes(regions);
  server->excludes(regions);
  app.add_option("--region", opt.region, "region code to play in (us, eu, jp, ru); stored");
  app.add_option("--transport", opt.transport, "udp or tcp")->capture_default_str();
  app.add_option("--events", opt.events, "write what happens to FILE as JSON lines");
  app.add_option("--input-script", opt.input_script,
                 "drive the local player from a script of timed axis and button values");
  app.add_option("--duration", opt.duration,
                 "real seconds to play before leaving (0: until "
                 "stopped)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--seed", opt.seed, "seed of the random generator");
  app.add_flag("--forge-server-action", opt.forge_server_action,
               "(tests) put a server action of its own into every report while not master");
  app.add_option("--screenshot", opt.screenshot, "write a PNG of the stage, drawn offscreen");
  app.add_option("--screenshot-at", opt.screenshot_at, "seconds of play before the picture")
      ->capture_default_str();
  app.add_flag("--front", opt.front,
               "start at the splash and run the front end (the default with a window and no "
               "--local, --server or --regions)");
  app.add_option("--width", opt.width, "window width in pixels")->capture_default_str();
  app.add_option("--height", opt.height, "window height in pixels")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  try {
    return Run(opt);
  } catch (const std::exception& e) {
    fmt::print(stderr, "zp: {}\n", e.what());
    return 1;
  }
}
