/*
 * Checks the translation tables in the source tree against one list of keys, in both directions: a
 * table may neither lack a listed key nor hold an unlisted one. The English table is read first
 * and serves as the yardstick for spotting untranslated copies. A new text therefore needs an
 * entry in the list and in every supported language.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "game/services/l10n_manager.h"

namespace {

// Every key the game looks up.
const std::vector<std::string> kKeys = {
    "error", "error_disconnect", "network_error", "room_error", "terms_error", "terms", "online",
    "offline", "start_game", "reconnect", "region_us", "region_eu", "region_jp", "region_ru",
    "servers", "confirm", "cancel", "close", "settings", "name", "mute_sound", "fancy_graphics",
    "on", "off", "language", "review", "review_body", "ok", "level", "players", "game_will_start",
    "finish", "rank", "warning", "exit_warning", "failed", "your_rank", "congratulations",
    "next_stage", "win", "pass_stage_counting_down",
    // the front end's own
    "change_server", "terms_link_1", "terms_link_2", "language_error", "ad_tip_1", "ad_tip_2",
    "ad_tip_3", "ad_title"};
// Texts that must contain {0}; the others must not.
const std::vector<std::string> kWithPlaceholder = {"level", "game_will_start",
                                                   "pass_stage_counting_down"};

nlohmann::json ReadTable(const std::string& code) {
  std::ifstream in(std::string(ZP_SOURCE_DIR) + "/content/resources/" +
                   L10nManager::ResourcePath(code));
  // ASSERT cannot be used in a function that returns a value, so a missing file is recorded here
  // and the parse below then throws.
  EXPECT_TRUE(in.good()) << code;
  return nlohmann::json::parse(in);  // throws, failing the test, on malformed JSON
}

TEST(L10nContent, EveryTableHoldsEveryKeyWithItsPlaceholder) {
  const auto english = ReadTable("us");
  for (const auto& code : L10nManager::SupportedLanguages) {
    SCOPED_TRACE(code);
    const auto table = ReadTable(code);
    ASSERT_TRUE(table.is_object());
    for (const auto& key : kKeys) {
      // Must stop the test: indexing a const table with an absent key is undefined in this JSON
      // library.
      ASSERT_TRUE(table.contains(key)) << key;
      ASSERT_TRUE(table[key].is_string()) << key;
      const std::string text = table[key];
      EXPECT_FALSE(text.empty()) << key;
      const bool needs = std::find(kWithPlaceholder.begin(), kWithPlaceholder.end(), key) !=
                         kWithPlaceholder.end();
      // Checks both ways: "level" without {0} fails, and so does "rank" with it.
      EXPECT_EQ(text.find("{0}") != std::string::npos, needs) << key << ": " << text;
      EXPECT_EQ(text.find("{1}"), std::string::npos) << key;
    }
    for (const auto& [key, value] : table.items()) {
      EXPECT_NE(std::find(kKeys.begin(), kKeys.end(), key), kKeys.end()) << "unused key " << key;
    }
    if (code != "us") {
      // A translation, not a copy: most texts differ from the English ones.
      int same = 0;
      // Each equal text adds 1. With 49 keys the limit is 49 / 4 = 12, so at most 11 may match.
      for (const auto& key : kKeys) same += table[key] == english[key];
      EXPECT_LT(same, static_cast<int>(kKeys.size()) / 4) << "texts equal to English: " << same;
    }
  }
}

}  // namespace
