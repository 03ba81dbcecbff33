// Costs of the player's stored data and of the texts: a store read, a write, a flush (one
// committed transaction on a file), loading a language, and a lookup that hits or falls back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"

namespace {

std::filesystem::path TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-XXXXXX").string();
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

struct FileStore {
  FileStore() : dir(TempFolder()) {
    zp::ResetStatics();
    zp::Prefs::Open(dir);
  }
  ~FileStore() {
    zp::ResetStatics();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

void BM_PrefsGetString(benchmark::State& state) {
  FileStore store;
  for (int i = 0; i < 50; ++i) zp::Prefs::SetString("key_" + std::to_string(i), "value");
  zp::Prefs::Flush();
  for (auto _ : state) benchmark::DoNotOptimize(zp::Prefs::GetString("key_25"));
}
BENCHMARK(BM_PrefsGetString);

void BM_PrefsSetIntAndFlush(benchmark::State& state) {
  FileStore store;
  int v = 0;
  for (auto _ : state) {
    zp::Prefs::SetInt("mute_sound", ++v & 1);
    zp::Prefs::Flush();
  }
}
BENCHMARK(BM_PrefsSetIntAndFlush)->Unit(benchmark::kMicrosecond);

void BM_CachedIdentify(benchmark::State& state) {
  FileStore store;
  ZPPlayerData::Identify();
  for (auto _ : state) benchmark::DoNotOptimize(ZPPlayerData::Identify());
}
BENCHMARK(BM_CachedIdentify);

void BM_LoadL10nTexts(benchmark::State& state) {
  FileStore store;
  zp::Prefs::SetString("l10n", "jp");
  for (auto _ : state) {
    L10nManager::_texts_default.clear();  // the first load of a run reads both tables
    L10nManager::LoadL10nTexts();
  }
}
BENCHMARK(BM_LoadL10nTexts)->Unit(benchmark::kMicrosecond);

void BM_L10nGet(benchmark::State& state) {
  FileStore store;
  zp::Prefs::SetString("l10n", "de");
  L10nManager::LoadL10nTexts();
  L10nManager::_texts.erase("settings");  // state.range(0) == 1: served by the default table
  const std::string id = state.range(0) == 0 ? "congratulations" : "settings";
  for (auto _ : state) benchmark::DoNotOptimize(L10nManager::Get(id));
}
BENCHMARK(BM_L10nGet)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
