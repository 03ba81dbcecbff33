#include "bench/audio/audio_mix.h"
namespace audiomix {
bool RenderAndReport(const std::string&) {
  return false;
}
}  // namespace audiomix
