#pragma once
// Building blocks for writing the game's songs: instruments and pattern text from chords.
#include <string>
#include <vector>

#include "engine/audio/synth/synth.h"

namespace zp::synth {

/// A chord as MIDI note numbers (60 = C4), lowest first.
using Chord = std::vector<int>;

/// The pattern token of a MIDI note, e.g. 61 -> "C#4".
std::string NoteName(int midi);
/// `s` written `n` times, separated by spaces.
std::string Repeat(const std::string& s, int n);
/// For each chord: its note `voice` (shifted by `shift` semitones) held for `rows` rows.
std::string Held(const std::vector<Chord>& chords, int voice, int rows, int shift = 0);
/// For each chord, `rows` rows of an arpeggio: every `step` rows the next index of `order` (an
/// index past the chord's size climbs an octave), shifted by `shift` semitones.
std::string Arp(const std::vector<Chord>& chords, const std::vector<int>& order, int rows, int step,
                int shift = 0);
/// For each chord the rhythm `mask` (one char a row: 'x' root, '5' fifth, 'o' octave up, '.' hold,
/// '-' rest), shifted by `shift` semitones.
std::string Rhythm(const std::vector<Chord>& chords, const std::string& mask, int shift = 0);

/// Gives `song` an echo `rows` rows behind each note, with `feedback` and wet `mix` (0..1).
void SetEcho(Song& song, int rows, float feedback, float mix);

// Instruments.
Instrument Bass(float volume = 0.5f);
Instrument Pad(float volume = 0.18f);
Instrument Pluck(float volume = 0.3f);
Instrument Lead(float volume = 0.28f);
Instrument Bell(float volume = 0.25f);
Instrument Kick(float volume = 0.8f);
Instrument Snare(float volume = 0.35f);
Instrument Hat(float volume = 0.14f);
Instrument Tick(float frequency, float volume = 0.4f);

}  // namespace zp::synth
