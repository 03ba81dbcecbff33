/*
 * Turns a song's text patterns into mono float samples. RenderLoop and RenderOneShot share one
 * path: patterns become rows, the row count sizes the buffer, each note is added into it, then
 * echo and peak scaling run over the mix. That order matters, because the echo reads the dry mix
 * and the scaling needs the final peak. A loop wraps notes and echo round its end, while a
 * one-shot gets extra room for its tail and is trimmed afterwards.
 */
#include "engine/audio/synth/synth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "engine/core/math.h"

namespace zp::synth {
namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int kTableSize = 4096;

// The extra last entry lets Sine read t[i + 1] when i is 4095. The table is built once, on the
// first call.
const std::array<float, kTableSize + 1>& SineTable() {
  static const auto table = [] {
    std::array<float, kTableSize + 1> t{};
    for (int i = 0; i <= kTableSize; ++i) t[i] = std::sin(kTwoPi * i / kTableSize);
    return t;
  }();
  return table;
}

// Sine of a phase in turns, [0, 1).
inline float Sine(float phase) {
  // Phase 0.25 gives p = 1024, the table's peak. The phase must stay below 1: at exactly 1 the
  // read of t[i + 1] would pass the table's end, so callers wrap first.
  const float p = phase * kTableSize;
  const int i = static_cast<int>(p);
  const float f = p - i;
  const auto& t = SineTable();
  return t[i] + (t[i + 1] - t[i]) * f;
}

// The polynomial band-limited step: softens the jumps of saw and square waves.
inline float PolyBlep(float t, float dt) {
  // Just after a jump the correction runs from -1 up to 0, just before it from 0 up to 1.
  // Subtracted from the saw, it makes both sides of the jump meet at 0.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

struct Oscillator {
  float phase = 0;
  uint32_t noise;
  // A zero state would stay zero through every xor and shift, so a zero seed is replaced.
  explicit Oscillator(uint32_t seed) : noise(seed ? seed : 0x9e3779b9u) {}

  float Next(const Instrument& in, float freq, float rate) {
    // The cap at half the sample rate also keeps the step at 0.5 or less, so a single subtraction
    // is enough to wrap the phase below.
    const float dt = std::min(freq / rate, 0.5f);
    float v = 0;
    switch (in.wave) {
      case Wave::kSine:
        v = Sine(phase);
        break;
      case Wave::kTriangle:
        v = 4 * std::fabs(phase - 0.5f) - 1;
        break;
      case Wave::kSaw:
        v = 2 * phase - 1 - PolyBlep(phase, dt);
        break;
      case Wave::kSquare: {
        // Shifts the phase so that the falling edge sits at 0, where PolyBlep expects a jump: with
        // duty 0.25, phase 0.25 gives 1, which wraps to 0.
        float p2 = phase + 1 - in.duty;
        if (p2 >= 1) p2 -= 1;
        // Less the pulse's mean, so narrow pulses add no offset to the mix.
        v = (phase < in.duty ? 1.0f : -1.0f) + PolyBlep(phase, dt) - PolyBlep(p2, dt) -
            (2 * in.duty - 1);
        break;
      }
      case Wave::kNoise:
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // Dividing the 32-bit state by 2^31 gives 0..2, so the result lies in -1..1.
        v = static_cast<float>(noise) / 2147483648.0f - 1;
        break;
    }
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
  }
};

struct Row {
  enum Kind { kHold, kRest, kNote } kind = kRest;
  float frequency = 0;
  float gain = 1;
};

// Each token becomes one row, so an unknown token still takes up its time. A bar line also ends a
// token: "C4|D4" gives two rows.
std::vector<Row> ParseRows(const std::string& pattern, float base_frequency) {
  std::vector<Row> rows;
  size_t i = 0;
  while (i < pattern.size()) {
    while (i < pattern.size() &&
           (std::isspace(static_cast<unsigned char>(pattern[i])) || pattern[i] == '|'))
      ++i;
    if (i >= pattern.size()) break;
    size_t j = i;
    while (j < pattern.size() && !std::isspace(static_cast<unsigned char>(pattern[j])) &&
           pattern[j] != '|')
      ++j;
    const std::string token = pattern.substr(i, j - i);
    i = j;
    Row row;
    if (token == ".") {
      row.kind = Row::kHold;
    } else if (token == "x" || token == "X") {
      row = {Row::kNote, base_frequency, token == "X" ? 1.0f : 0.6f};
    } else if (float f = NoteFrequency(token); f > 0) {
      row = {Row::kNote, f, 1.0f};
    }  // "-" and anything unknown: silence
    rows.push_back(row);
  }
  return rows;
}

// A row count set in the song wins even when a track is longer; the rows beyond it are then not
// played.
int SongRows(const Song& song, const std::vector<std::vector<Row>>& tracks) {
  if (song.rows > 0) return song.rows;
  size_t rows = 0;
  for (auto& t : tracks) rows = std::max(rows, t.size());
  return static_cast<int>(rows);
}

// Plays every track's notes into `out` (sized by the caller).
void RenderTracks(const Song& song, int rate, bool loop, std::vector<float>& out) {
  std::vector<std::vector<Row>> tracks;
  for (auto& t : song.tracks) tracks.push_back(ParseRows(t.pattern, t.instrument.base_frequency));
  const int rows = SongRows(song, tracks);
  const int64_t spr = SamplesPerRow(song, rate);
  for (size_t ti = 0; ti < tracks.size(); ++ti) {
    const auto& tr = tracks[ti];
    // An empty track has no row to repeat, and the modulo below would divide by zero.
    if (tr.empty()) continue;
    auto at = [&](int r) -> const Row& { return tr[static_cast<size_t>(r) % tr.size()]; };
    for (int r = 0; r < rows; ++r) {
      const Row& row = at(r);
      if (row.kind != Row::kNote) continue;
      int length = 1;
      // Counts the holds after the note. In a four-row loop ". - C4 ." the note on row 2 holds
      // through row 3 and on into row 0, so its length is 3; rendered once, it ends with the song
      // at length 2. The bound on length stops a loop made only of holds after one note from being
      // searched forever.
      while (length < rows) {
        const int next = r + length;
        if (!loop && next >= rows) break;
        if (at(next % rows).kind != Row::kHold) break;
        ++length;
      }
      // Derived from track and row alone, so notes get their own noise while a repeated render
      // gives the same samples.
      const uint32_t seed = static_cast<uint32_t>(ti * 7919 + r * 104729 + 1);
      RenderNote(out, loop, r * spr, length * spr, row.frequency, row.gain,
                 song.tracks[ti].instrument, rate, seed);
    }
  }
}

void Echo(const Song& song, int rate, bool loop, std::vector<float>& out) {
  if (song.echo_rows <= 0 || song.echo_mix <= 0 || out.empty()) return;
  const int64_t n = static_cast<int64_t>(out.size());
  const int64_t d = song.echo_rows * SamplesPerRow(song, rate);
  if (d <= 0 || d >= n) return;
  const float fb = mathf::Clamp(song.echo_feedback, 0.0f, 0.95f);
  std::vector<float> wet(out.size(), 0.0f);
  // Circularly the echo of the loop's end lands on its start: repeat the pass until what wrapped
  // around has settled, so the echoed loop is periodic too.
  int passes = 1;
  // Each pass scales the remaining error by the feedback: at 0.3, ln(0.0001) / ln(0.3) is about
  // 7.65, so eight passes run.
  if (loop && fb > 0)
    passes = std::clamp(static_cast<int>(std::ceil(std::log(1e-4f) / std::log(fb))), 2, 16);
  if (loop && fb == 0) passes = 2;
  for (int p = 0; p < passes; ++p) {
    for (int64_t i = 0; i < n; ++i) {
      int64_t k = i - d;
      // The wrapped index lies ahead of i, so the first pass reads zeros from `wet` there and
      // later passes read what the pass before left. `out` must stay dry until all passes are
      // done.
      if (k < 0) {
        if (!loop) continue;
        k += n;
      }
      wet[i] = out[k] + fb * wet[k];
    }
  }
  for (int64_t i = 0; i < n; ++i) out[i] += song.echo_mix * wet[i];
}

// Scales up as well as down: a loudest sample of 1.6 with peak 0.8 halves everything. Silence is
// left as it is, since there is nothing to divide by.
void Normalise(std::vector<float>& out, float peak) {
  float m = 0;
  for (float s : out) m = std::max(m, std::fabs(s));
  if (m <= 0) return;
  const float k = peak / m;
  for (float& s : out) s *= k;
}

float MaxRelease(const Song& song) {
  float r = 0;
  for (auto& t : song.tracks) r = std::max(r, t.instrument.envelope.release);
  return r;
}

}  // namespace

float NoteFrequency(const std::string& name) {
  if (name.size() < 2) return 0;
  // Semitones above C, because the octave number changes at C and not at A.
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = name[0];
  if (letter < 'A' || letter > 'G') return 0;
  int semitone = kSemitone[letter - 'A'];
  size_t i = 1;
  if (name[i] == '#') {
    ++semitone;
    ++i;
  } else if (name[i] == 'b') {
    --semitone;
    ++i;
  }
  // Exactly one octave digit must end the name, so "C#" and "C10" are not notes.
  if (i + 1 != name.size() || name[i] < '0' || name[i] > '9') return 0;
  const int octave = name[i] - '0';
  // A4 gives 12 * 5 + 9 = 69, hence 440 Hz; C4 gives 60, about 261.6 Hz.
  const int midi = 12 * (octave + 1) + semitone;
  return 440.0f * std::exp2((midi - 69) / 12.0f);
}

int PatternRows(const std::string& pattern) {
  return static_cast<int>(ParseRows(pattern, 0).size());
}

// At 120 bpm, 4 rows per beat and 44100 Hz a row lasts 0.125 s, or 5512.5 samples, rounded to
// 5513. Buffer sizes, note starts and echo delays all build on this whole number, so they stay
// aligned.
int64_t SamplesPerRow(const Song& song, int sample_rate) {
  const double seconds = 60.0 / std::max(1.0f, song.bpm) / std::max(1, song.rows_per_beat);
  return std::max<int64_t>(1, std::llround(seconds * sample_rate));
}

void RenderNote(std::vector<float>& out, bool wrap, int64_t start, int64_t gate, float frequency,
                float gain, const Instrument& in, int sample_rate, uint32_t seed) {
  const int64_t n = static_cast<int64_t>(out.size());
  if (n == 0 || gate <= 0) return;
  const float rate = static_cast<float>(sample_rate);
  const Envelope& e = in.envelope;
  // At least one sample per stage, so a zero time in the envelope does not divide by zero.
  const float attack = std::max(1.0f, e.attack * rate);
  const float decay = std::max(1.0f, e.decay * rate);
  const int64_t release = std::max<int64_t>(1, std::llround(e.release * rate));
  const int64_t total = gate + release;
  auto level_at = [&](float t) {
    if (t < attack) return t / attack;
    if (t < attack + decay) return 1 - (1 - e.sustain) * (t - attack) / decay;
    return e.sustain;
  };
  // The release falls from the level reached when the gate closes. A note let go halfway through
  // its attack starts at 0.5 instead of jumping to the sustain level.
  const float gate_level = level_at(static_cast<float>(gate));
  // Factor per sample: after sweep_time seconds the sweep is down to about 37%, so 12 semitones
  // have become 4.4.
  const float sweep_fall =
      in.sweep != 0 ? std::exp(-1.0f / (std::max(1e-4f, in.sweep_time) * rate)) : 1;
  const float detune_ratio = std::exp2(in.detune / 1200.0f);
  // With a coefficient of 1 the low-pass follows its input exactly, which is how "off" works
  // without a branch in the loop.
  const float lp_a = in.lowpass > 0 ? 1 - std::exp(-kTwoPi * in.lowpass / rate) : 1;
  const float hp_a = in.highpass > 0 ? 1 - std::exp(-kTwoPi * in.highpass / rate) : 0;
  const bool modulated = in.sweep != 0 || in.vibrato != 0;
  Oscillator osc(seed), osc2(seed * 2654435761u + 1);
  float sweep = in.sweep, vib_phase = 0, lp = 0, hp_state = 0;
  float freq = frequency;
  const float amp = gain * in.volume;
  for (int64_t t = 0; t < total; ++t) {
    int64_t idx = start + t;
    // A note longer than the loop may lap it more than once, hence the modulo.
    if (idx >= n) {
      if (!wrap) break;
      idx %= n;
    }
    const float env = t < gate ? level_at(static_cast<float>(t))
                               : gate_level * (1 - static_cast<float>(t - gate) / release);
    if (modulated) {
      float semis = sweep;
      sweep *= sweep_fall;
      if (in.vibrato != 0) {
        semis += in.vibrato * Sine(vib_phase);
        vib_phase += in.vibrato_rate / rate;
        if (vib_phase >= 1) vib_phase -= 1;
      }
      freq = frequency * std::exp2(semis / 12.0f);
    }
    float v = osc.Next(in, freq, rate);
    if (in.detune != 0) v = 0.5f * (v + osc2.Next(in, freq * detune_ratio, rate));
    lp += lp_a * (v - lp);
    v = lp;
    // The high-pass is the signal less its own low-passed copy.
    if (hp_a > 0) {
      hp_state += hp_a * (v - hp_state);
      v -= hp_state;
    }
    // Adds rather than assigns, because notes, releases and tracks overlap in the same buffer.
    out[idx] += v * env * amp;
  }
}

ClipPtr RenderLoop(const std::string& name, const Song& song, int sample_rate) {
  std::vector<std::vector<Row>> tracks;
  for (auto& t : song.tracks) tracks.push_back(ParseRows(t.pattern, t.instrument.base_frequency));
  const int64_t n = SongRows(song, tracks) * SamplesPerRow(song, sample_rate);
  std::vector<float> out(static_cast<size_t>(n), 0.0f);
  RenderTracks(song, sample_rate, true, out);
  Echo(song, sample_rate, true, out);
  Normalise(out, song.peak);
  return AudioClip::Create(name, sample_rate, 1, std::move(out));
}

ClipPtr RenderOneShot(const std::string& name, const Song& song, int sample_rate) {
  std::vector<std::vector<Row>> tracks;
  for (auto& t : song.tracks) tracks.push_back(ParseRows(t.pattern, t.instrument.base_frequency));
  const int64_t spr = SamplesPerRow(song, sample_rate);
  float tail = MaxRelease(song) + 0.01f;
  if (song.echo_rows > 0 && song.echo_mix > 0) {
    // The lower limit keeps the logarithm finite at zero feedback. At 0.3 the echo needs six
    // repeats to fall below a thousandth.
    const float fb = mathf::Clamp(song.echo_feedback, 0.01f, 0.95f);
    const float repeats = std::ceil(std::log(1e-3f) / std::log(fb));
    tail += repeats * song.echo_rows * spr / static_cast<float>(sample_rate);
  }
  const int64_t n = SongRows(song, tracks) * spr + std::llround(tail * sample_rate);
  std::vector<float> out(static_cast<size_t>(n), 0.0f);
  RenderTracks(song, sample_rate, false, out);
  Echo(song, sample_rate, false, out);
  Normalise(out, song.peak);
  // Cut the tail once it stays 60 dB below the peak, then fade the last 5 ms to zero.
  size_t end = out.size();
  while (end > 0 && std::fabs(out[end - 1]) < 1e-3f * song.peak) --end;
  out.resize(end);
  const size_t fade = std::min(out.size(), static_cast<size_t>(sample_rate / 200));
  // Counts back from the end: the last sample is multiplied by 0, earlier ones by steadily more.
  for (size_t i = 0; i < fade; ++i) out[out.size() - 1 - i] *= static_cast<float>(i) / fade;
  return AudioClip::Create(name, sample_rate, 1, std::move(out));
}

}  // namespace zp::synth
