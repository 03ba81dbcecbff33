/*
 * Turns sound names into clips and plays them on a pool of reusable voices. A request looks up its
 * clip, takes a voice from the pool, places and starts it, then counts the start. An active voice
 * is a taken one: it becomes free again when it deactivates at the end of its clip or is cleaned.
 * Callers that want to adjust a sound later get the voice together with its serial, and that pair
 * stops matching as soon as the voice is reused.
 */
#include "game/presentation/zp_audio_player.h"

#include <algorithm>

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/services/zp_player_data.h"

zp::Ref<ZPAudioPlayer> ZPAudioPlayer::Instance;

ZP_ON_STATICS_RESET(ZPAudioPlayer) {
  ZPAudioPlayer::Instance.Reset();
}

void ZPAudioPlayer::OnCreate() {
  InitBaseComponent();
  Instance = this;
  // Empty entries are skipped; when two clips share a name, the later one in the list wins.
  for (const zp::ClipPtr& clip : AudioClips)
    if (clip) _audio_clips[clip->Name()] = clip;
  CreateAudioSources(INITIAL_AUDIO_SOURCES);
}

void ZPAudioPlayer::OnDestroyed() {
  _audio_sources.clear();  // the voices go with their objects
}

void ZPAudioPlayer::CreateAudioSources(int count) {
  for (int i = 0; i < count; ++i) {
    auto* voice = CreateChild<ZPAudioSource>("Audio");
    voice->InitBaseComponent();
    // Inactive means free to GetUnusedAudioSource, so new voices must start that way.
    voice->SetActive(false);
    _audio_sources.push_back(voice);
  }
}

ZPAudioSource* ZPAudioPlayer::GetUnusedAudioSource() {
  auto first_free = [&]() -> ZPAudioSource* {
    for (ZPAudioSource* v : _audio_sources)
      if (!v->Active()) return v;
    return nullptr;
  };
  ZPAudioSource* voice = first_free();
  if (!voice && static_cast<int>(_audio_sources.size()) < MAX_AUDIO_SOURCES) {
    // With the present constants the pool grows 32, 40, 48, 56, 64; the min keeps it from passing
    // the maximum if they stop dividing evenly.
    CreateAudioSources(
        std::min(GROW_AUDIO_SOURCES, MAX_AUDIO_SOURCES - static_cast<int>(_audio_sources.size())));
    voice = first_free();
  }
  if (!voice) {
    // Full: take over the one-shot that started first, or the oldest voice when all loop.
    auto older = [](ZPAudioSource* a, ZPAudioSource* b) {
      return a->_started_time < b->_started_time;
    };
    // Loops are passed over while any one-shot exists, so a burst of effects does not cut off
    // music or engines.
    for (ZPAudioSource* v : _audio_sources)
      if (v->IsOneShot() && (!voice || older(v, voice))) voice = v;
    if (!voice) voice = *std::min_element(_audio_sources.begin(), _audio_sources.end(), older);
    // Cleaning raises the serial, so the previous holder's handle reads as stopped. It also
    // deactivates the voice, which is why it is activated again below.
    voice->CleanBaseComponent();
  }
  voice->SetActive(true);
  return voice;
}

zp::ClipPtr ZPAudioPlayer::Requested(const std::string& sound) const {
  if (ZPPlayerData::MuteSound()) return nullptr;
  auto it = _audio_clips.find(sound);
  return it == _audio_clips.end() ? nullptr : it->second;
}

void ZPAudioPlayer::CountStart(const std::string& sound) {
  ++StartedCounts[sound];
}

void ZPAudioPlayer::Play2DSound(const std::string& sound, bool loop) {
  const zp::ClipPtr clip = Requested(sound);
  if (!clip) return;
  if (!loop) {
    const long now = zp::Time::FrameCount();
    // try_emplace leaves an existing entry alone. A first request in frame 100 stores 100 and
    // plays; a second in frame 100 finds 100 and returns; one in frame 101 updates the entry and
    // plays.
    auto [it, first] = _flat_started_frame.try_emplace(sound, now);
    if (!first && it->second == now) return;  // already started this frame
    it->second = now;
  }
  ZPAudioSource* voice = GetUnusedAudioSource();
  voice->SetPosition(Position());
  voice->Play2DSound(clip, loop);
  CountStart(sound);
}

void ZPAudioPlayer::PlayMusic(const std::string& sound) {
  Play2DSound(sound, true);
}

void ZPAudioPlayer::Play3DSound(const std::string& sound, zp::Vector3 pos, float volumn) {
  const zp::ClipPtr clip = Requested(sound);
  if (!clip) return;
  ZPAudioSource* voice = GetUnusedAudioSource();
  voice->SetPosition(pos);
  voice->Play3DSound(clip, volumn, nullptr);
  CountStart(sound);
}

void ZPAudioPlayer::Play3DSound(const std::vector<std::string>* sounds, zp::Vector3 pos,
                                float volumn) {
  if (!sounds || sounds->empty()) return;
  // The draw comes before the mute check, so muting does not change how many random numbers are
  // used.
  const int i = zp::Random::Range(0, static_cast<int>(sounds->size()));
  Play3DSound((*sounds)[static_cast<size_t>(i)], pos, volumn);
}

void ZPAudioPlayer::Play3DSoundFollow(const std::string& sound, float volumn, zp::Node* owner) {
  const zp::ClipPtr clip = Requested(sound);
  if (!clip) return;
  ZPAudioSource* voice = GetUnusedAudioSource();
  voice->Play3DSound(clip, volumn, owner ? owner : _node);
  CountStart(sound);
}

ZPVoice ZPAudioPlayer::PlayAt(const std::string& sound, zp::Vector3 pos, float volumn,
                              float spatial_blend, float pitch) {
  const zp::ClipPtr clip = Requested(sound);
  if (!clip) return {};
  ZPAudioSource* voice = GetUnusedAudioSource();
  voice->SetPosition(pos);
  voice->Play3DSound(clip, volumn, nullptr, spatial_blend, pitch);
  CountStart(sound);
  // The serial has to be read after the start, which raises it; an earlier copy would never match.
  return {voice, voice->_serial};
}

ZPVoice ZPAudioPlayer::PlayLoopAt(const std::string& sound, zp::Vector3 pos, float volumn,
                                  float spatial_blend) {
  const zp::ClipPtr clip = Requested(sound);
  if (!clip) return {};
  ZPAudioSource* voice = GetUnusedAudioSource();
  voice->SetPosition(pos);
  voice->Play3DLoop(clip, volumn, spatial_blend);
  CountStart(sound);
  return {voice, voice->_serial};
}

bool ZPAudioPlayer::IsPlaying(const ZPVoice& voice) const {
  // A voice started at serial 7 and then taken over stands at 9, one step for the clean and one
  // for the new start, so the old handle fails. A clip that simply ran out keeps its serial, and
  // the Active check catches that case.
  return voice.source && voice.source->_serial == voice.serial && voice.source->Active();
}

void ZPAudioPlayer::PlaceVoice(const ZPVoice& voice, zp::Vector3 pos, float volumn,
                               float spatial_blend) {
  if (IsPlaying(voice)) voice.source->SetPlacement(pos, volumn, spatial_blend);
}

void ZPAudioPlayer::StopVoice(const ZPVoice& voice) {
  if (IsPlaying(voice)) voice.source->CleanBaseComponent();
}

void ZPAudioPlayer::StopAllAudios() {
  for (ZPAudioSource* v : _audio_sources) v->CleanBaseComponent();
}

void ZPAudioPlayer::SetListen(zp::Node* node) {
  if (node) _node->SetPositionAndRotation(node->Position(), node->Rotation());
}
