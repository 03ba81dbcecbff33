/*
 * Plays one sound at a time on an engine audio source and frees itself by deactivating its object
 * once a computed end time has passed. Voices are reused, so each start sets clip, loop, volume,
 * blend and pitch again. Starts and cleans both raise the serial that callers' handles are
 * compared with.
 */
#include "game/presentation/zp_audio_source.h"

#include "engine/core/time.h"

namespace {
float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}
}  // namespace

void ZPAudioSource::InitBaseComponent() {
  ZPComponent::InitBaseComponent();
  _audio_source = _sceneObject->AddComponent<zp::AudioSource>();
  _audio_source->SetVolume(1);
  _audio_source->SetPlayOnCreate(false);
}

void ZPAudioSource::CleanBaseComponent() {
  ++_serial;
  _follow.Reset();
  _completed_time = 0;
  // Idle voices are cleaned too, when all sounds are stopped, so stopping and deactivating apply
  // only to an active one.
  const bool in_use = _sceneObject->ActiveSelf();
  if (in_use && _audio_source->IsPlaying()) _audio_source->Stop();
  _audio_source->SetClip(nullptr);
  if (in_use) _sceneObject->SetActive(false);
}

void ZPAudioSource::Play2DSound(const zp::ClipPtr& clip, bool isLoop) {
  _audio_source->SetClip(clip);
  _audio_source->SetLoop(isLoop);
  _audio_source->SetVolume(1);  // a voice that last played a quieter positioned sound
  _audio_source->SetSpatialBlend(0);
  _audio_source->SetPitch(1);
  _audio_source->Play();
  _follow.Reset();
  ++_serial;
  _started_time = zp::Time::RealtimeSinceStartup();
  // Zero stands for no end time: OnFrame then leaves the loop running until it is cleaned.
  _completed_time = isLoop ? 0 : Now() + clip->Length();
}

void ZPAudioSource::Play3DSound(const zp::ClipPtr& clip, float volumn, zp::Node* follow,
                                float spatial_blend, float pitch) {
  _audio_source->SetClip(clip);
  _audio_source->SetVolume(zp::mathf::Clamp01(volumn));
  _audio_source->SetLoop(false);
  _audio_source->SetSpatialBlend(spatial_blend);
  _audio_source->SetPitch(pitch);
  _audio_source->Play();
  _follow = follow ? follow->GetSceneObject()->Handle() : zp::Ref<zp::SceneObject>();
  ++_serial;
  _started_time = zp::Time::RealtimeSinceStartup();
  // Speed changes the duration: a 1 s clip ends after 0.5 s at pitch 2 and after 2 s at pitch 0.5.
  _completed_time = Now() + clip->Length() / _audio_source->Pitch();
}

void ZPAudioSource::Play3DLoop(const zp::ClipPtr& clip, float volumn, float spatial_blend) {
  _audio_source->SetClip(clip);
  _audio_source->SetVolume(zp::mathf::Clamp01(volumn));
  _audio_source->SetLoop(true);
  _audio_source->SetSpatialBlend(spatial_blend);
  _audio_source->SetPitch(1);
  _audio_source->Play();
  _follow.Reset();
  ++_serial;
  _started_time = zp::Time::RealtimeSinceStartup();
  _completed_time = 0;
}

// Leaves the serial alone, so the caller's handle stays valid across frame-by-frame updates.
void ZPAudioSource::SetPlacement(zp::Vector3 pos, float volumn, float spatial_blend) {
  _node->SetPosition(pos);
  _audio_source->SetVolume(zp::mathf::Clamp01(volumn));
  _audio_source->SetSpatialBlend(spatial_blend);
}

void ZPAudioSource::OnFrame() {
  // When the followed object no longer resolves, the voice finishes at its last position.
  if (zp::SceneObject* target = _follow.Get()) _node->SetPosition(target->GetNode()->Position());
  if (_completed_time > 0 && Now() >= _completed_time) _sceneObject->SetActive(false);
}
