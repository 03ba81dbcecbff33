/*
 * Edits one line of text held as code points, so caret, selection and limit count characters, not
 * bytes. Focus starts SDL text input; events and pointer presses then change the text or the
 * selection, and Refresh copies the result to the label and scrolls it to the caret. Text an input
 * method is still composing is kept apart: it is shown at the caret but joins the text only when
 * committed. EndEdit drops it, gives up the focus and reports the final text.
 */
#include "engine/ui/input_field.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/render/glyph_atlas.h"
#include "engine/ui/markup.h"
#include "engine/ui/ui_system.h"

namespace zp::ui {
namespace {
// Stands in for the system clipboard when SDL video is not running or the system has no text to
// offer.
std::string g_local_clipboard;
constexpr double kBlinkPeriod = 1.06;  // seconds, half on and half off
}  // namespace

std::string Clipboard::Get() {
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
    // SDL allocates this string, so it is copied and then released with SDL_free.
    char* t = SDL_GetClipboardText();
    std::string s = t ? t : "";
    SDL_free(t);
    return s;
  }
  return g_local_clipboard;
}

void Clipboard::Set(const std::string& utf8) {
  g_local_clipboard = utf8;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(utf8.c_str());
}

std::string InputField::GetText() const {
  return EncodeUtf8(text_);
}

// Cuts the text to the limit, drops any composition and puts the caret at the end. It does not
// invoke the change handlers, so they can call it without looping.
void InputField::SetText(const std::string& utf8) {
  text_ = DecodeUtf8(utf8);
  if (character_limit > 0 && static_cast<int>(text_.size()) > character_limit)
    text_.resize(character_limit);
  composition_.clear();
  caret_ = anchor_ = static_cast<int>(text_.size());
  Refresh();
}

// The anchor is the fixed end and the caret the moving one, so the anchor may be the larger index.
// Nothing is scrolled here; a caller that needs the caret in view calls Refresh afterwards.
void InputField::SetSelection(int anchor, int caret) {
  int n = static_cast<int>(text_.size());
  anchor_ = std::clamp(anchor, 0, n);
  caret_ = std::clamp(caret, 0, n);
  blink_start_ = Time::RealtimeSinceStartup();
}

std::string InputField::SelectedText() const {
  int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  return EncodeUtf8(text_.substr(a, b - a));
}

std::string InputField::Composition() const {
  return EncodeUtf8(composition_);
}

void InputField::OnCreate() {
  Refresh();
}

void InputField::OnFrame() {
  // A field that went away or stopped taking input while focused ends its edit.
  if (focused_ && !IsInteractable()) EndEdit();
}

void InputField::Focus() {
  if (focused_) return;
  focused_ = true;
  blink_start_ = Time::RealtimeSinceStartup();
  UI::SetFocus(this);
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_StartTextInput();
    if (text_component) {
      // Lets the input method place its candidate window next to the field.
      Rect b = text_component->GetRectTransform()->ScreenBounds();
      SDL_Rect r{static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.width),
                 static_cast<int>(b.height)};
      SDL_SetTextInputRect(&r);
    }
  }
  Refresh();
}

void InputField::EndEdit() {
  if (!focused_) return;
  // Cleared before the focus is released, so a nested call to EndEdit returns at the check above
  // and the handlers run once.
  focused_ = false;
  composition_.clear();
  if (UI::Focused() == this) UI::SetFocus(nullptr);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
  Refresh();
  // Handlers run last, when the field has fully left its editing state.
  std::string t = GetText();
  on_end_edit_.Invoke(t);
}

// Rebuilds what the label shows; text_ itself does not change. With text "abcd", caret 2 and
// composition "xy" the label reads "abxycd". Rich text is turned off so that typed markup appears
// as plain characters.
void InputField::Refresh() {
  std::u32string shown = text_;
  if (!composition_.empty()) shown.insert(caret_, composition_);
  if (text_component) {
    text_component->rich_text = false;
    text_component->SetText(EncodeUtf8(shown));
  }
  if (placeholder && placeholder->GetSceneObject())
    placeholder->SetEnabled(shown.empty() && !focused_);
  ScrollToCaret();
}

// Scrolls by moving the label's rectangle left by scroll_. The old shift is taken out first,
// otherwise shifts would add up with each call. Wrapped labels are left alone.
void InputField::ScrollToCaret() {
  if (!text_component || text_component->wrap) return;
  RectTransform* rt = text_component->GetRectTransform();
  Vector2 at = rt->AnchoredPosition();
  at.x += scroll_;  // back to the unscrolled place
  rt->SetAnchoredPosition(at);
  float caret, y0, y1;
  // The label includes the composition, so its cursor offset is added to reach the caret's place
  // in the shown string.
  text_component->CaretAt(caret_ + (composition_.empty() ? 0 : composition_cursor_), caret, y0, y1);
  Rect r = rt->LocalRect();
  float width = text_component->Layout().Width();
  float s = scroll_;
  // Keep the caret inside [r.x, r.XMax()] once moved left by s, and never scroll past the end.
  if (caret - s > r.XMax() - caret_width) s = caret - (r.XMax() - caret_width);
  if (caret - s < r.x) s = caret - r.x;
  float end = (r.x + width + caret_width) - r.XMax();  // scroll that shows the last character
  // With r.x = 0, a visible width of 100, a caret width of 2 and text 150 wide, a caret at the end
  // gives s = 150 - 98 = 52, which equals end. If the text shrinks to 60, end is negative and the
  // scroll returns to 0.
  s = std::clamp(s, 0.0f, std::max(0.0f, end));
  scroll_ = s;
  at.x -= scroll_;
  rt->SetAnchoredPosition(at);
}

void InputField::Changed() {
  blink_start_ = Time::RealtimeSinceStartup();
  Refresh();
  std::string t = GetText();
  on_value_changed_.Invoke(t);
}

// Does nothing to the text when anchor and caret are equal, so callers need not check for a
// selection.
void InputField::EraseSelection() {
  int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  text_.erase(a, b - a);
  caret_ = anchor_ = a;
}

// The selection goes first so that its room counts: with a limit of 5, "abcde" and two characters
// selected, two new ones fit. Input beyond the room is cut off.
void InputField::Insert(const std::u32string& s) {
  EraseSelection();
  std::u32string add;
  for (char32_t c : s)
    if (c >= 0x20 && c != 0x7F) add.push_back(c);  // one line: no controls, no line breaks
  if (character_limit > 0) {
    int room = character_limit - static_cast<int>(text_.size());
    if (room <= 0) return;
    if (static_cast<int>(add.size()) > room) add.resize(room);
  }
  text_.insert(caret_, add);
  caret_ += static_cast<int>(add.size());
  anchor_ = caret_;
}

// Returns true when the field used the event. While focused it takes every key press, including
// those it has no action for.
bool InputField::HandleEvent(const SDL_Event& e) {
  if (!focused_) return false;
  switch (e.type) {
    case SDL_TEXTINPUT:
      // The committed text replaces the composition, so keeping both would show it twice.
      composition_.clear();
      Insert(DecodeUtf8(e.text.text));
      Changed();
      return true;
    case SDL_TEXTEDITING:
      composition_ = DecodeUtf8(e.edit.text);
      composition_cursor_ = std::clamp(e.edit.start, 0, static_cast<int>(composition_.size()));
      // Typing into a selection replaces it once the composition starts.
      if (!composition_.empty() && anchor_ != caret_) EraseSelection();
      blink_start_ = Time::RealtimeSinceStartup();
      Refresh();
      return true;
    case SDL_KEYDOWN: {
      // While an input method composes, the keys belong to it.
      if (!composition_.empty()) return true;
      SDL_Keycode k = e.key.keysym.sym;
      bool shift = e.key.keysym.mod & KMOD_SHIFT;
      bool ctrl = e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI);
      int n = static_cast<int>(text_.size());
      // Clamping lets Left at the start and Right at the end stay put. With Shift the anchor is
      // not moved, which extends the selection.
      auto move = [&](int to) {
        caret_ = std::clamp(to, 0, n);
        if (!shift) anchor_ = caret_;
        blink_start_ = Time::RealtimeSinceStartup();
        Refresh();
      };
      bool has_selection = anchor_ != caret_;
      switch (k) {
        // Without Shift, a selection collapses to its left edge: with 2 to 5 selected the caret
        // goes to 2, wherever it was. Right mirrors this.
        case SDLK_LEFT:
          if (!shift && has_selection)
            move(std::min(anchor_, caret_));
          else
            move(caret_ - 1);
          return true;
        case SDLK_RIGHT:
          if (!shift && has_selection)
            move(std::max(anchor_, caret_));
          else
            move(caret_ + 1);
          return true;
        case SDLK_HOME:
          move(0);
          return true;
        case SDLK_END:
          move(n);
          return true;
        case SDLK_BACKSPACE:
          if (has_selection)
            EraseSelection();
          else if (caret_ > 0)
            text_.erase(--caret_, 1), anchor_ = caret_;
          Changed();
          return true;
        case SDLK_DELETE:
          if (has_selection)
            EraseSelection();
          else if (caret_ < n)
            text_.erase(caret_, 1);
          Changed();
          return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_ESCAPE:
          EndEdit();
          return true;
        default:
          break;
      }
      if (ctrl) {
        if (k == SDLK_a) {
          anchor_ = 0;
          caret_ = n;
          Refresh();
          return true;
        }
        if ((k == SDLK_c || k == SDLK_x) && has_selection) {
          Clipboard::Set(SelectedText());
          if (k == SDLK_x) {
            EraseSelection();
            Changed();
          }
          return true;
        }
        if (k == SDLK_v) {
          // Pasting goes through Insert, so line breaks are dropped and the limit applies.
          Insert(DecodeUtf8(Clipboard::Get()));
          Changed();
          return true;
        }
      }
      return true;  // other keys are swallowed while editing
    }
    default:
      return false;
  }
}

int InputField::IndexAtPixel(Vector2 pixel) {
  if (!text_component) return static_cast<int>(text_.size());
  Vector2 local = text_component->GetRectTransform()->ToScreen().Inverse().Apply(pixel);
  // The label can be longer than text_ while composing, so the index is clamped to the stored
  // text.
  return std::clamp(text_component->IndexAt(local), 0, static_cast<int>(text_.size()));
}

void InputField::OnPointerDown(Vector2 pixel) {
  Selectable::OnPointerDown(pixel);
  if (!IsInteractable()) return;
  // Focus refreshes and may scroll the label, so it must run before the pixel is turned into an
  // index.
  Focus();
  bool shift = SDL_GetModState() & KMOD_SHIFT;
  int i = IndexAtPixel(pixel);
  // Shift keeps the old anchor and selects up to the press; otherwise both ends move there.
  SetSelection(shift ? anchor_ : i, i);
  Refresh();
}

void InputField::OnPointerDrag(Vector2 pixel) {
  if (!focused_) return;
  // Only the caret follows the pointer; the anchor stays where the press put it.
  caret_ = IndexAtPixel(pixel);
  Refresh();
}

bool InputField::CaretVisible() const {
  if (!focused_) return false;
  double t = Time::RealtimeSinceStartup() - blink_start_;
  // Visible for the first 0.53 s of each period: hidden at t = 0.6, visible again at t = 1.2.
  // Edits reset blink_start_, so the caret shows steadily while typing.
  return std::fmod(std::max(t, 0.0), kBlinkPeriod) < kBlinkPeriod / 2;
}

void InputField::DrawDecorations(UiDrawList& list, const Affine2&, float alpha) {
  if (!text_component || !focused_) return;
  // Uses the label's own transform instead of the one passed in, because CaretAt answers in the
  // label's frame, which also carries the scroll.
  Affine2 m = text_component->GetRectTransform()->ToScreen();
  auto quad = [&](float x0, float y0, float x1, float y1, Color c) {
    Vector2 p[4] = {m.Apply({x0, y0}), m.Apply({x1, y0}), m.Apply({x1, y1}), m.Apply({x0, y1})};
    Vector2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    c.a *= alpha;
    list.AddQuad(nullptr, p, uv, c);
  };
  float x, y0, y1;
  // Selection indices refer to text_ and match the label only while nothing is being composed.
  if (anchor_ != caret_ && composition_.empty()) {
    int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    float xa, xb;
    text_component->CaretAt(a, xa, y0, y1);
    text_component->CaretAt(b, xb, y0, y1);
    quad(xa, y0, xb, y1, selection_color);
  }
  if (!composition_.empty()) {
    float xa, xb;
    text_component->CaretAt(caret_, xa, y0, y1);
    // In the label the composition occupies the characters from caret_ up to caret_ plus its
    // length.
    text_component->CaretAt(caret_ + static_cast<int>(composition_.size()), xb, y0, y1);
    quad(xa, y0, xb, y0 + 2, caret_color);  // underline of the text being composed
  }
  if (CaretVisible()) {
    text_component->CaretAt(caret_ + (composition_.empty() ? 0 : composition_cursor_), x, y0, y1);
    quad(x - caret_width * 0.5f, y0, x + caret_width * 0.5f, y1, caret_color);
  }
}

}  // namespace zp::ui
