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
  // A short wooden body under the tick, so the click is heard on a small speaker.
  s.tracks = {{tick, "X"},
              {Voice(Wave::kNoise, {0.0005f, 0.012f, 0.0f, 0.005f}, 0.12f).Band(2500, 0), "X"},
              {Voice(Wave::kTriangle, {0.003f, 0.16f, 0.0f, 0.04f}, 0.7f).Base(820), "X"}};
  return s;
}

Song ButtonReturn() {
  Song s = Rows(90);
  // A soft triangle an octave up gives the tone the overtones a small speaker plays.
  s.tracks = {{Voice(Wave::kSine, {0.003f, 0.12f, 0.15f, 0.08f}, 0.6f), "A5 E5"},
              {Voice(Wave::kTriangle, {0.003f, 0.1f, 0.1f, 0.06f}, 0.2f), "A6 E6"}};
  return s;
}

Song ButtonStart() {
  Song s = Rows(65);
  s.tracks = {{Voice(Wave::kSquare, {0.002f, 0.1f, 0.4f, 0.15f}, 0.4f).Duty(0.25f).Band(0, 5000),
               "C5 E5 G5 C6 . ."},
              {Voice(Wave::kSine, {0.002f, 0.3f, 0.0f, 0.1f}, 0.3f), "- - - C7"}};
  SetEcho(s, 2, 0.25f, 0.25f);
  return s;
}

Song ButtonReConnect() {
  Song s = Rows(60);
  // Rises into each note.
  s.tracks = {{Voice(Wave::kTriangle, {0.004f, 0.08f, 0.5f, 0.06f}, 0.6f).Sweep(-9, 0.04f),
               "E5 . - B5 . ."}};
  return s;
}

Song ButtonOn() {
  Song s = Rows(60);
  // A triangle under the pulse fills the blip out without raising its peaks much.
  s.tracks = {{Voice(Wave::kSquare, {0.001f, 0.05f, 0.5f, 0.05f}, 0.35f).Duty(0.125f).Band(0, 6000),
               "G5 D6"},
              {Voice(Wave::kTriangle, {0.001f, 0.05f, 0.7f, 0.03f}, 0.45f), "G5 D6"}};
  return s;
}

Song ButtonOff() {
  Song s = ButtonOn();
  for (auto& t : s.tracks) t.pattern = "D5 G4";
  return s;
}

Song Error() {
  Song s = Rows(60);
  const Instrument buzz =
      Voice(Wave::kSquare, {0.002f, 0.05f, 0.7f, 0.05f}, 0.35f).Band(0, 1800).Vibrato(0.3f, 18);
  s.tracks = {{buzz, "E4 . . - E4 . . ."}, {buzz, "Bb4 . . - Bb4 . . ."}};
  return s;
}

// Qualifying: the shorter jingle of the two.
Song GameFinish() {
  return Jingle({.bpm = 120,
                 .rows = 16,
                 .landing = 6,
                 .lead = "C5 . E5 . G5 . C6",
                 .bell = "E6",
                 .kicks = "x - - - - -",
                 .chord = {60, 64, 67},
                 .kick_volume = 0.6f,
                 .snare_volume = 0.2f,
                 .pad_volume = 0.15f,
                 .echo_feedback = 0.3f,
                 .peak = 0.75f});
}

// `pattern` filled with `fill` up to `rows` rows.
std::string FillTo(std::string pattern, int rows, const std::string& fill) {
  int tokens = 0;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != ' ' && (i == 0 || pattern[i - 1] == ' ')) ++tokens;
  for (; tokens < rows; ++tokens) pattern += (pattern.empty() ? "" : " ") + fill;
  return pattern;
}

}  // namespace

Song Jingle(const JingleParts& j) {
  Song s;
  s.bpm = j.bpm;
  s.rows = j.rows;
  const std::string rests = Repeat("-", j.landing);
  const auto landing = [&](const std::string& hit, const std::string& after) {
    return FillTo(rests + " " + hit, j.rows, after);
  };
  s.tracks = {{Lead(0.3f), FillTo(j.lead, j.rows, ".")},
              {Bell(0.25f), landing(j.bell, ".")},
              {Kick(j.kick_volume), FillTo(j.kicks + " X", j.rows, "-")},
              {Snare(j.snare_volume), landing("X", "-")}};
  for (int n : j.chord) s.tracks.push_back({Pad(j.pad_volume), landing(NoteName(n), ".")});
  SetEcho(s, 3, j.echo_feedback, 0.2f);
  s.peak = j.peak;
  return s;
}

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
