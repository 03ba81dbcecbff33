/*
 * Turns the command line into the process-wide g_options that the rest of the bench reads.
 * ParseOptions works out a default thread count, binds the flags to fields of g_options and lets
 * the parser write straight into them, so an option that is not given keeps its default. Settings
 * implied by another flag are filled in only after a successful parse. It has to run before any
 * server is spawned, because a forked child works from the copy of g_options it inherits.
 */
#include "bench/room_load/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <thread>

namespace zp::bench {

Options g_options;

bool ParseOptions(int argc, char** argv, int* exit_code) {
  Options& o = g_options;
  // Leaves one core free and stays within 1 to 4 threads: 8 cores give min(4, 7) = 4, 2 cores give
  // 1, and 1 core gives 0, raised to 1. An unknown count is reported as 0, where the unsigned
  // subtraction wraps to a huge value and the result is 4. This must come before the options are
  // added, since capture_default_str() copies the current value into the help text.
  o.client_threads =
      static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency() - 1)));
  CLI::App app{"bench_room_load: relay latency of one region server under R rooms of 24 clients"};
  app.add_option("--rooms", o.fixed_rooms, "run this R only (no search)");
  app.add_option("--max-rooms", o.max_rooms, "largest R the search tries")->capture_default_str();
  app.add_option("--target-ms", o.target_ms, "p99 relay latency bound")->capture_default_str();
  app.add_option("--seconds", o.seconds, "measured seconds per R")->capture_default_str();
  app.add_option("--warmup", o.warmup, "unmeasured seconds per R")->capture_default_str();
  app.add_option("--client-threads", o.client_threads, "threads driving the clients")
      ->capture_default_str();
  app.add_flag("--tcp", o.tcp, "TCP clients instead of UDP (ENet) ones");
  app.add_flag("--tcp-flood", o.tcp_flood,
               "one TCP peer floods the server with pings meanwhile (the server serves both)");
  app.add_flag("--synthetic", o.synthetic,
               "60 B reports and 1,500 B broadcasts of filler instead of the game's records");
  app.add_flag("--serve-both", o.serve_both, "the server listens on UDP and TCP (the default)");
  app.add_option("--server-cpu", o.server_cpu, "core the server is pinned to")
      ->capture_default_str();
  // The range includes both ends; 0 or 65 makes parse() throw and ends in the catch below.
  app.add_option("--servers", o.servers,
                 "server processes sharing a room directory in a redis-server of the run's own "
                 "(pinned to consecutive cores; CPU and memory are their sums)")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--udp-hosts", o.udp_hosts, "ENet hosts per server (0: the server picks)")
      ->capture_default_str();
  // No default is captured here because -1 only marks "not given": SpawnServer passes on values
  // from 0 up, which keeps an explicit 0 (no pacing) distinct from leaving the server's own
  // setting alone.
  app.add_option("--pass-us", o.pass_us,
                 "the servers' UDP pass pacing in microseconds (0: none; default: the server's)");
  app.add_option("--client-pass-us", o.client_pass_us,
                 "each client thread's pass starts at most this often (microseconds)")
      ->capture_default_str();
  app.add_option("--peers-per-socket", o.peers_per_socket,
                 "bots sharing one client socket (an ENet host over UDP)")
      ->capture_default_str();
  app.add_flag("--syscalls", o.syscalls,
               "count the servers' system calls with perf over the measured seconds");
  app.add_option("--perf-record", o.perf_record,
                 "record the first server's profile (perf record -g) over the measured seconds "
                 "into this file");
  app.add_option("--server-nice", o.server_nice,
                 "the servers' nice value: below 0 keeps other work on the machine from taking "
                 "the servers' cores from them (needs CAP_SYS_NICE)")
      ->capture_default_str();
  app.add_flag("--own-netns", o.own_netns,
               "run everything (servers, redis-server, bots) in a network namespace of its own, "
               "with no steering: the baseline of --steer-receive (needs root)");
  app.add_flag("--steer-receive", o.steer_receive,
               "as --own-netns, and turn on receive steering for its lo, so that a packet's input "
               "runs on the core of its reader (RFS) or off the servers' cores (RPS) instead of "
               "on its sender's core; implies --core-counters");
  app.add_option("--steer-mode", o.steer_mode,
                 "rfs, rps (the servers' cores left out of the mask) or auto: RFS for TCP, RPS "
                 "for UDP (ENet's unconnected sockets give RFS no flow to follow)")
      ->capture_default_str()
      ->check(CLI::IsMember({"auto", "rfs", "rps"}));
  app.add_flag("--core-counters", o.core_counters,
               "print, a second over the measured seconds, the packets whose input each server "
               "core ran, the steering IPIs it was sent, its NET_RX softirqs and function call "
               "IPIs (and the same summed over the other cores)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    *exit_code = app.exit(e);
    // app.exit() has already printed the help or the error and chosen the code, 0 for --help and
    // nonzero for a bad option. g_options may be partly filled by now, so the caller should end
    // rather than run with it.
    return false;
  }
  // Done after parsing so that the order of flags on the command line does not matter.
  if (o.steer_receive) {
    o.own_netns = true;
    o.core_counters = true;
  }
  return true;
}

}  // namespace zp::bench
