// Load on a region server: R rooms of 24 synthetic clients each, sending at the game's rates
// (every client a report to the master 5 times a second; every master a broadcast of the
// players' reports to all 5 times a second), over UDP on loopback (or TCP with --tcp). The server
// runs in a child process pinned to one core (or N servers sharing a Redis directory on N
// cores); the clients are spread over a few threads of this process, kept off those cores. Relay
// latency is the time from a call's send to its arrival at a member, taken from a steady-clock
// stamp in the argument. The run searches the largest R whose 99th percentile stays under the
// target and prints percentiles, server CPU, memory and system calls.
//
// options.*: the command line; bots.*: the clients; servers.*: the server and redis-server
// processes; report.*: the figures and their line; steer.*: the run's own network namespace and
// the receive steering of its loopback (--own-netns, --steer-receive).
#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/room_load/bots.h"
#include "bench/room_load/options.h"
#include "bench/room_load/report.h"
#include "bench/room_load/servers.h"
#include "bench/room_load/steer.h"
#include "engine/net/transport.h"

namespace zp::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Runs `command` (perf) on the servers over the measured seconds, from a thread of its own.
std::thread PerfOver(const std::vector<ServerProcess>& servers, double warmup,
                     const std::string& command) {
  std::string pids;
  for (const auto& s : servers) pids += (pids.empty() ? "" : ",") + std::to_string(s.pid);
  return std::thread([=] {
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    std::string cmd = fmt::format(fmt::runtime(command), pids);
    if (std::system(cmd.c_str()) != 0) fmt::print(stderr, "perf failed: {}\n", cmd);
  });
}

// Per second between two readings: the packets whose input each server core ran, the steering
// IPIs it was sent, its NET_RX softirqs and function call IPIs; the same summed over the others.
std::string CoreLine(const CoreCounters& a, const CoreCounters& b, double seconds) {
  const Options& o = g_options;
  // softnet_stat's counters are 32 bits wide.
  auto rate = [&](const std::vector<uint64_t>& x, const std::vector<uint64_t>& y, size_t c,
                  bool wraps) {
    if (c >= x.size() || c >= y.size()) return 0.0;
    uint64_t d = y[c] - x[c];
    if (wraps) d &= 0xffffffffu;
    return static_cast<double>(d) / seconds;
  };
  std::string servers;
  double rest[4] = {};
  for (size_t c = 0; c < b.processed.size(); ++c) {
    double v[4] = {rate(a.processed, b.processed, c, true), rate(a.rps_ipi, b.rps_ipi, c, true),
                   rate(a.net_rx, b.net_rx, c, false), rate(a.call_ipi, b.call_ipi, c, false)};
    if (static_cast<int>(c) >= o.server_cpu && static_cast<int>(c) < o.server_cpu + o.servers)
      servers += fmt::format(" cpu{} {:.0f}/{:.0f}/{:.0f}/{:.0f};", c, v[0], v[1], v[2], v[3]);
    else
      for (int i = 0; i < 4; ++i) rest[i] += v[i];
  }
  return fmt::format(
      "per second, packets input / steering IPIs received / NET_RX / function call IPIs:{} the "
      "other cores together {:.0f}/{:.0f}/{:.0f}/{:.0f}",
      servers, rest[0], rest[1], rest[2], rest[3]);
}

Result Run(int rooms) {
  const Options& o = g_options;
  Result res;
  res.rooms = rooms;
  int clients = rooms * kRoomSize;
  if (o.tcp) {
    // A descriptor for every TCP bot (and some for the bench's own): raise the soft limit to the
    // hard one, and say so when even that is too few instead of failing in the set-up.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(clients) + 256 > limit.rlim_cur) {
      res.failure = fmt::format(
          "the bench's own limit: {} TCP bots need a descriptor each, this process may hold {} "
          "(at most {} rooms)",
          clients, limit.rlim_cur, (limit.rlim_cur - 256) / kRoomSize);
      return res;
    }
  }
  // Several servers share a directory in a fresh Redis; each is pinned to a core of its own and
  // may hold every client (clients are sent to wherever their room is).
  RedisProcess redis;
  std::string directory;
  if (o.servers > 1) {
    redis = SpawnRedis();
    directory = "redis://127.0.0.1:" + std::to_string(redis.port);
  }
  std::vector<ServerProcess> servers;
  bool started = o.servers == 1 || redis.pid > 0;
  for (int i = 0; i < o.servers; ++i) {
    servers.push_back(SpawnServer(clients, o.server_cpu + i, directory));
    started = started && servers.back().port != 0;
  }
  auto end_servers = [&] {
    for (auto& s : servers) EndServer(s);
    EndRedis(redis);
  };
  if (!started) {
    res.failure = "the servers or redis-server did not start";
    end_servers();
    return res;
  }
  // Rooms are kept whole on one host so that each thread drives complete rooms. Many client
  // sockets, so that the kernel spreads them over a server's ENet hosts (it hashes each
  // socket's address and port to one of them).
  int hosts_n = std::max(o.client_threads, (clients + o.peers_per_socket - 1) / o.peers_per_socket);
  hosts_n = std::min(hosts_n, rooms);
  std::vector<Host> hosts(static_cast<size_t>(hosts_n));
  for (int r = 0; r < rooms; ++r) {
    auto& h = hosts[static_cast<size_t>(r % hosts_n)];
    h.bots.resize(h.bots.size() + kRoomSize);
  }
  // The bots of a room start on one server, the rooms' servers in turn.
  std::vector<int> first_room(hosts.size(), 0);
  for (size_t i = 1; i < hosts.size(); ++i)
    first_room[i] = first_room[i - 1] + static_cast<int>(hosts[i - 1].bots.size()) / kRoomSize;
  auto port_of = [&](const Host& h, size_t bot) {
    int room =
        first_room[static_cast<size_t>(&h - hosts.data())] + static_cast<int>(bot) / kRoomSize;
    return servers[static_cast<size_t>(room) % servers.size()].port;
  };
  auto cleanup = [&] {
    TearDown(hosts);
    end_servers();
  };
  // The set-up's cost on the servers' and Redis's side: a slow set-up tells whose it was.
  // Connections the kernel's listen queues dropped (the servers accept more slowly than
  // the bots connect): each costs its bot a SYN-ACK resent after 1, 2, 4... s.
  auto listen_overflows = [] {
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
      if (names.rfind("TcpExt:", 0) != 0) continue;
      std::istringstream n(names), v(values);
      std::string name, value;
      while (n >> name && v >> value)
        if (name == "ListenOverflows") return std::atoll(value.c_str());
    }
    return 0LL;
  };
  long long overflows0 = listen_overflows();
  auto setup_t0 = Clock::now();
  double setup_cpu0 = 0;
  for (auto& s : servers) setup_cpu0 += CpuSeconds(s.pid).Total();
  double redis_cpu0 = redis.pid > 0 ? CpuSeconds(redis.pid).Total() : 0;
  bool set_up = SetUpRooms(hosts, o.servers > 1, port_of);
  double setup_s = std::chrono::duration<double>(Clock::now() - setup_t0).count();
  double setup_cpu = -setup_cpu0;
  for (auto& s : servers) setup_cpu += CpuSeconds(s.pid).Total();
  if (!set_up || setup_s > 10 || redis.pid > 0) {
    fmt::print(
        stderr,
        "setup: {:.1f} s; listen queue overflows {} (the machine's); the servers used {:.1f} "
        "s of CPU in it",
        setup_s, listen_overflows() - overflows0, setup_cpu);
    if (redis.pid > 0) {
      fmt::print(stderr, ", redis-server {:.1f} s\n", CpuSeconds(redis.pid).Total() - redis_cpu0);
      // Where Redis's time went: its scripts' calls and their cost.
      std::string cmd = fmt::format(
          "redis-cli -p {} info commandstats 2>/dev/null | grep -E 'cmdstat_(eval|set|sadd)' >&2",
          redis.port);
      if (std::system(cmd.c_str()) != 0) fmt::print(stderr, "(redis-cli did not answer)\n");
    } else {
      fmt::print(stderr, "\n");
    }
  }
  if (!set_up) {
    res.failure = "set-up did not finish (what the bots outside a room last saw is above)";
    cleanup();
    return res;
  }

  std::atomic<bool> failed{false};
  auto cpu_all = [&] {
    CpuTime sum;
    for (auto& s : servers) {
      CpuTime t = CpuSeconds(s.pid);
      sum.user += t.user;
      sum.system += t.system;
    }
    return sum;
  };
  CpuTime cpu0 = cpu_all();
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  std::atomic<bool> stop_flood{false};
  std::thread flood;
  if (o.tcp_flood) flood = std::thread([&] { Flood(servers[0].tcp_port, stop_flood); });
  std::vector<std::vector<Host*>> groups(static_cast<size_t>(std::min(o.client_threads, hosts_n)));
  for (size_t i = 0; i < hosts.size(); ++i) groups[i % groups.size()].push_back(&hosts[i]);
  for (auto& g : groups)
    threads.emplace_back([&, gp = &g] { Traffic(*gp, o.warmup, o.seconds, failed); });
  // The servers' system calls (or profile) over the measured seconds.
  std::string perf_file = fmt::format("/tmp/zp-bench-perf-{}.txt", getpid());
  std::thread perf_stat, perf_record;
  if (o.syscalls)
    perf_stat = PerfOver(servers, o.warmup,
                         fmt::format("perf stat -e raw_syscalls:sys_enter -x, -o {} -p {{}} -- "
                                     "sleep {} 2>/dev/null",
                                     perf_file, o.seconds));
  if (!o.perf_record.empty())
    perf_record = PerfOver({servers.front()}, o.warmup,
                           fmt::format("perf record -q -g -o {} -p {{}} -- sleep {} 2>/dev/null",
                                       o.perf_record, o.seconds));
  // Where the packets' input ran over the measured seconds.
  CoreCounters counters0;
  Clock::time_point counted0;
  std::thread counting;
  if (o.core_counters)
    counting = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
      counters0 = ReadCoreCounters();
      counted0 = Clock::now();
    });
  for (auto& t : threads) t.join();
  if (counting.joinable()) {
    counting.join();
    CoreCounters counters1 = ReadCoreCounters();
    res.cores = CoreLine(counters0, counters1,
                         std::chrono::duration<double>(Clock::now() - counted0).count());
  }
  if (perf_stat.joinable()) perf_stat.join();
  if (perf_record.joinable()) perf_record.join();
  double syscalls = 0;
  if (o.syscalls) {
    std::ifstream in(perf_file);
    std::string line;
    while (std::getline(in, line))
      if (line.find("raw_syscalls:sys_enter") != std::string::npos)
        syscalls = std::atof(line.substr(0, line.find(',')).c_str());
    std::filesystem::remove(perf_file);
  }
  stop_flood = true;
  if (flood.joinable()) flood.join();
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  CpuTime cpu1 = cpu_all();
  res.server_cpu = (cpu1.Total() - cpu0.Total()) / wall;
  res.server_sys = (cpu1.system - cpu0.system) / wall;
  for (auto& s : servers) {
    auto [rss, hwm] = Memory(s.pid);
    res.rss_kb += rss;
    res.hwm_kb += hwm;
  }

  std::vector<int32_t> all;
  for (auto& h : hosts) {
    all.insert(all.end(), h.latencies_us.begin(), h.latencies_us.end());
    res.refused += h.refused;
    res.redirects += h.redirects;
  }
  if (failed) {
    // Before the teardown, which closes every connection.
    int told = 0;
    for (auto& h : hosts)
      for (auto& b : h.bots)
        if (!b.connected && told++ < 8)
          fmt::print(stderr, "  {} lost, in room {}, last saw: {}\n", b.user_id, b.in_room,
                     b.last_seen.empty() ? "nothing" : b.last_seen);
  }
  cleanup();
  if (all.empty() || failed) {
    res.failure = fmt::format("traffic: {} latencies, {}", all.size(),
                              failed ? "a bot lost its connection" : "no bot lost");
    return res;
  }
  res.ok = true;
  Summarize(all, o.seconds, &res);
  if (syscalls > 0) res.syscalls_per_delivery = syscalls / static_cast<double>(all.size());
  std::ifstream("/proc/loadavg") >> res.load;
  return res;
}

}  // namespace
}  // namespace zp::bench

int main(int argc, char** argv) {
  using namespace zp::bench;
  int exit_code = 0;
  if (!ParseOptions(argc, argv, &exit_code)) return exit_code;
  const Options& o = g_options;
  // The namespace first: what runs before (a thread, a child) would stay outside it.
  if (o.own_netns) {
    SteerMode mode = o.steer_mode == "rfs"   ? SteerMode::kRfs
                     : o.steer_mode == "rps" ? SteerMode::kRps
                     : o.tcp                 ? SteerMode::kRfs
                                             : SteerMode::kRps;
    if (o.steer_receive && o.steer_mode == "auto" && mode == SteerMode::kRps)
      fmt::print(
          "steering: RFS cannot steer UDP here: the kernel records a socket's flow for RFS only "
          "while the socket is connected, and ENet's sockets are not (one socket for all its "
          "peers); falling back to plain RPS\n");
    std::string error;
    bool ok = !o.steer_receive || mode != SteerMode::kRfs || PrepareSockFlowTable(&error);
    ok = ok && EnterOwnNetworkNamespace(&error);
    ok = ok && (!o.steer_receive || SteerLoopback(mode, o.server_cpu, o.servers, &error));
    if (!ok) {
      fmt::print(stderr, "room_load: {}\n", error);
      return 1;
    }
    if (!o.steer_receive) fmt::print("network namespace of the run's own, no steering\n");
  }
  zp::net::EnsureEnetInitialised();
  // Keep the client threads off the servers' cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned c = 0; c < std::thread::hardware_concurrency(); ++c)
    if (static_cast<int>(c) < o.server_cpu || static_cast<int>(c) >= o.server_cpu + o.servers)
      CPU_SET(c, &set);
  if (std::thread::hardware_concurrency() > 1) sched_setaffinity(0, sizeof set, &set);

  fmt::print(
      "room_load: {} clients a room, report {} B to the master and broadcast {} B to all ({}), "
      "each {} times a second over {}; server pinned to cpu {}, {} client threads\n",
      kRoomSize, ReportBytes(), BroadcastBytes(), o.synthetic ? "filler" : "the game's records",
      1 / kPeriod, o.tcp ? "TCP" : "UDP", o.server_cpu, o.client_threads);
  if (o.fixed_rooms > 0) {
    Print(Run(o.fixed_rooms));
    RestoreSockFlowTable();
    return 0;
  }
  // True when R rooms run within the bound (each run is printed).
  auto holds = [&](int rooms) {
    Result res = Run(rooms);
    Print(res);
    return res.ok && res.p99 < o.target_ms;
  };
  // Double R while the bound holds, then bisect between the last pass and the first failure.
  int pass = 0, fail = 0;
  for (int r = 1; r <= o.max_rooms; r *= 2) {
    if (!holds(r)) {
      fail = r;
      break;
    }
    pass = r;
  }
  if (fail == 0) fail = o.max_rooms + 1;
  while (fail - pass > 1 && pass < o.max_rooms) {
    int mid = (pass + fail) / 2;
    (holds(mid) ? pass : fail) = mid;
  }
  fmt::print("largest R with p99 relay latency under {} ms: {}{}\n", o.target_ms, pass,
             pass >= o.max_rooms ? " (the search limit)" : "");
  RestoreSockFlowTable();
  return 0;
}
