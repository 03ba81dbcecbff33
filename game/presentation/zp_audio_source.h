#pragma once
// One voice of the audio player's pool: an engine audio source on its own "Audio" object. The
// voice is in use exactly while its object is active; a one-shot frees itself once its clip has
// run out (by real time), a loop runs until it is cleaned. A positioned voice can follow a node.
#include <cstdint>

#include "engine/audio/clip.h"
#include "engine/audio/source.h"
#include "engine/core/handle.h"
#include "game/ragdoll/zp_component.h"

class ZPAudioSource : public ZPComponent {
 public:
  /// The engine's audio source, added by InitBaseComponent.
  zp::AudioSource* _audio_source = nullptr;
  /// The object whose node the voice copies every frame (empty: none).
  zp::Ref<zp::SceneObject> _follow;
  /// Real time (s) at which a one-shot ends; 0 for a loop or an idle voice.
  float _completed_time = 0;
  /// Real time (s) at which the voice last started: the pool reuses the oldest one-shot when full.
  double _started_time = 0;
  /// Counts the voice's starts and frees: a caller holding a ZPVoice knows whether the voice
  /// still plays what it started.
  uint32_t _serial = 0;

  /// Caches node and object, adds the audio source at volume 1, not playing on creation.
  void InitBaseComponent() override;
  /// Frees the voice: no follow target, no end time, stopped, no clip, object inactive.
  void CleanBaseComponent();
  /// Plays `clip` flat (spatial blend 0), looping or once.
  void Play2DSound(const zp::ClipPtr& clip, bool isLoop);
  /// Plays `clip` once, positioned (spatial blend 1 unless given), at `volumn` clamped to 0..1,
  /// following `follow` when it is given, at playback speed `pitch` (0.5..2; it ends sooner
  /// above 1).
  void Play3DSound(const zp::ClipPtr& clip, float volumn, zp::Node* follow, float spatial_blend = 1,
                   float pitch = 1);
  /// Plays `clip` positioned and looping, at `volumn` and `spatial_blend` (both clamped to 0..1),
  /// until it is cleaned; the caller moves and levels it with SetPlacement.
  void Play3DLoop(const zp::ClipPtr& clip, float volumn, float spatial_blend);
  /// Moves a playing voice and sets its volume and spatial blend (clamped to 0..1).
  void SetPlacement(zp::Vector3 pos, float volumn, float spatial_blend);
  /// Whether the voice plays a one-shot (it frees itself at its end).
  bool IsOneShot() const { return _completed_time > 0; }

  /// Follows the target and frees the voice once its one-shot is over.
  void OnFrame() override;
};
