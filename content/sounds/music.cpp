// The game's music loops, written for the tracker. Rows are sixteenth notes (16 rows a bar).
#include "content/sounds/songs.h"
#include "engine/audio/synth/patterns.h"

namespace content::songs {

using namespace zp::synth;
namespace {

// The bass with more of its harmonics (a phone's speaker plays little below 300 Hz) and a kick
// whose body sits higher, both a little quieter than the tracker's own, so the mid-range carries
// the tune.
Instrument PhoneBass(float volume) {
  // Bass gets half the volume asked for, so MenuLoop's 0.42 reaches it as 0.21. The volumes given
  // here can't be compared directly with those passed straight to Pluck or Lead.
  Instrument i = Bass(volume * 0.5f);
  i.lowpass = 1500;
  i.duty = 0.3f;
  return i;
}

Instrument PhoneKick(float volume) {
  Instrument i = Kick(volume * 0.4f);
  i.base_frequency = 90;
  // The sweep is in semitones above the base frequency: each hit starts two octaves up, at 90 * 4
  // = 360 Hz, and falls to 90 Hz.
  i.sweep = 24;
  return i;
}

Track T(Instrument i, std::string pattern) {
  return {i, std::move(pattern)};
}

// The echo settings Loop hands to SetEcho. The delay is counted in rows, so it follows the tempo:
// 3 rows last about 0.47 s at 96 bpm but 0.3 s at 150 bpm.
struct Echo {
  int rows;
  float feedback, mix;
};

// A 128-row loop at `bpm`: three pad voices at volume `pad` holding each chord for a bar (an
// octave up, where a phone's speaker plays them), then
// `tracks`.
Song Loop(float bpm, const std::vector<Chord>& chords, float pad, Echo echo,
          std::vector<Track> tracks) {
  Song s;
  s.bpm = bpm;
  // 128 rows are 8 bars or 32 beats, so the tempo alone sets a loop's length: 20 s at 96 bpm, 15 s
  // at 128 bpm. A melody written out in full needs eight bars of 16 cells to match.
  s.rows = 128;
  // Voice v takes note v of each chord, so a chord needs three notes. At 16 rows a chord, eight
  // chords span the whole loop and four chords span 64 rows, half of it.
  for (int v = 0; v < 3; ++v) s.tracks.push_back(T(Pad(pad), Held(chords, v, 16, 12)));
  s.tracks.insert(s.tracks.end(), tracks.begin(), tracks.end());
  SetEcho(s, echo.rows, echo.feedback, echo.mix);
  return s;
}

Song MenuLoop() {
  // C, A minor, F, G, then the same with D minor in place of F. The closing G pulls back to the
  // opening C across the loop point.
  const std::vector<Chord> chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62},
                                     {60, 64, 67}, {57, 60, 64}, {50, 53, 57}, {55, 59, 62}};
  // The bars drawn with '|' in the bell's melody take no row: its eight bars hold 16 cells each.
  // The repeat counts fill the same length, 4 rows * 32 for the hat and 16 * 8 for the kick.
  return Loop(96, chords, 0.13f, {3, 0.3f, 0.2f},
              {T(PhoneBass(0.42f), Rhythm(chords, "x.....5.x...5...", -24)),
               T(Pluck(0.2f), Arp(chords, {0, 1, 2, 3, 2, 1}, 16, 2, 12)),
               T(Bell(0.3f),
                 "E5 . . . G5 . . . C6 . . . B5 . G5 . | A5 . . . . . . . E5 . . . C5 . . . |"
                 "F5 . . . A5 . . . C6 . . . A5 . F5 . | G5 . . . . . . . D5 . . . B4 . . . |"
                 "E5 . G5 . C6 . E6 . D6 . . . C6 . B5 . | C6 . . . A5 . . . E5 . . . A5 . . . |"
                 "F5 . . . A5 . . . D6 . . . C6 . A5 . | B5 . . . . . . . D6 . . . B5 . G5 ."),
               T(Hat(0.08f), Repeat("- - x -", 32)),
               T(PhoneKick(0.45f), Repeat("x - - - - - - - x - - - - - - -", 8))});
}

Song MatchLoop() {
  const std::vector<Chord> chords = {{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}};
  // The lead rests for four bars (64 rows) and enters with the second half, so its rests must be
  // kept for the tune to stay on its chords.
  return Loop(112, chords, 0.12f, {3, 0.25f, 0.18f},
              {T(PhoneBass(0.45f), Rhythm(chords, "x.x.o.x.x.x.o.5.", -24)),
               T(Pluck(0.18f), Arp(chords, {0, 1, 2, 1, 3, 2, 1, 2}, 16, 1, 12)),
               T(PhoneKick(0.6f), "x - - - x - - - x - - - x - - -"),
               T(Hat(0.1f), "- - x - - - x - - - x - - - x x"),
               T(Lead(0.16f),
                 "- - - - - - - - - - - - - - - - | - - - - - - - - - - - - - - - - |"
                 "- - - - - - - - - - - - - - - - | - - - - - - - - - - - - - - - - |"
                 "E5 . . . C5 . . . A4 . . . C5 . E5 . | F5 . . . E5 . C5 . A4 . . . . . . . |"
                 "G5 . . . E5 . . . C5 . . . E5 . G5 . | B5 . . . A5 . G5 . D5 . . . . . . .")});
}

// Built without Loop, which would force 128 rows and add chord pads. 32 rows at 120 bpm last 4 s,
// with a high tick every 4 rows, or each half second.
Song CountDown() {
  Song s;
  s.bpm = 120;
  s.rows = 32;
  s.tracks.push_back(T(Tick(1760, 0.35f), "X - - - x - - - x - - - x - - -"));
  // The low tick falls between the high ones and thickens at the end: one hit in the first bar,
  // five in the second.
  s.tracks.push_back(
      T(Tick(880, 0.2f), "- - - - - - - - - - - - - - x - | - - x - - - x - - - x - x - x -"));
  // Four groups of 3 rows and two of 2 make 16, so the bass pushes against the ticks' even 4 rows.
  s.tracks.push_back(T(PhoneBass(0.3f), Repeat("A1 . - A1 . - A1 . - A1 . - A1 - A2 -", 2)));
  // This pad and the next hold a fifth, A and E, and both climb a semitone in the second bar while
  // the bass stays on A, which builds the tension.
  s.tracks.push_back(
      T(Pad(0.12f), "A4 . . . . . . . . . . . . . . . | Bb4 . . . . . . . . . . . . . . ."));
  s.tracks.push_back(
      T(Pad(0.12f), "E5 . . . . . . . . . . . . . . . | F5 . . . . . . . . . . . . . . ."));
  s.tracks.push_back(T(PhoneKick(0.45f), "x - - - x - - - x - - - x - - -"));
  s.tracks.push_back(
      T(Snare(0.22f), "- - - - - - - - - - - - - - - - | - - - - x - - - x - x - x x x x"));
  return s;
}

Song GameLoop1() {
  const std::vector<Chord> chords = {{64, 67, 71}, {60, 64, 67}, {55, 59, 62}, {62, 66, 69}};
  // The lead rests for the last four rows, leaving a beat clear before the loop starts over.
  return Loop(
      140, chords, 0.1f, {3, 0.2f, 0.15f},
      {T(PhoneBass(0.5f), Rhythm(chords, "x.o.x.o.x.o.x.o.", -24)),
       T(PhoneKick(0.75f), "x - - - x - - - x - - - x - x -"),
       T(Snare(0.32f), "- - - - x - - - - - - - x - - -"),
       T(Hat(0.12f), "x x X x x x X x x x X x x x X x"),
       T(Lead(0.22f),
         "E5 . G5 . B5 . G5 . E5 . . . D5 . E5 . | C5 . E5 . G5 . E5 . C5 . . . B4 . C5 . |"
         "D5 . G5 . B5 . D6 . B5 . . . A5 . G5 . | F#5 . A5 . D6 . A5 . F#5 . . . E5 . D5 . |"
         "B5 . . . A5 . G5 . E5 . . . G5 . A5 . | G5 . . . E5 . C5 . E5 . . . G5 . . . |"
         "B5 . . . D6 . B5 . G5 . . . A5 . B5 . | A5 . . . F#5 . D5 . A5 . . . - - - -")});
}

Song GameLoop2() {
  const std::vector<Chord> chords = {{62, 66, 69}, {59, 62, 66}, {55, 59, 62}, {57, 61, 64}};
  // The 128 here is the tempo, not the row count. The bell's four steps of 4 rows fill exactly one
  // 16-row chord.
  return Loop(
      128, chords, 0.1f, {2, 0.25f, 0.15f},
      {T(PhoneBass(0.5f), Rhythm(chords, "x..x..x.-.x.o.5.", -24)),
       T(Bell(0.2f), Arp(chords, {2, 1, 0, 1}, 16, 4, 12)),
       T(PhoneKick(0.75f), "x - - - - - x - x - - - - - - -"),
       T(Snare(0.3f), "- - - - x - - - - - - - x - - x"),
       T(Hat(0.1f), "x - x x x - x - x - x x x - X -"),
       T(Pluck(0.26f),
         "F#5 . A5 . - - F#5 . E5 . D5 . - - A4 . | D5 . F#5 . - - D5 . C#5 . B4 . - - F#4 . |"
         "G4 . B4 . D5 . G5 . F#5 . D5 . B4 . D5 . | E5 . . . C#5 . A4 . C#5 . E5 . A5 . . . |"
         "A5 . F#5 . D5 . F#5 . A5 . B5 . A5 . F#5 . | F#5 . D5 . B4 . D5 . F#5 . B5 . F#5 . D5 . |"
         "G5 . D5 . B4 . D5 . G5 . A5 . B5 . G5 . | A5 . E5 . C#5 . E5 . A5 . . . - - - -")});
}

Song GameLoop3() {
  const std::vector<Chord> chords = {{53, 56, 60}, {49, 53, 56}, {51, 55, 58}, {48, 52, 55}};
  // Starts from Lead and changes only the wave, detune and low-pass, so the envelope stays Lead's
  // own.
  Instrument saw = Lead(0.2f);
  saw.wave = Wave::kSaw;
  saw.detune = 6;
  saw.lowpass = 2200;
  // The fourth chord is C major, so the melody has E natural in bars 4 and 8 where the other bars
  // use Eb; it leads back to F minor.
  return Loop(
      150, chords, 0.1f, {3, 0.2f, 0.12f},
      {T(PhoneBass(0.35f), Rhythm(chords, "x.x.x.o.x.x.x.5.", -24)),
       T(PhoneKick(0.55f), "x - - - x - - - x - - - x - - -"),
       T(Snare(0.32f), "- - - - x - - - - - - - x - - -"),
       T(Hat(0.12f), "- - X - - - X - - - X - - - X x"),
       T(saw,
         "F5 . . C6 . . Ab5 . G5 . F5 . Eb5 . F5 . | Db5 . . Ab5 . . F5 . Eb5 . Db5 . C5 . Db5 . |"
         "Eb5 . . Bb5 . . G5 . F5 . Eb5 . D5 . Eb5 . | E5 . . G5 . . C6 . Bb5 . G5 . E5 . C5 . |"
         "F5 . . . C6 . . . Ab5 . . . C6 . F6 . | Db6 . . . Ab5 . . . F5 . . . Ab5 . Db6 . |"
         "Eb6 . . . Bb5 . . . G5 . . . Bb5 . Eb6 . | E6 . . . C6 . . . G5 . . . - - - -"),
       T(Pluck(0.16f), Arp(chords, {0, 1, 2, 3}, 16, 1, 12))});
}

}  // namespace

// The names must match GameLoopClipNames, which decides what counts as music, and GameClip finds
// clips by them. The order here is the order of the first clips in GameClips.
std::vector<NamedSong> GameLoopSongs() {
  return {{"MenuLoop", MenuLoop()},   {"MatchLoop", MatchLoop()}, {"CountDown", CountDown()},
          {"GameLoop1", GameLoop1()}, {"GameLoop2", GameLoop2()}, {"GameLoop3", GameLoop3()}};
}

}  // namespace content::songs
