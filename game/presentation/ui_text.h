#pragma once
// Screen texts by key with outside words in them: every parameter (a player's nickname, a room
// name) is escaped for the labels' colour markup, so "<color=#FF0000>Bob" shows as typed instead
// of colouring the line.
#include <string>
#include <vector>

struct UIText {
  /// L10nManager::Get(key, params) with each parameter escaped.
  static std::string Format(const std::string& key, const std::vector<std::string>& params);
  /// One outside word escaped for a label with markup.
  static std::string Escape(const std::string& word);
};
