// Generating the game's clips (the start-up cost) and mixing voices on the loopback device.
#include <benchmark/benchmark.h>

#include "content/sounds/game_clips.h"
#include "content/sounds/songs.h"
#include "engine/audio/audio.h"
#include "engine/audio/source.h"
#include "engine/core/engine.h"

namespace {

// Every clip on one thread: the CPU time the start-up spends.
void BM_GenerateAllClipsOneThread(benchmark::State& state) {
  for (auto _ : state) {
    for (auto& s : content::songs::GameLoopSongs())
      benchmark::DoNotOptimize(zp::synth::RenderLoop(s.name, s.song));
    for (auto& s : content::songs::GameSoundSongs())
      benchmark::DoNotOptimize(zp::synth::RenderOneShot(s.name, s.song));
  }
}
BENCHMARK(BM_GenerateAllClipsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateLoop(benchmark::State& state) {
  const auto songs = content::songs::GameLoopSongs();
  const auto& s = songs[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  for (auto _ : state) benchmark::DoNotOptimize(zp::synth::RenderLoop(s.name, s.song));
}
BENCHMARK(BM_GenerateLoop)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One second of audio with N looping voices mixed by OpenAL Soft's loopback renderer.
void BM_LoopbackMix(benchmark::State& state) {
  zp::Audio::Open(zp::AudioBackend::kLoopback);
  content::RegisterGameClips();
  std::vector<zp::SceneObject*> objects;
  for (int i = 0; i < state.range(0); ++i) {
    auto* o = zp::SceneObject::Create("voice");
    o->GetNode()->SetPosition({static_cast<float>(i % 7), 0, static_cast<float>(i % 5)});
    auto* s = o->AddComponent<zp::AudioSource>();
    s->SetClip(zp::AudioClips::Find(i % 2 ? "MenuLoop" : "GameLoop1"));
    s->SetLoop(true);
    s->SetSpatialBlend(i % 3 ? 1.0f : 0.0f);
    s->Play();
    objects.push_back(o);
  }
  for (auto _ : state) benchmark::DoNotOptimize(zp::Audio::Loopback()->Render(44100));
  zp::Engine::Get().Reset();
  zp::Audio::Close();
}
BENCHMARK(BM_LoopbackMix)->Arg(1)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
