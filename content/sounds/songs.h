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

/// An instrument of one wave with its envelope and volume (the one-shots' building block).
inline zp::synth::Instrument Voice(zp::synth::Wave wave, zp::synth::Envelope env, float volume) {
  zp::synth::Instrument i;
  i.wave = wave;
  i.envelope = env;
  i.volume = volume;
  return i;
}

/// A one-shot's song: one row a beat, each row `ms` milliseconds, peaking at 0.7.
inline zp::synth::Song Rows(float ms) {
  zp::synth::Song s;
  s.rows_per_beat = 1;
  s.bpm = 60000.0f / ms;
  s.peak = 0.7f;
  return s;
}

}  // namespace content::songs
