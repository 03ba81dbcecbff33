/*
 * Ties audio components to the device that Audio owns. A source keeps its settings in params_, and
 * its setters pass them on at once if it has a voice; otherwise they wait for Play, which sends
 * them all. Sync then carries the node's movement to a playing voice.
 */
#include "engine/audio/source.h"

#include "engine/audio/audio.h"

namespace zp {

AudioSource::AudioSource() {
  Audio::AddSource(this);
  Audio::EnsureService();
}

AudioSource::~AudioSource() {
  if (voice_) Audio::Device().DestroyVoice(voice_);
  Audio::RemoveSource(this);
}

void AudioSource::SetClip(ClipPtr clip) {
  // Setting the same clip again does not interrupt it.
  if (clip == clip_) return;
  Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
  params_.loop = loop;
  PushParams();
}

void AudioSource::SetVolume(float volume) {
  params_.volume = mathf::Clamp(volume, 0.0f, 1.0f);
  PushParams();
}

void AudioSource::SetSpatialBlend(float blend) {
  params_.spatial_blend = mathf::Clamp(blend, 0.0f, 1.0f);
  PushParams();
}

void AudioSource::SetPitch(float pitch) {
  params_.pitch = mathf::Clamp(pitch, 0.5f, 2.0f);
  PushParams();
}

void AudioSource::Play() {
  if (!clip_ || !GetSceneObject() || !IsActiveAndEnabled()) return;
  Audio::EnsureService();
  AudioDevice& device = Audio::Device();
  // The voice is kept after the clip ends and reused by later calls.
  if (!voice_) voice_ = device.CreateVoice();
  if (!voice_) return;
  // Read afresh because Sync ignores a voice that is not playing, so the stored position may be
  // old.
  params_.position = GetNode()->Position();
  device.Play(voice_, clip_, params_);
}

void AudioSource::Stop() {
  if (voice_) Audio::Device().Stop(voice_);
}

bool AudioSource::IsPlaying() const {
  return voice_ && Audio::Device().IsPlaying(voice_);
}

float AudioSource::Time() const {
  return IsPlaying() ? Audio::Device().PlaybackTime(voice_) : 0;
}

void AudioSource::OnCreate() {
  if (play_on_create_) Play();
}

void AudioSource::OnDestroyed() {
  if (voice_) Audio::Device().DestroyVoice(voice_);
  // Cleared so that the destructor does not release the voice a second time.
  voice_ = 0;
}

void AudioSource::Sync() {
  if (!voice_ || !GetSceneObject()) return;
  AudioDevice& device = Audio::Device();
  if (!device.IsPlaying(voice_)) return;
  if (!IsActiveAndEnabled()) {
    device.Stop(voice_);
    return;
  }
  const Vector3 p = GetNode()->Position();
  // A node at rest costs no device call.
  if (p == params_.position) return;
  params_.position = p;
  device.SetParams(voice_, params_);
}

void AudioSource::PushParams() {
  if (voice_) Audio::Device().SetParams(voice_, params_);
}

AudioListener::AudioListener() {
  Audio::AddListener(this);
}
AudioListener::~AudioListener() {
  Audio::RemoveListener(this);
}
void AudioListener::SetVolume(float volume) {
  Audio::SetMasterVolume(volume);
}
float AudioListener::Volume() {
  return Audio::MasterVolume();
}

}  // namespace zp
