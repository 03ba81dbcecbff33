#pragma once
// The songs behind the game's clips (music.cpp: loops; sounds.cpp: the screens' one-shots;
// actions.cpp: what players do and suffer).
#include <string>
#include <vector>

#include "engine/audio/synth/patterns.h"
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

/// An instrument being written: one wave with its envelope and volume, then only the settings
/// that differ from the synthesiser's defaults, each a call (the one-shots' building block).
struct Tone {
  zp::synth::Instrument instrument;
  /// Pulse width of a square wave (0..1).
  Tone& Duty(float duty) {
    instrument.duty = duty;
    return *this;
  }
  /// Starts `semitones` off the note and glides onto it with time constant `seconds`.
  Tone& Sweep(float semitones, float seconds) {
    instrument.sweep = semitones;
    instrument.sweep_time = seconds;
    return *this;
  }
  /// Vibrato of `semitones` at `hz`.
  Tone& Vibrato(float semitones, float hz) {
    instrument.vibrato = semitones;
    instrument.vibrato_rate = hz;
    return *this;
  }
  /// Keeps `highpass` to `lowpass` Hz (0: that side open).
  Tone& Band(float highpass, float lowpass) {
    instrument.highpass = highpass;
    instrument.lowpass = lowpass;
    return *this;
  }
  /// A second oscillator `cents` above.
  Tone& Detune(float cents) {
    instrument.detune = cents;
    return *this;
  }
  /// The frequency of an 'x' hit.
  Tone& Base(float hz) {
    instrument.base_frequency = hz;
    return *this;
  }
  operator zp::synth::Instrument() const { return instrument; }
};

inline Tone Voice(zp::synth::Wave wave, zp::synth::Envelope env, float volume) {
  Tone t;
  t.instrument.wave = wave;
  t.instrument.envelope = env;
  t.instrument.volume = volume;
  return t;
}

/// A one-shot's song: one row a beat, each row `ms` milliseconds, peaking at 0.7.
inline zp::synth::Song Rows(float ms) {
  zp::synth::Song s;
  s.rows_per_beat = 1;
  s.bpm = 60000.0f / ms;
  s.peak = 0.7f;
  return s;
}

/// A jingle (the finish, the win): a lead climbing to a landing row where a bell, a snare, a kick
/// and a held chord of pads come in together, with an echo three rows behind.
struct JingleParts {
  float bpm = 120;
  int rows = 16;
  int landing = 6;    // the row the bell, the snare, the loud kick and the chord land on
  std::string lead;   // the lead's notes; held to the end
  std::string bell;   // the bell's note, on the landing row
  std::string kicks;  // the kick's pattern before the landing row
  zp::synth::Chord chord;
  float kick_volume = 0.5f;
  float snare_volume = 0.25f;
  float pad_volume = 0.15f;
  float echo_feedback = 0.3f;
  float peak = 0.8f;
};
zp::synth::Song Jingle(const JingleParts& parts);

}  // namespace content::songs
