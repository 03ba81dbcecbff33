// The game's one-shot sounds: short enveloped tones and noise.
#include "content/sounds/songs.h"
#include "engine/audio/synth/patterns.h"

namespace content::songs {

using namespace zp::synth;
namespace {

Song ButtonClick() {
  Song s = Rows(50);
  Instrument tick = Tick(1500, 0.4f);
  tick.envelope = {0.0008f, 0.08f, 0.0f, 0.02f};
  Instrument noise = Voice(Wave::kNoise, {0.0005f, 0.012f, 0.0f, 0.005f}, 0.12f);
  noise.highpass = 2500;
  // A short wooden body under the tick, so the click is heard on a small speaker.
  Instrument tock = Voice(Wave::kTriangle, {0.003f, 0.16f, 0.0f, 0.04f}, 0.7f);
  tock.base_frequency = 820;
  s.tracks = {{tick, "X"}, {noise, "X"}, {tock, "X"}};
  return s;
}

Song ButtonReturn() {
  Song s = Rows(90);
  Instrument soft = Voice(Wave::kSine, {0.003f, 0.12f, 0.15f, 0.08f}, 0.6f);
  // A soft triangle an octave up gives the tone the overtones a small speaker plays.
  Instrument shine = Voice(Wave::kTriangle, {0.003f, 0.1f, 0.1f, 0.06f}, 0.2f);
  s.tracks = {{soft, "A5 E5"}, {shine, "A6 E6"}};
  return s;
}

Song ButtonStart() {
  Song s = Rows(65);
  Instrument sq = Voice(Wave::kSquare, {0.002f, 0.1f, 0.4f, 0.15f}, 0.4f);
  sq.duty = 0.25f;
  sq.lowpass = 5000;
  s.tracks = {{sq, "C5 E5 G5 C6 . ."},
              {Voice(Wave::kSine, {0.002f, 0.3f, 0.0f, 0.1f}, 0.3f), "- - - C7"}};
  SetEcho(s, 2, 0.25f, 0.25f);
  return s;
}

Song ButtonReConnect() {
  Song s = Rows(60);
  Instrument whoop = Voice(Wave::kTriangle, {0.004f, 0.08f, 0.5f, 0.06f}, 0.6f);
  whoop.sweep = -9;  // rises into each note
  whoop.sweep_time = 0.04f;
  s.tracks = {{whoop, "E5 . - B5 . ."}};
  return s;
}

Song ButtonOn() {
  Song s = Rows(60);
  Instrument blip = Voice(Wave::kSquare, {0.001f, 0.05f, 0.5f, 0.05f}, 0.35f);
  blip.duty = 0.125f;
  blip.lowpass = 6000;
  // A triangle under the pulse fills the blip out without raising its peaks much.
  Instrument body = Voice(Wave::kTriangle, {0.001f, 0.05f, 0.7f, 0.03f}, 0.45f);
  s.tracks = {{blip, "G5 D6"}, {body, "G5 D6"}};
  return s;
}

Song ButtonOff() {
  Song s = ButtonOn();
  for (auto& t : s.tracks) t.pattern = "D5 G4";
  return s;
}

Song Error() {
  Song s = Rows(60);
  Instrument buzz = Voice(Wave::kSquare, {0.002f, 0.05f, 0.7f, 0.05f}, 0.35f);
  buzz.lowpass = 1800;
  buzz.vibrato = 0.3f;
  buzz.vibrato_rate = 18;
  s.tracks = {{buzz, "E4 . . - E4 . . ."}, {buzz, "Bb4 . . - Bb4 . . ."}};
  return s;
}

Song GameFinish() {
  Song s;
  s.bpm = 120;
  s.rows = 16;
  s.tracks = {{Lead(0.3f), "C5 . E5 . G5 . C6 . . . . . . . . ."},
              {Bell(0.25f), "- - - - - - E6 . . . . . . . . ."},
              {Kick(0.6f), "x - - - - - X - - - - - - - - -"},
              {Snare(0.2f), "- - - - - - X - - - - - - - - -"}};
  for (int n : {60, 64, 67})
    s.tracks.push_back({Pad(0.15f), "- - - - - - " + NoteName(n) + " . . . . . . . . ."});
  SetEcho(s, 3, 0.3f, 0.2f);
  s.peak = 0.75f;
  return s;
}

}  // namespace

std::vector<NamedSong> GameSoundSongs() {
  return {{"GameFinish", GameFinish()},
          {"ButtonClick", ButtonClick()},
          {"ButtonReturn", ButtonReturn()},
          {"ButtonStart", ButtonStart()},
          {"ButtonReConnect", ButtonReConnect()},
          {"ButtonOn", ButtonOn()},
          {"ButtonOff", ButtonOff()},
          {"Error", Error()}};
}

}  // namespace content::songs
