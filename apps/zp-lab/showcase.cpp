/*
 * Builds one fixed screen that puts the toolkit's controls side by side, for pictures that can be
 * compared. BuildShowcase loads the table of the chosen language, looks its texts up by key and
 * lays out a column of controls on the left and a column of languages on the right, where each row
 * loads that language's own table. A missing table or key does not stop the build, because a
 * lookup falls back to the key. The caller gets back the root, the input field and the texts.
 */
#include "apps/zp-lab/showcase.h"

#include <nlohmann/json.hpp>

#include "content/pictures/pictures.h"
#include "engine/platform/resources.h"
#include "engine/ui/builder.h"
#include "engine/ui/markup.h"
#include "engine/ui/pictures.h"

namespace zp::ui {
namespace {

// Replaces the first {0} only, three characters long: "in {0} s" with "90" gives "in 90 s". A
// pattern without it comes back unchanged.
std::string Format(std::string pattern, const std::string& arg) {
  auto at = pattern.find("{0}");
  if (at != std::string::npos) pattern.replace(at, 3, arg);
  return pattern;
}

// A missing key returns the key itself, so a gap in a table shows up in the picture as a raw key
// instead of an empty spot.
std::string Get(const std::map<std::string, std::string>& t, const std::string& key) {
  auto it = t.find(key);
  return it == t.end() ? key : it->second;
}

}  // namespace

std::map<std::string, std::string> LoadLanguageTable(const std::string& code) {
  std::map<std::string, std::string> out;
  auto text = Resources::LoadText("l10n/" + code + ".json");
  if (!text) return out;
  // The false switches parse exceptions off: broken JSON gives a discarded value, which is not an
  // object and so ends as an empty table, like a missing file.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  // Values that are not strings are skipped, since get<std::string> would throw on them.
  for (auto& [k, v] : j.items())
    if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

Showcase BuildShowcase(Node* parent, const std::string& language) {
  content::pictures::Register();  // its flags and icons
  Showcase s;
  s.texts = LoadLanguageTable(language);
  const auto& t = s.texts;
  SceneObject* root = MakeCanvas("Showcase", parent, 0);
  s.root = root;
  Node* r = root->GetNode();
  Image* bg = MakeImage("Background", r, "white", {0.5f, 0.5f}, {}, {100, 100},
                        Color{0.13f, 0.16f, 0.24f, 1});
  Stretch(bg->GetSceneObject());

  // Left column: the main texts and controls.
  SceneObject* left = MakeRect("Left", r, {0, 0.5f}, {40, 0}, {960, 1040});
  // With the pivot on the same left-middle point as the anchor, the 40 is the gap to the parent's
  // left edge and not the place of the column's centre.
  EnsureRect(left)->SetPivot({0, 0.5f});
  Node* l = left->GetNode();
  Text* title = MakeText("Title", l, Get(t, "settings"), 72, {0.5f, 1}, {0, -60}, {960, 110},
                         Color{1, 1, 1, 1});
  title->alignment = TextAnchor::kMiddleLeft;
  std::string waiting = "<color=#FFFF55>" + Get(t, "players") + ": <color=#55FF55>3</color> / 24" +
                        "</color>\n<color=#55FFFF>" + Format(Get(t, "game_will_start"), "90") +
                        "</color>";
  Text* info = MakeText("Information", l, waiting, 44, {0.5f, 1}, {0, -205}, {960, 130});
  info->alignment = TextAnchor::kMiddleLeft;

  // A progress bar: a dark track and a horizontal fill at 60 %.
  Image* track =
      MakeImage("Progress", l, "panel", {0, 1}, {0, -320}, {700, 56}, Color{0.05f, 0.06f, 0.1f, 1});
  track->type = Image::Type::kSliced;
  // The left pivot makes the bar run from 0 to 700, clear of the status light, whose 64 units
  // around 760 begin at 728.
  EnsureRect(track->GetSceneObject())->SetPivot({0, 0.5f});
  Image* fill = MakeImage("Fill", track->GetNode(), "white", {0.5f, 0.5f}, {}, {100, 100},
                          Color{0.3f, 0.85f, 0.35f, 1});
  // The inset of 8 on each side leaves 684 by 40 of the track; 0.6 of that is about 410 wide,
  // which agrees with the "3 / 5" text.
  EnsureRect(fill->GetSceneObject())->StretchToParent(8, 8, 8, 8);
  fill->type = Image::Type::kFilled;
  fill->SetFillAmount(0.6f);
  MakeText("TextProgress", track->GetNode(), "3 / 5", 36, {0.5f, 0.5f}, {}, {700, 56});

  // Tinted images: the status light in green, a check mark in yellow, a spinner turned a bit.
  MakeImage("ImageStatus", l, "status_light", {0, 1}, {760, -320}, {64, 64}, Color{0, 1, 0, 1});
  MakeImage("ImageChecked", l, "check", {0, 1}, {850, -320}, {72, 72}, Color{1, 0.85f, 0.2f, 1});
  Image* spin = MakeImage("Spinner", l, "spinner", {0, 1}, {950, -320}, {72, 72}, Color::White());
  spin->GetNode()->SetLocalEulerAngles({0, 0, 45});

  // Buttons: one shown pressed, one in its normal state.
  Button* pressed = MakeButton("ButtonConfirm", l, Get(t, "confirm"), {0, 1}, {180, -440},
                               {360, 100}, Color{0.25f, 0.62f, 1, 1});
  pressed->SetForcedPressed(true);
  MakeButton("ButtonCancel", l, Get(t, "cancel"), {0, 1}, {580, -440}, {360, 100},
             Color{0.25f, 0.62f, 1, 1});

  // The nickname editor, focused, with a nickname that looks like markup; the ticker line below
  // shows the same nickname inside a formatted line.
  const std::string nick = "<color=#FF0000>x";
  MakeText("TitleName", l, Get(t, "name"), 40, {0, 1}, {120, -560}, {240, 70})->alignment =
      TextAnchor::kMiddleLeft;
  s.field = MakeInputField("InputNickName", l, Get(t, "name"), {0, 1}, {640, -560}, {640, 84}, 40);
  s.field->SetText(nick);
  s.field->Focus();
  // Without the escaping, the tag in the nickname would act as markup and recolour the rest of the
  // line.
  std::string ticker = "<color=#FFFF55>" + EscapeMarkup(nick) + " " + Get(t, "finish") +
                       "</color> <color=#00FF90>" + Get(t, "rank") + ": 4</color>";
  Text* tick = MakeText("TextScrollable", l, ticker, 40, {0.5f, 1}, {0, -670}, {960, 70});
  tick->alignment = TextAnchor::kMiddleLeft;
  Text* body = MakeText("Content", l, Get(t, "exit_warning"), 36, {0.5f, 1}, {0, -820}, {960, 200},
                        Color{0.85f, 0.88f, 0.95f, 1});
  body->alignment = TextAnchor::kUpperLeft;
  body->best_fit = true;
  body->max_size = 40;
  body->min_size = 20;

  // Right column: one row per language, its flag (grey except the language in use) and caption.
  Image* panel = MakeImage("Languages", r, "panel", {1, 0.5f}, {-40, 0}, {560, 1000},
                           Color{0.2f, 0.24f, 0.34f, 1});
  panel->type = Image::Type::kSliced;
  EnsureRect(panel->GetSceneObject())->SetPivot({1, 0.5f});
  const auto& codes = content::pictures::LanguageCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string& code = codes[i];
    // Rows are 104 apart: the first is at -60, the ninth at -892. A tenth at -996 would cross the
    // lower edge of the 1000 high panel.
    float y = -60 - static_cast<float>(i) * 104;
    // Each code needs two pictures, such as "fr" and "fr_gray".
    std::string flag = code == language ? code : code + "_gray";
    MakeImage("Flag_" + code, panel->GetNode(), flag, {0, 1}, {80, y}, {96, 64});
    auto table = LoadLanguageTable(code);
    std::string caption = Get(table, "start_game");
    // This goes into the map that t refers to; the code in the key keeps it from overwriting the
    // chosen language's own start_game.
    s.texts["start_game_" + code] = caption;
    Text* c =
        MakeText("Caption_" + code, panel->GetNode(), caption, 42, {0, 1}, {340, y}, {380, 90});
    c->alignment = TextAnchor::kMiddleLeft;
    c->best_fit = true;
    c->max_size = 42;
    c->min_size = 18;
  }
  return s;
}

}  // namespace zp::ui
