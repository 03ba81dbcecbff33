/*
 * Builds clips with a valid format and keeps them by name in one map. Clips are shared and
 * constant, so replacing or clearing a name leaves a clip held elsewhere intact.
 */
#include "engine/audio/clip.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "engine/core/statics.h"

namespace zp {
namespace {

std::unordered_map<std::string, ClipPtr>& registry() {
  static std::unordered_map<std::string, ClipPtr> clips;
  return clips;
}

std::atomic<uint64_t> g_next_clip_id{1};

}  // namespace

ZP_ON_STATICS_RESET(AudioClips) {
  AudioClips::Clear();
}

ClipPtr AudioClip::Create(std::string name, int sample_rate, int channels,
                          std::vector<float> samples) {
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name_ = std::move(name);
  clip->sample_rate_ = std::max(1, sample_rate);
  // Any count but 2 is taken as mono. For stereo, 7 samples are cut below to 7 / 2 * 2 = 6.
  clip->channels_ = channels == 2 ? 2 : 1;
  clip->samples_ = std::move(samples);
  // A trailing partial frame of a stereo clip is not a frame.
  clip->samples_.resize(clip->samples_.size() / clip->channels_ * clip->channels_);
  // Ids start at 1 and are handed out atomically, so clips made on different threads still differ.
  clip->id_ = g_next_clip_id.fetch_add(1);
  return clip;
}

void AudioClips::Register(ClipPtr clip) {
  if (!clip || clip->Name().empty()) return;
  registry()[clip->Name()] = std::move(clip);
}

ClipPtr AudioClips::Find(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> AudioClips::Names() {
  std::vector<std::string> names;
  for (auto& [name, _] : registry()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void AudioClips::Clear() {
  registry().clear();
}

}  // namespace zp
