#pragma once
// A small synthesiser and tracker: oscillators with envelopes, filters and pitch sweeps, played
// from text patterns into a clip. Loops are rendered circularly: a note or echo that rings past
// the end of the loop continues at its start, so the loop point continues the waveform.
//
// Pattern text: one token per row, separated by spaces; '|' is ignored (bar lines).
//   C4 F#3 Bb5  a note (letter, optional # or b, octave; A4 = 440 Hz)
//   x           a hit at the instrument's base frequency;  X  the same, accented
//   .           the previous note holds;  -  silence (the previous note is released)
// A note sounds from its row until the next token that is not '.', searched cyclically in loops.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/clip.h"

namespace zp::synth {

enum class Wave { kSine, kTriangle, kSquare, kSaw, kNoise };

/// Attack, decay and release in seconds; sustain is a level 0..1.
struct Envelope {
  float attack = 0.005f;
  float decay = 0.1f;
  float sustain = 0.7f;
  float release = 0.1f;
};

struct Instrument {
  Wave wave = Wave::kSine;
  /// Pulse width of the square wave (0..1).
  float duty = 0.5f;
  Envelope envelope;
  /// Gain of a note (0..1 before the song's gain).
  float volume = 0.5f;
  /// Frequency of 'x' hits (Hz).
  float base_frequency = 220;
  /// Pitch starts `sweep` semitones above the note and falls back with this time constant (s).
  float sweep = 0;
  float sweep_time = 0.05f;
  /// Vibrato depth (semitones) and rate (Hz).
  float vibrato = 0;
  float vibrato_rate = 5;
  /// A second oscillator this many cents above (0: none), for a wider tone.
  float detune = 0;
  /// One-pole filters (Hz, 0 = off).
  float lowpass = 0;
  float highpass = 0;
};

struct Track {
  Instrument instrument;
  std::string pattern;
};

struct Song {
  float bpm = 120;
  int rows_per_beat = 4;
  /// Rows in the song; 0 = the longest track. Shorter tracks repeat to fill it.
  int rows = 0;
  std::vector<Track> tracks;
  /// Echo: delay in rows (0 = none), feedback and wet level 0..1.
  int echo_rows = 0;
  float echo_feedback = 0.3f;
  float echo_mix = 0.25f;
  /// Peak level after normalisation (0..1).
  float peak = 0.8f;
};

/// Frequency of a note name such as "A4" (440 Hz), "C#3" or "Bb5"; 0 when it is not a note.
float NoteFrequency(const std::string& name);

/// Rows of a pattern text (tokens, bar lines not counted).
int PatternRows(const std::string& pattern);

/// Samples per row: the song's row length rounded to whole samples.
int64_t SamplesPerRow(const Song& song, int sample_rate);

/// Adds one note to `out` starting at `start` with a gate of `gate` samples (then the release);
/// with `wrap` the note continues at the start of `out` past its end.
void RenderNote(std::vector<float>& out, bool wrap, int64_t start, int64_t gate, float frequency,
                float gain, const Instrument& instrument, int sample_rate, uint32_t seed);

/// Renders the song as a seamless loop of exactly rows * SamplesPerRow samples, mono.
ClipPtr RenderLoop(const std::string& name, const Song& song, int sample_rate = 44100);
/// Renders the song once, with room for the last notes' release; trailing silence is cut and the
/// very end fades to zero.
ClipPtr RenderOneShot(const std::string& name, const Song& song, int sample_rate = 44100);

}  // namespace zp::synth
