#include "engine/platform/browser.h"

#include <SDL2/SDL_misc.h>

#include <utility>

#include "engine/core/statics.h"

namespace zp {
namespace {
Browser::Opener& Current() {
  static Browser::Opener opener;
  return opener;
}
}  // namespace

ZP_ON_STATICS_RESET(Browser) {
  Current() = nullptr;
}

bool Browser::OpenURL(const std::string& url) {
  if (url.empty()) return false;
  if (Current()) return Current()(url);
  // SDL hands the address to xdg-open as one argument; no shell sees it.
  return SDL_OpenURL(url.c_str()) == 0;
}

void Browser::SetOpener(Opener opener) {
  Current() = std::move(opener);
}

}  // namespace zp
