/*
 * Turns label text with colour tags into coloured runs, and converts between plain text, marked-up
 * text and UTF-8. Parsing works on decoded code points in one left-to-right pass, with a stack
 * holding the open colours. StripMarkup reuses that pass and joins the runs, so it drops exactly
 * the tags the parser accepts. A colour left open lasts to the end of the text.
 */
#include "engine/ui/markup.h"

#include "engine/render/glyph_atlas.h"

namespace zp::ui {
namespace {

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool StartsWith(const std::u32string& s, size_t at, const char* lit) {
  for (size_t k = 0; lit[k]; ++k)
    if (at + k >= s.size() || s[at + k] != static_cast<char32_t>(lit[k])) return false;
  return true;
}

// `len` counts the '#', and at + len must lie within `s`. Seven characters leave alpha at 1;
// "#FF8000" gives 1, 128/255 and 0.
std::optional<Color> ParseHex(const std::u32string& s, size_t at, size_t len) {
  if (len != 7 && len != 9) return std::nullopt;
  if (s[at] != U'#') return std::nullopt;
  float ch[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < (len - 1) / 2; ++i) {
    int hi = HexDigit(s[at + 1 + i * 2]), lo = HexDigit(s[at + 2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[i] = (hi * 16 + lo) / 255.0f;
  }
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

}  // namespace

std::optional<Color> ParseHexColor(const std::string& text) {
  std::u32string s = DecodeUtf8(text);
  return ParseHex(s, 0, s.size());
}

std::vector<MarkupRun> ParseMarkup(const std::string& utf8) {
  std::u32string s = DecodeUtf8(utf8);
  std::vector<MarkupRun> runs;
  std::vector<Color> stack;
  auto current = [&]() -> std::optional<Color> {
    if (stack.empty()) return std::nullopt;
    return stack.back();
  };
  auto put = [&](char32_t c) {
    std::optional<Color> col = current();
    // Runs start only when a character arrives, so a tag pair around nothing leaves no run, and
    // nesting the same colour doesn't split one.
    if (runs.empty() || runs.back().color != col) runs.push_back({{}, col});
    runs.back().text.push_back(c);
  };
  for (size_t i = 0; i < s.size();) {
    if (s[i] == U'<') {
      if (StartsWith(s, i, "<color=")) {
        size_t close = s.find(U'>', i);
        if (close != std::u32string::npos) {
          size_t at = i + 7;
          // The matched prefix holds no '>', so close >= at and the length can't wrap. A malformed
          // colour falls through to show '<' alone, and the scan resumes one character later.
          if (auto c = ParseHex(s, at, close - at)) {
            stack.push_back(*c);
            i = close + 1;
            continue;
          }
        }
      } else if (StartsWith(s, i, "</color>") && !stack.empty()) {
        stack.pop_back();
        i += 8;
        continue;
      }
    } else if (s[i] == U'&') {
      if (StartsWith(s, i, "&lt;")) {
        put(U'<');
        i += 4;
        continue;
      }
      // Output is not scanned again: "&amp;lt;" shows as "&lt;", not "<".
      if (StartsWith(s, i, "&amp;")) {
        put(U'&');
        i += 5;
        continue;
      }
    }
    put(s[i]);
    ++i;
  }
  return runs;
}

std::string StripMarkup(const std::string& utf8) {
  std::u32string all;
  for (const MarkupRun& r : ParseMarkup(utf8)) all += r.text;
  return EncodeUtf8(all);
}

std::string EscapeMarkup(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Going byte by byte can't split a character, since bytes of multi-byte UTF-8 sequences are all
  // 0x80 or above.
  for (char c : utf8) {
    if (c == '<')
      out += "&lt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace zp::ui
