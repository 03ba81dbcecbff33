/*
 * Keeps one device for the process and steps it each frame: the listener is placed, each source
 * syncs, then the device advances. Device() makes a null device on first use, so callers can rely
 * on a reference. The source and listener lists hold raw pointers, so a component has to be
 * removed before it is destroyed.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cstdio>

#include "engine/audio/source.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp {
namespace {

struct AudioState {
  std::unique_ptr<AudioDevice> device;
  std::vector<AudioSource*> sources;
  std::vector<AudioListener*> listeners;
  float master_volume = 1;
  bool service_alive = false;
};

AudioState& state() {
  static AudioState s;
  return s;
}

// Lives inside the engine service; the engine dropping its services (Engine::Reset) destroys it,
// so the next source registers the service again.
struct ServiceGuard {
  ~ServiceGuard() { state().service_alive = false; }
};

void ReplaceDevice(std::unique_ptr<AudioDevice> device) {
  AudioState& s = state();
  // Voices belong to the device that made them, so sources let go before the assignment below
  // destroys it.
  for (AudioSource* src : s.sources) src->DropVoice();
  s.device = std::move(device);
  s.device->SetMasterVolume(s.master_volume);
}

}  // namespace

ZP_ON_STATICS_RESET(Audio) {
  Audio::Close();
  Audio::SetMasterVolume(1);
}

bool Audio::Open(AudioBackend backend, int sample_rate) {
  auto device = OpenAudioDevice(backend, sample_rate);
  const bool ok = device != nullptr;
  if (!ok) {
    std::fprintf(stderr, "audio: the requested device did not open; playing silently\n");
    device = MakeNullAudioDevice(sample_rate);
  }
  ReplaceDevice(std::move(device));
  EnsureService();
  return ok;
}

void Audio::Close() {
  ReplaceDevice(MakeNullAudioDevice());
}

AudioDevice& Audio::Device() {
  AudioState& s = state();
  if (!s.device) s.device = MakeNullAudioDevice();
  return *s.device;
}

LoopbackAudio* Audio::Loopback() {
  // The two interfaces are unrelated, so this casts across the device object and gives null unless
  // it implements both.
  return dynamic_cast<LoopbackAudio*>(&Device());
}

void Audio::SetMasterVolume(float volume) {
  state().master_volume = mathf::Clamp(volume, 0.0f, 1.0f);
  Device().SetMasterVolume(state().master_volume);
}

float Audio::MasterVolume() {
  return state().master_volume;
}

void Audio::Update(double seconds) {
  AudioState& s = state();
  AudioDevice& device = Device();
  for (AudioListener* l : s.listeners) {
    // The first active listener in registration order wins; with none, the device keeps its last
    // placement.
    if (!l->IsActiveAndEnabled()) continue;
    device.SetListener(l->GetNode()->Position(), l->GetNode()->Rotation());
    break;
  }
  for (AudioSource* src : s.sources) src->Sync();
  device.Advance(seconds);
}

void Audio::AddSource(AudioSource* src) {
  state().sources.push_back(src);
}
void Audio::RemoveSource(AudioSource* src) {
  std::erase(state().sources, src);
}
void Audio::AddListener(AudioListener* l) {
  state().listeners.push_back(l);
}
void Audio::RemoveListener(AudioListener* l) {
  std::erase(state().listeners, l);
}

void Audio::EnsureService() {
  AudioState& s = state();
  if (s.service_alive) return;
  s.service_alive = true;
  // The lambda has to be copyable, so its copies share one guard and the flag clears only when the
  // last copy is gone.
  auto guard = std::make_shared<ServiceGuard>();
  Engine::Get().AddService([guard] { Audio::Update(Time::UnscaledDeltaTime()); });
}

}  // namespace zp
