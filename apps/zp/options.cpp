/*
 * Fills Options from the command line and supplies what surrounds a run: the region table, the
 * loopback server, the stop flag and the way out. ParseOptions comes first, because the other
 * steps read the Options it filled. When a local server is used, it has to be started before
 * RegionsFromOptions, which takes the ports from it. The signal handler only sets g_stop; the run
 * loops poll it and do the cleaning up themselves.
 */
#include "apps/zp/options.h"

#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "engine/core/engine.h"
#include "game/match/game_scene.h"
#include "game/network/network_connector.h"
#include "game/network/network_view.h"
#include "game/presentation/ui_summary.h"

namespace zp_app {

// A signal handler may write this type while the main flow reads it; volatile makes the loops read
// it afresh on each pass.
volatile std::sig_atomic_t g_stop = 0;

namespace {
void OnSignal(int) {
  g_stop = 1;
}
}  // namespace

// Replaces the default action, which would end the process at once and skip the leaving of the
// room and the removal of temporary folders.
void CatchStopSignals() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

// Each option is bound to a field of `opt`, so one that is left out keeps the default from the
// struct. The range checks apply to given values only, which lets defaults outside the range mean
// "not given": capacity 0, bots -1, fps 0, start_floor -1. Keep such defaults outside the range
// when changing either.
int ParseOptions(int argc, char** argv, Options& opt) {
  CLI::App app{"zp: the ragdoll party game"};
  app.add_flag("--headless", opt.headless, "run without a window (the default with no display)");
  app.add_option("--data-dir", opt.data_dir,
                 "folder of the preference store (default: the user's data folder)");
  app.add_option("--resources", opt.resources,
                 "folder of the read-only resources (default: found next to the executable)");
  auto* frames =
      app.add_option("--frames", opt.frames, "only report what was loaded, after this many frames")
          ->check(CLI::NonNegativeNumber);
  auto* local = app.add_flag("--local", opt.local,
                             "start a region server on loopback serving every region and play "
                             "there");
  auto* server = app.add_option("--server", opt.server,
                                "HOST:PORT of a region server serving every region (the port of "
                                "the chosen transport)");
  auto* regions = app.add_option("--regions", opt.regions_file,
                                 "file of region servers, \"code=host:udp:tcp\" per line");
  // These two lines cover all three pairs, so at most one of --local, --server and --regions can
  // say where the regions come from.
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
  app.add_option("--screenshot-dir", opt.screenshot_dir,
                 "write PNGs of the match's moments (waiting room, race, result screens, stage "
                 "two) to DIR, drawn offscreen");
  app.add_option("--audio-wav", opt.audio_wav,
                 "(tools) mix the match's sound offscreen and write it to FILE as WAV at the end");
  app.add_flag("--bot", opt.bot, "a bot plays this player (the default headless without a script)");
  app.add_option("--bot-skill", opt.bot_skill, "the bot's skill, 0 (clumsy) to 1 (sharp)")
      ->check(CLI::Range(0.0f, 1.0f))
      ->capture_default_str();
  // The limit of 23 bots plus this player makes 24, the upper limit of --capacity.
  app.add_option("--bots", opt.bots,
                 "start N bot processes that fill this player's room (default: 23 on the "
                 "in-process server when no server is named, else 0)")
      ->check(CLI::Range(0, 23));
  app.add_option("--events-dir", opt.events_dir,
                 "give each bot process its events file (DIR/bot_N.jsonl) and its data folder");
  app.add_option("--capacity", opt.capacity,
                 "players at which stage one starts at once (half of them qualify); default 24")
      ->check(CLI::Range(2, 24));
  app.add_option("--start-checkpoint", opt.start_checkpoint,
                 "(tools, tests) spawn at checkpoint K of the course instead of the start line")
      ->check(CLI::Range(0, 2));
  app.add_option("--scene", opt.scene, "the scene played in the room")->capture_default_str();
  app.add_option(
         "--bots-wait", opt.bots_wait,
         "real seconds a headless run waits for the bots to end their match after this player's")
      ->capture_default_str();
  app.add_option("--fps", opt.fps,
                 "frames a second of a headless run (default 60, a headless bot 30)")
      ->check(CLI::Range(10, 240));
  app.add_flag("--front", opt.front,
               "start at the splash and run the front end (the default with a window and no "
               "--local, --server or --regions)");
  app.add_flag("--bot-start-on-signal", opt.bot_start_on_signal,
               "(tests) with --front --bot: press the lobby's Start once per SIGUSR1 instead of "
               "whenever it is shown");
  app.add_option("--width", opt.width, "window width in pixels")->capture_default_str();
  app.add_option("--height", opt.height, "window height in pixels")->capture_default_str();
  app.add_option("--result-seconds", opt.result_seconds,
                 "(tests) seconds a result screen counts down before the next scene (default: the "
                 "game's 5); the bot processes of --bots get it too")
      ->check(CLI::Range(1, 5));
  app.add_option("--start-floor", opt.start_floor,
                 "(tools, tests) start stage two above hex floor K (0: the lowest) instead of the "
                 "top one; the bot processes of --bots get it too")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--connect-tries", opt.connect_tries,
                 "a headless bot's tries to connect and join (the first included) before it "
                 "gives up; the bot processes of --bots get it too")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--connect-give-up", opt.connect_give_up,
                 "seconds of failed tries after which a headless bot gives up; the bot processes "
                 "of --bots get it too")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as an exception. exit() prints the text and returns 0 for
    // help or a nonzero code for an error; main goes on only when the result is negative, so both
    // end the process.
    return app.exit(e);
  }
  // The value cannot show whether --frames was given, since 3 is also the default, but the count
  // can. Networked() needs the difference: with no server options, "--frames 3" makes it false and
  // leaving it out makes it true.
  opt.frames_given = frames->count() > 0;
  // 0 means the option was not given, so the countdown stays as it is.
  if (opt.result_seconds > 0) UISummary::_panel_shown_seconds = opt.result_seconds;
  GameHexFallScene::StartFloor = opt.start_floor;
  return -1;
}

// Values equal to the defaults are left out, because a bot process runs the same executable and
// starts from the same ones: --connect-tries 8 adds nothing, 9 adds two arguments.
void AppendTestOptions(const Options& opt, std::vector<std::string>& args) {
  const Options defaults;
  if (opt.connect_tries != defaults.connect_tries)
    args.insert(args.end(), {"--connect-tries", std::to_string(opt.connect_tries)});
  // The "{}" format keeps small values that std::to_string would round to six decimals: 1e-7 would
  // become 0.000000, which the bot's PositiveNumber check refuses.
  if (opt.connect_give_up != defaults.connect_give_up)
    args.insert(args.end(), {"--connect-give-up", fmt::format("{}", opt.connect_give_up)});
  if (opt.result_seconds > 0)
    args.insert(args.end(), {"--result-seconds", std::to_string(opt.result_seconds)});
  if (opt.start_floor >= 0)
    args.insert(args.end(), {"--start-floor", std::to_string(opt.start_floor)});
}

// A variable that is set but empty counts as no display.
bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The sources are tried in order: the running local server, --server, then the regions file. A
// caller that passes no local server therefore needs one of the two options set. Bad input throws,
// which main turns into a message and exit code 1.
zp::net::RegionTable RegionsFromOptions(const Options& opt, const zp::server::RegionServer* local) {
  if (local) return zp::net::RegionTable::Local(local->UdpPort(), local->TcpPort());
  if (!opt.server.empty()) {
    // Splitting at the last colon keeps a host that contains colons whole: "::1:7000" gives "::1"
    // and 7000. A colon at position 0 would leave the host empty, so it is refused.
    size_t colon = opt.server.rfind(':');
    if (colon == std::string::npos || colon == 0)
      throw std::runtime_error("--server wants HOST:PORT, not \"" + opt.server + "\"");
    std::string host = opt.server.substr(0, colon);
    // atoi gives 0 for a missing or non-numeric port, which the check below refuses. The upper
    // bound protects the cast to 16 bits, where 70000 would wrap to 4464.
    int port = std::atoi(opt.server.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
      throw std::runtime_error("--server: bad port in \"" + opt.server + "\"");
    zp::net::RegionTable t;
    for (const std::string& code : zp::net::kRegionCodes) {
      zp::net::RegionAddress a;
      a.code = code;
      a.host = host;
      // Only one port is named, so both transports get it; it has to be the port of the transport
      // in use.
      a.udp_port = a.tcp_port = static_cast<uint16_t>(port);
      t.regions.push_back(a);
    }
    return t;
  }
  std::ifstream in(opt.regions_file);
  if (!in) throw std::runtime_error("cannot read regions file " + opt.regions_file);
  std::string text, line;
  while (std::getline(in, line)) {
    // Only a '#' in the first column marks a comment; an indented one goes on to the parser.
    if (line.empty() || line[0] == '#') continue;
    // Parse takes a single string, so the lines "us=h:1:2" and "eu=h:3:4" are joined as
    // "us=h:1:2,eu=h:3:4".
    text += (text.empty() ? "" : ",") + line;
  }
  zp::net::RegionTable t;
  if (!zp::net::RegionTable::Parse(text, &t))
    throw std::runtime_error(opt.regions_file + ": expected \"code=host:udp:tcp\" entries");
  return t;
}
std::unique_ptr<zp::server::RegionServer> StartLocalServer() {
  zp::server::ServerOptions so;
  so.bind = "127.0.0.1";
  // With port 0 several games can run on one machine without clashing. The real numbers are known
  // only after Start, from UdpPort() and TcpPort().
  so.udp_port = 0;
  so.tcp_port = 0;
  so.log_level = zp::server::LogLevel::kWarn;
  std::string error;
  std::unique_ptr<zp::server::RegionServer> local = zp::server::RegionServer::Start(so, &error);
  if (!local) throw std::runtime_error("local region server: " + error);
  return local;
}

// Runs engine frames itself, so it has to be called before the engine is reset. Without a client
// there is nothing to close.
void LeaveRoomAndDisconnect() {
  zp::net::RoomClient* c = NetworkView::Client();
  if (!c) return;
  NetworkConnector::Disconnect();
  // Gives the session up to 30 rounds to close, about 0.3 s of sleep plus the frames' own time, so
  // a silent server cannot hold up the exit.
  for (int i = 0; i < 30 && c->State() != zp::net::ClientState::kDisconnected; ++i) {
    zp::Engine::Get().RunRealtimeFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zp_app
