#pragma once
// Opening an address (a web page, a store page) in the system's browser. Tests replace the
// opener to see what would be opened.
#include <functional>
#include <string>

namespace zp {

struct Browser {
  using Opener = std::function<bool(const std::string& url)>;
  /// Opens `url` with the current opener (SDL_OpenURL by default); true when it was handed over.
  static bool OpenURL(const std::string& url);
  /// Replaces the opener; an empty function restores the system one.
  static void SetOpener(Opener opener);
};

}  // namespace zp
