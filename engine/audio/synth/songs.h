#pragma once
// The songs behind the game's clips (music.cpp: loops; sounds.cpp: one-shots).
#include <string>
#include <vector>

#include "engine/audio/synth/synth.h"

namespace zp::synth {

struct NamedSong {
  std::string name;
  Song song;
};

/// "MenuLoop", "MatchLoop", "CountDown", "GameLoop1".."GameLoop3", rendered as loops.
std::vector<NamedSong> GameLoopSongs();
/// The button, error and finish sounds, rendered once.
std::vector<NamedSong> GameSoundSongs();

}  // namespace zp::synth
