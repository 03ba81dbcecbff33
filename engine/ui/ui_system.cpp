/*
 * Turns SDL pointer, touch, key and controller events into calls on the controls of the active
 * canvases, and builds the draw list of those canvases. Drawing and hit tests flatten each canvas
 * into the same list of entries; drawing walks it forward and hit tests walk it backward, so what
 * is drawn last is hit first. A press stores its control under the pointer's id, and later moves
 * and the release go to that control wherever the pointer is. The window size, the focused field
 * and the held pointers are shared by the whole process.
 */
#include "engine/ui/ui_system.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <map>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/navigation.h"
#include "engine/ui/selectable.h"

namespace zp::ui {
namespace {

int g_width = 1280, g_height = 720;
Ref<InputField> g_focus;
// Pointers held down: mouse button -1, fingers by id; each with the control it went down on.
std::map<int64_t, Ref<Selectable>> g_pressed;

// An object with the group and mask state of its ancestors already folded in, so users of the list
// need not walk up the tree. The pointer is raw: build the list afresh rather than keep it.
struct Entry {
  SceneObject* object;
  float alpha;
  bool blocks;
  std::optional<Rect> clip;  // window pixels
};

std::optional<Rect> Intersect(const std::optional<Rect>& a, Rect b) {
  if (!a) return b;
  float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
  float x1 = std::min(a->XMax(), b.XMax()), y1 = std::min(a->YMax(), b.YMax());
  // Without overlap the size is clamped to zero: spans 0..100 and 150..200 give x0 = 150, x1 = 100
  // and width 0, not -50. That differs from no value, which means no mask applies.
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The objects of one canvas in drawing order, skipping inactive ones and nested canvases.
void Collect(SceneObject* o, float alpha, bool blocks, std::optional<Rect> clip, bool root,
             std::vector<Entry>& out) {
  if (!o->ActiveSelf()) return;
  if (!root && o->GetComponent<Canvas>()) return;  // drawn in its own slot
  for (CanvasGroup* g : o->GetComponents<CanvasGroup>())
    if (g->Enabled()) {
      // Nested groups multiply, so 0.5 inside 0.5 gives 0.25; once a group stops blocking, nothing
      // below it can block again.
      alpha *= g->Alpha();
      blocks = blocks && g->blocks_raycasts;
    }
  for (RectMask* m : o->GetComponents<RectMask>())
    if (m->Enabled()) clip = Intersect(clip, EnsureRect(o)->ScreenBounds());
  // Pushed after its own masks are applied, so they clip its graphics too, and before its
  // children, which puts them above it.
  out.push_back({o, alpha, blocks, clip});
  Node* n = o->GetNode();
  for (int i = 0; i < n->ChildCount(); ++i)
    Collect(n->Child(i)->GetSceneObject(), alpha, blocks, clip, false, out);
}

std::vector<Entry> Entries(Canvas* c) {
  std::vector<Entry> out;
  SceneObject* o = c->GetSceneObject();
  // Groups above the canvas count too.
  Node* parent = o->GetNode()->Parent();
  float alpha = parent ? EffectiveAlpha(parent->GetSceneObject()) : 1;
  bool blocks = parent ? EffectiveBlocksRaycasts(parent->GetSceneObject()) : true;
  // Starts without a clip: masks above a nested canvas do not cut it, though groups above it do
  // count.
  Collect(o, alpha, blocks, std::nullopt, true, out);
  return out;
}

void UpdateTints() {
  for (Canvas* c : UI::CanvasesInOrder())
    for (auto& e : Entries(c))
      for (Selectable* s : e.object->GetComponents<Selectable>()) s->ApplyTint();
}

// SDL reports touches as shares of the window (0..1): x = 0.5 at width 1280 is pixel 640.
Vector2 FingerPixel(float x, float y) {
  return {x * g_width, y * g_height};
}

// Mouse positions come in window points; on high-density screens the drawable has more pixels.
Vector2 MousePixel(Uint32 window_id, int x, int y) {
  Vector2 p{static_cast<float>(x), static_cast<float>(y)};
  SDL_Window* w = window_id ? SDL_GetWindowFromID(window_id) : nullptr;
  int ww = 0, wh = 0;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  // With a window 640 points wide and a drawable of 1280 pixels, x = 100 becomes 200. Without a
  // known window the position stays as it came.
  if (ww > 0 && wh > 0) p = {p.x * g_width / ww, p.y * g_height / wh};
  return p;
}

bool PointerDown(int64_t id, Vector2 p) {
  Selectable* s = UI::SelectableAt(p);
  // Taken before any handler runs, since ending an edit or pressing a control may change what is
  // under the pointer.
  bool over = UI::IsPointerOverUi(p);
  // A press anywhere but the focused field ends its edit.
  if (InputField* f = g_focus.Get())
    if (static_cast<Selectable*>(f) != s) f->EndEdit();
  if (s) {
    g_pressed[id] = Ref<Selectable>(s);
    s->OnPointerDown(p);
  }
  UpdateTints();
  return over;
}

bool PointerUp(int64_t id, Vector2 p) {
  auto it = g_pressed.find(id);
  if (it == g_pressed.end()) return UI::IsPointerOverUi(p);
  Ref<Selectable> ref = it->second;
  // Erased before the handlers run, so one that changes the held pointers cannot invalidate the
  // iterator in use.
  g_pressed.erase(it);
  if (Selectable* s = ref.Get()) {
    s->OnPointerUp(p);
    // A click needs the release over the same control.
    if (UI::SelectableAt(p) == s && s->IsInteractable()) s->OnPointerClick(p);
  }
  UpdateTints();
  return true;
}

// Only a held pointer drags; a move with nothing pressed is left for others to use.
bool PointerMove(int64_t id, Vector2 p) {
  auto it = g_pressed.find(id);
  if (it == g_pressed.end()) return false;
  if (Selectable* s = it->second.Get()) s->OnPointerDrag(p);
  return true;
}

}  // namespace

void UI::SetScreenSize(int width, int height) {
  // Sizes below 1 become 1, so code dividing by the screen size never meets zero.
  g_width = std::max(width, 1);
  g_height = std::max(height, 1);
}
int UI::ScreenWidth() {
  return g_width;
}
int UI::ScreenHeight() {
  return g_height;
}

std::vector<Canvas*> UI::CanvasesInOrder() {
  std::vector<Canvas*> out;
  for (SceneObject* r : Engine::Get().Roots())
    r->Visit(false, [&](SceneObject* o) {
      for (Canvas* c : o->GetComponents<Canvas>())
        if (c->Enabled()) out.push_back(c);
      return true;
    });
  // Stable, so canvases with equal sort_order keep their hierarchy order.
  std::stable_sort(out.begin(), out.end(),
                   [](Canvas* a, Canvas* b) { return a->sort_order < b->sort_order; });
  return out;
}

Graphic* UI::Raycast(Vector2 p) {
  RectTransform::MemoScope memo;
  auto canvases = CanvasesInOrder();
  for (auto c = canvases.rbegin(); c != canvases.rend(); ++c) {
    auto entries = Entries(*c);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      // An entry that does not block lets the press through to what lies beneath. Alpha is not
      // tested, so a fully transparent graphic can still catch it.
      if (!e->blocks || (e->clip && !e->clip->Contains(p))) continue;
      auto graphics = e->object->GetComponents<Graphic>();
      for (auto g = graphics.rbegin(); g != graphics.rend(); ++g)
        if ((*g)->Enabled() && (*g)->raycast_target &&
            (*g)->GetRectTransform()->ContainsScreenPoint(p))
          return *g;
    }
  }
  return nullptr;
}

// Looks only at the topmost graphic, then up its parents: a label on a button reaches the button,
// while a plain image over it hides it. A control that is not interactable gives null, not the
// control beneath.
Selectable* UI::SelectableAt(Vector2 p) {
  Graphic* g = Raycast(p);
  if (!g) return nullptr;
  Selectable* s = g->GetSceneObject()->GetComponentInParent<Selectable>();
  return s && s->IsInteractable() ? s : nullptr;
}

bool UI::IsPointerOverUi(Vector2 p) {
  return Raycast(p) != nullptr;
}

InputField* UI::Focused() {
  return g_focus.Get();
}

void UI::SetFocus(InputField* field) {
  InputField* old = g_focus.Get();
  // Stored before either field is called, so code run by EndEdit or Focus already sees the new
  // holder.
  g_focus = field ? Ref<InputField>(field) : Ref<InputField>();
  if (old && old != field && old->IsFocused()) old->EndEdit();
  if (field && !field->IsFocused()) field->Focus();
}

// Unlike mouse and finger presses in HandleEvent, this leaves the navigation ring showing.
bool UI::PointerEvent(int64_t id, Vector2 pixel, bool down) {
  return down ? PointerDown(id, pixel) : PointerUp(id, pixel);
}

bool UI::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      return Navigation::HandleEvent(e);
    case SDL_MOUSEBUTTONDOWN:
      // SDL can also report touches as mouse events; those are dropped, as the finger events
      // already cover them.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      Navigation::HideRing();
      return PointerDown(-1, MousePixel(e.button.windowID, e.button.x, e.button.y));
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      return PointerUp(-1, MousePixel(e.button.windowID, e.button.x, e.button.y));
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      return PointerMove(-1, MousePixel(e.motion.windowID, e.motion.x, e.motion.y));
    case SDL_FINGERDOWN:
      Navigation::HideRing();
      return PointerDown(e.tfinger.fingerId, FingerPixel(e.tfinger.x, e.tfinger.y));
    case SDL_FINGERUP:
      return PointerUp(e.tfinger.fingerId, FingerPixel(e.tfinger.x, e.tfinger.y));
    case SDL_FINGERMOTION:
      return PointerMove(e.tfinger.fingerId, FingerPixel(e.tfinger.x, e.tfinger.y));
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      if (InputField* f = g_focus.Get()) {
        // A field hidden or switched off while focused gets no more keys: its edit ends.
        if (!f->IsInteractable()) {
          f->EndEdit();
          return false;
        }
        return f->HandleEvent(e);
      }
      return false;
    default:
      return false;
  }
}

bool UI::PollEvents() {
  SDL_Event e;
  bool quit = false;
  while (SDL_PollEvent(&e)) {
    // Polling goes on after a quit, so the events queued behind it are still handled.
    if (e.type == SDL_QUIT) quit = true;
    HandleEvent(e);
  }
  return !quit;
}

void UI::InstallEventListener() {
  Input::AddEventListener([](const SDL_Event& e) { UI::HandleEvent(e); });
}

void UI::BuildDrawList(UiDrawList& list) {
  RectTransform::MemoScope memo;
  std::optional<Rect> outer = list.clip;
  for (Canvas* c : CanvasesInOrder())
    for (auto& e : Entries(c)) {
      // Done before the alpha test, so controls at zero alpha keep their tint current too.
      for (Selectable* s : e.object->GetComponents<Selectable>()) s->ApplyTint();
      if (e.alpha <= 0) continue;
      auto graphics = e.object->GetComponents<Graphic>();
      if (graphics.empty()) continue;
      Affine2 m = EnsureRect(e.object)->ToScreen();
      // Set for each object, even to no clip, so one object's mask does not carry over to the
      // next.
      list.clip = e.clip;
      for (Graphic* g : graphics)
        if (g->Enabled()) g->Draw(list, m, e.alpha);
    }
  Navigation::DrawRing(list);
  list.clip = outer;
}

void UI::Reset() {
  g_width = 1280;
  g_height = 720;
  g_focus = {};
  // Held controls are forgotten without an OnPointerUp call.
  g_pressed.clear();
}

ZP_ON_STATICS_RESET(UiSystem) {
  UI::Reset();
}

}  // namespace zp::ui
