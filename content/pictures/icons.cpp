// The screens' icons and the flags, drawn into the picture registry.
#include <algorithm>
#include <cmath>

#include "content/pictures/pictures.h"
#include "engine/ui/picture_paint.h"

namespace content::pictures {
namespace {

namespace gen = zp::ui::gen;
using zp::Color;
using zp::ui::Pictures;
using zp::ui::gen::Plain;
using zp::ui::gen::RoundedShape;
using zp::ui::gen::SegmentDistance;
using zp::ui::gen::Smooth;

void GenerateIcons() {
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
}

void GenerateFlags() {
  for (const std::string& code : FlagCodes()) Pictures::Register(code, Plain(Flag(code, 96, 64)));
  for (const std::string& code : LanguageCodes())
    if (const zp::ui::Picture* p = Pictures::Find(code))
      Pictures::Register(code + "_gray", Plain(zp::ui::gen::Desaturate(*p->texture)));
}

}  // namespace

const std::vector<std::string>& FlagCodes() {
  static const std::vector<std::string> names = {"us", "eu", "jp", "ru", "fr",
                                                 "de", "cn", "kr", "pt", "sp"};
  return names;
}

const std::vector<std::string>& LanguageCodes() {
  static const std::vector<std::string> codes = {"us", "fr", "de", "cn", "jp",
                                                 "kr", "pt", "sp", "ru"};
  return codes;
}

void Register() {
  Pictures::AddGenerator("content/pictures", [] {
    GenerateIcons();
    GenerateFlags();
  });
}

}  // namespace content::pictures
