/*
 * Fills in a ScreenScene for one of the game's shared screens and hands it to RunScreenScene,
 * which parses the command line, makes the renderer and only then calls the build callback. The
 * options are locals that the callbacks capture by reference, so they read the parsed values
 * although they are written before parsing. Build sets up preferences, language, content and the
 * Splash scene first, then shows the screen picked by name over the backdrop.
 */
#include "apps/zp-lab/screens_scene.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/zp-lab/ui_scene.h"
#include "content/content.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/platform/prefs.h"
#include "engine/render/renderer.h"
#include "engine/ui/builder.h"
#include "engine/ui/pictures.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_inputs.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_theme.h"
#include "game/services/l10n_manager.h"

namespace lab {
namespace {

// A stand-in for the 3D view behind the screens: sky above, a warm floor below.
void Backdrop() {
  zp::ui::Picture sky;
  sky.texture = zp::ui::gen::Paint(8, 128, [](float, float v) {
    // Each part rescales its own stretch of v to 0..1: v = 0.31 is halfway from kSkyDeep to kSky,
    // v = 0.81 halfway between the two floor colours.
    if (v > 0.62f)
      return zp::Color::Lerp({0.96f, 0.86f, 0.62f}, {0.90f, 0.74f, 0.50f}, (v - 0.62f) / 0.38f);
    return zp::Color::Lerp(UITheme::kSkyDeep, UITheme::kSky, v / 0.62f);
  });
  zp::ui::Pictures::Register("lab_backdrop", sky);
  zp::SceneObject* c = zp::ui::MakeCanvas("Backdrop", nullptr, -100);
  zp::ui::Image* i =
      zp::ui::MakeImage("Sky", c->GetNode(), "lab_backdrop", {0.5f, 0.5f}, {}, {100, 100});
  zp::ui::Stretch(i->GetSceneObject());
}

}  // namespace

int RunScreens(int argc, char** argv) {
  CLI::App app{"zp-lab screens: the shared screens in the theme"};
  std::string screen = "popup";
  float seconds = 0.5f;
  app.add_option("--screen", screen, "popup, request, loading, countdown, inputs or fade");
  app.add_option("--seconds", seconds, "virtual seconds to run before the picture (0.5)");
  ScreenScene scene;
  scene.name = "screens";
  scene.size = "1920x1080";
  scene.languages.assign(L10nManager::SupportedLanguages.begin(),
                         L10nManager::SupportedLanguages.end());
  scene.frames_before_picture = [&] {
    // The default 0.5 s gives 30 frames; the minimum of 1 still runs a frame for zero or negative
    // seconds.
    return std::max(1, static_cast<int>(std::lround(seconds * 60)));
  };
  scene.summary = {{"screen", &screen}};
  scene.build = [&](zp::Renderer& renderer, const std::string& language) {
    zp::Prefs::OpenInMemory();
    L10nManager::SetLanguage(language);
    content::RegisterAll();
    zp::Engine::Get().LoadSceneNow("Splash");
    Backdrop();
    zp::SceneObject* host = zp::SceneObject::Create("Host");
    // A bare component that only the fade branch uses, as the owner of its routine.
    auto* runner = host->AddComponent<zp::Component>();
    if (screen == "popup") {
      UIPopup::ShowNotification(L10nManager::Get("error"), L10nManager::Get("error_disconnect"));
    } else if (screen == "request") {
      UIPopup::ShowRequest(L10nManager::Get("warning"), L10nManager::Get("exit_warning"), [] {});
    } else if (screen == "loading") {
      UILoading::Instance->SetActive(true);
    } else if (screen == "countdown") {
      UICountDown::Instance->UpdateCountingDown(3);
    } else if (screen == "inputs") {
      zp::Input::SetScreenSize(renderer.Width(), renderer.Height());
      // A tap on the right half: the controls show as they do once touch is in use.
      for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
        // Down and up carry the same touch and finger ids, so together they are one finished tap
        // and no finger stays on the screen.
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 1;
        // SDL gives finger positions as fractions of the window, so 0.6 is right of the middle at
        // any --size.
        e.tfinger.x = 0.6f;
        e.tfinger.y = 0.3f;
        zp::Input::HandleEvent(e);
      }
      UIInputs::Instance->SetActive(true);
    } else if (screen == "fade") {
      runner->StartRoutine(UIFade::FadeOut(""));
    } else {
      std::fprintf(stderr, "unknown screen %s\n", screen.c_str());
      // A code other than 0 makes RunScreenScene stop before it runs a frame or writes a picture.
      return 2;
    }
    return 0;
  };
  return RunScreenScene(app, argc, argv, scene);
}

}  // namespace lab
