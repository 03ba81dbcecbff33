// zp: the game. Boots the engine, builds the persistent root, loads the localisation and the
// player data, connects to the chosen region of a room service, joins or creates a room and plays
// a match there: the race, then the hex floors, until the player's match is over (it then prints
// the results table and exits 0), --duration runs out or it is told to stop (SIGINT, SIGTERM).
// With no server named it starts a region server in the process and fills the room with 23 bot
// processes. Runs without a window when there is no display or with --headless; a headless run
// without an input script plays its player as a bot. With a display and no room service named it
// runs the front end from the splash. With --frames it only reports what it loaded.
#include <fmt/core.h>

#include <filesystem>
#include <stdexcept>

#include "apps/zp/front.h"
#include "apps/zp/options.h"
#include "apps/zp/play.h"
#include "content/content.h"
#include "content/levels/levels.h"
#include "content/screens/screens.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/platform/data_dir.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "game/network/network_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

namespace {

using zp_app::Options;

int Run(const Options& opt) {
  std::filesystem::path dir =
      opt.data_dir.empty() ? zp::UserDataDir() : std::filesystem::path(opt.data_dir);
  std::filesystem::create_directories(dir);
  zp::Prefs::Open(dir);
  if (!opt.resources.empty()) zp::Resources::SetRoot(opt.resources);
  if (opt.seed >= 0) zp::Random::InitState(static_cast<uint32_t>(opt.seed));

  // A headless bot has nobody to listen: no clips are made (2 s of CPU at start-up). That is
  // also this player of a headless match without an input script, which a bot plays.
  if ((opt.bot || opt.input_script.empty()) && (opt.headless || !zp_app::HasDisplay()) &&
      opt.screenshot.empty() && opt.screenshot_dir.empty() && opt.audio_wav.empty())
    content::g_build_audio_clips = false;
  content::RegisterAll();
  content::RegisterGameScenes();
  bool headless = opt.headless || !zp_app::HasDisplay();
  // A window with no room service named, or --front: the whole game from the splash on.
  if (opt.front || (!headless && !opt.local && opt.server.empty() && opt.regions_file.empty()))
    return zp_app::Front(opt, headless);
  zp::Engine& engine = zp::Engine::Get();
  engine.LoadSceneNow("Splash");
  L10nManager::LoadL10nTexts();
  NetworkManager::InitSupportedRegions();

  fmt::print("zp: {} in {}\n", headless ? "headless" : "windowed", dir.string());
  if (opt.Networked()) {
    std::fflush(stdout);
    int code = zp_app::Play(opt);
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
  Options opt;
  if (int code = zp_app::ParseOptions(argc, argv, opt); code >= 0) return code;
  try {
    return Run(opt);
  } catch (const std::exception& e) {
    fmt::print(stderr, "zp: {}\n", e.what());
    return 1;
  }
}
