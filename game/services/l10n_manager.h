#pragma once
// Every user-visible word, by key, in nine languages. The language is the stored preference
// "l10n", guessed once from the device's system language on the first run; lookups answer with
// the current language's text, else the default language's ("us"), else "N/A".
#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

/// A language table that is missing or is not one JSON object of texts; names the file.
class L10nError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct L10nManager {
  /// Supported language codes; index 0 is the default.
  static const std::array<std::string, 9> SupportedLanguages;
  /// The preference key of the chosen language.
  static const std::string _l10n_key;
  /// Texts of the current language.
  static std::unordered_map<std::string, std::string> _texts;
  /// Texts of the default language, loaded once.
  static std::unordered_map<std::string, std::string> _texts_default;

  /// Chooses the language (first run: from the system language) and (re)loads the tables;
  /// throws L10nError naming the file when a table is missing or malformed.
  static void LoadL10nTexts();
  /// Stores `language` under "l10n" and reloads the tables.
  static void SetLanguage(const std::string& language);
  /// Switches to `language` when its table loads; otherwise the previous language and its
  /// texts stay (stored too) and `error` says which table failed. The glyph atlas's default CJK
  /// form follows the language either way.
  static bool ChangeLanguage(const std::string& language, std::string* error = nullptr);
  /// Gives the glyph atlas the CJK form of the current language (Japanese for non-CJK ones).
  static void ApplyCjkForm();
  /// The stored code when supported; otherwise stores and returns "us".
  static std::string GetLanguage();
  /// The text of `id` in the current language, else the default language, else "N/A".
  static std::string Get(const std::string& id);
  /// Get(id) with {0}, {1}, ... replaced by `param` in order; "N/A" comes back unformatted.
  static std::string Get(const std::string& id, const std::vector<std::string>& param);

  /// The language a system language code ("pt", "zh", "it") starts with on the first run.
  static std::string GuessLanguage(const std::string& system_language);
  /// The resource path of a language's table: "l10n/<code>.json".
  static std::string ResourcePath(const std::string& code);
  /// Replaces {0}, {1}, ... in `format` by `param`; "{{" and "}}" stand for braces.
  static std::string Format(const std::string& format, const std::vector<std::string>& param);
};
