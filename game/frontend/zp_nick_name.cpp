/*
 * Turns typed text into a storable name by working on code points: decode, filter, trim, cut,
 * encode again. The length limit therefore counts characters rather than bytes, and the cut cannot
 * split a UTF-8 sequence.
 */
#include "game/frontend/zp_nick_name.h"

#include <vector>

namespace {

// Decodes UTF-8, dropping malformed sequences, overlong forms and surrogates.
std::vector<char32_t> Decode(const std::string& s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that cannot
    // start a sequence.
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xE  ? 2
                : (c >> 3) == 0x1E ? 3
                                   : -1;
    if (extra < 0) {
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // A rejected sequence skips only its first byte, so a valid character right after a broken
    // lead byte survives. C0 80 decodes to 0, below the minimum 0x80, and both bytes are dropped
    // in turn.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsControl(char32_t cp) {
  // C0, DEL, C1, and the invisible format marks that can reorder or hide a line (bidi controls,
  // zero-width characters, the byte-order mark).
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool IsSpace(char32_t cp) {
  return cp == U' ' || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A);
}

}  // namespace

std::optional<std::string> ZPNickName::Clean(const std::string& typed) {
  std::vector<char32_t> cps;
  for (char32_t cp : Decode(typed))
    if (!IsControl(cp)) cps.push_back(cp);
  size_t b = 0, e = cps.size();
  while (b < e && IsSpace(cps[b])) ++b;
  while (e > b && IsSpace(cps[e - 1])) --e;
  // The cut can leave a space at the end, hence the second trim: 15 letters, a space and a letter
  // are cut to 16 and end up as 15.
  if (e - b > static_cast<size_t>(MAX_LENGTH)) e = b + MAX_LENGTH;
  while (e > b && IsSpace(cps[e - 1])) --e;
  if (b == e) return std::nullopt;
  std::string out;
  for (size_t i = b; i < e; ++i) Encode(cps[i], out);
  return out;
}
