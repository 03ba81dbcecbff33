#include "engine/platform/data_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace zp {

std::filesystem::path UserDataDir() {
  // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "zp";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "zp";
  }
  throw std::runtime_error("no data directory: set HOME or XDG_DATA_HOME, or pass --data-dir");
}

}  // namespace zp
