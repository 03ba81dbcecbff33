#pragma once
// The game's music loops and sounds, made by the synthesiser at start-up, given enough 1-4 kHz
// presence for a phone's speaker and matched by loudness: music to -18.5 LUFS integrated, sounds to
// -14 LUFS (one-shots at their loudest 400 ms, the engine and ball loops integrated), every peak
// below -1.5 dBFS.
#include <string>
#include <vector>

#include "engine/audio/clip.h"

namespace content {

using zp::ClipPtr;

/// Where the clips are levelled to (LUFS), and the highest sample peak they may reach (dBFS).
/// The music sits a few dB under the sounds so that what happens is heard over it (the match
/// plays the player's own sounds 2 dB under full, others' lower).
constexpr double kMusicLoudness = -18.5;
constexpr double kSoundLoudness = -14;
constexpr double kPeakCeiling = -1.5;
/// Least share of a clip's energy between 1 and 4 kHz, where a phone's speaker is loudest.
constexpr double kMusicPresence = 0.08;
constexpr double kSoundPresence = 0.12;

/// The looping clips: "MenuLoop", "MatchLoop", "CountDown", "GameLoop1".."GameLoop3".
const std::vector<std::string>& GameLoopClipNames();
/// The one-shots the screens and the match name: "GameFinish", "ButtonClick", "ButtonReturn",
/// "ButtonStart", "ButtonReConnect", "ButtonOn", "ButtonOff", "Error".
const std::vector<std::string>& GameSoundClipNames();
/// The sounds of what a player does or suffers: "Jump", "Punch", "Hit", "Land", "CarHorn",
/// "CarEngine", "BallRoll", "TileCrack", "Win", "Lose" (one-shots but the engine and ball loops).
const std::vector<std::string>& ActionSoundClipNames();

/// Every clip (loops first, then the screens' sounds, then the actions'), generated and levelled
/// on first use (in parallel; the same clips on every later call).
const std::vector<ClipPtr>& GameClips();
/// The clip of a name among GameClips, or null.
ClipPtr GameClip(const std::string& name);
/// Whether a game clip loops (the music, and the action sounds that run while their cause lasts).
bool IsLoopClip(const std::string& name);
/// Whether a game clip is music (one of GameLoopClipNames).
bool IsMusicClip(const std::string& name);
/// Registers every game clip in zp::AudioClips under its name.
void RegisterGameClips();

/// Lifts a clip's 1-4 kHz band (adding at most twice the band, +9.5 dB) until it holds `share`
/// of the clip's energy; a clip that already does is returned as it is. Loops stay seamless.
ClipPtr AddPresence(const ClipPtr& clip, bool loop, double share);

/// Scales a clip so that its loudness (integrated for a loop, loudest 400 ms for a one-shot)
/// reads `target` LUFS, holding its peaks under `ceiling` dBFS with a limiter that takes at most
/// 8 dB off them (a spikier clip stays below the target).
ClipPtr LevelClip(const ClipPtr& clip, bool loop, double target, double ceiling = kPeakCeiling);

}  // namespace content
