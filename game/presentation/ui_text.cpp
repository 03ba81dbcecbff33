/*
 * Escapes the markup in each parameter before it is put into a localised text, while the key
 * itself is passed on unchanged.
 */
#include "game/presentation/ui_text.h"

#include "engine/ui/markup.h"
#include "game/services/l10n_manager.h"

std::string UIText::Escape(const std::string& word) {
  return zp::ui::EscapeMarkup(word);
}

std::string UIText::Format(const std::string& key, const std::vector<std::string>& params) {
  std::vector<std::string> escaped;
  escaped.reserve(params.size());
  for (const std::string& p : params) escaped.push_back(Escape(p));
  return L10nManager::Get(key, escaped);
}
