/*
 * Checks how the game chooses a display language, loads its text tables and looks texts up by key.
 * The chosen code lives in the "l10n" preference; LoadL10nTexts reads it, or guesses one from the
 * device locale when it is absent. Get then answers from the chosen language's table, falls back
 * to the default "us" table and ends at "N/A". The default table is static state, so the fixture
 * resets statics and opens a preference store in a temporary folder before a test body runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/device.h"
#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "game/services/l10n_manager.h"
#include "tests/services/services_fixture.h"

namespace {

using zp::Device;
using zp::Prefs;
using zp::testing::ServicesTest;
using zp::testing::TempDir;
using zp::testing::WriteFile;

class L10nTest : public ServicesTest {};

TEST_F(L10nTest, FirstRunGuessesTheLanguageOnceFromTheSystem) {
  // The language part decides and the region is ignored: "pt_BR" and "pt_PT" both give "pt".
  // Unsupported languages such as "it_IT", and locales that name none, end at "us".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pt_BR.UTF-8", "pt"}, {"pt_PT", "pt"}, {"it_IT", "us"}, {"zh_CN", "cn"}, {"zh_TW", "cn"},
      {"zh-Hant", "cn"},     {"fr_CA", "fr"}, {"de_CH", "de"}, {"ja_JP", "jp"}, {"ko_KR", "kr"},
      {"es_MX", "sp"},       {"ru_RU", "ru"}, {"en_GB", "us"}, {"C", "us"},     {"", "us"},
  };
  for (const auto& [locale, code] : cases) {
    SCOPED_TRACE(locale);
    // The previous case left its guess stored, and a stored code wins over the locale, so the key
    // must go before the next load.
    Prefs::DeleteKey("l10n");
    L10nManager::_texts_default.clear();
    Device::OverrideLocale(locale);
    L10nManager::LoadL10nTexts();
    EXPECT_EQ(Prefs::GetString("l10n"), code);
    EXPECT_EQ(L10nManager::GetLanguage(), code);
  }
  // Later runs keep the stored choice whatever the system says.
  Prefs::SetString("l10n", "de");
  NextRun();
  Device::OverrideLocale("fr_FR");
  L10nManager::LoadL10nTexts();
  EXPECT_EQ(L10nManager::GetLanguage(), "de");
}

TEST_F(L10nTest, UnsupportedStoredCodeIsRepairedToDefault) {
  Prefs::SetString("l10n", "xx");
  EXPECT_EQ(L10nManager::GetLanguage(), "us");
  // The getter does more than answer "us": it also writes the repaired code back to the
  // preference.
  EXPECT_EQ(Prefs::GetString("l10n"), "us");
  Prefs::SetString("l10n", "US");  // codes are case-sensitive
  L10nManager::LoadL10nTexts();
  EXPECT_EQ(Prefs::GetString("l10n"), "us");
  EXPECT_EQ(L10nManager::Get("settings"), "Settings");
  // An absent preference reads as "us" without a guess.
  Prefs::DeleteKey("l10n");
  EXPECT_EQ(L10nManager::GetLanguage(), "us");
}

TEST_F(L10nTest, SetLanguageSwitchesTextsAtOnceAndKeepsTheDefaultTable) {
  EXPECT_EQ(L10nManager::Get("settings"), "N/A");  // nothing loaded yet
  Device::OverrideLocale("en_US");
  L10nManager::LoadL10nTexts();
  EXPECT_EQ(L10nManager::Get("settings"), "Settings");
  // Plain auto makes a copy here, so the comparison after two language switches would notice any
  // change to the live table.
  const auto default_table = L10nManager::_texts_default;
  L10nManager::SetLanguage("fr");
  EXPECT_EQ(Prefs::GetString("l10n"), "fr");
  EXPECT_EQ(L10nManager::Get("settings"), "Paramètres");
  L10nManager::SetLanguage("jp");
  EXPECT_EQ(L10nManager::Get("settings"), "設定");
  EXPECT_EQ(L10nManager::_texts_default, default_table);
  L10nManager::SetLanguage("zz");  // stored, then repaired by the reload
  EXPECT_EQ(L10nManager::GetLanguage(), "us");
  EXPECT_EQ(L10nManager::Get("settings"), "Settings");
}

// Small tables of our own, to see the fallbacks.
class L10nFixtureTables : public L10nTest {
 protected:
  void SetUp() override {
    L10nTest::SetUp();
    // The key "only_us" and the non-string values exist in this table alone, so reading them under
    // "de" exercises the fallback and the conversion to text together.
    WriteFile(root_ / "l10n/us.json",
              R"({"settings": "Settings", "only_us": "English only", "level": "Level {0}",
                  "count": 3, "flag": true})");
    WriteFile(root_ / "l10n/de.json", R"({"settings": "Einstellungen", "level": "Stufe {0}"})");
    zp::Resources::SetRoot(root_);
  }
  // Built from dir_, which belongs to a base class and is therefore constructed before this
  // member.
  std::filesystem::path root_ = dir_ / "resources";
};

TEST_F(L10nFixtureTables, MissingTextsFallBackToDefaultThenNotAvailable) {
  Prefs::SetString("l10n", "de");
  L10nManager::LoadL10nTexts();
  EXPECT_EQ(L10nManager::Get("settings"), "Einstellungen");
  EXPECT_EQ(L10nManager::Get("only_us"), "English only");
  EXPECT_EQ(L10nManager::Get("nowhere"), "N/A");
  EXPECT_EQ(L10nManager::Get("level", {"7"}), "Stufe 7");
  EXPECT_EQ(L10nManager::Get("nowhere", {"7"}), "N/A");
  EXPECT_EQ(L10nManager::Get("count"), "3");
  EXPECT_EQ(L10nManager::Get("flag"), "true");
}

TEST_F(L10nFixtureTables, MissingOrMalformedTableStopsLoadingNamingTheFile) {
  struct Case {
    const char* code;
    const char* content;  // nullptr: no file
  };
  const std::vector<Case> cases = {
      {"fr", nullptr},
      {"fr", "{\"settings\": \"Paramètres\""},
      {"fr", "[\"settings\", \"Paramètres\"]"},
      {"fr", "\"settings\""},
      {"fr", "{\"settings\": {\"nested\": \"x\"}}"},
      {"fr", "{\"settings\": null}"},
      {"fr", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    // Clears the file of the previous case; remove simply returns false when there is none, as in
    // the first round.
    std::filesystem::remove(root_ / "l10n/fr.json");
    if (c.content) WriteFile(root_ / "l10n/fr.json", c.content);
    Prefs::SetString("l10n", c.code);
    try {
      L10nManager::LoadL10nTexts();
      ADD_FAILURE() << "loaded";
    } catch (const L10nError& e) {
      EXPECT_NE(std::string(e.what()).find((root_ / "l10n/fr.json").string()), std::string::npos)
          << e.what();
    }
  }
  // The default table is required too.
  std::filesystem::remove(root_ / "l10n/us.json");
  // Emptied so that a default table kept from the loads above cannot stand in for the file just
  // removed. The "de" table is intact, so the error has to name us.json.
  L10nManager::_texts_default.clear();
  Prefs::SetString("l10n", "de");
  try {
    L10nManager::LoadL10nTexts();
    ADD_FAILURE() << "loaded";
  } catch (const L10nError& e) {
    EXPECT_NE(std::string(e.what()).find("l10n/us.json"), std::string::npos) << e.what();
  }
}

TEST(L10nFormat, ReplacesNumberedItems) {
  const std::vector<std::string> p = {"A", "B"};
  // With two arguments, "{1}{0}{1}" becomes "BAB". Doubled braces turn into literal single ones, a
  // format or width suffix as in "{0:D2}" or "{1,4}" is dropped, and an index past the end such as
  // "{2}" stays as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{0} and {1}", "A and B"},
      {"{1}{0}{1}", "BAB"},
      {"{{0}} is {0}", "{0} is A"},
      {"{0:D2}/{1,4}", "A/B"},
      {"{2} stays", "{2} stays"},
      {"{x} {} {", "{x} {} {"},
      {"closing } alone", "closing } alone"},
      {"", ""},
  };
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(L10nManager::Format(format, p), expected) << format;
  }
  EXPECT_EQ(L10nManager::Format("{0}", {}), "{0}");
}

}  // namespace
