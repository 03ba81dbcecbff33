#pragma once
// The game's music loops and sounds, made by the synthesiser at start-up.
#include <string>
#include <vector>

#include "engine/audio/clip.h"

namespace zp {

/// The looping clips: "MenuLoop", "MatchLoop", "CountDown", "GameLoop1".."GameLoop3".
const std::vector<std::string>& GameLoopClipNames();
/// The one-shots: "GameFinish", "ButtonClick", "ButtonReturn", "ButtonStart", "ButtonReConnect",
/// "ButtonOn", "ButtonOff", "Error".
const std::vector<std::string>& GameSoundClipNames();

/// Every game clip, generated on first use (in parallel; the same clips on every later call).
const std::vector<ClipPtr>& GameClips();
/// Registers every game clip in AudioClips under its name.
void RegisterGameClips();

}  // namespace zp
