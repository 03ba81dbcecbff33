/*
 * Picks a language code from the preference store, reads that language's table into a static map
 * and answers text lookups from it, with a second map of default texts behind it. The stored
 * preference steers everything: a load takes its code from there, so a switch writes the
 * preference first and loads afterwards. Table problems surface as L10nError, which ChangeLanguage
 * catches and turns into a return value, while LoadL10nTexts and SetLanguage let it through.
 * Lookups read just the two maps, so a load has to come before them.
 */
#include "game/services/l10n_manager.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "engine/core/statics.h"
#include "engine/platform/device.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "engine/platform/text_table.h"
#include "engine/render/glyph_atlas.h"

// These codes are the game's own and not ISO 639-1 (Japanese is "jp", Spanish "sp"). They are both
// the stored preference value and the table's file name, so renaming one orphans stored choices
// and needs its file renamed too.
const std::array<std::string, 9> L10nManager::SupportedLanguages = {"us", "fr", "de", "cn", "jp",
                                                                    "kr", "pt", "sp", "ru"};
const std::string L10nManager::_l10n_key = "l10n";
std::unordered_map<std::string, std::string> L10nManager::_texts;
std::unordered_map<std::string, std::string> L10nManager::_texts_default;

// An empty default map is what makes LoadL10nTexts read the default table again, so both maps must
// be emptied here.
ZP_ON_STATICS_RESET(L10nManager) {
  L10nManager::_texts.clear();
  L10nManager::_texts_default.clear();
}

namespace {

// Reads one language table: a JSON object of key -> text. Numbers and booleans are kept as their
// text; anything else makes the table malformed.
std::unordered_map<std::string, std::string> ReadTable(const std::string& code) {
  const std::string path = L10nManager::ResourcePath(code);
  auto text = zp::Resources::LoadText(path);
  if (!text) {
    throw L10nError("language table " + zp::Resources::Describe(path) + " is missing");
  }
  zp::TextTable table = zp::TextTable::Parse(*text);
  switch (table.error) {
    case zp::TextTable::Error::kNone:
      break;
    case zp::TextTable::Error::kNotJson:
      throw L10nError("language table " + zp::Resources::Describe(path) +
                      " is not valid JSON: " + table.detail);
    case zp::TextTable::Error::kNotAnObject:
      throw L10nError("language table " + zp::Resources::Describe(path) +
                      " is not a JSON object of texts");
    case zp::TextTable::Error::kNotAText:
      throw L10nError("language table " + zp::Resources::Describe(path) + ": the value of \"" +
                      table.detail + "\" is not a text");
  }
  // A member of a local is not moved implicitly on return; without the move the whole map would be
  // copied.
  return std::move(table.texts);
}

bool IsSupported(const std::string& code) {
  const auto& all = L10nManager::SupportedLanguages;
  return std::find(all.begin(), all.end(), code) != all.end();
}

}  // namespace

std::string L10nManager::ResourcePath(const std::string& code) {
  return "l10n/" + code + ".json";
}

// Lower-cases the code before the lookup, so "ZH" finds "zh" and gives "cn"; a language without a
// table, such as "it", gives "us". The match is on the whole code, so a longer form such as
// "pt-br" would also give "us".
std::string L10nManager::GuessLanguage(const std::string& system_language) {
  // ISO 639-1 codes of the system languages that have a table; Chinese covers simplified and
  // traditional, Portuguese covers Brazil and Portugal.
  static const std::map<std::string, std::string> kByLanguage = {
      {"zh", "cn"}, {"fr", "fr"}, {"de", "de"}, {"ja", "jp"},
      {"ko", "kr"}, {"pt", "pt"}, {"ru", "ru"}, {"es", "sp"}};
  std::string lower = system_language;
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = kByLanguage.find(lower);
  return it == kByLanguage.end() ? SupportedLanguages[0] : it->second;
}

void L10nManager::LoadL10nTexts() {
  // The key's presence marks that the guess has been made, so the default is stored even when the
  // guess agrees with it.
  if (!zp::Prefs::HasKey(_l10n_key)) {
    // First run: guess once from the device; later runs keep whatever is stored.
    zp::Prefs::SetString(_l10n_key, SupportedLanguages[0]);
    std::string guess = GuessLanguage(zp::Device::SystemLanguage());
    if (guess != SupportedLanguages[0]) zp::Prefs::SetString(_l10n_key, guess);
  }
  // Read back through GetLanguage, which swaps an unsupported stored code for the default before a
  // file path is built from it.
  const std::string code = GetLanguage();
  _texts.clear();
  _texts = ReadTable(code);
  // The default table does not depend on the chosen language, so one successful read serves later
  // switches.
  if (_texts_default.empty()) _texts_default = ReadTable(SupportedLanguages[0]);
}

// Does not check the code itself: an unsupported one is stored, then replaced by "us" when the
// load calls GetLanguage.
void L10nManager::SetLanguage(const std::string& language) {
  zp::Prefs::SetString(_l10n_key, language);
  LoadL10nTexts();
}

bool L10nManager::ChangeLanguage(const std::string& language, std::string* error) {
  const std::string previous = GetLanguage();
  bool ok = true;
  try {
    // Checked here because SetLanguage would quietly fall back to "us" and the switch would count
    // as a success. Throwing sends it down the same path as a table that fails to load.
    if (!IsSupported(language)) throw L10nError("unsupported language \"" + language + "\"");
    SetLanguage(language);
  } catch (const L10nError& e) {
    ok = false;
    if (error) *error = e.what();
    // The preference must be put back before the reload, since LoadL10nTexts chooses its table by
    // the stored code.
    zp::Prefs::SetString(_l10n_key, previous);
    // The previous table loaded before; a failure now leaves the texts as they were.
    try {
      LoadL10nTexts();
    } catch (const L10nError&) {
    }
  }
  // Runs after success and failure alike, so the code that finally stands is written out and the
  // glyph form matches it.
  zp::Prefs::Flush();
  ApplyCjkForm();
  return ok;
}

void L10nManager::ApplyCjkForm() {
  zp::GlyphAtlas::Get().SetDefaultCjkForm(
      zp::CjkFormForLanguage(GetLanguage()).value_or(zp::CjkForm::kJapanese));
}

// Repairs the preference as it reads: an unsupported stored code is overwritten, so later reads
// find a valid one.
std::string L10nManager::GetLanguage() {
  std::string code = zp::Prefs::GetString(_l10n_key, SupportedLanguages[0]);
  if (IsSupported(code)) return code;
  zp::Prefs::SetString(_l10n_key, SupportedLanguages[0]);
  return SupportedLanguages[0];
}

std::string L10nManager::Get(const std::string& id) {
  if (auto it = _texts.find(id); it != _texts.end()) return it->second;
  if (auto it = _texts_default.find(id); it != _texts_default.end()) return it->second;
  return "N/A";
}

std::string L10nManager::Get(const std::string& id, const std::vector<std::string>& param) {
  // Tests the keys and not the returned text, so a real entry that happens to read "N/A" is still
  // formatted.
  const bool found = _texts.count(id) || _texts_default.count(id);
  std::string text = Get(id);
  return found ? Format(text, param) : text;
}

// Makes one pass from left to right and does not scan inserted arguments again, so braces inside
// an argument stay as they are. With arguments "3" and "8", "{0}/{1:D2} {{x}}" becomes "3/8 {x}":
// the format part after the colon is dropped, not applied.
std::string L10nManager::Format(const std::string& format, const std::vector<std::string>& param) {
  std::string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // Doubled braces are tested before items, so "{{0}}" yields the literal "{0}" and not an
    // argument.
    if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
      out += c;  // "{{" or "}}"
      ++i;
      continue;
    }
    if (c == '{') {
      // {index[,alignment][:format]}: the argument's text replaces the whole item.
      size_t close = format.find('}', i);
      size_t j = i + 1;
      size_t index = 0;
      bool digits = false;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
        index = index * 10 + static_cast<size_t>(format[j] - '0');
        digits = true;
        ++j;
        // Stops once the index is past the arguments, which keeps a long run of digits from
        // overflowing: with two arguments, "{12345}" stops at 12.
        if (index > param.size()) break;
      }
      // The digits must be followed directly by a closing brace, comma or colon, so "{0 }" is left
      // as written.
      bool item_end =
          j < format.size() && (format[j] == '}' || format[j] == ',' || format[j] == ':');
      if (digits && close != std::string::npos && item_end && index < param.size()) {
        out += param[index];
        // Lands on the closing brace; the loop's own increment then steps past it.
        i = close;
        continue;
      }
    }
    out += c;  // anything else, including an item with no argument, stays as written
  }
  return out;
}
