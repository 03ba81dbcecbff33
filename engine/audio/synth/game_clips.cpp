/*
 * Names the game's clips, renders them from the synthesiser's songs and registers them.
 * RegisterGameClips goes through GameClips, so the first call of either waits for the rendering
 * and later ones reuse the result.
 */
#include "engine/audio/synth/game_clips.h"

#include <future>
#include <mutex>

#include "engine/audio/synth/songs.h"

namespace zp {

const std::vector<std::string>& GameLoopClipNames() {
  static const std::vector<std::string> names = {"MenuLoop",  "MatchLoop", "CountDown",
                                                 "GameLoop1", "GameLoop2", "GameLoop3"};
  return names;
}

const std::vector<std::string>& GameSoundClipNames() {
  static const std::vector<std::string> names = {
      "GameFinish",      "ButtonClick", "ButtonReturn", "ButtonStart",
      "ButtonReConnect", "ButtonOn",    "ButtonOff",    "Error"};
  return names;
}

const std::vector<ClipPtr>& GameClips() {
  // The clips are a pure function of the songs: made once, shared by every later registration.
  static std::once_flag once;
  static std::vector<ClipPtr> clips;
  std::call_once(once, [] {
    // Each song renders in its own task, holding its own copy of the song. Results are collected
    // in the order the tasks were started, so the clips come out loops first, then sounds,
    // whichever finishes first.
    std::vector<std::future<ClipPtr>> jobs;
    for (auto& s : synth::GameLoopSongs())
      jobs.push_back(
          std::async(std::launch::async, [s] { return synth::RenderLoop(s.name, s.song); }));
    for (auto& s : synth::GameSoundSongs())
      jobs.push_back(
          std::async(std::launch::async, [s] { return synth::RenderOneShot(s.name, s.song); }));
    for (auto& j : jobs) clips.push_back(j.get());
  });
  return clips;
}

void RegisterGameClips() {
  for (const ClipPtr& c : GameClips()) AudioClips::Register(c);
}

}  // namespace zp
