/*
 * Takes a screen scene from its command line to an exit code. RunScreenScene checks the shared
 * options, makes the renderer, installs the UI draw pass and calls the scene's build; then it
 * either saves one picture and prints a line of JSON, or runs real-time frames until the UI's
 * event polling ends. RunUi shows the least a scene has to supply: a name, a size, languages and a
 * build callback.
 */
#include "apps/zp-lab/ui_scene.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "apps/zp-lab/showcase.h"
#include "content/pictures/pictures.h"
#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"

namespace lab {

int RunScreenScene(CLI::App& app, int argc, char** argv, const ScreenScene& scene) {
  std::string language = "us", size = scene.size, screenshot;
  app.add_option("--language", language, "language code of the texts (us, fr, de, cn, jp, ...)");
  app.add_option("--size", size, "window size WxH in pixels (" + scene.size + ")");
  app.add_option("--screenshot", screenshot, "render offscreen and write the picture as PNG");
  // The macro returns from this function by itself on a parse error or --help. The option
  // variables, the scene's own included, hold their parsed values only after it.
  CLI11_PARSE(app, argc, argv);
  std::smatch m;
  // Two to five digits per side keep std::stoi below from overflowing: 1920x1080 matches, 9x100
  // does not. The matches point into size, so it must stay unchanged until they are read.
  if (!std::regex_match(size, m, std::regex(R"((\d{2,5})x(\d{2,5}))"))) {
    std::fprintf(stderr, "--size wants WxH, got %s\n", size.c_str());
    return 2;
  }
  if (std::find(scene.languages.begin(), scene.languages.end(), language) ==
      scene.languages.end()) {
    std::fprintf(stderr, "unknown language %s\n", language.c_str());
    return 2;
  }
  zp::RenderOptions o;
  o.width = std::stoi(m[1]);
  o.height = std::stoi(m[2]);
  o.title = "zp-lab " + scene.name;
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
  if (int code = scene.build(*renderer, language); code != 0) return code;
  zp::Engine& engine = zp::Engine::Get();
  if (!screenshot.empty()) {
    // An unset callback counts as 0 frames. The steps are a fixed 1/60 s, so the picture does not
    // depend on the machine's speed.
    if (int frames = scene.frames_before_picture ? scene.frames_before_picture() : 0; frames > 0)
      engine.RunFrames(frames, 1.0f / 60);
    if (!renderer->SaveScreenshot(screenshot)) {
      std::fprintf(stderr, "could not write %s\n", screenshot.c_str());
      return 1;
    }
    std::string fields;
    // Each field brings its own leading comma, as in ,"screen":"popup", so an empty summary still
    // leaves a well-formed line.
    for (const auto& [key, value] : scene.summary) fields += ",\"" + key + "\":\"" + *value + "\"";
    std::printf("{\"screenshot\":\"%s\"%s,\"width\":%d,\"height\":%d}\n", screenshot.c_str(),
                fields.c_str(), renderer->Width(), renderer->Height());
    return 0;
  }
  renderer->InstallDrawHook();
  while (zp::ui::UI::PollEvents()) engine.RunRealtimeFrame();
  return 0;
}

int RunUi(int argc, char** argv) {
  CLI::App app{"zp-lab ui: the screen toolkit's showcase"};
  ScreenScene scene;
  scene.name = "ui";
  scene.size = "1280x720";
  scene.languages = content::pictures::LanguageCodes();
  scene.build = [](zp::Renderer&, const std::string& language) {
    zp::ui::BuildShowcase(nullptr, language);
    return 0;
  };
  return RunScreenScene(app, argc, argv, scene);
}

}  // namespace lab
