#include "game/presentation/ui_fade.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/presentation/zp_audio_player.h"

zp::Ref<UIFade> UIFade::Instance;
float UIFade::_fade_time = 0.3f;
std::deque<uint64_t> UIFade::_fade_outs;
uint64_t UIFade::_next_ticket = 1;
uint64_t UIFade::_fade_in_generation = 0;
int UIFade::_refused = 0;

ZP_ON_STATICS_RESET(UIFade) {
  UIFade::Instance.Reset();
  UIFade::_fade_time = 0.3f;
  UIFade::_fade_outs.clear();
  UIFade::_next_ticket = 1;
  UIFade::_fade_in_generation = 0;
  UIFade::_refused = 0;
}

namespace {

double Now() {
  return zp::Time::RealtimeSinceStartup();
}

void SetCoverAlpha(float alpha) {
  if (UIFade* f = UIFade::Instance.Get(); f && f->Picture)
    f->Picture->SetColor({1, 1, 1, std::clamp(alpha, 0.0f, 1.0f)});
}

// Holds a fade-out's place in the line; leaving the line (the routine ends or is dropped with its
// owner) lets the next one run.
struct Ticket {
  uint64_t id;
  Ticket() : id(UIFade::_next_ticket++) { UIFade::_fade_outs.push_back(id); }
  ~Ticket() { std::erase(UIFade::_fade_outs, id); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  bool First() const { return !UIFade::_fade_outs.empty() && UIFade::_fade_outs.front() == id; }
};

}  // namespace

void UIFade::OnAwake() {
  Instance = this;
}

void UIFade::SetActive(bool active) {
  _game_object->SetActive(active);
}

float UIFade::CoverAlpha() {
  UIFade* f = Instance.Get();
  return f && f->Picture ? f->Picture->GetColor().a : 0;
}

int UIFade::RefusedFades() {
  return _refused;
}

zp::Routine UIFade::FadeOut(std::string scene_name) {
  if (!scene_name.empty() && !zp::Recipes::HasScene(scene_name)) {
    ++_refused;
    std::fprintf(stderr,
                 "warning: fade to scene \"%s\" refused: no scene has that name (the screen stays "
                 "uncovered; the known scenes are registered by content::RegisterAll)\n",
                 scene_name.c_str());
    co_return;
  }
  Ticket ticket;
  while (!ticket.First()) co_await zp::NextFrame();
  ++_fade_in_generation;  // a running fade-in stops where it is
  // Cover from where the cover stands: from 0 when hidden, from a cancelled fade-in's alpha.
  float from = 0;
  if (UIFade* f = Instance.Get(); f && f->Active()) from = CoverAlpha();
  SetCoverAlpha(from);
  if (UIFade* f = Instance.Get()) f->SetActive(true);
  const double t_s = Now() - from * _fade_time, t_e = t_s + _fade_time;
  while (Now() <= t_e) {
    SetCoverAlpha(static_cast<float>((Now() - t_s) / (t_e - t_s)));
    co_await zp::EndOfFrame();
  }
  SetCoverAlpha(1);  // fully covered while the next scene loads
  if (!scene_name.empty()) {
    if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->StopAllAudios();
    zp::Engine::Get().LoadScene(scene_name);
  }
}

zp::Routine UIFade::FadeIn() {
  // After every fade-out asked for before it.
  const uint64_t last_before = _next_ticket;
  while (!_fade_outs.empty() && _fade_outs.front() < last_before) co_await zp::NextFrame();
  const uint64_t generation = _fade_in_generation;
  SetCoverAlpha(1);
  if (UIFade* f = Instance.Get()) f->SetActive(true);
  const double t_s = Now(), t_e = t_s + _fade_time;
  while (Now() <= t_e) {
    if (_fade_in_generation != generation) co_return;  // a fade-out took the cover over
    SetCoverAlpha(1 - static_cast<float>((Now() - t_s) / (t_e - t_s)));
    co_await zp::EndOfFrame();
  }
  if (_fade_in_generation != generation) co_return;
  if (UIFade* f = Instance.Get()) f->SetActive(false);
}
