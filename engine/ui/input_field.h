#pragma once
// A one-line text input field (text wider than the label scrolls sideways with the caret; a
// RectMask above the label clips it): a press focuses it and places the caret; typed text (SDL text
// events) replaces the selection at the caret; composed input of Chinese, Japanese and Korean
// input methods shows underlined at the caret until it is committed; arrows, Home and End move
// the caret (with Shift they extend the selection); Backspace and Delete erase; Ctrl+A selects
// everything; Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the clipboard. Return, a
// press elsewhere or losing focus ends the edit and runs the end-of-edit handlers with the text.
#include <string>

#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

union SDL_Event;

namespace zp::ui {

class InputField : public Selectable {
 public:
  /// The label that shows the text (rich text off), and the one shown while the text is empty.
  Text* text_component = nullptr;
  Text* placeholder = nullptr;
  /// Most code points the text may hold (0: no limit).
  int character_limit = 0;
  Color caret_color{0.1f, 0.1f, 0.1f, 1};
  Color selection_color{0.55f, 0.75f, 1.0f, 0.75f};
  /// Caret width in canvas units.
  float caret_width = 3;

  /// The committed text (UTF-8).
  std::string GetText() const;
  /// Replaces the text (cut to the limit), caret at the end, no handlers run.
  void SetText(const std::string& utf8);
  /// Runs with the text when an edit ends.
  UiEvent<const std::string&>& OnEndEdit() { return on_end_edit_; }
  /// Runs with the text after every change while editing.
  UiEvent<const std::string&>& OnValueChanged() { return on_value_changed_; }

  bool IsFocused() const { return focused_; }
  /// Takes the keyboard focus (the caret shows, SDL text input starts).
  void Focus();
  /// Ends editing: drops the composition, loses focus and runs the end-of-edit handlers.
  void EndEdit();
  /// Caret and selection in code points; the selection is [min(anchor, caret), max(...)).
  int CaretPosition() const { return caret_; }
  int SelectionAnchor() const { return anchor_; }
  /// Selects [anchor, caret) in code points (clamped), the caret at `caret`.
  void SetSelection(int anchor, int caret);
  /// The selected text (UTF-8).
  std::string SelectedText() const;
  /// The text being composed by an input method, not yet committed (UTF-8).
  std::string Composition() const;

  /// Handles a keyboard or text event while focused; true when it was used.
  bool HandleEvent(const SDL_Event& event);

  /// A press focuses the field and puts the caret under the pointer (Shift extends).
  void OnPointerDown(Vector2 pixel) override;
  /// Dragging moves the caret and so selects.
  void OnPointerDrag(Vector2 pixel) override;
  /// Shows the text or the placeholder.
  void OnCreate() override;
  /// Ends the edit when the field stops taking input while focused.
  void OnFrame() override;

  /// Whether the caret shows now (it blinks while focused).
  bool CaretVisible() const;
  /// Draws selection, caret and composition underline (called by the field's caret graphic).
  void DrawDecorations(UiDrawList& list, const Affine2& to_screen, float alpha);

 private:
  void Insert(const std::u32string& s);
  void EraseSelection();
  void Changed();
  void Refresh();
  void ScrollToCaret();
  int IndexAtPixel(Vector2 pixel);
  std::u32string text_;
  std::u32string composition_;
  int composition_cursor_ = 0;
  int caret_ = 0, anchor_ = 0;
  bool focused_ = false;
  double blink_start_ = 0;
  float scroll_ = 0;  // how far the text is moved left to keep the caret in view (canvas units)
  UiEvent<const std::string&> on_end_edit_;
  UiEvent<const std::string&> on_value_changed_;
};

/// The graphic that draws an input field's selection, caret and composition underline.
class CaretGraphic : public Graphic {
 public:
  InputField* field = nullptr;
  /// Asks the field for its decorations.
  void Draw(UiDrawList& list, const Affine2& to_screen, float alpha) override {
    if (field) field->DrawDecorations(list, to_screen, alpha);
  }
};

/// Text on the clipboard: SDL's when its video part is up, a process-local one otherwise.
struct Clipboard {
  /// The clipboard's text (UTF-8), empty when none.
  static std::string Get();
  /// Puts text on the clipboard.
  static void Set(const std::string& utf8);
};

}  // namespace zp::ui
