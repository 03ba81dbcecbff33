// The silent device: voices keep time so that one-shots end when their clip would have.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/audio/device.h"

namespace zp {
namespace {

// Keeps a clock for each voice and makes no sound. Play starts a voice at time zero, and Advance
// is the only place where time moves on, so a one-shot ends only if the owner keeps calling
// Advance. Calls with an unknown voice do nothing or read as stopped at 0.
class NullAudioDevice : public AudioDevice {
 public:
  explicit NullAudioDevice(int rate) : rate_(rate) {}
  AudioBackend Backend() const override { return AudioBackend::kNull; }
  std::string Name() const override { return "null"; }
  int SampleRate() const override { return rate_; }

  Voice CreateVoice() override {
    voices_[next_] = {};
    // Numbers start at 1, which leaves 0 free for AudioSource to mean "no voice".
    return next_++;
  }
  void DestroyVoice(Voice v) override { voices_.erase(v); }
  void Play(Voice v, const ClipPtr& clip, const VoiceParams& params) override {
    auto it = voices_.find(v);
    if (it == voices_.end()) return;
    // A voice counts as playing only with a clip of at least one frame. Advance relies on this
    // when it reads the clip without a null check.
    it->second = {clip, params, 0.0, clip != nullptr && clip->Frames() > 0};
  }
  void SetParams(Voice v, const VoiceParams& params) override {
    if (auto it = voices_.find(v); it != voices_.end()) it->second.params = params;
  }
  void Stop(Voice v) override {
    if (auto it = voices_.find(v); it != voices_.end()) {
      it->second.playing = false;
      it->second.time = 0;
    }
  }
  bool IsPlaying(Voice v) const override {
    auto it = voices_.find(v);
    return it != voices_.end() && it->second.playing;
  }
  float PlaybackTime(Voice v) const override {
    auto it = voices_.find(v);
    return it == voices_.end() ? 0.0f : static_cast<float>(it->second.time);
  }
  void SetListener(Vector3, Quaternion) override {}
  void SetMasterVolume(float) override {}

  void Advance(double seconds) override {
    if (seconds <= 0) return;
    for (auto& [id, v] : voices_) {
      if (!v.playing) continue;
      const double length = v.clip->Length();
      // Pitch scales how fast the clip is used up: 0.5 s at pitch 2 moves the voice on by 1 s.
      v.time += seconds * std::clamp(v.params.pitch, 0.5f, 2.0f);
      if (v.time < length) continue;
      if (v.params.loop) {
        // Keeps the overshoot so that a loop stays in time: in a 2 s clip, 1.9 s plus 0.3 s wraps
        // to 0.2 s.
        v.time = std::fmod(v.time, length);
      } else {
        v.playing = false;
        v.time = 0;
      }
    }
  }

 private:
  struct State {
    ClipPtr clip;
    VoiceParams params;
    double time = 0;
    bool playing = false;
  };
  int rate_;
  Voice next_ = 1;
  std::unordered_map<Voice, State> voices_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeNullAudioDevice(int sample_rate) {
  return std::make_unique<NullAudioDevice>(sample_rate);
}

}  // namespace zp
