/*
 * Reduces the raw latencies of one run to percentiles and a delivery rate, then prints the run as
 * a line of text. Summarize fills only the latency fields and the rate of a Result; Print also
 * expects the CPU, memory and counter fields to be set by the caller.
 */
#include "bench/room_load/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/room_load/bots.h"

namespace zp::bench {

void Summarize(std::vector<int32_t>& all, double seconds, Result* r) {
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) {
    // Nearest-rank lookup in the sorted samples, so there must be at least one: with 500 of them
    // p99.9 gives 499.5, cut to index 499, the last.
    size_t i = std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())));
    return all[i] / 1000.0;
  };
  r->samples = all.size();
  r->p50 = pct(0.50);
  r->p90 = pct(0.90);
  r->p99 = pct(0.99);
  r->p999 = pct(0.999);
  r->max = all.back() / 1000.0;
  r->relayed_per_s = static_cast<double>(all.size()) / seconds;
}

void Print(const Result& r) {
  if (!r.ok) {
    fmt::print("R={:4d}  failed: {}\n", r.rooms,
               r.failure.empty() ? "set-up or lost bots" : r.failure);
    return;
  }
  // CPU seconds per second over deliveries per second: half a core at 20,000/s is 25 us each.
  double us_per_delivery = r.relayed_per_s > 0 ? r.server_cpu * 1e6 / r.relayed_per_s : 0;
  fmt::print(
      "R={:4d} clients={:5d}  p50={:6.2f} p90={:6.2f} p99={:7.2f} p99.9={:7.2f} max={:7.2f} ms  "
      "relayed={:7.0f}/s  server cpu={:4.0f}% (kernel {:.0f}%, {:.1f} us/delivery)  rss={:6.1f} "
      "MiB (peak {:6.1f})  refused={}  redirected={}  load={:.1f}{}\n",
      r.rooms, r.rooms * kRoomSize, r.p50, r.p90, r.p99, r.p999, r.max, r.relayed_per_s,
      r.server_cpu * 100, r.server_sys * 100, us_per_delivery, r.rss_kb / 1024.0, r.hwm_kb / 1024.0,
      r.refused, r.redirects, r.load,
      r.syscalls_per_delivery > 0
          ? fmt::format("  syscalls/delivery={:.2f}", r.syscalls_per_delivery)
          : std::string());
  if (!r.cores.empty()) fmt::print("       {}\n", r.cores);
  std::fflush(stdout);
}

}  // namespace zp::bench
