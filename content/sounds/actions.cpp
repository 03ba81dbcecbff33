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

// Landing: a thud with its harmonics (so a small speaker carries it) and a dull slap.
Song Land() {
  Song s = Rows(60);
  Instrument thud = Voice(Wave::kSquare, {0.001f, 0.12f, 0.0f, 0.04f}, 0.5f);
  thud.duty = 0.35f;
  thud.sweep = 12;
  thud.sweep_time = 0.02f;
  thud.lowpass = 3000;
  Instrument slap = Voice(Wave::kNoise, {0.001f, 0.06f, 0.0f, 0.03f}, 0.5f);
  slap.lowpass = 3500;
  slap.highpass = 700;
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

// An engine running, as a loop: a throbbing detuned saw with a buzzy pulse an octave up and the
// clatter of its cylinders (the caller levels it with the car's distance).
Song CarEngine() {
  Song s = Rows(50);
  Instrument engine = Voice(Wave::kSaw, {0.005f, 0.05f, 0.9f, 0.02f}, 0.35f);
  engine.detune = 25;
  engine.vibrato = 0.6f;
  engine.vibrato_rate = 25;
  engine.lowpass = 2500;
  engine.highpass = 250;
  Instrument buzz = Voice(Wave::kSquare, {0.005f, 0.05f, 0.8f, 0.02f}, 0.18f);
  buzz.duty = 0.2f;
  buzz.lowpass = 3500;
  buzz.vibrato = 0.6f;
  buzz.vibrato_rate = 25;
  Instrument clatter = Voice(Wave::kNoise, {0.001f, 0.03f, 0.0f, 0.01f}, 0.12f);
  clatter.highpass = 1200;
  clatter.lowpass = 3500;
  s.tracks = {{engine, "A2 . . . . . . ."}, {buzz, "A3 . . . . . . ."}, {clatter, "x x x x"}};
  return s;
}

// A ball rolling, as a loop: a rumble of band-passed noise pulsing with its turns over a hum.
Song BallRoll() {
  Song s = Rows(90);
  Instrument rumble = Voice(Wave::kNoise, {0.02f, 0.06f, 0.5f, 0.05f}, 0.45f);
  rumble.lowpass = 2500;
  rumble.highpass = 300;
  Instrument tone = Voice(Wave::kTriangle, {0.02f, 0.08f, 0.5f, 0.1f}, 0.25f);
  tone.vibrato = 0.5f;
  tone.vibrato_rate = 11;
  s.tracks = {{rumble, "x X x X x X x X"}, {tone, "G4 . . . . . . ."}};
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
