#pragma once
// The audio device: voices that play clips, a listener and the mixer behind them. Three backends:
// OpenAL Soft on the system's sound output, a null device that plays nothing but keeps time (no
// sound card, headless runs), and OpenAL Soft's loopback device that renders into memory.
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/core/math.h"

namespace zp {

enum class AudioBackend {
  kAuto,      // the system's sound output, or the null device when none opens
  kOpenAL,    // the system's sound output only (fails when there is none)
  kNull,      // silent; voices keep time
  kLoopback,  // renders into memory on Advance or Render
};

/// How a voice plays its clip.
struct VoiceParams {
  bool loop = false;
  /// Gain 0..1.
  float volume = 1;
  /// 0 plays flat (centred, no distance loss), 1 fully positioned; between them the heard
  /// position moves from the listener toward the world position.
  float spatial_blend = 0;
  /// World position (metres).
  Vector3 position;
  /// Playback speed 0.5..2: 1 plays the clip as it is, 2 an octave higher in half the time.
  float pitch = 1;
};

/// Distance loss of positioned voices: full gain up to `min_distance`, inverse with distance
/// beyond, no further loss past `max_distance` (metres).
constexpr float kAudioMinDistance = 1.0f;
constexpr float kAudioMaxDistance = 500.0f;

class AudioDevice {
 public:
  using Voice = int;  // 0 is no voice
  virtual ~AudioDevice() = default;

  virtual AudioBackend Backend() const = 0;
  /// A human-readable name of the output, e.g. "null" or the OpenAL device name.
  virtual std::string Name() const = 0;
  /// Output sample rate (Hz).
  virtual int SampleRate() const = 0;

  /// A new silent voice; 0 when the device has no voice left.
  virtual Voice CreateVoice() = 0;
  /// Stops and frees a voice.
  virtual void DestroyVoice(Voice v) = 0;
  /// Starts `clip` from its beginning on the voice (replacing what it played).
  virtual void Play(Voice v, const ClipPtr& clip, const VoiceParams& params) = 0;
  /// Changes loop, volume, blend and position of a voice, playing or not.
  virtual void SetParams(Voice v, const VoiceParams& params) = 0;
  /// Stops the voice; its position returns to the clip's start.
  virtual void Stop(Voice v) = 0;
  /// True from Play until Stop or, for a one-shot, until the clip has run out.
  virtual bool IsPlaying(Voice v) const = 0;
  /// Playback position within the clip (seconds).
  virtual float PlaybackTime(Voice v) const = 0;

  /// Places the listener (world position in metres and rotation).
  virtual void SetListener(Vector3 position, Quaternion rotation) = 0;
  /// Overall gain 0..1.
  virtual void SetMasterVolume(float volume) = 0;
  /// Called once per frame with the real seconds passed: the null device moves its voices on,
  /// the loopback device renders that much audio into its capture.
  virtual void Advance(double seconds) = 0;
};

/// The loopback device's extras: rendering on demand and the capture of Advance.
class LoopbackAudio {
 public:
  virtual ~LoopbackAudio() = default;
  /// Renders `frames` stereo frames now; returns them interleaved (left, right), floats.
  virtual std::vector<float> Render(int frames) = 0;
  /// What Advance rendered so far, interleaved stereo floats; the capture is emptied.
  virtual std::vector<float> TakeCapture() = 0;
  /// Off: Advance renders and drops the audio (keeps voices moving without keeping memory).
  virtual void SetCapturing(bool on) = 0;
};

/// Opens a device; kAuto falls back to the null device, the others return null on failure.
std::unique_ptr<AudioDevice> OpenAudioDevice(AudioBackend backend, int sample_rate = 44100);
/// The silent device (never fails).
std::unique_ptr<AudioDevice> MakeNullAudioDevice(int sample_rate = 44100);

/// The listener-space offset at which OpenAL should hear a voice: the world offset from the
/// listener, turned into the listener's frame (x right, y up, z forward) and scaled by the blend.
Vector3 HeardOffset(const VoiceParams& params, Vector3 listener_position,
                    Quaternion listener_rotation);

}  // namespace zp
