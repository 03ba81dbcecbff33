// The picture registry and the built-in pictures: flags with grey twins, and the icons the screens
// use (status light, check mark, spinner, button and panel shapes), all drawn here at start-up.
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/statics.h"
#include "engine/ui/pictures.h"

namespace zp::ui {
namespace {

std::map<std::string, Picture>& Registry() {
  static std::map<std::string, Picture> r;
  return r;
}
bool g_generated = false;
bool g_generating = false;

float Smooth(float edge0, float edge1, float x) {
  float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Signed distance to a rounded rectangle of half size (hx, hy) and corner radius r.
float RoundedBox(float x, float y, float hx, float hy, float r) {
  float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  float dx = wx - vx * t, dy = wy - vy * t;
  return std::sqrt(dx * dx + dy * dy);
}

Picture Plain(std::shared_ptr<Texture> t) {
  Picture p;
  p.texture = std::move(t);
  return p;
}

Picture Sliced(std::shared_ptr<Texture> t, float border) {
  Picture p = Plain(std::move(t));
  std::fill(std::begin(p.border), std::end(p.border), border);
  return p;
}

// A 64 x 64 rounded square, filled or (ring > 0) an outline of that width, drawn sliced.
Picture RoundedShape(float half, float radius, float ring, float shade_drop, float border) {
  return Sliced(gen::Paint(64, 64,
                           [=](float u, float v) {
                             float d = RoundedBox(u * 64 - 32, v * 64 - 32, half, half, radius);
                             float shade = 1 - shade_drop * v;
                             float a = ring > 0
                                           ? 1 - Smooth(-0.8f, 0.4f, std::fabs(d + ring) - ring)
                                           : 1 - Smooth(-1, 0, d);
                             return Color{shade, shade, shade, a};
                           }),
                border);
}

void GenerateIcons() {
  // A white square: plain colour fills (the fade cover, bars).
  auto white = std::make_shared<Texture>(4, 4, 4);
  white->pixels.assign(4 * 4 * 4, 255);
  Pictures::Register("white", Plain(white));

  // Button and panel shapes: white rounded rectangles, tinted by the image colour, drawn sliced.
  Pictures::Register("button", RoundedShape(31, 18, 0, 0.18f, 24));  // lighter at the top
  Pictures::Register("panel", RoundedShape(31, 14, 0, 0, 20));
  Pictures::Register("frame", RoundedShape(30, 12, 2.5f, 0, 20));
  // The status light: a disc with a soft rim and a highlight, tinted green or grey.
  Pictures::Register("status_light", Plain(gen::Paint(48, 48, [](float u, float v) {
                       float x = u * 2 - 1, y = v * 2 - 1, d = std::sqrt(x * x + y * y);
                       float hx = x + 0.3f, hy = y + 0.35f;
                       float high = std::max(0.0f, 1 - std::sqrt(hx * hx + hy * hy) * 2.2f);
                       float shade = std::min(1.0f, 0.78f + 0.22f * (1 - d) + high * 0.6f);
                       return Color{shade, shade, shade, 1 - Smooth(0.9f, 1.0f, d)};
                     })));
  // The check mark: two strokes with round ends.
  Pictures::Register("check", Plain(gen::Paint(64, 64, [](float u, float v) {
                       float x = u * 64, y = v * 64;
                       float d = std::min(SegmentDistance(x, y, 12, 34, 26, 48),
                                          SegmentDistance(x, y, 26, 48, 53, 16));
                       return Color{1, 1, 1, 1 - Smooth(5, 6.5f, d)};
                     })));
  // The checkbox: a rounded outline the check mark sits in.
  Pictures::Register("checkbox", RoundedShape(28, 9, 3, 0, 16));
  // The spinner: a ring whose opacity rises around it, with a rounded head.
  Pictures::Register("spinner", Plain(gen::Paint(64, 64, [](float u, float v) {
                       float x = u * 2 - 1, y = v * 2 - 1, d = std::sqrt(x * x + y * y);
                       float ring = std::fabs(d - 0.78f) - 0.14f;
                       float a = std::atan2(x, -y) / (2 * 3.14159265f);  // 0 at the top, clockwise
                       if (a < 0) a += 1;
                       float head = std::sqrt(x * x + (y + 0.78f) * (y + 0.78f)) - 0.14f;
                       float cover = 1 - Smooth(-0.03f, 0.03f, ring);
                       float alpha =
                           std::max(cover * (0.1f + 0.9f * a), 1 - Smooth(-0.03f, 0.03f, head));
                       return Color{1, 1, 1, alpha};
                     })));
  // A close cross for cards and popups.
  Pictures::Register("close", Plain(gen::Paint(48, 48, [](float u, float v) {
                       float x = u * 48, y = v * 48;
                       float d = std::min(SegmentDistance(x, y, 13, 13, 35, 35),
                                          SegmentDistance(x, y, 35, 13, 13, 35));
                       return Color{1, 1, 1, 1 - Smooth(3.5f, 5, d)};
                     })));
  // A soft round shadow or glow behind things.
  Pictures::Register("glow", Plain(gen::Paint(64, 64, [](float u, float v) {
                       float x = u * 2 - 1, y = v * 2 - 1, d = std::sqrt(x * x + y * y);
                       float a = std::max(0.0f, 1 - d);
                       return Color{1, 1, 1, a * a};
                     })));
}

void GenerateFlags() {
  for (const std::string& code : FlagNames()) {
    auto t = gen::Flag(code, 96, 64);
    Pictures::Register(code, Plain(t));
  }
  for (const std::string& code : LanguageCodes())
    if (const Picture* p = Pictures::Find(code))
      Pictures::Register(code + "_gray", Plain(gen::Desaturate(*p->texture)));
}

}  // namespace

const std::vector<std::string>& FlagNames() {
  static const std::vector<std::string> names = {"us", "eu", "jp", "ru", "fr",
                                                 "de", "cn", "kr", "pt", "sp"};
  return names;
}

const std::vector<std::string>& LanguageCodes() {
  static const std::vector<std::string> codes = {"us", "fr", "de", "cn", "jp",
                                                 "kr", "pt", "sp", "ru"};
  return codes;
}

std::shared_ptr<Texture> gen::Desaturate(const Texture& s) {
  auto t = std::make_shared<Texture>(s.width, s.height, 4);
  t->pixels = s.pixels;
  for (size_t i = 0; i + 3 < t->pixels.size(); i += 4) {
    uint8_t* p = &t->pixels[i];
    float l = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
    float g = 0.35f + 0.5f * l;  // lighter and flatter, so it reads as switched off
    p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(g * 255));
  }
  return t;
}

void GenerateBuiltinPictures() {
  if (g_generating) return;
  g_generating = true;
  GenerateIcons();
  GenerateFlags();
  g_generating = false;
  g_generated = true;
}

void Pictures::Register(const std::string& name, Picture picture) {
  Registry()[name] = std::move(picture);
}

const Picture* Pictures::Find(const std::string& name) {
  if (!g_generated) GenerateBuiltinPictures();
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : &it->second;
}

std::vector<std::string> Pictures::Names() {
  if (!g_generated) GenerateBuiltinPictures();
  std::vector<std::string> out;
  for (auto& [name, p] : Registry()) out.push_back(name);
  return out;
}

void Pictures::Reset() {
  Registry().clear();
  g_generated = false;
}

ZP_ON_STATICS_RESET(UiPictures) {
  Pictures::Reset();
}

}  // namespace zp::ui
