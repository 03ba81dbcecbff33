#pragma once
// What one run measured, and how it is printed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zp::bench {

struct Result {
  bool ok = false;
  std::string failure;  ///< why a run that is not ok failed
  int rooms = 0;
  size_t samples = 0;
  double p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;  ///< ms
  double relayed_per_s = 0;
  double server_cpu = 0;             ///< share of one core (summed over the servers)
  double server_sys = 0;             ///< of which in the kernel
  double syscalls_per_delivery = 0;  ///< of the servers, over the measured seconds (--syscalls)
  double load = 0;                   ///< the machine's one-minute load average after the run
  long rss_kb = 0, hwm_kb = 0;
  uint64_t refused = 0;
  uint64_t redirects = 0;  ///< joins sent to another server
  std::string cores;       ///< where the packets' input ran (--core-counters), printed after
};

/// Fills the latency columns from every delivery's latency (µs; sorted here) over `seconds`.
void Summarize(std::vector<int32_t>& latencies_us, double seconds, Result* r);

/// One line: the latency percentiles, the deliveries a second, the servers' CPU (and CPU µs per
/// delivery), memory, system calls per delivery and the load average.
void Print(const Result& r);

}  // namespace zp::bench
