/*
 * Assembles ready-to-use widgets from scene objects, so that callers need not know which
 * components each one requires. The helpers stack: MakeRect places an object, MakeImage and
 * MakeText add a graphic to it, and MakeButton and MakeInputField combine those. What comes back
 * is the main component, or the object itself for canvases and plain rects; the scene objects hang
 * below the given parent.
 */
#include "engine/ui/builder.h"

namespace zp::ui {

SceneObject* MakeCanvas(const std::string& name, Node* parent, int sort_order, Vector2 reference) {
  SceneObject* o = SceneObject::Create(name, parent);
  Canvas* c = o->AddComponent<Canvas>();
  c->sort_order = sort_order;
  c->reference_resolution = reference;
  EnsureRect(o);
  o->AddComponent<CanvasGroup>();
  return o;
}

SceneObject* MakeRect(const std::string& name, Node* parent, Vector2 anchor, Vector2 position,
                      Vector2 size) {
  SceneObject* o = SceneObject::Create(name, parent);
  EnsureRect(o)->Place(anchor, position, size);
  return o;
}

void Stretch(SceneObject* object) {
  EnsureRect(object)->StretchToParent();
}

Image* MakeImage(const std::string& name, Node* parent, const std::string& picture, Vector2 anchor,
                 Vector2 position, Vector2 size, Color color) {
  SceneObject* o = MakeRect(name, parent, anchor, position, size);
  Image* i = o->AddComponent<Image>(picture);
  i->SetColor(color);
  return i;
}

Text* MakeText(const std::string& name, Node* parent, const std::string& text, float font_size,
               Vector2 anchor, Vector2 position, Vector2 size, Color color) {
  SceneObject* o = MakeRect(name, parent, anchor, position, size);
  Text* t = o->AddComponent<Text>(text);
  t->font_size = font_size;
  t->SetColor(color);
  // Labels let presses through to whatever is behind them, such as the button they caption.
  t->raycast_target = false;
  return t;
}

Button* MakeButton(const std::string& name, Node* parent, const std::string& caption,
                   Vector2 anchor, Vector2 position, Vector2 size, Color color) {
  Image* bg = MakeImage(name, parent, "button", anchor, position, size, color);
  bg->type = Image::Type::kSliced;
  Button* b = bg->GetSceneObject()->AddComponent<Button>();
  Text* t = MakeText("Text", bg->GetNode(), caption, size.y * 0.45f, {0.5f, 0.5f}, {}, size,
                     Color::White());
  Stretch(t->GetSceneObject());
  // Replaces the plain stretch above with one that keeps a margin, 12 at the sides and 4 above and
  // below, so the caption stays off the button's border.
  EnsureRect(t->GetSceneObject())->StretchToParent(12, 4, 12, 4);
  t->best_fit = true;
  // Best fit may shrink the caption from 45% of the button's height down to 12: a button 100 high
  // starts at 45.
  t->max_size = size.y * 0.45f;
  t->min_size = 12;
  return b;
}

InputField* MakeInputField(const std::string& name, Node* parent, const std::string& placeholder,
                           Vector2 anchor, Vector2 position, Vector2 size, float font_size) {
  Image* bg = MakeImage(name, parent, "panel", anchor, position, size, Color::White());
  bg->type = Image::Type::kSliced;
  SceneObject* o = bg->GetSceneObject();
  InputField* f = o->AddComponent<InputField>();
  // White leaves the background's colour unchanged while the field is pressed.
  f->pressed_color = Color::White();
  SceneObject* caret = SceneObject::Create("Caret", o->GetNode());
  Stretch(caret);
  auto* cg = caret->AddComponent<CaretGraphic>();
  cg->field = f;
  cg->raycast_target = false;
  // The text area clips the text, which scrolls sideways to keep the caret in view.
  SceneObject* area = SceneObject::Create("TextArea", o->GetNode());
  // Hint and typed text share this inset, masked area, so both start at the same left edge; the
  // caret sits outside it, directly under the field.
  EnsureRect(area)->StretchToParent(20, 6, 20, 6);
  area->AddComponent<RectMask>();
  Text* hint = MakeText("Placeholder", area->GetNode(), placeholder, font_size, {0.5f, 0.5f}, {},
                        size, Color{0.5f, 0.5f, 0.5f, 0.8f});
  Stretch(hint->GetSceneObject());
  hint->alignment = TextAnchor::kMiddleLeft;
  hint->wrap = false;
  Text* t = MakeText("Text", area->GetNode(), "", font_size, {0.5f, 0.5f}, {}, size,
                     Color{0.1f, 0.1f, 0.1f, 1});
  Stretch(t->GetSceneObject());
  t->alignment = TextAnchor::kMiddleLeft;
  t->wrap = false;
  // Typed markup must show as the characters entered, not be interpreted as formatting.
  t->rich_text = false;
  // The field works on these two labels through the pointers, so both are linked before it is
  // returned.
  f->text_component = t;
  f->placeholder = hint;
  return f;
}

}  // namespace zp::ui
