#pragma once
// The audio components: a source plays a clip from its scene object; the listener is the ear.
#include "engine/audio/clip.h"
#include "engine/audio/device.h"
#include "engine/core/object.h"

namespace zp {

/// Plays one clip at a time from its node's position.
class AudioSource : public Component {
 public:
  /// Registers with Audio; the voice is made on the first Play.
  AudioSource();
  ~AudioSource() override;

  /// The clip played (null: none).
  const ClipPtr& Clip() const { return clip_; }
  /// Sets the clip; a playing source stops.
  void SetClip(ClipPtr clip);
  bool Loop() const { return params_.loop; }
  /// Repeat the clip endlessly; takes effect at once, also while playing.
  void SetLoop(bool loop);
  /// Gain 0..1 (clamped).
  float Volume() const { return params_.volume; }
  void SetVolume(float volume);
  /// 0 flat (no position, no distance loss) .. 1 fully positioned at the node (clamped).
  float SpatialBlend() const { return params_.spatial_blend; }
  void SetSpatialBlend(float blend);
  /// Playback speed 0.5..2 (clamped): the clip sounds higher and ends sooner above 1.
  float Pitch() const { return params_.pitch; }
  void SetPitch(float pitch);
  /// Play the clip when the creation step runs (off by default).
  bool PlayOnCreate() const { return play_on_create_; }
  void SetPlayOnCreate(bool on) { play_on_create_ = on; }

  /// Plays the clip from its start (restarting it when playing). Nothing happens without a clip
  /// or while the object is inactive in the hierarchy.
  void Play();
  /// Stops playing (the clip stays).
  void Stop();
  /// True while the clip plays: until Stop, the object's deactivation or a one-shot's end.
  bool IsPlaying() const;
  /// Playback position in the clip (seconds); 0 when not playing.
  float Time() const;

  /// Plays when PlayOnCreate is on.
  void OnCreate() override;
  /// Releases the voice.
  void OnDestroyed() override;

  // Called by Audio.
  /// Follows the node and silences the voice when the object is no longer active.
  void Sync();
  /// Forgets the voice (the device is being replaced).
  void DropVoice() { voice_ = 0; }

 private:
  void PushParams();
  ClipPtr clip_;
  VoiceParams params_;
  AudioDevice::Voice voice_ = 0;
  bool play_on_create_ = false;
};

/// The ear: the first active, enabled listener's node places what positioned sources sound like.
class AudioListener : public Component {
 public:
  /// Registers with Audio; the first active one is the ear.
  AudioListener();
  ~AudioListener() override;
  /// Overall gain 0..1 for the whole process (the same as Audio::SetMasterVolume).
  static void SetVolume(float volume);
  /// The overall gain 0..1.
  static float Volume();
};

}  // namespace zp
