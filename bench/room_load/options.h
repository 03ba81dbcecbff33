#pragma once
// The load bench's command line.
#include <string>

namespace zp::bench {

struct Options {
  int fixed_rooms = 0;  ///< run this R only (no search)
  int max_rooms = 160;
  double target_ms = 10;  ///< p99 relay latency bound of the search
  double seconds = 5;     ///< measured per R
  double warmup = 2;      ///< unmeasured per R
  int client_threads = 4;
  int server_cpu = 0;               ///< first core of the servers
  int servers = 1;                  ///< above 1 they share a Redis directory of the run's own
  int peers_per_socket = 96;        ///< bots sharing one client socket (ENet host): four rooms
  bool tcp = false;                 ///< TCP clients instead of ENet ones
  bool synthetic = false;           ///< fixed-size filler instead of the game's records
  bool tcp_flood = false;           ///< one TCP peer floods the server with pings meanwhile
  bool serve_both = false;          ///< the server listens on both transports, as by default
  int udp_hosts = 0;                ///< ENet hosts of each server (0: the server's own choice)
  int pass_us = -1;                 ///< the servers' UDP pass pacing (-1: the server's default)
  int client_pass_us = 1000;        ///< each client thread's pass starts at most this often
  bool syscalls = false;            ///< count the servers' system calls (perf) while measured
  std::string perf_record;          ///< perf record -g of the first server into this file
  int server_nice = 0;              ///< the servers' nice value (below 0 needs the right to it)
  bool own_netns = false;           ///< the whole run in a network namespace of its own
  bool steer_receive = false;       ///< own_netns, and each packet's input off the sender's core
  std::string steer_mode = "auto";  ///< "rfs", "rps" or "auto" (RFS for TCP, RPS for UDP)
  bool core_counters = false;       ///< print the cores' NET_RX softirqs and IPIs per second
};

/// The options of this run (set once by main before anything runs).
extern Options g_options;

/// Parses the command line into g_options; false when the program should end with *exit_code
/// (--help, or a bad option).
bool ParseOptions(int argc, char** argv, int* exit_code);

}  // namespace zp::bench
