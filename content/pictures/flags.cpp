// Our own simplified flag designs, drawn in a 3 x 2 field (x to the right, y down).
#include <cmath>
#include <functional>
#include <map>

#include "content/pictures/pictures.h"
#include "engine/ui/picture_paint.h"

namespace content::pictures {
namespace {

using zp::Color;
using zp::Texture;
using zp::ui::gen::InStar;

constexpr float kPi = 3.14159265358979f;

// Splits a packed 0xRRGGBB value into channels from 0 to 1, fully opaque: 0xB22234 gives 178, 34
// and 52, each divided by 255.
Color Hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1};
}

bool InDisc(float x, float y, float cx, float cy, float r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

using Design = std::function<Color(float x, float y)>;

Color Us(float x, float y) {
  const Color red = Hex(0xB22234), white = Hex(0xFFFFFF), blue = Hex(0x3C3B6E);
  // The canton is tested before the stripes because it covers them. Its height of 14/13 is seven
  // stripes of 2/13, so its lower edge meets a stripe's edge.
  if (x < 1.2f && y < 14.0f / 13.0f) {
    // Canton: a 6 x 5 grid of stars with a staggered 5 x 4 grid between.
    for (int row = 0; row < 9; ++row)
      for (int col = 0; col < 11; ++col) {
        // Skipping odd sums leaves 6 stars in the 5 even rows and 5 in the 4 odd ones: 50 in all.
        if ((row + col) % 2) continue;
        float cx = 0.1f + col * 0.1f, cy = 0.06f + row * 0.1185f;
        if (InStar(x, y, cx, cy, 0.045f)) return white;
      }
    return blue;
  }
  // Thirteen stripes, numbered 0 to 12 downward, so the first and last are red. At y = 1 the
  // quotient is 6.5, stripe 6, also red.
  int stripe = static_cast<int>(y / (2.0f / 13.0f));
  return stripe % 2 ? white : red;
}

Color Eu(float x, float y) {
  for (int i = 0; i < 12; ++i) {
    // Steps of 30 degrees clockwise from the top, since y grows downward: i = 0 lands at (1.5,
    // 0.34) and i = 3 at (2.16, 1).
    float a = i * kPi / 6;
    if (InStar(x, y, 1.5f + 0.66f * std::sin(a), 1.0f - 0.66f * std::cos(a), 0.11f))
      return Hex(0xFFCC00);
  }
  return Hex(0x003399);
}

Color Jp(float x, float y) {
  return InDisc(x, y, 1.5f, 1.0f, 0.6f) ? Hex(0xBC002D) : Hex(0xFFFFFF);
}

Color Ru(float, float y) {
  return y < 2.0f / 3 ? Hex(0xFFFFFF) : y < 4.0f / 3 ? Hex(0x0039A6) : Hex(0xD52B1E);
}

Color Fr(float x, float) {
  return x < 1 ? Hex(0x0055A4) : x < 2 ? Hex(0xFFFFFF) : Hex(0xEF4135);
}

Color De(float, float y) {
  return y < 2.0f / 3 ? Hex(0x000000) : y < 4.0f / 3 ? Hex(0xDD0000) : Hex(0xFFCE00);
}

Color Cn(float x, float y) {
  const Color yellow = Hex(0xFFDE00);
  if (InStar(x, y, 0.5f, 0.5f, 0.3f)) return yellow;
  const float small[4][2] = {{1.0f, 0.2f}, {1.2f, 0.4f}, {1.2f, 0.7f}, {1.0f, 0.9f}};
  for (auto& s : small) {
    // Each small star points at the large one.
    float turn = std::atan2(0.5f - s[1], 0.5f - s[0]) * 180 / kPi + 90;
    // The turn is counted from a star pointing up, hence the 90 added to an angle measured from
    // the x axis.
    if (InStar(x, y, s[0], s[1], 0.1f, turn)) return yellow;
  }
  return Hex(0xDE2910);
}

Color Kr(float x, float y) {
  const Color red = Hex(0xCD2E3A), blue = Hex(0x0047A0), black = Hex(0x000000);
  float dx = x - 1.5f, dy = y - 1.0f;
  float r = 0.5f;
  if (dx * dx + dy * dy <= r * r) {
    // The circle turned by the flag's diagonal: red above, blue below, with an S-shaped divide.
    float t = std::atan2(2.0f, 3.0f);
    // u runs along the tilted divide and v across it, with negative v on the upper side.
    float u = dx * std::cos(t) + dy * std::sin(t), v = -dx * std::sin(t) + dy * std::cos(t);
    // The two half-size discs must be tested before the plain halves: each carries its colour
    // across the divide, and together they make the S.
    if (InDisc(u, v, -r / 2, 0, r / 2)) return red;
    if (InDisc(u, v, r / 2, 0, r / 2)) return blue;
    return v < 0 ? red : blue;
  }
  // Four groups of three bars in the corners, along the diagonals.
  const float corners[4][2] = {{0.55f, 0.4f}, {2.45f, 1.6f}, {2.45f, 0.4f}, {0.55f, 1.6f}};
  for (int i = 0; i < 4; ++i) {
    float cx = corners[i][0], cy = corners[i][1];
    // The unit vector from the group's centre to the flag's centre. The bars are stacked along it
    // and stretch across it.
    float ax = 1.5f - cx, ay = 1.0f - cy, len = std::sqrt(ax * ax + ay * ay);
    ax /= len, ay /= len;
    float along = (x - cx) * ax + (y - cy) * ay, across = -(x - cx) * ay + (y - cy) * ax;
    if (std::fabs(across) > 0.25f || std::fabs(along) > 0.19f) continue;
    float k = (along + 0.19f) / 0.38f * 5;  // 5 slots: bar, gap, bar, gap, bar
    int slot = static_cast<int>(k);
    // Even slots are bars, and slot / 2 numbers them 0 to 2. Along = 0 gives k = 2.5, so slot 2,
    // the middle bar. One bar per group is broken, and its gap falls through to the white below.
    if (slot % 2 == 0) {
      // Broken bars differ per corner so the four groups read as different signs.
      bool broken = ((i + slot / 2) % 3 == 1) && std::fabs(across) < 0.03f;
      if (!broken) return black;
    }
  }
  return Hex(0xFFFFFF);
}

Color Pt(float x, float y) {
  const float cx = 1.2f, cy = 1.0f;
  float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  // The shield comes first, as it lies inside the ring. The distance limit trims the corners of
  // its rectangle.
  if (d <= 0.2f && std::fabs(x - cx) < 0.14f && y > cy - 0.2f && y < cy + 0.18f) {
    bool inner = std::fabs(x - cx) < 0.09f && y > cy - 0.13f && y < cy + 0.12f;
    return inner ? Hex(0xFFFFFF) : Hex(0xDA291C);
  }
  if (d <= 0.42f && d >= 0.3f) return Hex(0xFFE900);
  if (d < 0.3f && std::fabs(y - cy) < 0.03f) return Hex(0xFFE900);
  return x < 1.2f ? Hex(0x006600) : Hex(0xFF0000);
}

Color Sp(float x, float y) {
  const Color red = Hex(0xAA151B), yellow = Hex(0xF1BF00);
  // Bands in the ratio 1 : 2 : 1, so everything below this line deals with the yellow middle only.
  if (y < 0.5f || y >= 1.5f) return red;
  // A simple emblem toward the hoist: a crowned shield between two pillars.
  if (x > 0.6f && x < 1.1f && y > 0.75f && y < 1.3f) {
    if (y < 0.85f) return Hex(0xC8B100);
    bool left = x < 0.85f, top = y < 1.07f;
    // Equal flags mean top left or bottom right, which gives a two by two checker.
    return left == top ? Hex(0xC60B1E) : Hex(0xE8D7A8);
  }
  if ((std::fabs(x - 0.5f) < 0.035f || std::fabs(x - 1.2f) < 0.035f) && y > 0.8f && y < 1.3f)
    return Hex(0x9E9E9E);
  return yellow;
}

// Built on the first call and kept for the whole run. A code added to FlagCodes needs an entry
// here too, or Flag returns null for it.
const std::map<std::string, Design>& Designs() {
  static const std::map<std::string, Design> designs = {
      {"us", Us}, {"eu", Eu}, {"jp", Jp}, {"ru", Ru}, {"fr", Fr},
      {"de", De}, {"cn", Cn}, {"kr", Kr}, {"pt", Pt}, {"sp", Sp}};
  return designs;
}

}  // namespace

std::shared_ptr<Texture> Flag(const std::string& code, int w, int h) {
  auto it = Designs().find(code);
  if (it == Designs().end()) return nullptr;
  const Design& design = it->second;
  // Scales the unit square to the 3 x 2 field, so a w : h other than 3 : 2 stretches the design.
  return zp::ui::gen::Paint(w, h, [&](float u, float v) { return design(u * 3, v * 2); });
}

}  // namespace content::pictures
