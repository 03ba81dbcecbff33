#pragma once
// All sound of the game goes through the one audio player: a table of clips by name and a pool of
// voices (ZPAudioSource children named "Audio"). Callers name a clip and ask for a flat sound, a
// looping flat sound (music), or a positioned one-shot at a point or following a node. Requests
// are ignored while the player has muted sound, and for names not in the table.
//
// The pool starts with 32 voices and grows by 8 when every voice is busy, up to 64; at that size a
// new request takes over the one-shot that started first (the oldest voice when all are loops),
// so a burst of sounds cannot make objects without end. A flat one-shot asked for again in the
// same frame plays once (two handlers of one press both asking for the click sound).
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/core/handle.h"
#include "game/presentation/zp_audio_source.h"
#include "game/ragdoll/zp_component.h"

/// One sound a caller started and may still adjust: the voice and the start it made there. It
/// reads as stopped once the voice has ended, been stopped or been taken over by another request.
struct ZPVoice {
  ZPAudioSource* source = nullptr;
  uint32_t serial = 0;
  explicit operator bool() const { return source != nullptr; }
};

class ZPAudioPlayer : public ZPComponent {
 public:
  static constexpr int INITIAL_AUDIO_SOURCES = 32;
  static constexpr int GROW_AUDIO_SOURCES = 8;
  static constexpr int MAX_AUDIO_SOURCES = 64;

  /// The single audio player; empty until its creation step and once it is gone.
  static zp::Ref<ZPAudioPlayer> Instance;

  /// Authored: every clip the game can play, keyed by its name.
  std::vector<zp::ClipPtr> AudioClips;
  /// The voice pool in creation order.
  std::vector<ZPAudioSource*> _audio_sources;
  /// The clip table filled from AudioClips.
  std::unordered_map<std::string, zp::ClipPtr> _audio_clips;
  /// The frame in which each flat one-shot last started.
  std::unordered_map<std::string, long> _flat_started_frame;
  /// How often each clip has started since creation (tools measure a run with it).
  std::unordered_map<std::string, int> StartedCounts;

  /// Sets Instance, fills the clip table and creates the first voices.
  void OnCreate() override;
  void OnDestroyed() override;

  /// A flat sound, looping or once.
  void Play2DSound(const std::string& sound, bool loop = false);
  /// A looping flat sound; it does not stop what already plays.
  void PlayMusic(const std::string& sound);
  /// A positioned one-shot at a fixed point, at `volumn` (clamped to 0..1).
  void Play3DSound(const std::string& sound, zp::Vector3 pos, float volumn);
  /// One of `sounds` at random (uniform by index); nothing when absent or empty.
  void Play3DSound(const std::vector<std::string>* sounds, zp::Vector3 pos, float volumn);
  /// A positioned one-shot following `owner` (the audio player itself when null).
  void Play3DSoundFollow(const std::string& sound, float volumn, zp::Node* owner);
  /// Stops and frees every voice.
  void StopAllAudios();

  // The match's own sounds (figures, cars, balls, tiles) place and level each voice themselves:
  // `spatial_blend` below 1 pulls the heard position toward the listener, which the device uses
  // for direction and its own distance loss.
  /// A positioned one-shot at `pos`, at `volumn` and `spatial_blend` (clamped to 0..1) and
  /// playback speed `pitch` (0.5..2). An empty voice when muted or unknown.
  ZPVoice PlayAt(const std::string& sound, zp::Vector3 pos, float volumn, float spatial_blend,
                 float pitch = 1);
  /// A positioned loop at `pos` that runs until StopVoice or StopAllAudios; the caller moves and
  /// levels it with PlaceVoice. An empty voice when muted or unknown.
  ZPVoice PlayLoopAt(const std::string& sound, zp::Vector3 pos, float volumn, float spatial_blend);
  /// Whether the voice still plays what its request started.
  bool IsPlaying(const ZPVoice& voice) const;
  /// Moves and levels a voice that still plays its request; nothing otherwise.
  void PlaceVoice(const ZPVoice& voice, zp::Vector3 pos, float volumn, float spatial_blend);
  /// Stops and frees a voice that still plays its request; nothing otherwise.
  void StopVoice(const ZPVoice& voice);
  /// Whether any clip can be played (a process that made no clips plays nothing).
  bool HasClips() const { return !_audio_clips.empty(); }
  /// A free voice, marked in use (see the pool rules above).
  ZPAudioSource* GetUnusedAudioSource();
  /// Takes over the node's world position and rotation once (no following).
  void SetListen(zp::Node* node);

 private:
  void CreateAudioSources(int count);
  void CountStart(const std::string& sound);
  /// The clip of a request, or null when muted or unknown.
  zp::ClipPtr Requested(const std::string& sound) const;
};
