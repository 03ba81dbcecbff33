// The sounds of what a player does and suffers: cartoon tones and noise bursts whose character
// sits above 300 Hz, so a phone's small speaker carries them.
#include "content/sounds/songs.h"
#include "engine/audio/synth/patterns.h"

namespace content::songs {

using namespace zp::synth;
namespace {

// A springy rise: a square sliding up an octave into its note, with a sine an octave above.
Song Jump() {
  Song s = Rows(60);
  s.tracks = {
      {Voice(Wave::kSquare, {0.002f, 0.12f, 0.3f, 0.08f}, 0.45f)
           .Duty(0.3f)
           .Sweep(-12, 0.06f)
           .Band(0, 3500),
       "A5 . -"},
      {Voice(Wave::kSine, {0.004f, 0.15f, 0.0f, 0.05f}, 0.25f).Sweep(-12, 0.06f), "A6 . -"}};
  return s;
}

// A swish of band-limited noise and a short falling knock.
Song Punch() {
  Song s = Rows(50);
  s.tracks = {
      {Voice(Wave::kNoise, {0.02f, 0.09f, 0.0f, 0.04f}, 0.5f).Band(900, 4500), "x - -"},
      {Voice(Wave::kTriangle, {0.001f, 0.12f, 0.0f, 0.04f}, 0.6f).Sweep(10, 0.03f), "- E5 -"}};
  return s;
}

// Being hit: a bonk that drops in pitch, with a crunch of noise on top.
Song Hit() {
  Song s = Rows(70);
  s.tracks = {
      {Voice(Wave::kSquare, {0.001f, 0.14f, 0.1f, 0.06f}, 0.45f)
           .Duty(0.4f)
           .Sweep(7, 0.08f)
           .Band(0, 2800),
       "F#4 . -"},
      {Voice(Wave::kNoise, {0.001f, 0.05f, 0.0f, 0.02f}, 0.35f).Band(1200, 5000), "X - -"},
      {Voice(Wave::kTriangle, {0.01f, 0.1f, 0.4f, 0.08f}, 0.3f).Vibrato(1.2f, 14), "- C#5 . -"}};
  return s;
}

// Landing: a thud with its harmonics (so a small speaker carries it) and a dull slap.
Song Land() {
  Song s = Rows(60);
  s.tracks = {{Voice(Wave::kSquare, {0.001f, 0.12f, 0.0f, 0.04f}, 0.5f)
                   .Duty(0.35f)
                   .Sweep(12, 0.02f)
                   .Band(0, 3000),
               "D4 . -"},
              {Voice(Wave::kNoise, {0.001f, 0.06f, 0.0f, 0.03f}, 0.5f).Band(700, 3500), "x - -"}};
  return s;
}

// A toy car's horn: two short honks of a major third, buzzy and nasal.
Song CarHorn() {
  Song s = Rows(110);
  const Instrument horn = Voice(Wave::kSquare, {0.01f, 0.05f, 0.85f, 0.04f}, 0.3f)
                              .Duty(0.45f)
                              .Band(300, 2400)
                              .Vibrato(0.08f, 9);
  s.tracks = {{horn, "F4 - A4 . ."}, {horn, "A4 - C5 . ."}};
  return s;
}

// An engine running, as a loop: a throbbing detuned saw with a buzzy pulse an octave up and the
// clatter of its cylinders (the caller levels it with the car's distance).
Song CarEngine() {
  Song s = Rows(50);
  s.tracks = {
      {Voice(Wave::kSaw, {0.005f, 0.05f, 0.9f, 0.02f}, 0.35f)
           .Detune(25)
           .Vibrato(0.6f, 25)
           .Band(250, 2500),
       "A2 . . . . . . ."},
      {Voice(Wave::kSquare, {0.005f, 0.05f, 0.8f, 0.02f}, 0.18f)
           .Duty(0.2f)
           .Band(0, 3500)
           .Vibrato(0.6f, 25),
       "A3 . . . . . . ."},
      {Voice(Wave::kNoise, {0.001f, 0.03f, 0.0f, 0.01f}, 0.12f).Band(1200, 3500), "x x x x"}};
  return s;
}

// A ball rolling, as a loop: a rumble of band-passed noise pulsing with its turns over a hum.
Song BallRoll() {
  Song s = Rows(90);
  s.tracks = {
      {Voice(Wave::kNoise, {0.02f, 0.06f, 0.5f, 0.05f}, 0.45f).Band(300, 2500), "x X x X x X x X"},
      {Voice(Wave::kTriangle, {0.02f, 0.08f, 0.5f, 0.1f}, 0.25f).Vibrato(0.5f, 11),
       "G4 . . . . . . ."}};
  return s;
}

// A tile about to fall: dry cracks and a creak.
Song TileCrack() {
  Song s = Rows(40);
  s.tracks = {
      {Voice(Wave::kNoise, {0.0005f, 0.025f, 0.0f, 0.01f}, 0.55f).Band(1500, 5000),
       "X - x - - X - x"},
      {Voice(Wave::kSaw, {0.01f, 0.1f, 0.5f, 0.06f}, 0.22f).Vibrato(0.8f, 23).Band(350, 2200),
       "- - E4 . . . D#4 ."}};
  return s;
}

// Winning: a rising fanfare into a held major chord with a bell on top, longer than the finish.
Song Win() {
  return Jingle({.bpm = 140,
                 .rows = 24,
                 .landing = 10,
                 .lead = "C5 . E5 . G5 . C6 . . . E6",
                 .bell = "C7",
                 .kicks = "x - - - x - - - x -",
                 .chord = {60, 64, 67, 72},
                 .kick_volume = 0.5f,
                 .snare_volume = 0.25f,
                 .pad_volume = 0.14f,
                 .echo_feedback = 0.25f});
}

// Losing: a falling trombone-like "wah wah wah waah".
Song Lose() {
  Song s;
  s.bpm = 100;
  s.rows_per_beat = 2;
  const Tone wah = Voice(Wave::kSaw, {0.03f, 0.1f, 0.7f, 0.12f}, 0.35f).Band(250, 1600).Detune(8);
  s.tracks = {{wah, "G4 . F#4 . F4 . - - - - - -"},
              {Tone(wah).Vibrato(0.5f, 6), "- - - - - - E4 . . . . -"}};
  return s;
}

}  // namespace

std::vector<NamedSong> ActionSongs() {
  return {{"Jump", Jump()},         {"Punch", Punch()},         {"Hit", Hit()},
          {"Land", Land()},         {"CarHorn", CarHorn()},     {"CarEngine", CarEngine()},
          {"BallRoll", BallRoll()}, {"TileCrack", TileCrack()}, {"Win", Win()},
          {"Lose", Lose()}};
}

}  // namespace content::songs
