// A match straight away: connect, join or create a room, play it to this player's end and print
// the results; with bot processes that fill the room when asked for.
#include "apps/zp/play.h"

#include <fmt/core.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "apps/zp/boot_retry.h"
#include "apps/zp/bot_children.h"
#include "apps/zp/input_script.h"
#include "apps/zp/menu_hand.h"
#include "apps/zp/options.h"
#include "content/levels/levels.h"
#include "content/screens/screens.h"
#include "engine/audio/audio.h"
#include "engine/audio/loudness.h"
#include "engine/audio/wav.h"
#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/world.h"
#include "engine/platform/json.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/bot/zp_bot.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_far_props.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/match/game_scene.h"
#include "game/match/match_events.h"
#include "game/match/match_results.h"
#include "game/match/stage_logic.h"
#include "game/match/test_stage_scene.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_room.h"
#include "game/network/network_view.h"
#include "game/players/players_manager.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_summary.h"
#include "game/presentation/zp_audio_player.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace zp_app {
namespace {

// The blank scene a headless bot waits in between losing its room and its next try.
constexpr const char* kRejoinScene = "Rejoin";

// Connects, joins or creates a room and loads the scene played there; `result` says how far it
// came. With a policy of more than one try, a failure another try can mend is tried again after
// a back-off (each try and each give-up is an events line and a line on stderr).
class Boot : public zp::Component {
 public:
  enum class Result { kRunning, kPlaying, kNoConnection, kNoRoom, kLost };
  Result result = Result::kRunning;
  std::string scene = "Game";
  RetryPolicy policy;
  BootFailure failure;  ///< the one given up on

  /// Runs the connect and the join; `lost`, when set, is the room just lost (tried again first).
  zp::Routine Run(NetworkConnector* connector, BootFailure lost = {}) {
    result = Result::kRunning;
    BootFailure f = std::move(lost);
    for (;;) {
      if (!f.stage.empty()) {
        double delay = 0;
        if (!NextTry(f, &delay)) co_return;
        // A session stuck mid-operation (a join with no answer) ends before the next connect.
        if (NetworkConnector::State() != zp::net::ClientState::kDisconnected &&
            !NetworkConnector::IsConnected())
          NetworkConnector::Disconnect();
        co_await zp::RealSeconds(static_cast<float>(delay));
        f = {};
      }
      ++tries_;
      if (!NetworkConnector::IsConnected()) {
        co_await connector->ConnectServer();
        if (!NetworkConnector::IsConnected()) {
          f = WhyNotConnected();
          continue;
        }
      }
      co_await connector->JoinOrCreateRoom();
      if (!NetworkConnector::CurrentRoom()) {
        f = WhyNoRoom();
        continue;
      }
      failing_since_ = -1;
      result = Result::kPlaying;
      if (zp::Recipes::HasScene(scene) && UIFade::Instance)
        co_await UIFade::FadeOut(scene);
      else
        zp::Engine::Get().LoadScene(scene);
      co_return;
    }
  }

 private:
  static double Now() { return zp::Time::RealtimeSinceStartup(); }

  static BootFailure WhyNotConnected() {
    const zp::net::RegionAddress* a = NetworkManager::Regions.Find(ZPPlayerData::Region());
    if (!a || !a->enabled)
      return {"connect", "region " + ZPPlayerData::Region() + " is not in the regions table", true};
    zp::net::RoomClient* c = NetworkView::Client();
    return ConnectFailure(c->LastCause(), c->LastRefusal(), c->LastReason());
  }

  static BootFailure WhyNoRoom() {
    BootFailure f;
    f.stage = "join";
    zp::net::RoomClient* c = NetworkView::Client();
    if (c->State() == zp::net::ClientState::kDisconnected) {
      BootFailure ended = ConnectFailure(c->LastCause(), c->LastRefusal(), c->LastReason());
      f.why = "the session ended while joining: " + ended.why;
      f.lasting = ended.lasting;
    } else if (NetworkConnector::JoinTimedOut) {
      f.why =
          fmt::format("no answer to the join within {:.0f} s", NetworkConnector::JoinWaitSeconds);
    } else if (NetworkConnector::LastJoinError != zp::net::ErrorCode::kOk) {
      f.why = NetworkConnector::LastJoinMessage.empty()
                  ? std::string(zp::net::ErrorName(NetworkConnector::LastJoinError))
                  : NetworkConnector::LastJoinMessage;
      f.lasting = LastingRefusal(NetworkConnector::LastJoinError);
    } else {
      f.why =
          "the client was not ready to join (" + std::string(zp::net::StateName(c->State())) + ")";
    }
    return f;
  }

  // Says what failed; false (giving up, with `result` and `failure` set) when no try is left.
  bool NextTry(const BootFailure& f, double* delay) {
    if (failing_since_ < 0) failing_since_ = Now();
    *delay = RetryDelay(policy, tries_, jitter_);
    const double failing = Now() - failing_since_;
    const char* bound = f.lasting                                   ? "refused for good"
                        : tries_ >= policy.tries                    ? "out of tries"
                        : failing + *delay > policy.give_up_seconds ? "out of time"
                                                                    : nullptr;
    if (!bound) {
      MatchEvents::Emit("retry",
                        {{"stage", f.stage}, {"why", f.why}, {"try", tries_}, {"after", *delay}});
      fmt::print(stderr, "zp: {} ({}); try {} of {} in {:.1f} s\n",
                 f.stage == "lost" ? "room lost" : f.stage + " failed", f.why, tries_ + 1,
                 policy.tries, *delay);
      std::fflush(stderr);
      return true;
    }
    failure = f;
    result = f.stage == "connect" ? Result::kNoConnection
             : f.stage == "join"  ? Result::kNoRoom
                                  : Result::kLost;
    MatchEvents::Emit("gave_up", {{"stage", f.stage},
                                  {"why", f.why},
                                  {"lasting", f.lasting},
                                  {"tries", tries_},
                                  {"seconds", failing},
                                  {"bound", bound}});
    if (policy.tries > 1)
      fmt::print(stderr, "zp: giving up ({}) after {} {} in {:.1f} s\n", bound, tries_,
                 tries_ == 1 ? "try" : "tries", failing);
    return false;
  }

  int tries_ = 0;
  double failing_since_ = -1;
  std::mt19937 jitter_ = JitterSource();
};

}  // namespace

void EmitTraffic() {
  zp::net::TrafficCounts t = NetworkView::Client()->Traffic();
  MatchEvents::Emit("traffic", {{"bytes_sent", t.bytes_sent},
                                {"bytes_received", t.bytes_received},
                                {"packets_sent", t.packets_sent},
                                {"packets_received", t.packets_received}});
}

namespace {

// Stage-two ranks the bots saw after this player left (from their events files), and the wall
// clock of the stage starts and of the win, over every file.
struct MergedEvents {
  std::map<std::string, int32_t> stage_two;
  double stage_one_start = -1, stage_two_start = -1, won = -1;
};

void MergeEvents(const std::string& path, MergedEvents& m) {
  std::ifstream in(path);
  std::string line;
  auto earliest = [](double& slot, double t) {
    if (slot < 0 || t < slot) slot = t;
  };
  while (std::getline(in, line)) {
    nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
    if (e.is_discarded() || !e.contains("event")) continue;
    const std::string ev = e.value("event", "");
    const double wall = e.value("wall", 0.0);
    if (ev == "stage_started") {
      if (e.value("stage", 0) == 1) earliest(m.stage_one_start, wall);
      if (e.value("stage", 0) == 2) earliest(m.stage_two_start, wall);
    } else if (ev == "finished" && e.value("stage", 0) == 2) {
      m.stage_two[e.value("user", "")] = e.value("rank", 0);
      if (e.value("rank", 0) == 1) earliest(m.won, wall);
    }
  }
}

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Pictures of the match's moments, drawn offscreen when asked for (--screenshot-dir).
struct Moments {
  std::string dir;
  std::map<std::string, double> seen;  // moment -> real time it began
  std::set<std::string> taken;
  // Each moment is pictured `delay` seconds after it began.
  void Note(const std::string& name, bool now_true, double t) {
    if (!now_true) return;
    if (!seen.count(name)) seen[name] = t;
  }
  std::vector<std::string> Due(double t) {
    static const std::map<std::string, double> delay = {{"waiting", 4},   {"race", 9},
                                                        {"success", 1.2}, {"failed", 1.2},
                                                        {"stage2", 6},    {"win", 1.2}};
    std::vector<std::string> out;
    for (const auto& [name, since] : seen)
      if (!taken.count(name) && t - since >= delay.at(name)) out.push_back(name);
    return out;
  }
};

// A headless bot draws nothing: the level's objects that only carry a picture (decals, scenery)
// go, so the frame and the physics steps walk fewer components. Returns how many went.
int PruneScenery() {
  int pruned = 0;
  std::vector<zp::SceneObject*> doomed;
  for (zp::SceneObject* root : zp::Engine::Get().Roots()) {
    if (root->Name() == "Persistent") continue;
    root->Visit(true, [&](zp::SceneObject* o) {
      const auto& cs = o->Components();
      if (o->GetNode()->ChildCount() == 0 && cs.size() == 1 &&
          dynamic_cast<zp::MeshRenderer*>(cs[0].get()))
        doomed.push_back(o);
      return true;
    });
  }
  for (zp::SceneObject* o : doomed) {
    zp::Destroy(o);
    ++pruned;
  }
  return pruned;
}

// What the loopback device mixed, to a WAV file, with its loudness and peak.
void WriteCapturedAudio(const std::string& path) {
  zp::LoopbackAudio* loop = zp::Audio::Loopback();
  if (!loop) return;
  std::vector<float> mix = loop->TakeCapture();
  const int rate = zp::Audio::Device().SampleRate();
  const zp::Loudness l = zp::MeasureLoudness(mix, rate, 2, false, zp::TruePeak::kSkip);
  const double seconds = static_cast<double>(mix.size()) / 2 / rate;
  const bool ok = zp::WriteWav(*zp::AudioClip::Create("mix", rate, 2, std::move(mix)), path);
  fmt::print(
      "audio: {:.1f} s to {}{}, {:.1f} LUFS integrated, loudest 400 ms {:.1f} LUFS, peak "
      "{:.1f} dBFS\n",
      seconds, path, ok ? "" : " (not written)", l.integrated, l.max_momentary, l.sample_peak);
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) {
    std::map<std::string, int> counts(audio->StartedCounts.begin(), audio->StartedCounts.end());
    std::string line;
    for (const auto& [clip, n] : counts) line += fmt::format(" {} x{}", clip, n);
    fmt::print("audio: played{}\n", line);
  }
}

// A bot that gave up (or failed otherwise) says why in its events file; this process's log
// names it.
void ReportEndedBots(BotChildren& children, const std::string& events_dir) {
  for (const auto& [i, code] : children.TakeEnded()) {
    if (code == 0) continue;
    std::string why;
    std::ifstream in(events_dir + "/bot_" + std::to_string(i) + ".jsonl");
    for (std::string line; std::getline(in, line);) {
      nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
      if (!e.is_discarded() && e.value("event", "") == "gave_up") why = e.value("why", "");
    }
    fmt::print(stderr, "zp: bot_{} ended with exit code {}{}\n", i, code,
               why.empty() ? "" : " (gave up: " + why + ")");
    MatchEvents::Emit("bot_ended", {{"bot", i}, {"code", code}, {"why", why}});
  }
}

}  // namespace

int Play(const Options& opt) {
  std::unique_ptr<zp::server::RegionServer> local;
  if (opt.InProcess()) local = StartLocalServer();
  NetworkManager::Regions = RegionsFromOptions(opt, local.get());
  if (opt.transport == "tcp")
    NetworkManager::Transport = zp::net::TransportKind::kTcp;
  else if (opt.transport == "udp")
    NetworkManager::Transport = zp::net::TransportKind::kUdp;
  else
    throw std::runtime_error("--transport is udp or tcp, not \"" + opt.transport + "\"");
  if (!opt.events.empty() && !MatchEvents::Open(opt.events))
    throw std::runtime_error("cannot write events file " + opt.events);
  if (!zp::Recipes::HasScene("Lobby")) zp::Recipes::AddScene("Lobby", [] {});
  StageLogic::CapacityOverride = opt.capacity;
  GameScene::StartCheckpoint = opt.start_checkpoint;
  ZPLayers::Store();
  zp::PhysicsWorld::Get();
  // A headless bot's client thread looks at its send queue every 10 ms instead of every 1: its
  // reports go out five times a second, and each look is a wake-up of the process.
  if ((opt.bot || opt.input_script.empty()) && (opt.headless || !HasDisplay()) &&
      !opt.PicturesWanted())
    NetworkManager::IoPollMs = 10;
  NetworkManager::InitNetworkManager();
  if (!opt.region.empty()) ZPPlayerData::SetRegion(opt.region);
  fmt::print("identity: {}\nregion: {}\n", ZPPlayerData::Identify(), ZPPlayerData::Region());
  std::fflush(stdout);

  const bool headless = opt.headless || !HasDisplay();
  InputScript script;
  if (!opt.input_script.empty()) {
    std::string error;
    if (!script.Load(opt.input_script, &error)) throw std::runtime_error(error);
  }
  std::unique_ptr<ZPBot> bot;
  if (opt.bot || (headless && opt.input_script.empty()))
    bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", opt.bot_skill);
  // A headless bot simulates only the figures near its own (nothing far away can touch it) and
  // runs 30 frames a second (the physics keeps its 50 steps).
  const bool lean = bot && headless && !opt.PicturesWanted();
  if (lean) {
    ZPCameraController::Fades = false;
    RemotePlayer::Simulated = [](const RemotePlayer& r) {
      LocalPlayer* p = PlayersManager::LocalPlayer();
      if (!p) return true;
      const float d = (r.RemotePosition - p->RealPosition()).Magnitude();
      return d < (r.Active() ? 10.0f : 7.0f);
    };
    // Nor the obstacles far along the course (LVFarProps), the cars and balls it cannot reach
    // before they are gone, or the hex floors more than one away from its own.
    LevelHooks::LeanWatch = []() -> std::optional<zp::Vector3> {
      LocalPlayer* p = PlayersManager::LocalPlayer();
      if (!p) return std::nullopt;
      return p->RealPosition();
    };
  }

  // The bots that fill the room.
  const int bot_count =
      opt.bots >= 0 ? opt.bots
                    : (opt.server.empty() && opt.regions_file.empty() && !opt.local ? 23 : 0);
  BotChildren children;
  BotChildOptions bo;
  std::filesystem::path bot_root;
  std::string bot_events_dir = opt.events_dir;
  bool bot_root_is_temp = false;
  if (bot_count > 0) {
    std::string server;
    if (local) {
      const int port = opt.transport == "tcp" ? local->TcpPort() : local->UdpPort();
      server = "127.0.0.1:" + std::to_string(port);
    } else if (!opt.server.empty()) {
      server = opt.server;
    } else {
      throw std::runtime_error("--bots needs --local or --server");
    }
    if (!opt.events_dir.empty()) {
      bot_root = std::filesystem::path(opt.events_dir) / "data";
    } else {
      bot_root = std::filesystem::temp_directory_path() / ("zp-bots-" + std::to_string(::getpid()));
      bot_root_is_temp = true;
      bot_events_dir = bot_root.string();
    }
    std::filesystem::create_directories(bot_root);
    std::filesystem::create_directories(bot_events_dir);
    bo.zp_path = std::filesystem::canonical("/proc/self/exe").string();
    bo.server = server;
    bo.transport = opt.transport;
    bo.region = ZPPlayerData::Region();
    bo.data_root = bot_root.string();
    bo.events_dir = bot_events_dir;
    bo.seed = opt.seed;
    if (opt.capacity > 0)
      bo.extra.insert(bo.extra.end(), {"--capacity", std::to_string(opt.capacity)});
    if (opt.start_checkpoint >= 0)
      bo.extra.insert(bo.extra.end(), {"--start-checkpoint", std::to_string(opt.start_checkpoint)});
    if (opt.scene != "Game") bo.extra.insert(bo.extra.end(), {"--scene", opt.scene});
    AppendTestOptions(opt, bo.extra);
  }
  // The bots start once this player's room is open to random joiners, so they all find it.
  bool bots_started = bot_count == 0;
  auto start_bots = [&] {
    bots_started = true;
    std::string error;
    if (!children.Start(bo, bot_count, &error)) throw std::runtime_error(error);
    fmt::print("bots: {} started\n", bot_count);
    std::fflush(stdout);
  };

  // A window to play in, or an offscreen context for pictures.
  std::unique_ptr<zp::Renderer> renderer;
  const bool pictures = opt.PicturesWanted();
  if (!headless || pictures) {
    zp::RenderOptions ro;
    ro.offscreen = headless;
    ro.vsync = !headless;
    std::string why;
    renderer = zp::Renderer::Create(ro, &why);
    if (!renderer->HasContext()) {
      if (headless) throw std::runtime_error("--screenshot: no GL context: " + why);
      fmt::print(stderr, "zp: no window ({}); playing headless\n", why);
      renderer.reset();
    } else {
      zp::ui::UI::InstallDrawPass(*renderer);
      if (!headless) {
        renderer->InstallDrawHook();
        zp::Input::Init();
        zp::ui::UI::InstallEventListener();
      }
    }
  }
  const bool windowed = renderer && !headless;
  // Sound: the system's output in a window; --audio-wav mixes offscreen into a file instead.
  if (!opt.audio_wav.empty())
    zp::Audio::Open(zp::AudioBackend::kLoopback);
  else if (windowed)
    zp::Audio::Open(zp::AudioBackend::kAuto);

  double stage_start = -1;
  zp::Engine& engine = zp::Engine::Get();
  zp::Ref<GameSceneBase> pruned_scene;
  engine.AddService([&] {
    if (lean && GameSceneBase::Current && pruned_scene.Get() != GameSceneBase::Current.Get()) {
      pruned_scene = GameSceneBase::Current.Get();
      const int n = PruneScenery();
      if (GameScene::Instance) GameScene::Instance->GetSceneObject()->AddComponent<LVFarProps>();
      MatchEvents::Emit("pruned", {{"objects", n}});
    }
    if (stage_start < 0 && (TestStageScene::Instance || GameScene::Instance))
      stage_start = zp::Time::RealtimeSinceStartup();
    if (bot) bot->Step();
    if (stage_start >= 0) script.Apply(zp::Time::RealtimeSinceStartup() - stage_start);
    if (windowed) {
      zp::Input::SetScreenSize(renderer->Width(), renderer->Height());
      zp::Input::PumpEvents();
      if (zp::Input::QuitRequested()) g_stop = 1;
    }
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
  boot->scene = opt.scene;
  // A headless bot has nobody to press Reconnect: it tries again itself, within its bounds.
  const bool retrying = bot && !windowed;
  if (retrying) {
    boot->policy.tries = opt.connect_tries;
    boot->policy.give_up_seconds = opt.connect_give_up;
    NetworkConnector::JoinWaitSeconds = 20;
    if (!zp::Recipes::HasScene(kRejoinScene)) zp::Recipes::AddScene(kRejoinScene, [] {});
  }
  boot->StartRoutine(boot->Run(connector));

  double shot_time = -1;
  Moments moments;
  moments.dir = opt.screenshot_dir;
  if (!moments.dir.empty()) std::filesystem::create_directories(moments.dir);

  CatchStopSignals();
  const int fps = opt.fps > 0 ? opt.fps : (lean ? 30 : 60);
  const auto frame = std::chrono::microseconds(1000000 / fps);
  auto next = std::chrono::steady_clock::now();
  int code = 0;
  double next_traffic = 1;
  bool played = false, match_over = false, match_began = false;
  // Without a window nobody else reads a popup: the bot's hand presses its button (the
  // disconnection popup's leads to the lobby, where this run ends).
  MenuHand hand({.lobby = false});
  // Wall time by the system's clock: the frame clock stands still while no frame runs (below,
  // while this player waits for the bots).
  auto wall_now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const double wall_start = wall_now();
  // A lean process says every 5 s what it simulates: bodies in its physics world, the remote
  // figures among them, the obstacles out of it, and how often the scene's structure changed
  // (each change costs the physics world a scan of everything registered with it).
  double next_census = 5;
  uint64_t census_structure = zp::SceneObject::GlobalStructureVersion();
  int census_frames = 0, census_changed = 0;
  while (!g_stop) {
    engine.RunRealtimeFrame();
    const double now = zp::Time::RealtimeSinceStartup();
    if (lean) {
      ++census_frames;
      const uint64_t v = zp::SceneObject::GlobalStructureVersion();
      census_changed += v != census_structure;
      census_structure = v;
    }
    if (lean && now >= next_census) {
      next_census += 5;
      int simulated = 0;
      for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) simulated += r->Active();
      LVFarProps* far = GameScene::Instance
                            ? GameScene::Instance->GetSceneObject()->GetComponent<LVFarProps>()
                            : nullptr;
      int floors_asleep = 0;
      if (LVHexFallMap* map = LVHexFallMap::Instance.Get())
        for (int f = 0; f < map->Floors; ++f) floors_asleep += map->FloorAsleep(f);
      MatchEvents::Emit("lean", {{"bodies", zp::PhysicsWorld::Get().BodyCount()},
                                 {"remote_simulated", simulated},
                                 {"props_asleep", far ? far->Asleep() : 0},
                                 {"floors_asleep", floors_asleep},
                                 {"cpu", CpuSeconds(RUSAGE_SELF)},
                                 {"frames", census_frames},
                                 {"frames_structure_changed", census_changed}});
      census_frames = census_changed = 0;
    }
    if (!windowed) hand.Step(now);
    if (now >= next_traffic) {
      next_traffic += 1;
      EmitTraffic();
      ReportEndedBots(children, bot_events_dir);
    }
    if (boot->result == Boot::Result::kNoConnection) {
      fmt::print(stderr, "zp: could not connect to region {} ({})\n", ZPPlayerData::Region(),
                 boot->failure.why);
      code = 3;
      break;
    }
    if (boot->result == Boot::Result::kNoRoom) {
      fmt::print(stderr, "zp: could not join or create a room ({})\n", boot->failure.why);
      code = 4;
      break;
    }
    if (boot->result == Boot::Result::kLost) {
      fmt::print(stderr, "zp: {}\n", boot->failure.why);
      code = 5;
      break;
    }
    if (GameSceneBase::Current) played = true;
    if (StageLogic::StageOneStarted || StageLogic::StageTwoStarted) match_began = true;
    // The room lost before its match began: a bot can still play in another one (or in this
    // one, on a server that came back). Once the match is under way there is none to go back to.
    if (retrying && played && !match_began && boot->result == Boot::Result::kPlaying &&
        NetworkConnector::State() == zp::net::ClientState::kDisconnected &&
        !NetworkConnector::_is_disconnected_by_manual) {
      zp::net::RoomClient* c = NetworkView::Client();
      BootFailure lost = ConnectFailure(c->LastCause(), c->LastRefusal(), c->LastReason());
      lost.stage = "lost";
      lost.why = "before its match began: " + lost.why;
      engine.LoadScene(kRejoinScene);
      played = false;
      stage_start = -1;
      boot->StartRoutine(boot->Run(connector, lost));
    }
    if (!bots_started && NetworkConnector::CurrentRoom() &&
        NetworkConnector::CurrentRoom()->IsOpen() && PlayersManager::LocalPlayer())
      start_bots();
    if (LocalPlayer* p = PlayersManager::LocalPlayer()) {
      const MatchResultRow* own = nullptr;
      if (auto it = MatchResults::_rows.find(ZPPlayerData::Identify());
          it != MatchResults::_rows.end())
        own = &it->second;
      if (own && (own->rank_stage_2 > 0 || (own->rank_stage_1 > 0 && !own->qualified)))
        match_over = true;
      (void)p;
    }
    // The result screen's countdown ends in the lobby: the match is over for this player.
    if (played && engine.ActiveScene() == "Lobby") {
      MatchEvents::Emit("scene", {{"name", "Lobby"}});
      if (!match_over) {
        // The disconnection popup led here before this player's match was over.
        fmt::print(stderr, "zp: the connection was lost during the match\n");
        code = 5;
      }
      break;
    }
    if (renderer && !opt.screenshot.empty() && stage_start >= 0 && shot_time < 0 &&
        now - stage_start >= opt.screenshot_at) {
      shot_time = now;
      renderer->Render();
      if (!renderer->SaveScreenshot(opt.screenshot))
        fmt::print(stderr, "zp: could not write {}\n", opt.screenshot);
    }
    if (renderer && !moments.dir.empty()) {
      moments.Note("waiting",
                   GameScene::Instance && !StageLogic::StageOneStarted &&
                       PlayersManager::RemotePlayers.size() >= 3,
                   now);
      moments.Note("race", GameScene::Instance && StageLogic::StageOneStarted, now);
      moments.Note("success",
                   UIFinishStageSucceed::Instance && UIFinishStageSucceed::Instance->Active(), now);
      moments.Note("failed",
                   UIFinishStageFailed::Instance && UIFinishStageFailed::Instance->Active(), now);
      moments.Note("stage2", GameHexFallScene::Instance && StageLogic::StageTwoStarted, now);
      moments.Note("win", UIWin::Instance && UIWin::Instance->Active(), now);
      for (const std::string& m : moments.Due(now)) {
        moments.taken.insert(m);
        if (!renderer->SaveScreenshot(moments.dir + "/" + m + ".png"))
          fmt::print(stderr, "zp: could not write the {} picture\n", m);
      }
    }
    if (opt.duration > 0 && now >= opt.duration) break;
    if (!windowed) {
      next += frame;
      auto t = std::chrono::steady_clock::now();
      if (next > t)
        std::this_thread::sleep_until(next);
      else
        next = t;
    }
  }
  const double own_end = wall_now();

  if (code == 0 && boot->result == Boot::Result::kRunning) {
    // Stopped before it got to play: still connecting, or still looking for a room.
    code = NetworkConnector::IsConnected() ? 4 : 3;
    fmt::print(stderr, "zp: stopped before playing ({})\n",
               code == 3 ? "not connected" : "no room yet");
  }
  EmitTraffic();
  LeaveRoomAndDisconnect();
  // Headless, the bots play on to their own ends (the server keeps serving them), within a
  // bound, so the results table has every rank. A window closes at once instead: its player's
  // match is over, and a window that stands still for minutes behind a fade looks hung.
  if (bot_count > 0 && !g_stop && match_over && !windowed) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(opt.bots_wait);
    while (children.Running() > 0 && std::chrono::steady_clock::now() < until && !g_stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ReportEndedBots(children, bot_events_dir);
  children.Stop();
  const double wall = wall_now() - wall_start;

  if (played) {
    MergedEvents merged;
    if (!opt.events.empty()) {
      MatchEvents::Close();
      MergeEvents(opt.events, merged);
    }
    if (!bot_events_dir.empty())
      for (int i = 0; i < bot_count; ++i)
        MergeEvents(bot_events_dir + "/bot_" + std::to_string(i) + ".jsonl", merged);
    for (const auto& [user, rank] : merged.stage_two) {
      auto it = MatchResults::_rows.find(user);
      if (it != MatchResults::_rows.end() && it->second.rank_stage_2 == 0)
        it->second.rank_stage_2 = rank;
    }
    fmt::print("results:\n{}", MatchResults::Table());
    if (merged.stage_one_start > 0 && merged.stage_two_start > 0)
      fmt::print("stage one: {:.1f} s (start to the stage-two start)\n",
                 merged.stage_two_start - merged.stage_one_start);
    if (merged.stage_two_start > 0 && merged.won > 0)
      fmt::print("stage two: {:.1f} s (start to the winner)\n",
                 merged.won - merged.stage_two_start);
    const double cpu = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
    fmt::print("match: {:.1f} s for this player, {:.1f} s until every process ended\n",
               own_end - wall_start, wall);
    fmt::print("cpu: {:.1f} s in {} processes, {:.2f} cores on average\n", cpu, bot_count + 1,
               wall > 0 ? cpu / wall : 0.0);
    std::fflush(stdout);
  }
  if (!opt.audio_wav.empty()) WriteCapturedAudio(opt.audio_wav);
  MatchEvents::Close();
  if (bot_root_is_temp) {
    std::error_code ec;
    std::filesystem::remove_all(bot_root, ec);
  }
  engine.Reset();
  if (local) local->Stop();
  return code;
}

}  // namespace zp_app
