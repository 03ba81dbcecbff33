// zp: the game. Boots the engine, builds the persistent root, loads the localisation and the
// player data and reports what it loaded. Runs without a window when there is no display or with
// --headless.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "content/content.h"
#include "engine/core/engine.h"
#include "engine/platform/data_dir.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "game/network/network_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

namespace {

struct Options {
  bool headless = false;
  std::string data_dir;
  std::string resources;
  int frames = 3;
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int Run(const Options& opt) {
  std::filesystem::path dir =
      opt.data_dir.empty() ? zp::UserDataDir() : std::filesystem::path(opt.data_dir);
  std::filesystem::create_directories(dir);
  zp::Prefs::Open(dir);
  if (!opt.resources.empty()) zp::Resources::SetRoot(opt.resources);

  content::RegisterAll();
  zp::Engine& engine = zp::Engine::Get();
  engine.LoadSceneNow("Splash");
  L10nManager::LoadL10nTexts();
  NetworkManager::InitSupportedRegions();

  bool headless = opt.headless || !HasDisplay();
  fmt::print("zp: {} in {}\n", headless ? "headless" : "windowed", dir.string());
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
  app.add_option("--frames", opt.frames, "frames to run before exiting")->check(CLI::NonNegativeNumber);
  CLI11_PARSE(app, argc, argv);
  try {
    return Run(opt);
  } catch (const std::exception& e) {
    fmt::print(stderr, "zp: {}\n", e.what());
    return 1;
  }
}
