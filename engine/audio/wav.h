#pragma once
// Writing clips as 16-bit PCM WAV files, for listening to what the generator made.
#include <string>

#include "engine/audio/clip.h"

namespace zp {

/// Writes the clip to `path` as 16-bit PCM WAV (samples clamped to [-1, 1]); false on I/O error.
bool WriteWav(const AudioClip& clip, const std::string& path);

}  // namespace zp
