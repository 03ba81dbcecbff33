/*
 * Plays the positional sounds of a match: one-shots for figures, tiles and car horns, and loops
 * for driving cars and rolling balls. OnCreate installs static hooks that lead into Play, while
 * OnFrame moves the listener and then looks at pending punches, cars and balls. Play works out a
 * level from the distance and passes it through a voice cap, a shared loudness budget and
 * ZPSoundLimiter before it starts a voice. UpdateLoops gives a limited set of looping voices to
 * the nearest sources. Audio() gates all of this, and while it returns null no sound is started.
 */
#include "game/presentation/zp_action_sounds.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/source.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/rigid_body.h"
#include "engine/platform/prefs.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/players/players_manager.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"

using zp::Vector3;

zp::Ref<ZPActionSounds> ZPActionSounds::Instance;

ZP_ON_STATICS_RESET(ZPActionSounds) {
  ZPActionSounds::Instance.Reset();
}

namespace {

double Now() {
  return zp::Time::RealtimeSinceStartup();
}

// The spatial blend that leaves a voice's direction but pulls it to the listener's unit distance,
// where the device's distance loss is nil: the level is DistanceGain's alone.
float DirectionOnlyBlend(float distance) {
  // At distance 20 the blend is 0.05, which pulls the voice to 20 * 0.05 = 1 unit; a source within
  // 1 unit keeps the full blend.
  return distance > 1 ? 1 / distance : 1;
}

}  // namespace

const char* ActionSoundClip(ZPActionSound kind) {
  switch (kind) {
    case ZPActionSound::kJump:
      return "Jump";
    case ZPActionSound::kPunch:
      return "Punch";
    case ZPActionSound::kHit:
      return "Hit";
    case ZPActionSound::kLand:
      return "Land";
    case ZPActionSound::kCarHorn:
      return "CarHorn";
    case ZPActionSound::kTileCrack:
      return "TileCrack";
    case ZPActionSound::kCount:
      break;
  }
  return "";
}

const ZPSoundRule& ZPSoundLimiter::Rule(ZPActionSound kind) {
  // window, starts per window, gap per source, pitch spread (semitones)
  static const ZPSoundRule rules[] = {
      {0.25f, 3, 0.15f, 1.5f},  // jump
      {0.25f, 3, 0.10f, 1.5f},  // punch
      {0.25f, 3, 0.30f, 1.5f},  // hit
      {0.40f, 3, 0.40f, 1.0f},  // land
      {2.00f, 1, 3.00f, 0.7f},  // car horn
      {0.30f, 2, 0.00f, 2.0f},  // tile crack
  };
  // A value beyond the table gets the last row instead of reading past the end.
  return rules[std::min(static_cast<size_t>(kind), std::size(rules) - 1)];
}

// Stores a start only once it is accepted, so a refused request neither lengthens a source's gap
// nor uses up the window. The gain is written only when the result is true.
bool ZPSoundLimiter::Allow(ZPActionSound kind, const void* source, double now, bool own,
                           float& gain) {
  const ZPSoundRule& rule = Rule(kind);
  Kind& k = kinds_[static_cast<size_t>(kind)];
  // Expired starts go first, so the size of the list is the number of starts within the window.
  std::erase_if(k.starts, [&](double t) { return now - t >= rule.window; });
  if (source) {
    auto it = k.sources.find(source);
    // This gap binds the own figure too; the window limit and the coincidence test further down do
    // not.
    if (it != k.sources.end() && now - it->second < rule.source_gap) return false;
  }
  const int in_window = static_cast<int>(k.starts.size());
  if (!own && in_window >= rule.per_window) return false;
  // Two copies of one clip started together add up in phase (+6 dB): another figure's sound that
  // would start with one of its kind is left out.
  if (!own && !k.starts.empty() && now - k.starts.back() < kCoincidence) return false;
  // Each further start in the window plays 6 dB under the one before (the own figure's never).
  gain = own ? 1.0f : std::pow(0.5f, static_cast<float>(in_window));
  k.starts.push_back(now);
  if (source) {
    k.sources[source] = now;
    // Entries are not removed when a source disappears, so the map is trimmed once it passes 64.
    // Those dropped have outlived their gap and could no longer refuse a start.
    if (k.sources.size() > 64)  // forget sources that are long quiet
      std::erase_if(k.sources, [&](const auto& e) { return now - e.second >= rule.source_gap; });
  }
  return true;
}

void ZPSoundLimiter::Clear() {
  for (Kind& k : kinds_) {
    k.starts.clear();
    k.sources.clear();
  }
}

float ZPActionSounds::DistanceGain(float distance) {
  // Written as a negated comparison so that a NaN distance also gives silence.
  if (!(distance >= 0)) return 0;
  if (distance >= kFarDistance) return 0;
  // Beyond the near distance the gain halves with each doubling: 0.5 at twice kNearDistance, 0.25
  // at four times.
  float g = distance <= kNearDistance ? 1 : kNearDistance / distance;
  const float fade_from = 0.7f * kFarDistance;
  // The last 30% of the range fades in a straight line to zero, so a sound does not cut off at the
  // limit. At 85% of the range the extra factor is 0.5.
  if (distance > fade_from) g *= (kFarDistance - distance) / (kFarDistance - fade_from);
  return g;
}

void ZPActionSounds::OnCreate() {
  InitBaseComponent();
  Instance = this;
  if (!_sceneObject->GetComponent<zp::AudioListener>())
    _sceneObject->AddComponent<zp::AudioListener>();
  // The hooks capture nothing and look up Instance on each call, so an event that arrives when
  // there is no instance is ignored.
  PlayerBase::OnFigureEvent = [](PlayerBase& p, PlayerBase::FigureEvent e, float s) {
    if (ZPActionSounds* a = Instance.Get()) a->OnFigureEvent(p, e, s);
  };
  LevelHooks::FigureStruck = [](ZPController* figure, Vector3 point) {
    if (ZPActionSounds* a = Instance.Get()) a->OnFigureStruck(figure, point);
  };
  LevelHooks::HexTileCracking = [](Vector3 centre) {
    if (ZPActionSounds* a = Instance.Get())
      a->Play(ZPActionSound::kTileCrack, centre, 1, nullptr, false);
  };
}

void ZPActionSounds::OnDestroyed() {
  // If another instance has taken over, the hooks now serve that one and must stay in place.
  if (Instance.Get() != this) return;
  Instance.Reset();
  PlayerBase::OnFigureEvent = nullptr;
  // The two level hooks return to empty functions that can still be called, whereas OnFigureEvent
  // above becomes null and has to be tested before a call.
  LevelHooks::FigureStruck = [](ZPController*, Vector3) {};
  LevelHooks::HexTileCracking = [](Vector3) {};
}

ZPAudioPlayer* ZPActionSounds::Audio() const {
  // Every request reads the mute preference: without a store (a tool, a test that opened none)
  // the match stays silent rather than failing.
  ZPAudioPlayer* a = ZPAudioPlayer::Instance.Get();
  return a && a->HasClips() && zp::Prefs::IsOpen() ? a : nullptr;
}

Vector3 ZPActionSounds::EarPosition() const {
  // The ear follows the local figure while it is active and moves to the camera when there is
  // none.
  if (LocalPlayer* p = PlayersManager::LocalPlayer(); p && p->Active() && p->Controller())
    return p->RealPosition();
  return ZPMainCamera::Position();
}

void ZPActionSounds::PlaceEar() {
  zp::Quaternion turn = zp::Quaternion::Identity();
  if (zp::Node* cam = ZPMainCamera::MainCameraNode()) turn = cam->Rotation();
  _node->SetPositionAndRotation(EarPosition(), turn);
}

// The order of the checks matters: the limiter records a start, so it is asked after the level,
// voice and mix checks, and a sound they turn away does not use up its window or source gap.
bool ZPActionSounds::Play(ZPActionSound kind, Vector3 pos, float volume, const void* source,
                          bool own) {
  ZPAudioPlayer* audio = Audio();
  if (!audio) return false;
  const float distance = own ? 0 : (pos - EarPosition()).Magnitude();
  float level = volume * DistanceGain(distance) * (own ? kOwnGain : kOthersGain);
  if (level < 0.02f) return false;  // too far to matter: no voice taken
  // Finished voices are dropped first, so the cap below counts only those still sounding.
  std::erase_if(_one_shots, [&](const OneShot& o) { return !audio->IsPlaying(o.voice); });
  if (!own && static_cast<int>(_one_shots.size()) >= kMaxOneShots) return false;
  // What the sounds starting with this one leave of the burst's level, and what the one-shots
  // still sounding leave of the mix's (their tails count for less than their attacks).
  const double now = Now();
  std::erase_if(_burst, [&](const auto& b) { return now - b.first >= kBurstSeconds; });
  float left = kBurstLevel;
  // Own sounds may take more than is left, so this can fall below zero; the test further down then
  // refuses others.
  for (const auto& b : _burst) left -= b.second;
  float sounding = 0;
  for (const OneShot& o : _one_shots)
    sounding += o.level * (now - o.start < kAttackSeconds ? 1.0f : kTailWeight);
  for (const auto* slots : {&_engine_slots, &_ball_slots})
    for (const LoopSlot& s : *slots)
      if (audio->IsPlaying(s.voice)) sounding += s.gain;
  left = std::min(left, kMixLevel - sounding);
  if (!own && left < 0.05f) return false;
  float flood = 1;
  if (!_limiter.Allow(kind, source, now, own, flood)) return false;
  level *= flood;
  // Others' sounds get what is left; the own figure's keep at least half their level.
  level = std::min(level, own ? std::max(left, 0.5f * level) : left);
  _burst.emplace_back(now, level);
  // Own sounds start at the ear with a blend of 0 and so have no direction; others keep their
  // position and get only their direction from the blend.
  const ZPVoice v = audio->PlayAt(ActionSoundClip(kind), own ? EarPosition() : pos, level,
                                  own ? 0.0f : DirectionOnlyBlend(distance), Pitch(kind));
  if (!v) return false;
  _one_shots.push_back({v, now, level});
  return true;
}

float ZPActionSounds::Pitch(ZPActionSound kind) {
  const float spread = ZPSoundLimiter::Rule(kind).pitch_spread;
  float& last = _last_semitones[static_cast<size_t>(kind)];
  std::uniform_real_distribution<float> semitones(-spread, spread);
  float s = semitones(_vary);
  // A draw too close to the last one moves half the spread away from it, to the side that stays
  // in range (one always does).
  if (std::fabs(s - last) < spread / 4)
    s = last + spread / 2 <= spread ? last + spread / 2 : last - spread / 2;
  last = s;
  // Twelve semitones double the frequency, so 1.5 semitones give a factor of about 1.09.
  return std::exp2(s / 12);
}

bool ZPActionSounds::IsOwn(const ZPController* figure) const {
  LocalPlayer* p = PlayersManager::LocalPlayer();
  return figure && p && p->Controller() == figure;
}

void ZPActionSounds::OnFigureEvent(PlayerBase& player, PlayerBase::FigureEvent event,
                                   float strength) {
  ZPController* c = player.Controller();
  if (!c || !Audio()) return;
  const bool own = IsOwn(c);
  const Vector3 at = player.RealPosition();
  switch (event) {
    case PlayerBase::FigureEvent::kJump:
      Play(ZPActionSound::kJump, at, 1, c, own);
      break;
    case PlayerBase::FigureEvent::kPunch:
      Play(ZPActionSound::kPunch, at, 0.9f, c, own);
      // Remembered even if the swing sound was refused; UpdatePunches looks for a hit until the
      // time stored here.
      _punches.push_back({c, Now() + kPunchWindow});
      break;
    case PlayerBase::FigureEvent::kLand: {
      // Harder landings are louder: full from the least landing speed of a fall.
      const float hard = std::clamp(strength / PlayerBase::kLandSpeed, 0.6f, 1.0f);
      Play(ZPActionSound::kLand, at, hard, c, own);
      break;
    }
  }
}

void ZPActionSounds::OnFigureStruck(ZPController* figure, Vector3 point) {
  if (!figure || !Audio()) return;
  // The source is the figure that was struck, so the limiter's gap applies per victim.
  // UpdatePunches passes the victim too, which keeps one blow reported both ways from sounding
  // twice within the gap.
  Play(ZPActionSound::kHit, point, 1, figure, IsOwn(figure));
}

void ZPActionSounds::UpdatePunches() {
  if (_punches.empty()) return;
  const double now = Now();
  // Drops entries that ran out or whose figure is gone, so the puncher fetched below is not null.
  std::erase_if(_punches, [&](const PendingPunch& p) { return !p.figure || now > p.until; });
  std::vector<ZPController*> figures;
  if (LocalPlayer* p = PlayersManager::LocalPlayer(); p && p->Active() && p->Controller())
    figures.push_back(p->Controller());
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players())
    if (r->Active() && r->Controller()) figures.push_back(r->Controller());
  // Runs backwards so that erasing an entry does not shift those still to be visited.
  for (size_t k = _punches.size(); k-- > 0;) {
    ZPController* puncher = _punches[k].figure.Get();
    bool struck = false;
    for (zp::RigidBody* hand : {puncher->LeftHand, puncher->RightHand}) {
      // Once one hand has struck, the other is skipped: a punch yields at most one hit.
      if (!hand || struck) continue;
      const Vector3 h = hand->GetSceneObject()->GetNode()->Position();
      for (ZPController* other : figures) {
        if (other == puncher || !other->RootNode) continue;
        const float d = std::min((other->Part(ZPBodyPart::Body).Position() - h).Magnitude(),
                                 (other->Part(ZPBodyPart::Head).Position() - h).Magnitude());
        // The first figure within reach is taken, not the nearest; the local figure comes first in
        // the list.
        if (d > kPunchReach) continue;
        Play(ZPActionSound::kHit, h, 0.9f, other, IsOwn(other));
        struck = true;
        break;
      }
    }
    if (struck) _punches.erase(_punches.begin() + static_cast<long>(k));
  }
}

// Matches this frame's targets to the slots kept from the last one: it picks targets, releases
// slots that are no longer wanted, then moves or starts voices. Releasing comes before starting,
// so a freed slot can serve a new target in the same frame.
void ZPActionSounds::UpdateLoops(std::vector<LoopTarget> targets, std::vector<LoopSlot>& slots,
                                 const char* clip, int voices) {
  ZPAudioPlayer* audio = Audio();
  if (!audio) return;
  slots.resize(static_cast<size_t>(voices));
  // The nearest audible targets get the voices; a target keeps the voice it already has.
  std::erase_if(targets, [](const LoopTarget& t) { return t.gain < 0.01f; });
  std::sort(targets.begin(), targets.end(),
            [](const LoopTarget& a, const LoopTarget& b) { return a.distance < b.distance; });
  if (targets.size() > slots.size()) targets.resize(slots.size());
  for (LoopSlot& s : slots) {
    const bool wanted = std::any_of(targets.begin(), targets.end(),
                                    [&](const LoopTarget& t) { return t.owner == s.owner; });
    // A slot whose voice has ended is emptied too, so its target gets a new voice below. Slots
    // that are already empty also come through here, which means StopVoice is called with an empty
    // voice.
    if (!wanted || !audio->IsPlaying(s.voice)) {
      audio->StopVoice(s.voice);
      s = {};
    }
  }
  for (const LoopTarget& t : targets) {
    auto slot = std::find_if(slots.begin(), slots.end(),
                             [&](const LoopSlot& s) { return s.owner == t.owner; });
    const float blend = DirectionOnlyBlend(t.distance);
    if (slot != slots.end()) {
      // The source may have moved, so its voice is updated in place; starting it again would break
      // the loop.
      audio->PlaceVoice(slot->voice, t.position, t.gain, blend);
      slot->gain = t.gain;
      continue;
    }
    slot = std::find_if(slots.begin(), slots.end(), [](const LoopSlot& s) { return !s.owner; });
    if (slot == slots.end()) continue;
    const ZPVoice v = audio->PlayLoopAt(clip, t.position, t.gain, blend);
    // If no voice could be started, the slot stays free and the target is tried again on the next
    // update.
    if (v) *slot = {t.owner, v, t.gain};
  }
}

void ZPActionSounds::UpdateCars() {
  const Vector3 ear = EarPosition();
  std::vector<LoopTarget> targets;
  std::vector<const void*> live;
  for (const auto& [name, list] : LVCarController::_cached_instances)
    for (const auto& ref : list) {
      LVCarController* car = ref.Get();
      if (!car || !car->Active()) continue;
      // Listed before the range test, so a car that is only out of earshot keeps its honk mark
      // until it becomes inactive.
      live.push_back(car);
      const Vector3 p = car->Position();
      const float d = (p - ear).Magnitude();
      // Scaling the distance maps kEngineRange onto kFarDistance, so engines use the same falloff
      // curve but reach zero at their own range.
      if (d <= kEngineRange)
        targets.push_back({car, p, kEngineGain * DistanceGain(d * kFarDistance / kEngineRange), d});
      // One honk per trip, as it comes close heading this way.
      const bool honked = std::find(_honked.begin(), _honked.end(), car) != _honked.end();
      if (!honked && d < kHornDistance && Vector3::Dot(car->Forward(), ear - p) > 0) {
        // Marked before the call to Play, so a honk that is refused is not tried again during this
        // trip.
        _honked.push_back(car);
        Play(ZPActionSound::kCarHorn, p, 0.9f, car, false);
      }
    }
  // A car back in its pool ends its trip.
  std::erase_if(
      _honked, [&](const void* c) { return std::find(live.begin(), live.end(), c) == live.end(); });
  // Called even without targets, because this is what stops the loops of cars that left.
  UpdateLoops(std::move(targets), _engine_slots, "CarEngine", kEngineVoices);
}

void ZPActionSounds::UpdateBalls() {
  const Vector3 ear = EarPosition();
  std::vector<LoopTarget> targets;
  for (const auto& [name, list] : LVRollingBallController::_cached_instances)
    for (const auto& ref : list) {
      LVRollingBallController* ball = ref.Get();
      if (!ball || !ball->Active()) continue;
      const Vector3 p = ball->Position();
      const float d = (p - ear).Magnitude();
      if (d > kBallRange) continue;
      const auto* rb = ball->GetSceneObject()->GetComponent<zp::RigidBody>();
      // A ball without a rigid body counts as lying still and stays silent.
      const float speed = rb ? rb->Velocity().Magnitude() : 0;
      if (speed < 1) continue;  // lying still makes no sound
      // A speed of 4 gives 0.5, speeds from 8 up give 1, and anything below 2.4 stays at 0.3 so
      // that a slow ball can still be heard.
      const float rolling = std::clamp(speed / 8, 0.3f, 1.0f);
      targets.push_back(
          {ball, p, kBallGain * rolling * DistanceGain(d * kFarDistance / kBallRange), d});
    }
  UpdateLoops(std::move(targets), _ball_slots, "BallRoll", kBallVoices);
}

void ZPActionSounds::OnFrame() {
  if (!Audio()) return;
  // The listener moves first, so voices placed in this frame are heard from its current position.
  PlaceEar();
  UpdatePunches();
  UpdateCars();
  UpdateBalls();
}

int ZPActionSounds::EngineVoicesPlaying() const {
  ZPAudioPlayer* audio = Audio();
  // Asks the player about each voice, since a slot can hold one that has ended until the next
  // update clears it.
  return audio ? static_cast<int>(
                     std::count_if(_engine_slots.begin(), _engine_slots.end(),
                                   [&](const LoopSlot& s) { return audio->IsPlaying(s.voice); }))
               : 0;
}

int ZPActionSounds::BallVoicesPlaying() const {
  ZPAudioPlayer* audio = Audio();
  return audio ? static_cast<int>(
                     std::count_if(_ball_slots.begin(), _ball_slots.end(),
                                   [&](const LoopSlot& s) { return audio->IsPlaying(s.voice); }))
               : 0;
}

int ZPActionSounds::OneShotsPlaying() const {
  ZPAudioPlayer* audio = Audio();
  // Finished one-shots stay in the list until a later Play removes them, so its size alone would
  // count too many.
  return audio ? static_cast<int>(
                     std::count_if(_one_shots.begin(), _one_shots.end(),
                                   [&](const OneShot& o) { return audio->IsPlaying(o.voice); }))
               : 0;
}
