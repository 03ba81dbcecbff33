#pragma once
// The process's audio: one device, the sources and listeners on scene objects, and the per-frame
// step that keeps the device in line with the scene (positions, listener, deactivated sources).
//
//   zp::Audio::Open(zp::AudioBackend::kAuto);      // at start-up; the null device without a card
//   auto* s = obj->AddComponent<zp::AudioSource>();
//   s->SetClip(zp::AudioClips::Find("Beep"));
//   s->Play();
//
// Until Open is called the null device is used, so headless code never needs a sound card.
#include "engine/audio/device.h"

namespace zp {

class AudioSource;
class AudioListener;

struct Audio {
  /// Replaces the device with a new one of the backend (kAuto: the system output or the null
  /// device). Playing sources stop. Returns false (and keeps the null device) when the backend
  /// could not be opened.
  static bool Open(AudioBackend backend, int sample_rate = 44100);
  /// Closes the device; the null device takes over.
  static void Close();
  /// The current device (the null device when none was opened).
  static AudioDevice& Device();
  /// The loopback device's capture and rendering, or null when another backend is open.
  static LoopbackAudio* Loopback();

  /// Overall gain 0..1 (kept across Open).
  static void SetMasterVolume(float volume);
  /// The overall gain 0..1.
  static float MasterVolume();

  /// The per-frame step: follows the nodes of playing sources and the active listener, silences
  /// sources whose object went inactive, then advances the device by `seconds` of real time.
  /// Runs as an engine service once a source exists; call it directly only outside the frame loop.
  static void Update(double seconds);

  /// Registration of the components (their constructors and destructors call these).
  static void AddSource(AudioSource* s);
  static void RemoveSource(AudioSource* s);
  static void AddListener(AudioListener* l);
  static void RemoveListener(AudioListener* l);
  /// Makes sure the per-frame step runs as an engine service.
  static void EnsureService();
};

}  // namespace zp
