/*
 * Checks what other players send before NetworkRoom uses it. Announcements are repaired: bad
 * bytes, control characters and odd colours are replaced or removed. Reports are refused whole
 * when a number is not finite or out of bounds, and otherwise only shortened.
 */
#include "game/network/room_checks.h"

#include <algorithm>
#include <cmath>

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when it is invalid.
size_t SequenceLength(const std::string& s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // Each following byte adds six bits: for C3 A9 the lead gives 3, and 3 * 64 + 0x29 makes 0xE9.
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value allowed for each length. C0 80 decodes to 0 in two bytes, below 0x80, so this
  // overlong form is refused, as are surrogates.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

bool IsControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

bool Finite(zp::Vector3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool InBounds(zp::Vector3 v) {
  return std::fabs(v.x) <= RoomChecks::kLevelBound && std::fabs(v.y) <= RoomChecks::kLevelBound &&
         std::fabs(v.z) <= RoomChecks::kLevelBound;
}

// The whole-number range reaches one further on the negative side than the float check does.
bool InBounds(int32_t fixed) {
  return fixed >= -static_cast<int32_t>(RoomChecks::kLevelBound) - 1 &&
         fixed <= static_cast<int32_t>(RoomChecks::kLevelBound);
}

}  // namespace

std::string RoomChecks::CleanName(const std::string& utf8) {
  std::string out;
  size_t chars = 0;
  // The limit counts characters, not bytes, and dropped control characters do not use it up. After
  // an invalid byte the scan moves on by one, so the next valid sequence is still found.
  for (size_t i = 0; i < utf8.size() && chars < kMaxNameLength;) {
    uint32_t cp = 0;
    size_t n = SequenceLength(utf8, i, &cp);
    if (n == 0) {
      ++i;  // a stray byte: skipped
      continue;
    }
    if (!IsControl(cp)) {
      out.append(utf8, i, n);
      ++chars;
    }
    i += n;
  }
  return out;
}

zp::Color RoomChecks::CleanColor(zp::Color c) {
  // Tested before clamping, because std::clamp does not turn NaN into a number within the range.
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
    return kDefaultColor;
  auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {clamp(c.r), clamp(c.g), clamp(c.b), clamp(c.a)};
}

void RoomChecks::CleanReady(RpcDataPlayerReady& ready) {
  if (ready.name) ready.name = CleanName(*ready.name);
  ready.color = CleanColor(ready.color);
  if (ready.template_name && ready.template_name->size() > 64) ready.template_name->resize(64);
}

bool RoomChecks::AcceptReport(RpcDataPlayerUpdate& r) {
  if (!std::isfinite(r.lapsed_time) || !Finite(r.position) || !Finite(r.forward)) return false;
  if (!InBounds(r.position) || !InBounds(r.position_x_fixed) || !InBounds(r.position_y_fixed) ||
      !InBounds(r.position_z_fixed))
    return false;
  if (!r.actions) return true;
  // All actions are checked before the list is cut, so a bad number beyond the limit still refuses
  // the report.
  for (const auto& a : *r.actions)
    if (!std::isfinite(a.occurred_time) || !std::isfinite(a.float_property)) return false;
  if (r.actions->size() > kMaxActionsPerReport) r.actions->resize(kMaxActionsPerReport);
  return true;
}

void RoomChecks::DropServerActions(RpcDataPlayerUpdate& r) {
  if (!r.actions) return;
  // Type 255 marks a server action; the other actions keep their order.
  std::erase_if(*r.actions, [](const RpcDataPlayerUpdateAction& a) { return a.type == 255; });
}
