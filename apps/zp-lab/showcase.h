#pragma once
// The screen toolkit's showcase screen: every control in one picture, for the toolkit's screenshot
// tests and `zp-lab ui`. Its texts come from a language's table
// (content/resources/l10n/<code>.json): a title, a waiting-room line with nested colour markup, a
// progress bar, tinted images, a pressed and a normal button, an input field with a caret, a ticker
// line with an escaped nickname, and one row per language with its flag and that language's own
// caption.
#include <map>
#include <string>

#include "engine/core/object.h"

namespace zp::ui {

class InputField;

struct Showcase {
  SceneObject* root = nullptr;
  InputField* field = nullptr;
  /// Texts of keys of the language used, and of "start_game" in each language.
  std::map<std::string, std::string> texts;
};

/// A language's text table by key; empty when the file is missing or unreadable.
std::map<std::string, std::string> LoadLanguageTable(const std::string& code);
/// Builds the showcase below `parent` with the texts of `language` and focuses its input field.
Showcase BuildShowcase(Node* parent, const std::string& language);

}  // namespace zp::ui
