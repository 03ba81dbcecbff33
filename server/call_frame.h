#pragma once
// The relay's fast path: a call frame read in place, and its relay frame written from the call's
// own bytes (one allocation, two copies), instead of decoding the call into a net::Call and
// encoding a net::CallRelay field by field. Both read and write exactly what net::Decode and
// net::EncodeFrame do; a frame the fast reader does not take goes through net::Decode, which
// says what is wrong with it.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/net/protocol.h"

namespace zp::server {

/// A call frame's fields, pointing into its bytes.
struct CallView {
  std::span<const uint8_t> frame;  ///< the whole frame, its type byte first
  int32_t view_id = 0;
  std::string_view method;
  net::CallTarget target = net::CallTarget::kOthers;
  int32_t target_actor = 0;
  bool is_int = false;
  int32_t int_value = 0;
  std::span<const uint8_t> argument;
  uint64_t secret = 0;
  /// Where the fields the relay repeats lie in the frame: view id, method and target, then the
  /// argument (flag, value, length and bytes).
  size_t head_begin = 0, head_end = 0, argument_begin = 0, argument_end = 0;
};

/// Reads a call frame as net::Decode would take it (type byte, every field within its limits,
/// nothing after the secret); false for anything else.
bool ReadCall(std::span<const uint8_t> frame, CallView* call);

/// The relay frame of a call read by ReadCall, stamped with its sender's actor number: the bytes
/// net::EncodeFrame(net::CallRelay{...}) gives for it.
std::vector<uint8_t> RelayFrame(const CallView& call, int32_t sender_actor);

// ---- inline definitions ----

namespace detail {

// Little-endian fields, as the protocol's writer lays them out.
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace detail

inline bool ReadCall(std::span<const uint8_t> frame, CallView* call) {
  const uint8_t* p = frame.data();
  const size_t size = frame.size();
  if (size < 1 || p[0] != static_cast<uint8_t>(net::FrameType::kCall)) return false;
  size_t pos = 1;
  auto need = [&](size_t n) { return size - pos >= n; };
  // view id (4), method length (2)
  if (!need(6)) return false;
  call->head_begin = pos;
  call->view_id = static_cast<int32_t>(detail::Le32(p + pos));
  size_t method = size_t(p[pos + 4]) | size_t(p[pos + 5]) << 8;
  pos += 6;
  if (method > net::kMaxMethod || !need(method)) return false;
  call->method = {reinterpret_cast<const char*>(p + pos), method};
  pos += method;
  // target (1), target actor (4), argument flag (1), value (4), length (4)
  if (!need(14)) return false;
  if (p[pos] >= net::kCallTargetCount) return false;
  call->target = static_cast<net::CallTarget>(p[pos]);
  call->head_end = ++pos;
  call->target_actor = static_cast<int32_t>(detail::Le32(p + pos));
  pos += 4;
  call->argument_begin = pos;
  if (p[pos] > 1) return false;
  call->is_int = p[pos] == 1;
  call->int_value = static_cast<int32_t>(detail::Le32(p + pos + 1));
  uint32_t bytes = detail::Le32(p + pos + 5);
  pos += 9;
  if (bytes > net::kMaxCallFrame || !need(bytes)) return false;
  call->argument = {p + pos, bytes};
  pos += bytes;
  call->argument_end = pos;
  // secret (8), and nothing after it
  if (size - pos != 8) return false;
  call->secret = uint64_t{detail::Le32(p + pos)} | uint64_t{detail::Le32(p + pos + 4)} << 32;
  call->frame = frame;
  return true;
}

inline std::vector<uint8_t> RelayFrame(const CallView& call, int32_t sender_actor) {
  const size_t head = call.head_end - call.head_begin;
  const size_t argument = call.argument_end - call.argument_begin;
  std::vector<uint8_t> out(1 + 4 + head + argument);
  uint8_t* o = out.data();
  o[0] = static_cast<uint8_t>(net::FrameType::kCallRelay);
  auto sender = static_cast<uint32_t>(sender_actor);
  for (int i = 0; i < 4; ++i) o[1 + i] = static_cast<uint8_t>(sender >> (8 * i));
  std::memcpy(o + 5, call.frame.data() + call.head_begin, head);
  std::memcpy(o + 5 + head, call.frame.data() + call.argument_begin, argument);
  return out;
}

}  // namespace zp::server
