// Screen toolkit costs: building the draw list of the showcase screen (every control, ten text
// labels in nine languages) each frame, laying out a wrapped paragraph from scratch, drawing the
// pictures at start-up, and a whole offscreen GL frame with the screen on top.
#include <benchmark/benchmark.h>

#include "apps/zp-lab/showcase.h"
#include "content/pictures/pictures.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/render/renderer.h"
#include "engine/ui/builder.h"
#include "engine/ui/pictures.h"
#include "engine/ui/ui_system.h"

namespace {

using namespace zp;
using namespace zp::ui;

void Fresh() {
  Engine::Get().Reset();
  ResetStatics();
}

void BM_ShowcaseDrawList(benchmark::State& state) {
  Fresh();
  BuildShowcase(nullptr, "us");
  UiDrawList list;
  for (auto _ : state) {
    list.Clear();
    UI::BuildDrawList(list);
    benchmark::DoNotOptimize(list.batches.data());
  }
  state.counters["quads"] = list.QuadCount();
  state.counters["batches"] = static_cast<double>(list.batches.size());
}
BENCHMARK(BM_ShowcaseDrawList)->Unit(benchmark::kMicrosecond);

void BM_TextLayoutUncached(benchmark::State& state) {
  Fresh();
  UI::SetScreenSize(1920, 1080);
  Node* screen = MakeCanvas("S", nullptr)->GetNode();
  Text* t = MakeText("T", screen, "", 36, {0.5f, 0.5f}, {}, {900, 600});
  std::string base =
      "现在退出比赛吗？本局的进度将会丢失。Leave the match now? Your progress will be lost. ";
  int i = 0;
  for (auto _ : state) {
    t->SetText(base + std::to_string(i++));  // a new text each time: no cache hit
    benchmark::DoNotOptimize(t->Layout().glyphs.data());
  }
}
BENCHMARK(BM_TextLayoutUncached)->Unit(benchmark::kMicrosecond);

void BM_TextBestFitUncached(benchmark::State& state) {
  Fresh();
  UI::SetScreenSize(1920, 1080);
  Node* screen = MakeCanvas("S", nullptr)->GetNode();
  Text* t = MakeText("T", screen, "", 36, {0.5f, 0.5f}, {}, {500, 120});
  t->best_fit = true;
  t->max_size = 60;
  t->min_size = 12;
  int i = 0;
  for (auto _ : state) {
    t->SetText("A long caption that must shrink to fit its box " + std::to_string(i++));
    benchmark::DoNotOptimize(t->Layout().font_size);
  }
}
BENCHMARK(BM_TextBestFitUncached)->Unit(benchmark::kMicrosecond);

void BM_GeneratePictures(benchmark::State& state) {
  content::pictures::Register();  // the game's flags and icons with the toolkit's shapes
  for (auto _ : state) {
    Pictures::Reset();
    GenerateBuiltinPictures();
  }
}
BENCHMARK(BM_GeneratePictures)->Unit(benchmark::kMillisecond);

void BM_OffscreenFrameWithShowcase(benchmark::State& state) {
  Fresh();
  RenderOptions o;
  o.offscreen = true;
  o.vsync = false;
  auto r = Renderer::Create(o);
  if (!r->HasContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  r->wait_for_gpu = true;
  UI::InstallDrawPass(*r);
  BuildShowcase(nullptr, "jp");
  r->Render();  // uploads
  for (auto _ : state) r->Render();
  state.counters["draw_ms"] = r->LastFrame().cpu_ms;
  Engine::Get().Reset();
}
BENCHMARK(BM_OffscreenFrameWithShowcase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
