#pragma once
// The songs behind the game's clips (music.cpp: loops; sounds.cpp: the screens' one-shots;
// actions.cpp: what players do and suffer).
#include <string>
#include <vector>

#include "engine/audio/synth/synth.h"

namespace content::songs {

struct NamedSong {
  std::string name;
  zp::synth::Song song;
};

/// "MenuLoop", "MatchLoop", "CountDown", "GameLoop1".."GameLoop3", rendered as loops.
std::vector<NamedSong> GameLoopSongs();
/// The button, error and finish sounds, rendered once.
std::vector<NamedSong> GameSoundSongs();
/// Jump, punch, hit, landing, car, ball, tile, win and lose, rendered once.
std::vector<NamedSong> ActionSongs();

}  // namespace content::songs
