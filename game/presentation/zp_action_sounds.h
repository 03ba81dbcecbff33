#pragma once
// The sounds of the match beyond the music and the screens: what figures do and suffer (jump,
// punch, hit, landing), the cars and balls near the player and the hex tiles giving way. One
// component below the audio player, made only where clips exist (never in a headless bot).
//
// The ear (the engine's listener, on this component's object) sits at the local figure and turns
// with the camera, so the player's own figure is heard centred at full level and everything else
// by its direction and distance. Levels fall with distance by DistanceGain (the device's own
// distance loss is taken out by pulling each voice to the listener's unit distance), sounds
// beyond kFarDistance take no voice, and the sounds of other figures play a little quieter than
// the player's own.
//
// Floods are held back per kind: at most a few starts of one kind per short window (each one in
// a window 6 dB under the one before, none within 50 ms of another), a gap per figure between two
// sounds of one kind, and at most kMaxOneShots of these sounds at once. The player's own sounds
// pass the window and the voice limit. Engines and rolling balls are loops on a fixed number of
// voices given to the nearest cars and balls, moved and levelled every frame.
#include <array>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "game/players/player_base.h"
#include "game/presentation/zp_audio_player.h"
#include "game/ragdoll/zp_component.h"

class ZPController;
class LVCarController;
class LVRollingBallController;

/// The kinds of one-shot the match plays for what happens in it.
enum class ZPActionSound { kJump, kPunch, kHit, kLand, kCarHorn, kTileCrack, kCount };

/// The clip of a kind: "Jump", "Punch", "Hit", "Land", "CarHorn", "TileCrack".
const char* ActionSoundClip(ZPActionSound kind);

/// The flood rules of one kind.
struct ZPSoundRule {
  float window = 0.3f;      ///< seconds of the window the starts are counted in
  int per_window = 3;       ///< most starts in one window (the own figure's pass regardless)
  float source_gap = 0.2f;  ///< shortest time between two sounds of one source, s
  float pitch_spread = 1;   ///< each start plays up to this many semitones off the clip's pitch
};

/// Counts starts per kind and per source and says whether one more may play, and how loud.
class ZPSoundLimiter {
 public:
  /// Starts of one kind closer than this (s) would sound as one, louder: the later one is left
  /// out unless it is the own figure's.
  static constexpr double kCoincidence = 0.05;
  static const ZPSoundRule& Rule(ZPActionSound kind);
  /// Whether a sound of `kind` from `source` (any key; null: no per-source gap) may start at
  /// `now` (s); `own` sounds pass the window. On success the start is counted and `gain` is the
  /// level to play it at: 1 for the first in its window, less for each one after.
  bool Allow(ZPActionSound kind, const void* source, double now, bool own, float& gain);
  /// Forgets every start.
  void Clear();

 private:
  struct Kind {
    std::vector<double> starts;                       ///< inside the current window
    std::unordered_map<const void*, double> sources;  ///< last start per source
  };
  std::array<Kind, static_cast<size_t>(ZPActionSound::kCount)> kinds_;
};

class ZPActionSounds : public ZPComponent {
 public:
  /// The one in use; empty until its creation step and once it is gone.
  static zp::Ref<ZPActionSounds> Instance;

  /// Full level up to this distance from the ear, units; then falling as near / distance.
  static constexpr float kNearDistance = 4;
  /// Nothing farther than this is played, units (levels fade to 0 from 70 % of it).
  static constexpr float kFarDistance = 40;
  /// The player's own sounds (a little under full, so that one over the music and a loop or two
  /// stays under full scale), and other figures' sounds relative to full.
  static constexpr float kOwnGain = 0.8f, kOthersGain = 0.6f;
  /// Most one-shots of this component playing at once (the own figure's pass).
  static constexpr int kMaxOneShots = 10;
  /// Sounds of any kind starting within kBurstSeconds of each other share this much level (the
  /// sum of their volumes): sounds that start together add up their peaks. Others' sounds are
  /// turned down to what is left, or left out below 0.05; the own figure's always play, at no
  /// less than half their level.
  static constexpr float kBurstLevel = 1.0f, kBurstSeconds = 0.05f;
  /// The one-shots still sounding and the engine and ball loops share this much level in all
  /// (the sum of their volumes, a one-shot's tail after its first kAttackSeconds counting
  /// kTailWeight of it): a crowd's sounds that start apart still overlap. Others' sounds get
  /// what is left, as with the burst (a start crowd of 24 over the music peaks near -3 dBFS).
  static constexpr float kMixLevel = 1.0f, kAttackSeconds = 0.12f, kTailWeight = 0.5f;
  /// Loop voices for the nearest cars and balls, and how far they reach, units.
  static constexpr int kEngineVoices = 2, kBallVoices = 2;
  static constexpr float kEngineRange = 30, kBallRange = 25;
  /// Levels of an engine and of a ball at full speed, next to the ear.
  static constexpr float kEngineGain = 0.35f, kBallGain = 0.4f;
  /// A car honks once per trip when it comes this close to the ear while approaching, units.
  static constexpr float kHornDistance = 12;
  /// A punch that has wound up strikes a figure when a hand of the puncher comes this close to
  /// the other's torso or head within kPunchWindow seconds, units.
  static constexpr float kPunchReach = 0.6f, kPunchWindow = 0.45f;

  /// Level at a distance from the ear (0..1).
  static float DistanceGain(float distance);

  /// Sets Instance, adds the listener and routes the players' and the levels' events here.
  void OnCreate() override;
  /// Lets go of the events and the voices.
  void OnDestroyed() override;
  /// Places the ear; gives the loop voices to the nearest cars and balls; honks; looks for the
  /// figures the pending punches reach.
  void OnFrame() override;

  /// Plays a sound of `kind` at `pos` at `volume` (before distance and flood rules). `source`
  /// keys the per-source gap (null: none); `own` marks the player's own figure. True when it
  /// plays. Each start is varied so that no two in a row sound the same: its pitch is drawn
  /// within the kind's pitch_spread, at least a quarter of the spread away from the last start
  /// of the kind (its level stays what the rules above make it).
  bool Play(ZPActionSound kind, zp::Vector3 pos, float volume, const void* source, bool own);

  /// A figure event of a player (the players' hook).
  void OnFigureEvent(PlayerBase& player, PlayerBase::FigureEvent event, float strength);
  /// An obstacle struck a figure (the levels' hook).
  void OnFigureStruck(ZPController* figure, zp::Vector3 point);

  /// Where the ear is now (the local figure's Root, else the camera).
  zp::Vector3 EarPosition() const;
  /// Loop voices playing now for cars and for balls, and one-shots of this component.
  int EngineVoicesPlaying() const;
  int BallVoicesPlaying() const;
  int OneShotsPlaying() const;

 private:
  struct LoopSlot {
    const void* owner = nullptr;  ///< the car or ball it sounds for (compared only)
    ZPVoice voice;
    float gain = 0;  ///< the level it plays at now
  };
  struct PendingPunch {
    zp::Ref<ZPController> figure;
    double until = 0;
  };
  // What a loop voice follows: where it is, how loud it should be (0: not a candidate).
  struct LoopTarget {
    const void* owner;
    zp::Vector3 position;
    float gain;
    float distance;
  };

  ZPAudioPlayer* Audio() const;
  void PlaceEar();
  void UpdateLoops(std::vector<LoopTarget> targets, std::vector<LoopSlot>& slots, const char* clip,
                   int voices);
  void UpdateCars();
  void UpdateBalls();
  void UpdatePunches();
  bool IsOwn(const ZPController* figure) const;
  /// The playback speed of the next start of `kind`.
  float Pitch(ZPActionSound kind);

  ZPSoundLimiter _limiter;
  struct OneShot {
    ZPVoice voice;
    double start = 0;
    float level = 0;
  };
  std::vector<OneShot> _one_shots;
  std::vector<std::pair<double, float>> _burst;  ///< recent starts: time and volume
  std::vector<LoopSlot> _engine_slots, _ball_slots;
  std::vector<const void*> _honked;  ///< cars that honked on their current trip
  std::vector<PendingPunch> _punches;
  /// The variation's own draws (the game's random numbers are the match's).
  std::minstd_rand _vary{0x5eed};
  std::array<float, static_cast<size_t>(ZPActionSound::kCount)> _last_semitones{};
};
