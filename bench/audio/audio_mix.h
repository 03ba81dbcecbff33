#pragma once
// The scripted race-start mix of zp-audio-levels --mix (audio_mix.cpp).
#include <string>

namespace audiomix {

/// Renders the mix through the loopback device, prints its measurements and writes it to
/// `wav_path` as 16-bit WAV; false when it could not be made or written, or when it clips.
bool RenderAndReport(const std::string& wav_path);

}  // namespace audiomix
