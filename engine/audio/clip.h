#pragma once
// Audio clips: PCM sample data in memory, addressed by name through a process-wide registry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp {

/// Immutable PCM data: interleaved float samples in [-1, 1] at a sample rate.
class AudioClip {
 public:
  /// Makes a clip; `samples` holds frames * channels interleaved values. Channels is 1 or 2.
  static std::shared_ptr<const AudioClip> Create(std::string name, int sample_rate, int channels,
                                                 std::vector<float> samples);

  const std::string& Name() const { return name_; }
  /// Samples per second per channel (Hz).
  int SampleRate() const { return sample_rate_; }
  int Channels() const { return channels_; }
  /// Number of sample frames (one value per channel each).
  int64_t Frames() const { return static_cast<int64_t>(samples_.size()) / channels_; }
  /// Duration in seconds.
  float Length() const { return static_cast<float>(Frames()) / static_cast<float>(sample_rate_); }
  /// Interleaved samples, frames * channels values.
  const std::vector<float>& Samples() const { return samples_; }
  /// A process-unique number; devices key their uploaded buffers by it.
  uint64_t Id() const { return id_; }

 private:
  AudioClip() = default;
  std::string name_;
  int sample_rate_ = 44100;
  int channels_ = 1;
  std::vector<float> samples_;
  uint64_t id_ = 0;
};

using ClipPtr = std::shared_ptr<const AudioClip>;

/// The clips of the process by name.
struct AudioClips {
  /// Adds or replaces the clip under its name; a null clip or an empty name is ignored.
  static void Register(ClipPtr clip);
  /// The clip with the name, or null.
  static ClipPtr Find(const std::string& name);
  /// True when a clip has the name.
  static bool Has(const std::string& name) { return Find(name) != nullptr; }
  /// Registered names, sorted.
  static std::vector<std::string> Names();
  /// Forgets every clip.
  static void Clear();
};

}  // namespace zp
