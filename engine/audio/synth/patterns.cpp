/*
 * Writes pattern text from chords and supplies ready-made instruments for songs. In the text,
 * tokens are separated by spaces, a note name starts a note, "." holds it, "-" rests, and "|"
 * closes each chord's stretch. Held, Arp and Rhythm each turn chords into such text through
 * NoteName.
 */
#include "engine/audio/synth/patterns.h"

namespace zp::synth {

std::string NoteName(int midi) {
  static const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Keeps the octave to one digit, from C0 (12) to B8 (119); notes outside play as the nearest
  // end. For 61, 61 % 12 gives C# and 61 / 12 - 1 gives 4.
  if (midi < 12) midi = 12;
  if (midi > 119) midi = 119;
  return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  // A count of zero or less gives an empty string.
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += s;
  }
  return out;
}

std::string Held(const std::vector<Chord>& chords, int voice, int rows, int shift) {
  std::string out;
  for (const Chord& c : chords) {
    // A voice past the chord's size wraps to its start without climbing an octave: voice 3 of a
    // triad is its lowest note. The chord must not be empty.
    const int note = c[static_cast<size_t>(voice) % c.size()] + shift;
    out += NoteName(note);
    for (int r = 1; r < rows; ++r) out += " .";
    out += " | ";
  }
  return out;
}

std::string Arp(const std::vector<Chord>& chords, const std::vector<int>& order, int rows, int step,
                int shift) {
  std::string out;
  for (const Chord& c : chords) {
    // The order starts over with each chord, even if the last one stopped midway through it.
    size_t k = 0;
    for (int r = 0; r < rows; ++r) {
      if (r % step != 0) {
        out += ". ";
        continue;
      }
      const int idx = order[k++ % order.size()];
      const int n = static_cast<int>(c.size());
      // For the chord 60, 64, 67 and index 4, the note is 64 plus one octave, 76, written "E5".
      const int note = c[idx % n] + 12 * (idx / n) + shift;
      out += NoteName(note) + " ";
    }
    out += "| ";
  }
  return out;
}

std::string Rhythm(const std::vector<Chord>& chords, const std::string& mask, int shift) {
  std::string out;
  for (const Chord& c : chords) {
    // The chord's first note serves as root, and its other notes are not used: the fifth is always
    // 7 semitones up. With root 48, shift -12 and mask "x.5-" the text is "C2 . G2 - | ".
    const int root = c[0] + shift;
    for (char m : mask) {
      switch (m) {
        case 'x':
          out += NoteName(root);
          break;
        case '5':
          out += NoteName(root + 7);
          break;
        case 'o':
          out += NoteName(root + 12);
          break;
        case '.':
          out += ".";
          break;
        default:
          out += "-";
          break;
      }
      out += ' ';
    }
    out += "| ";
  }
  return out;
}

void SetEcho(Song& song, int rows, float feedback, float mix) {
  song.echo_rows = rows;
  song.echo_feedback = feedback;
  song.echo_mix = mix;
}

Instrument Bass(float volume) {
  // Members not named here keep the defaults of Instrument. Those that are named must stay in the
  // order in which Instrument declares them, or the code does not compile.
  return {.wave = Wave::kSquare,
          .duty = 0.35f,
          .envelope = {0.004f, 0.18f, 0.55f, 0.06f},
          .volume = volume,
          .lowpass = 520};
}

Instrument Pad(float volume) {
  return {.wave = Wave::kSaw,
          .envelope = {0.25f, 0.4f, 0.8f, 0.5f},
          .volume = volume,
          .detune = 9,
          .lowpass = 1300};
}

Instrument Pluck(float volume) {
  return {.wave = Wave::kTriangle,
          .envelope = {0.002f, 0.16f, 0.0f, 0.05f},
          .volume = volume,
          .lowpass = 4000};
}

Instrument Lead(float volume) {
  return {.wave = Wave::kSquare,
          .envelope = {0.01f, 0.12f, 0.6f, 0.08f},
          .volume = volume,
          .vibrato = 0.12f,
          .vibrato_rate = 5.5f,
          .lowpass = 2600};
}

Instrument Bell(float volume) {
  return {
      .wave = Wave::kSine, .envelope = {0.002f, 0.6f, 0.0f, 0.2f}, .volume = volume, .detune = 3};
}

Instrument Kick(float volume) {
  // A sine falling fast from 2.5 octaves above its 52 Hz body.
  return {.wave = Wave::kSine,
          .envelope = {0.001f, 0.22f, 0.0f, 0.02f},
          .volume = volume,
          .base_frequency = 52,
          .sweep = 30,
          .sweep_time = 0.025f};
}

Instrument Snare(float volume) {
  // The snare's noise is low-passed at 7000, where the hat's high-pass begins, so the two noise
  // sounds mostly keep to separate bands.
  return {.wave = Wave::kNoise,
          .envelope = {0.001f, 0.13f, 0.0f, 0.03f},
          .volume = volume,
          .lowpass = 7000,
          .highpass = 900};
}

Instrument Hat(float volume) {
  return {.wave = Wave::kNoise,
          .envelope = {0.001f, 0.035f, 0.0f, 0.01f},
          .volume = volume,
          .highpass = 7000};
}

Instrument Tick(float frequency, float volume) {
  return {.wave = Wave::kSine,
          .envelope = {0.001f, 0.07f, 0.0f, 0.02f},
          .volume = volume,
          .base_frequency = frequency};
}

}  // namespace zp::synth
