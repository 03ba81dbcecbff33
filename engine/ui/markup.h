#pragma once
// Colour markup of text labels: "<color=#RRGGBB>" (or "#RRGGBBAA") opens a colour, "</color>"
// closes the innermost one; colours nest. Anything else that looks like a tag (a malformed colour,
// an unknown tag, a closing tag with nothing open) is shown as typed. "&lt;" shows as "<" and
// "&amp;" as "&", which is how EscapeMarkup makes outside text (a player's nickname) show as
// typed inside a formatted line.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace zp::ui {

/// A stretch of text in one colour; `color` is empty for the label's own colour.
struct MarkupRun {
  std::u32string text;
  std::optional<Color> color;
  bool operator==(const MarkupRun&) const = default;
};

/// Splits UTF-8 text with markup into runs of one colour each (adjacent runs differ in colour).
std::vector<MarkupRun> ParseMarkup(const std::string& utf8);
/// The text as it shows, without the tags (UTF-8).
std::string StripMarkup(const std::string& utf8);
/// Makes outside text show exactly as typed when placed in a line with markup.
std::string EscapeMarkup(const std::string& utf8);
/// Parses "#RRGGBB" or "#RRGGBBAA"; none when malformed.
std::optional<Color> ParseHexColor(const std::string& text);

/// Encodes code points as UTF-8.
std::string EncodeUtf8(const std::u32string& text);

}  // namespace zp::ui
