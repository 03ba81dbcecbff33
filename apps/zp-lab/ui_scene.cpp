#include "apps/zp-lab/ui_scene.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <regex>

#include "apps/zp-lab/showcase.h"
#include "content/pictures/pictures.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"

namespace lab {

int RunUi(int argc, char** argv) {
  CLI::App app{"zp-lab ui: the screen toolkit's showcase"};
  std::string language = "us", size = "1280x720", screenshot;
  app.add_option("--language", language, "language code of the texts (us, fr, de, cn, jp, ...)");
  app.add_option("--size", size, "window size WxH in pixels (1280x720)");
  app.add_option("--screenshot", screenshot, "render one frame offscreen and write it as PNG");
  CLI11_PARSE(app, argc, argv);
  std::smatch m;
  if (!std::regex_match(size, m, std::regex(R"((\d{2,5})x(\d{2,5}))"))) {
    std::fprintf(stderr, "--size wants WxH, got %s\n", size.c_str());
    return 2;
  }
  const auto& codes = content::pictures::LanguageCodes();
  if (std::find(codes.begin(), codes.end(), language) == codes.end()) {
    std::fprintf(stderr, "unknown language %s\n", language.c_str());
    return 2;
  }
  zp::RenderOptions o;
  o.width = std::stoi(m[1]);
  o.height = std::stoi(m[2]);
  o.title = "zp-lab ui";
  o.offscreen = !screenshot.empty();
  o.resizable = screenshot.empty();
  o.vsync = true;
  std::string error;
  auto renderer = zp::Renderer::Create(o, &error);
  if (!renderer->HasContext()) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return 1;
  }
  zp::ui::UI::InstallDrawPass(*renderer);
  zp::ui::BuildShowcase(nullptr, language);
  if (!screenshot.empty()) {
    if (!renderer->SaveScreenshot(screenshot)) {
      std::fprintf(stderr, "could not write %s\n", screenshot.c_str());
      return 1;
    }
    std::printf("{\"screenshot\":\"%s\",\"width\":%d,\"height\":%d}\n", screenshot.c_str(),
                renderer->Width(), renderer->Height());
    return 0;
  }
  renderer->InstallDrawHook();
  while (zp::ui::UI::PollEvents()) zp::Engine::Get().RunRealtimeFrame();
  return 0;
}

}  // namespace lab
