#pragma once
// The game's music loops and sounds, made by the synthesiser at start-up and matched by loudness:
// loops to -16 LUFS integrated, one-shots to -16 LUFS at their loudest 400 ms, every peak below
// -1 dBFS.
#include <string>
#include <vector>

#include "engine/audio/clip.h"

namespace content {

using zp::ClipPtr;

/// Where the clips are levelled to (LUFS), and the highest sample peak they may reach (dBFS).
constexpr double kMusicLoudness = -16;
constexpr double kSoundLoudness = -16;
constexpr double kPeakCeiling = -1.5;

/// The looping clips: "MenuLoop", "MatchLoop", "CountDown", "GameLoop1".."GameLoop3".
const std::vector<std::string>& GameLoopClipNames();
/// The one-shots the screens and the match name: "GameFinish", "ButtonClick", "ButtonReturn",
/// "ButtonStart", "ButtonReConnect", "ButtonOn", "ButtonOff", "Error".
const std::vector<std::string>& GameSoundClipNames();
/// The one-shots of what a player does or suffers: "Jump", "Punch", "Hit", "Land", "CarHorn",
/// "CarEngine", "BallRoll", "TileCrack", "Win", "Lose".
const std::vector<std::string>& ActionSoundClipNames();

/// Every clip (loops first, then the screens' sounds, then the actions'), generated and levelled
/// on first use (in parallel; the same clips on every later call).
const std::vector<ClipPtr>& GameClips();
/// The clip of a name among GameClips, or null.
ClipPtr GameClip(const std::string& name);
/// Whether a game clip loops.
bool IsLoopClip(const std::string& name);
/// Registers every game clip in zp::AudioClips under its name.
void RegisterGameClips();

/// Scales a clip so that its loudness (integrated for a loop, loudest 400 ms for a one-shot)
/// reads `target` LUFS, holding its peaks under `ceiling` dBFS with a limiter that takes at most
/// 6 dB off them (a spikier clip stays below the target).
ClipPtr LevelClip(const ClipPtr& clip, bool loop, double target, double ceiling = kPeakCeiling);

}  // namespace content
