// The picture registry, the painter's helpers and the toolkit's own shapes: a white square for
// plain fills, the button and panel shapes the builder uses, an outline frame, and the close cross
// and glow of the ad card. Other pictures come from generators (Pictures::AddGenerator).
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
// In the order they were added; kept across resets.
std::vector<std::pair<std::string, std::function<void()>>>& Generators() {
  static std::vector<std::pair<std::string, std::function<void()>>> g;
  return g;
}
bool g_generated = false;
bool g_generating = false;

using gen::Plain;
using gen::RoundedShape;
using gen::SegmentDistance;
using gen::Smooth;

void GenerateToolkitShapes() {
  // A white square: plain colour fills (the fade cover, bars).
  auto white = std::make_shared<Texture>(4, 4, 4);
  white->pixels.assign(4 * 4 * 4, 255);
  Pictures::Register("white", Plain(white));

  // Button and panel shapes: white rounded rectangles, tinted by the image colour, drawn sliced.
  Pictures::Register("button", RoundedShape(31, 18, 0, 0.18f, 24));  // lighter at the top
  Pictures::Register("panel", RoundedShape(31, 14, 0, 0, 20));
  Pictures::Register("frame", RoundedShape(30, 12, 2.5f, 0, 20));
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

constexpr float kPi = 3.14159265358979f;

}  // namespace

float gen::Smooth(float edge0, float edge1, float x) {
  float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float gen::RoundedBox(float x, float y, float hx, float hy, float r) {
  float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float gen::SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  float dx = wx - vx * t, dy = wy - vy * t;
  return std::sqrt(dx * dx + dy * dy);
}

Picture gen::Plain(std::shared_ptr<Texture> t) {
  Picture p;
  p.texture = std::move(t);
  return p;
}

Picture gen::Sliced(std::shared_ptr<Texture> t, float border) {
  Picture p = Plain(std::move(t));
  std::fill(std::begin(p.border), std::end(p.border), border);
  return p;
}

Picture gen::RoundedShape(float half, float radius, float ring, float shade_drop, float border) {
  return Sliced(Paint(64, 64,
                      [=](float u, float v) {
                        float d = RoundedBox(u * 64 - 32, v * 64 - 32, half, half, radius);
                        float shade = 1 - shade_drop * v;
                        float a = ring > 0 ? 1 - Smooth(-0.8f, 0.4f, std::fabs(d + ring) - ring)
                                           : 1 - Smooth(-1, 0, d);
                        return Color{shade, shade, shade, a};
                      }),
                border);
}

bool gen::InStar(float x, float y, float cx, float cy, float r, float degrees) {
  float dx = x - cx, dy = y - cy;
  float d = std::sqrt(dx * dx + dy * dy);
  if (d > r) return false;
  if (d < r * 0.382f * 0.81f) return true;
  // Angle from the upward point, clockwise in a y-down field.
  float a = std::atan2(dx, -dy) - degrees * kPi / 180;
  float sector = 2 * kPi / 5;
  a = std::fmod(std::fmod(a, sector) + sector, sector);
  if (a > sector / 2) a = sector - a;
  // Edge of the star between the outer point (angle 0, radius r) and the inner corner
  // (angle sector / 2, radius 0.382 r), as a straight line in the plane.
  float ri = r * 0.381966f;
  float px = 0, py = r, qx = ri * std::sin(sector / 2), qy = ri * std::cos(sector / 2);
  float sx = d * std::sin(a), sy = d * std::cos(a);
  float cross = (qx - px) * (sy - py) - (qy - py) * (sx - px);
  return cross <= 0;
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
  GenerateToolkitShapes();
  auto generators = Generators();  // a copy: a generator may add another
  for (auto& [name, generate] : generators) generate();
  g_generating = false;
  g_generated = true;
}

void Pictures::AddGenerator(const std::string& name, std::function<void()> generate) {
  auto& all = Generators();
  auto it = std::find_if(all.begin(), all.end(), [&](auto& g) { return g.first == name; });
  if (it != all.end())
    it->second = generate;
  else
    all.emplace_back(name, generate);
  // Pictures already drawn stay; this generator's are drawn now.
  if (g_generated) generate();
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
