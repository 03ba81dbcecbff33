/*
 * Judges a failed connect and works out the wait before another. `ConnectFailure` words the
 * failure and uses `LastingRefusal` to mark the hopeless ones; `RetryDelay` draws its jitter from
 * a generator the caller keeps, which `JitterSource` can supply. Nothing here sleeps or counts
 * tries.
 */
#include "apps/zp/boot_retry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zp_app {

using zp::net::DisconnectCause;
using zp::net::ErrorCode;

// A code not listed counts as passing, so new codes are retried by default.
bool LastingRefusal(ErrorCode code) {
  switch (code) {
    case ErrorCode::kProtocolMismatch:
    case ErrorCode::kBadApplication:
    case ErrorCode::kEmptyUserId:
    case ErrorCode::kUnknownRegion:
    case ErrorCode::kBadArgument:
    case ErrorCode::kMalformedFrame:
    case ErrorCode::kFrameTooLarge:
      return true;
    default:
      // Full, the address's share taken, shutting down, timed out, rate limited, room limits:
      // all of them can pass.
      return false;
  }
}

// Only a refusal can be lasting.
BootFailure ConnectFailure(DisconnectCause cause, ErrorCode refusal, const std::string& reason) {
  BootFailure f;
  f.stage = "connect";
  f.why = zp::net::CauseName(cause);
  if (cause == DisconnectCause::kRefused) {
    f.why += ": " + (reason.empty() ? std::string(zp::net::ErrorName(refusal)) : reason);
    f.lasting = LastingRefusal(refusal);
  } else if (!reason.empty()) {
    // The transport's reason may already begin with the cause's words.
    f.why = reason.rfind(f.why, 0) == 0 ? reason : f.why + ": " + reason;
  }
  return f;
}

// With a first delay of 1 and a maximum of 15, three failures give 4, so 2 to 4 seconds; five give
// 16, cut to 15.
double RetryDelay(const RetryPolicy& p, int failures, std::mt19937& random) {
  const double full =
      std::min(p.max_delay, p.first_delay * std::pow(2.0, std::max(0, failures - 1)));
  return full * (0.5 + 0.5 * std::uniform_real_distribution<double>(0, 1)(random));
}

std::mt19937 JitterSource() {
  std::random_device device;
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::seed_seq seq{device(), static_cast<uint32_t>(::getpid()), static_cast<uint32_t>(ticks)};
  return std::mt19937(seq);
}

}  // namespace zp_app
