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
  Instrument boing = Voice(Wave::kSquare, {0.002f, 0.12f, 0.3f, 0.08f}, 0.45f);
  boing.duty = 0.3f;
  boing.sweep = -12;
  boing.sweep_time = 0.06f;
  boing.lowpass = 3500;
  Instrument shine = Voice(Wave::kSine, {0.004f, 0.15f, 0.0f, 0.05f}, 0.25f);
  shine.sweep = -12;
  shine.sweep_time = 0.06f;
  s.tracks = {{boing, "A5 . -"}, {shine, "A6 . -"}};
  return s;
}

// A swish of band-limited noise and a short falling knock.
Song Punch() {
  Song s = Rows(50);
  Instrument swish = Voice(Wave::kNoise, {0.02f, 0.09f, 0.0f, 0.04f}, 0.5f);
  swish.lowpass = 4500;
  swish.highpass = 900;
  Instrument knock = Voice(Wave::kTriangle, {0.001f, 0.12f, 0.0f, 0.04f}, 0.6f);
  knock.sweep = 10;
  knock.sweep_time = 0.03f;
  s.tracks = {{swish, "x - -"}, {knock, "- E5 -"}};
  return s;
}

// Being hit: a bonk that drops in pitch, with a crunch of noise on top.
Song Hit() {
  Song s = Rows(70);
  Instrument bonk = Voice(Wave::kSquare, {0.001f, 0.14f, 0.1f, 0.06f}, 0.45f);
  bonk.duty = 0.4f;
  bonk.sweep = 7;
  bonk.sweep_time = 0.08f;
  bonk.lowpass = 2800;
  Instrument crunch = Voice(Wave::kNoise, {0.001f, 0.05f, 0.0f, 0.02f}, 0.35f);
  crunch.lowpass = 5000;
  crunch.highpass = 1200;
  Instrument wobble = Voice(Wave::kTriangle, {0.01f, 0.1f, 0.4f, 0.08f}, 0.3f);
  wobble.vibrato = 1.2f;
  wobble.vibrato_rate = 14;
  s.tracks = {{bonk, "F#4 . -"}, {crunch, "X - -"}, {wobble, "- C#5 . -"}};
  return s;
}

// Landing: a soft thud in the low mids with a dull slap.
Song Land() {
  Song s = Rows(60);
  Instrument thud = Voice(Wave::kTriangle, {0.001f, 0.14f, 0.0f, 0.04f}, 0.7f);
  thud.sweep = 12;
  thud.sweep_time = 0.02f;
  Instrument slap = Voice(Wave::kNoise, {0.001f, 0.04f, 0.0f, 0.02f}, 0.4f);
  slap.lowpass = 2500;
  slap.highpass = 400;
  s.tracks = {{thud, "D4 . -"}, {slap, "x - -"}};
  return s;
}

// A toy car's horn: two short honks of a major third, buzzy and nasal.
Song CarHorn() {
  Song s = Rows(110);
  Instrument horn = Voice(Wave::kSquare, {0.01f, 0.05f, 0.85f, 0.04f}, 0.3f);
  horn.duty = 0.45f;
  horn.lowpass = 2400;
  horn.highpass = 300;
  horn.vibrato = 0.08f;
  horn.vibrato_rate = 9;
  s.tracks = {{horn, "F4 - A4 . ."}, {horn, "A4 - C5 . ."}};
  return s;
}

// An engine going by: a throbbing detuned saw that swells and fades.
Song CarEngine() {
  Song s = Rows(250);
  Instrument engine = Voice(Wave::kSaw, {0.35f, 0.2f, 0.85f, 0.45f}, 0.35f);
  engine.detune = 25;
  engine.vibrato = 0.6f;
  engine.vibrato_rate = 28;
  engine.lowpass = 2000;
  engine.highpass = 250;
  Instrument whine = Voice(Wave::kTriangle, {0.3f, 0.2f, 0.7f, 0.4f}, 0.12f);
  whine.vibrato = 0.4f;
  whine.vibrato_rate = 28;
  s.tracks = {{engine, "A2 . . -"}, {whine, "A4 . . -"}};
  return s;
}

// A ball rolling past: a rumble of low-passed noise pulsing with its turns.
Song BallRoll() {
  Song s = Rows(90);
  Instrument rumble = Voice(Wave::kNoise, {0.02f, 0.06f, 0.5f, 0.05f}, 0.45f);
  rumble.lowpass = 1400;
  rumble.highpass = 300;
  Instrument tone = Voice(Wave::kTriangle, {0.02f, 0.08f, 0.5f, 0.1f}, 0.25f);
  tone.vibrato = 0.5f;
  tone.vibrato_rate = 11;
  s.tracks = {{rumble, "x X x X x X x -"}, {tone, "G4 . . . . . . -"}};
  return s;
}

// A tile about to fall: dry cracks and a creak.
Song TileCrack() {
  Song s = Rows(40);
  Instrument crack = Voice(Wave::kNoise, {0.0005f, 0.025f, 0.0f, 0.01f}, 0.55f);
  crack.highpass = 1500;
  crack.lowpass = 5000;
  Instrument creak = Voice(Wave::kSaw, {0.01f, 0.1f, 0.5f, 0.06f}, 0.22f);
  creak.vibrato = 0.8f;
  creak.vibrato_rate = 23;
  creak.lowpass = 2200;
  creak.highpass = 350;
  s.tracks = {{crack, "X - x - - X - x"}, {creak, "- - E4 . . . D#4 ."}};
  return s;
}

// Winning: a rising fanfare into a held major chord with a bell on top.
Song Win() {
  Song s;
  s.bpm = 140;
  s.rows = 24;
  s.tracks = {{Lead(0.3f), "C5 . E5 . G5 . C6 . . . E6 . . . . . . . . . . . . ."},
              {Bell(0.25f), "- - - - - - - - - - C7 . . . . . . . . . . . . ."},
              {Kick(0.5f), "x - - - x - - - x - X - - - - - - - - - - - - -"},
              {Snare(0.25f), "- - - - - - - - - - X - - - - - - - - - - - - -"}};
  for (int n : {60, 64, 67, 72})
    s.tracks.push_back(
        {Pad(0.14f), "- - - - - - - - - - " + NoteName(n) + " . . . . . . . . . . . . ."});
  SetEcho(s, 3, 0.25f, 0.2f);
  return s;
}

// Losing: a falling trombone-like "wah wah wah waah".
Song Lose() {
  Song s;
  s.bpm = 100;
  s.rows_per_beat = 2;
  Instrument wah = Voice(Wave::kSaw, {0.03f, 0.1f, 0.7f, 0.12f}, 0.35f);
  wah.lowpass = 1600;
  wah.highpass = 250;
  wah.detune = 8;
  Instrument wobble = wah;
  wobble.vibrato = 0.5f;
  wobble.vibrato_rate = 6;
  s.tracks = {{wah, "G4 . F#4 . F4 . - - - - - -"}, {wobble, "- - - - - - E4 . . . . -"}};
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
