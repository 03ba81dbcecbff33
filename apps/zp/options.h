// zp's command line and what its two run modes (a match straight away, or the front end from the
// splash) share: the options, the regions they name, the in-process server, the stop signal and
// leaving the room on the way out.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/regions.h"
#include "server/region_server.h"

namespace zp_app {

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
  std::string screenshot_dir;
  std::string audio_wav;
  bool frames_given = false;
  bool bot = false;
  float bot_skill = 0.7f;
  int bots = -1;
  std::string events_dir;
  int capacity = 0;
  int start_checkpoint = -1;
  std::string scene = "Game";
  double bots_wait = 300;
  int fps = 0;
  bool front = false;
  bool bot_start_on_signal = false;
  int width = 1280, height = 720;
  int result_seconds = 0;  ///< (tests) a result screen's countdown; 0: the game's own (5 s)
  int start_floor = -1;    ///< (tools, tests) the hex floor stage two starts above; -1: the top
  int connect_tries = 8;   ///< a headless bot's connects and joins in all, the first included
  double connect_give_up = 120;  ///< a headless bot tries no more once failing this long (s)

  /// No server and no regions named: the in-process server.
  bool InProcess() const { return local || (server.empty() && regions_file.empty()); }
  bool Networked() const {
    return local || !server.empty() || !regions_file.empty() || !frames_given;
  }
  bool PicturesWanted() const { return !screenshot.empty() || !screenshot_dir.empty(); }
};

/// Parses the command line into `opt` and applies the test options that change the match
/// (--result-seconds, --start-floor). Returns -1 to go on, else the exit code (help, an error).
int ParseOptions(int argc, char** argv, Options& opt);

/// Appends to `args` those test options (and connect bounds) that the bot processes this one
/// starts take over.
void AppendTestOptions(const Options& opt, std::vector<std::string>& args);

bool HasDisplay();

/// The regions table the options name: one server for every region, a file, or the local one.
zp::net::RegionTable RegionsFromOptions(const Options& opt, const zp::server::RegionServer* local);

/// A region server on loopback, on ports the kernel picks; throws when it cannot start.
std::unique_ptr<zp::server::RegionServer> StartLocalServer();

/// Set by SIGINT and SIGTERM once `CatchStopSignals` ran.
extern volatile std::sig_atomic_t g_stop;
void CatchStopSignals();

/// Leaves the room and closes the session, so the others see this player go at once (bounded).
void LeaveRoomAndDisconnect();

}  // namespace zp_app
