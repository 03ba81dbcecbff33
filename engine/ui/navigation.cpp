#include "engine/ui/navigation.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/handle.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/pictures.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"

namespace zp::ui {
namespace {

// The pointer id the A button presses with (mouse is -1, fingers are SDL's ids).
constexpr int64_t kPadPointer = -2;
// The stick moves the focus once it passes kStickFire and again only after falling below
// kStickRest (no repeats while held).
constexpr float kStickFire = 0.6f, kStickRest = 0.3f;

struct State {
  Ref<Selectable> focus;
  Ref<Selectable> pressed;  // held by A
  bool ring = false;
  bool stick_x_armed = true, stick_y_armed = true;
  Navigation::RingStyle style;
};

State& S() {
  static State s;
  return s;
}

struct Candidate {
  Selectable* selectable;
  Vector2 centre;  // window pixels
  Rect bounds;     // window pixels
  int order;       // drawing order: later is above
};

// Every control the navigation may reach now, in drawing order.
std::vector<Candidate> Candidates() {
  std::vector<Candidate> out;
  RectTransform::MemoScope memo;
  int order = 0;
  for (Canvas* c : UI::CanvasesInOrder()) {
    if (!c->navigable) continue;
    c->GetSceneObject()->Visit(false, [&](SceneObject* o) {
      for (Selectable* s : o->GetComponents<Selectable>()) {
        if (FindCanvas(o) != c || !s->IsInteractable()) continue;
        if (EffectiveAlpha(o) < 0.05f) continue;  // fading out, or an invisible hit area
        Rect b = EnsureRect(o)->ScreenBounds();
        Vector2 centre{b.x + b.width / 2, b.y + b.height / 2};
        // Reached by a tap on its centre: nothing above it there (a modal dim hides the rest).
        if (UI::SelectableAt(centre) != s) continue;
        out.push_back({s, centre, b, order++});
      }
      return true;
    });
  }
  return out;
}

const Candidate* Find(const std::vector<Candidate>& all, const Selectable* s) {
  for (const Candidate& c : all)
    if (c.selectable == s) return &c;
  return nullptr;
}

// The control a screen offers first: the topmost one marked default, else the topmost
// screen's control nearest its top left.
Selectable* Default(const std::vector<Candidate>& all) {
  if (all.empty()) return nullptr;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->selectable->is_default) return it->selectable;
  Canvas* top = FindCanvas(all.back().selectable->GetSceneObject());
  const Candidate* best = nullptr;
  for (const Candidate& c : all) {
    if (FindCanvas(c.selectable->GetSceneObject()) != top) continue;
    if (!best || c.centre.y + c.centre.x * 0.25f < best->centre.y + best->centre.x * 0.25f)
      best = &c;
  }
  return best ? best->selectable : all.back().selectable;
}

Selectable* Validated() {
  State& s = S();
  std::vector<Candidate> all = Candidates();
  if (Selectable* f = s.focus.Get(); f && Find(all, f)) return f;
  s.focus = {};
  if (!s.ring) return nullptr;
  Selectable* d = Default(all);
  if (d) s.focus = Ref<Selectable>(d);
  return d;
}

}  // namespace

bool Navigation::Move(Direction direction) {
  State& s = S();
  std::vector<Candidate> all = Candidates();
  const Candidate* from = Find(all, s.focus.Get());
  if (!s.ring || !from) {
    // The first press shows where the focus is.
    s.ring = true;
    Selectable* d = from ? from->selectable : Default(all);
    s.focus = d ? Ref<Selectable>(d) : Ref<Selectable>();
    return d != nullptr;
  }
  // The nearest control whose centre lies that way, off-axis distance counting double.
  const Candidate* best = nullptr;
  float best_cost = std::numeric_limits<float>::max();
  for (const Candidate& c : all) {
    if (&c == from) continue;
    const float dx = c.centre.x - from->centre.x, dy = c.centre.y - from->centre.y;  // y down
    float along = 0, across = 0;
    switch (direction) {
      case Direction::kRight:
        along = dx, across = dy;
        break;
      case Direction::kLeft:
        along = -dx, across = dy;
        break;
      case Direction::kDown:
        along = dy, across = dx;
        break;
      case Direction::kUp:
        along = -dy, across = dx;
        break;
    }
    if (along < 1 || std::fabs(across) > along * 3) continue;
    const float cost = along + 2 * std::fabs(across);
    if (cost < best_cost) {
      best_cost = cost;
      best = &c;
    }
  }
  if (!best) return false;
  s.focus = Ref<Selectable>(best->selectable);
  return true;
}

void Navigation::SubmitDown() {
  State& s = S();
  if (!s.ring) {
    // A shows the ring first, like a direction; the next A presses.
    Move(Direction::kUp);
    return;
  }
  Selectable* f = Validated();
  if (!f || s.pressed.Get()) return;
  Rect b = EnsureRect(f->GetSceneObject())->ScreenBounds();
  s.pressed = Ref<Selectable>(f);
  UI::PointerEvent(kPadPointer, {b.x + b.width / 2, b.y + b.height / 2}, true);
}

void Navigation::SubmitUp() {
  State& s = S();
  Selectable* p = s.pressed.Get();
  s.pressed = {};
  if (!p) return;
  Rect b = EnsureRect(p->GetSceneObject())->ScreenBounds();
  UI::PointerEvent(kPadPointer, {b.x + b.width / 2, b.y + b.height / 2}, false);
}

bool Navigation::Back() {
  std::vector<Candidate> all = Candidates();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->selectable->is_back) {
      S().ring = true;
      UI::PointerEvent(kPadPointer, it->centre, true);
      UI::PointerEvent(kPadPointer, it->centre, false);
      return true;
    }
  return false;
}

bool Navigation::HandleEvent(const SDL_Event& e) {
  State& s = S();
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
      switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
          return Move(Direction::kUp);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          return Move(Direction::kDown);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          return Move(Direction::kLeft);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          return Move(Direction::kRight);
        case SDL_CONTROLLER_BUTTON_A: {
          const bool had = Validated() != nullptr || !s.ring;
          SubmitDown();
          return had;
        }
        case SDL_CONTROLLER_BUTTON_B:
          return Back();
        default:
          return false;
      }
    case SDL_CONTROLLERBUTTONUP:
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A && s.pressed.Get()) {
        SubmitUp();
        return true;
      }
      return false;
    case SDL_CONTROLLERAXISMOTION: {
      const float v = e.caxis.value / 32767.0f;
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        if (std::fabs(v) < kStickRest) s.stick_x_armed = true;
        if (s.stick_x_armed && std::fabs(v) > kStickFire) {
          s.stick_x_armed = false;
          return Move(v > 0 ? Direction::kRight : Direction::kLeft);
        }
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        if (std::fabs(v) < kStickRest) s.stick_y_armed = true;
        if (s.stick_y_armed && std::fabs(v) > kStickFire) {
          s.stick_y_armed = false;
          return Move(v > 0 ? Direction::kDown : Direction::kUp);  // SDL's stick down is +y
        }
      }
      return false;
    }
    default:
      return false;
  }
}

Selectable* Navigation::Current() {
  return Validated();
}

bool Navigation::RingShown() {
  return S().ring;
}

void Navigation::HideRing() {
  S().ring = false;
}

void Navigation::SetRingStyle(const RingStyle& style) {
  S().style = style;
}

void Navigation::DrawRing(UiDrawList& list) {
  State& s = S();
  if (!s.ring) return;
  Selectable* f = Validated();
  if (!f) return;
  const Picture* pic = Pictures::Find(s.style.picture);
  if (!pic) return;
  RectTransform::MemoScope memo;
  Canvas* canvas = FindCanvas(f->GetSceneObject());
  const float k = canvas ? canvas->CurrentScale() : 1;
  Rect b = EnsureRect(f->GetSceneObject())->ScreenBounds();
  const float pad = s.style.padding * k;
  const float x0 = b.x - pad, y0 = b.y - pad, x1 = b.XMax() + pad, y1 = b.YMax() + pad;
  // A gentle pulse, so the ring reads as the focus and not as a border of the button.
  Color c = s.style.color;
  c.a *= 0.8f + 0.2f * static_cast<float>(std::sin(Time::RealtimeSinceStartup() * 6.0));
  // Nine pieces, the picture's borders scaled with the canvas (window pixels, y down).
  const float w = static_cast<float>(pic->Width()), h = static_cast<float>(pic->Height());
  float l = pic->border[0] * k, bt = pic->border[1] * k, r = pic->border[2] * k,
        t = pic->border[3] * k;
  const float kx = std::min(1.0f, (x1 - x0) / std::max(l + r, 1e-3f));
  const float ky = std::min(1.0f, (y1 - y0) / std::max(bt + t, 1e-3f));
  l *= kx, r *= kx, t *= ky, bt *= ky;
  const float xs[4] = {x0, x0 + l, x1 - r, x1};
  const float ys[4] = {y0, y0 + t, y1 - bt, y1};  // top to bottom
  const float us[4] = {0, pic->border[0] / w, 1 - pic->border[2] / w, 1};
  const float vs[4] = {0, pic->border[3] / h, 1 - pic->border[1] / h, 1};
  list.clip.reset();
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
      // Corners counter-clockwise from the bottom left.
      const Vector2 p[4] = {
          {xs[i], ys[j + 1]}, {xs[i + 1], ys[j + 1]}, {xs[i + 1], ys[j]}, {xs[i], ys[j]}};
      const Vector2 uv[4] = {
          {us[i], vs[j + 1]}, {us[i + 1], vs[j + 1]}, {us[i + 1], vs[j]}, {us[i], vs[j]}};
      list.AddQuad(pic->texture, p, uv, c);
    }
}

void Navigation::Reset() {
  S() = State();
}

ZP_ON_STATICS_RESET(UiNavigation) {
  Navigation::Reset();
}

}  // namespace zp::ui
