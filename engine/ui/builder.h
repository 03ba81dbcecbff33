#pragma once
// Helpers that put screens together in code: each makes a child object with a layout rectangle
// and the named component, placed by anchors, offset and size (canvas units).
#include <string>

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"

namespace zp::ui {

/// A top-level screen: an object with a Canvas, a RectTransform and a CanvasGroup.
SceneObject* MakeCanvas(const std::string& name, Node* parent, int sort_order = 0,
                        Vector2 reference = {1920, 1080});
/// An empty child object with a rectangle.
SceneObject* MakeRect(const std::string& name, Node* parent, Vector2 anchor, Vector2 position,
                      Vector2 size);
Image* MakeImage(const std::string& name, Node* parent, const std::string& picture, Vector2 anchor,
                 Vector2 position, Vector2 size, Color color = Color::White());
Text* MakeText(const std::string& name, Node* parent, const std::string& text, float font_size,
               Vector2 anchor, Vector2 position, Vector2 size, Color color = Color::White());
/// A button with a sliced "button" shape and a centred caption child named "Text".
Button* MakeButton(const std::string& name, Node* parent, const std::string& caption,
                   Vector2 anchor, Vector2 position, Vector2 size, Color color);
/// An input field: a sliced "panel" background, a caret graphic, and a clipping "TextArea" with
/// the children "Placeholder" and "Text".
InputField* MakeInputField(const std::string& name, Node* parent, const std::string& placeholder,
                           Vector2 anchor, Vector2 position, Vector2 size, float font_size);
/// Stretches an object's rectangle over its parent.
void Stretch(SceneObject* object);

}  // namespace zp::ui
