// bench_net_floor: the least a relay can cost on this kernel's loopback for the room service's
// traffic. One run: the relay process pinned to its core, the clients on their threads, a
// warm-up, a measured window; a row of the table. Without --rooms, a search for the largest R
// whose p99 stays under the bound with nothing lost.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/net_floor/floor.h"

namespace zp::bench::floor {

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Udp:
      return "udp";
    case Mode::UdpMmsg:
      return "udp-mmsg";
    case Mode::UdpConn:
      return "udp-conn";
    case Mode::Tcp:
      return "tcp";
  }
  // Reached only by a value outside the enum. With no default label, the compiler can warn when a
  // mode is added without a name here.
  return "?";
}

// The answer decides the relay socket's type, whether that socket listens, and whether --acks is
// accepted.
bool IsUdp(Mode mode) {
  return mode != Mode::Tcp;
}

const char* SteerName(Steer steer) {
  switch (steer) {
    case Steer::None:
      return "none";
    case Steer::Rps:
      return "rps";
    case Steer::Rfs:
      return "rfs";
  }
  return "?";
}

// Monotonic time has one base for the whole machine, so stamps taken in different processes can be
// subtracted from each other, and setting the wall clock does not shift them.
uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Pid 0 means the calling thread, so a thread pins itself with this. The result is ignored: a core
// that does not exist or is not allowed leaves the affinity as it was.
void PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// Walks the buckets until more than a share p of the samples has been seen and answers the middle
// of that bucket. With 1000 samples and p = 0.99, want is 990, so the bucket of the 991st smallest
// sample decides; if that is bucket 250 (2.50 to 2.51 ms), the result is 2.505. An empty histogram
// gives 0, and p = 1 runs off the end and gives 2000 ms.
double Histogram::PercentileMs(double p) const {
  if (total == 0) return 0;
  uint64_t want = static_cast<uint64_t>(p * static_cast<double>(total));
  uint64_t seen = 0;
  for (int i = 0; i < kBuckets; i++) {
    seen += counts[i];
    if (seen > want) return (i + 0.5) * 0.01;
  }
  return kBuckets * 0.01;
}

namespace {

// A process's CPU time: user and system ticks from stat, the total in ns from schedstat.
struct ProcCpu {
  double user = 0, system = 0, total = 0;  // seconds
};

// The figures are totals since the process began, so a window's use is the difference of two
// readings. A file that cannot be read leaves its zeros in place.
ProcCpu ReadProcCpu(pid_t pid) {
  ProcCpu c;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name stands in parentheses and may itself hold spaces or parentheses, so fields are
  // counted from after the last closing one. Skipping that and the space behind it lands on field
  // 3.
  size_t close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; i++) {
      if (i == 14) utime = std::stoul(field);
      if (i == 15) stime = std::stoul(field);
    }
    // At 100 ticks a second, user and system time move in steps of 10 ms, so over a short window
    // they are coarser than the total below.
    double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    c.user = static_cast<double>(utime) / hz;
    c.system = static_cast<double>(stime) / hz;
  }
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) c.total = ns * 1e-9;
  return c;
}

// NET_RX softirqs run on a core so far: where loopback's receive work was done.
uint64_t NetRxOn(int cpu) {
  std::ifstream f("/proc/softirqs");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    if (name != "NET_RX:") continue;
    uint64_t v = 0;
    // The row has a column per core, starting at core 0, so reading cpu + 1 numbers leaves the
    // wanted one in v: for core 8, the ninth.
    for (int i = 0; i <= cpu && in >> v; i++) {
    }
    return v;
  }
  return 0;
}

// The one-minute average. RunOnce reads it after the run, so it includes the bench's own load as
// well as that of other processes.
std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  double one = 0;
  f >> one;
  return fmt::format("{:.1f}", one);
}

// What one row of the table shows. Shares are fractions (PrintRow multiplies by 100), latencies
// are in ms, and the per-delivery figures divide by the messages the clients received in the
// window. While ok is false, only rooms and error are printed.
struct Result {
  bool ok = false;
  std::string error;
  int rooms = 0;
  double deliveries_per_s = 0, of_expected = 0;
  double p50 = 0, p99 = 0, p999 = 0;
  double relay_cpu = 0, relay_user = 0, relay_system = 0;  // share of one core
  double us_per_delivery = 0, syscalls_per_delivery = 0, out_per_delivery = 0;
  double client_cpu = 0;           // cores
  double net_rx_per_delivery = 0;  // NET_RX softirqs on the relay's core
  uint64_t dropped = 0;
  std::string load;
  // The search's test for one R: the run worked, its p99 is strictly under the bound, and at least
  // 99 % of the expected deliveries arrived. The last part matters because a lost message leaves
  // no latency sample, so p99 alone could look good on an overloaded relay.
  bool Holds(const Options& o) const { return ok && p99 < o.target_ms && of_expected >= 0.99; }
};

// Returns a bound socket (listening, for TCP) and writes its real address to addr, or returns -1
// with nothing left open.
int OpenRelaySocket(const Options& o, sockaddr_in* addr) {
  int fd = socket(AF_INET, IsUdp(o.mode) ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Room for bursts, so that the relay's socket drops nothing while it keeps up on average.
  int big = 32 << 20;
  // The forced variant may exceed the system's limit on receive buffers but needs privilege.
  // Without it the plain option is used, which the kernel caps at that limit.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big)) < 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
  *addr = sockaddr_in{};
  addr->sin_family = AF_INET;
  addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // In a namespace of our own the fixed port is free. In the host's, port 0 lets the kernel pick
  // one, and getsockname below puts the chosen port into addr for the clients.
  addr->sin_port = o.own_netns ? htons(kPort) : 0;
  socklen_t len = sizeof(*addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)) < 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len) < 0 ||
      (!IsUdp(o.mode) && listen(fd, 65535) < 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// One complete run: socket, relay process, clients, warm-up, window, teardown. The relay counts
// from its start, so the window's figures are differences between readings at its two ends. A
// failure comes back as ok = false with the reason in error.
Result RunOnce(const Options& o, int rooms) {
  Result r;
  r.rooms = rooms;
  sockaddr_in addr{};
  int fd = OpenRelaySocket(o, &addr);
  if (fd < 0) {
    r.error = std::string("relay socket: ") + std::strerror(errno);
    return r;
  }
  // Shared and anonymous, so the mapping survives the fork as the same memory in both processes.
  // The relay writes its counters there and this process reads them.
  void* shared = mmap(nullptr, sizeof(RelayCounters), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    close(fd);
    r.error = "mmap";
    return r;
  }
  auto* counters = new (shared) RelayCounters;
  std::fflush(stdout);
  // The socket is already bound, and listening for TCP, before the fork. Clients may therefore
  // start at once: what they send waits in the kernel until the relay's loop gets to it.
  pid_t relay = fork();
  if (relay == 0) {
    // If the bench dies first, the kernel kills the relay too, which would otherwise loop on and
    // hold its port.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    PinToCpu(o.relay_cpu);
    setpriority(PRIO_PROCESS, 0, o.relay_nice);
    RunRelay(o, rooms, fd, counters);
  }
  // From here the relay holds the only copy. A copy kept here would leave the port bound after the
  // relay's death, and the next run of a search binds the same fixed port.
  close(fd);
  if (relay < 0) {
    r.error = "fork";
    munmap(shared, sizeof(RelayCounters));
    return r;
  }
  {
    Clients clients(o, rooms, addr);
    if (!clients.Start(&r.error)) {
      // Finish may only be called once the phase is Done, on this path as well.
      clients.SetPhase(Phase::Done);
      clients.Finish();
    } else {
      clients.SetPhase(Phase::Warmup);
      Sleep(o.warmup);
      // Baselines are read just before the phase turns to Measure, so that the warm-up's work
      // drops out of the differences below.
      ProcCpu cpu0 = ReadProcCpu(relay);
      uint64_t out0 = counters->out.load(), calls0 = counters->syscalls.load();
      uint64_t drop0 = counters->dropped.load();
      uint64_t rx0 = NetRxOn(o.relay_cpu);
      uint64_t t0 = NowNs();
      clients.SetPhase(Phase::Measure);
      Sleep(o.seconds);
      clients.SetPhase(Phase::Done);
      // The window is the time that really passed, not the seconds asked for, since a sleep may
      // overrun.
      uint64_t t1 = NowNs();
      ProcCpu cpu1 = ReadProcCpu(relay);
      uint64_t out1 = counters->out.load(), calls1 = counters->syscalls.load();
      uint64_t rx1 = NetRxOn(o.relay_cpu);
      r.dropped = counters->dropped.load() - drop0;
      ClientTotals totals = clients.Finish();
      double window = static_cast<double>(t1 - t0) * 1e-9;
      double arrivals = static_cast<double>(totals.arrivals);
      r.ok = totals.arrivals > 0;
      if (!r.ok) r.error = "nothing arrived";
      r.deliveries_per_s = arrivals / window;
      // In each round a room delivers 23 reports to its master and 23 updates from it, 46 in all.
      // At 5 rounds a second that is 230 per room, so 100 rooms should see 23,000 deliveries a
      // second.
      r.of_expected = r.deliveries_per_s / (rooms * 46.0 * o.hz);
      r.p50 = totals.latency.PercentileMs(0.50);
      r.p99 = totals.latency.PercentileMs(0.99);
      r.p999 = totals.latency.PercentileMs(0.999);
      // Seconds of CPU per second of window: 7.2 s used in an 8 s window is 0.9 of the core.
      r.relay_cpu = (cpu1.total - cpu0.total) / window;
      r.relay_user = (cpu1.user - cpu0.user) / window;
      r.relay_system = (cpu1.system - cpu0.system) / window;
      if (arrivals > 0) {
        r.us_per_delivery = (cpu1.total - cpu0.total) * 1e6 / arrivals;
        r.syscalls_per_delivery = static_cast<double>(calls1 - calls0) / arrivals;
        r.out_per_delivery = static_cast<double>(out1 - out0) / arrivals;
        r.net_rx_per_delivery = static_cast<double>(rx1 - rx0) / arrivals;
      }
      r.client_cpu = totals.cpu_seconds / window;
    }
  }  // the clients close first (TCP: with a reset, so no ports wait in TIME_WAIT)
  // The relay's loop has no way out of its own, so it is killed. Waiting for it reaps the process
  // and makes sure its descriptors are closed before another run binds the port.
  kill(relay, SIGKILL);
  while (waitpid(relay, nullptr, 0) < 0 && errno == EINTR) {
  }
  munmap(shared, sizeof(RelayCounters));
  r.load = LoadAverage();
  return r;
}

void PrintHeader() {
  std::printf(
      "| mode | acks | steer | R | clients | deliveries/s | of expected | p50 ms | p99 ms | "
      "p99.9 ms | relay CPU | user | system | CPU µs per delivery | syscalls per delivery | "
      "sent per delivery | relay core's NET_RX per delivery | client cores | load |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

// A failed run prints a shorter row with its reason. Flushing after each row shows a long search's
// progress as it goes.
void PrintRow(const Options& o, const Result& r) {
  if (!r.ok) {
    std::printf("| %s | %s | %s | %d | %d | failed: %s |\n", ModeName(o.mode),
                o.acks ? "yes" : "no", SteerName(o.steer), r.rooms, r.rooms * kRoomSize,
                r.error.c_str());
    std::fflush(stdout);
    return;
  }
  // The p99 is in bold when the run holds. The formatted string is a temporary, but it lives until
  // the end of this whole call, so its c_str stays valid for printf.
  std::printf(
      "| %s | %s | %s | %d | %d | %.0f | %.1f %% | %.2f | %s | %.2f | %.0f %% | %.0f %% | %.0f %% "
      "| %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n",
      ModeName(o.mode), o.acks ? "yes" : "no", SteerName(o.steer), r.rooms, r.rooms * kRoomSize,
      r.deliveries_per_s, r.of_expected * 100, r.p50,
      (r.Holds(o) ? fmt::format("**{:.2f}**", r.p99) : fmt::format("{:.2f}", r.p99)).c_str(),
      r.p999, r.relay_cpu * 100, r.relay_user * 100, r.relay_system * 100, r.us_per_delivery,
      r.syscalls_per_delivery, r.out_per_delivery, r.net_rx_per_delivery, r.client_cpu,
      r.load.c_str());
  std::fflush(stdout);
}

int Run(const Options& o) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // The soft limit goes up to the hard one, and the relay inherits it through the fork. One socket
  // per client adds up: 640 rooms need 15,360 in the relay alone.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  if (o.header) PrintHeader();
  if (o.rooms > 0) {
    Result r = RunOnce(o, o.rooms);
    PrintRow(o, r);
    return r.ok ? 0 : 1;
  }
  // First the largest R: if the relay cannot keep up there, what it delivered is its capacity,
  // the R at which its core saturates. Then bisection for the largest R that holds.
  int lo = o.search_lo, hi = o.search_hi, best = 0;
  Result top = RunOnce(o, hi);
  PrintRow(o, top);
  // Saturated: it fell behind, or its core was (nearly) always busy. Its capacity per whole core.
  bool saturated = top.ok && (top.of_expected < 0.99 || top.relay_cpu >= 0.97);
  // Scales the delivered rate to a full core and divides by a room's rate. At 80,000 deliveries a
  // second on 0.8 of the core, a whole core would do 100,000, which at 230 per room is about 435
  // rooms. The 0.01 keeps an unreadable CPU time from dividing by zero.
  double sat_rooms =
      top.ok ? top.deliveries_per_s / std::max(top.relay_cpu, 0.01) / (46.0 * o.hz) : 0;
  if (top.Holds(o)) best = hi;
  // When the top already holds there is nothing to bisect, and lo = hi skips the loop.
  if (best == hi) lo = hi;
  // Here hi is an R that failed, and lo is the largest that held or the untried lower end. The
  // lower end itself is not run, so best stays 0 if no midpoint holds.
  while (hi - lo > o.search_step) {
    // Rounds the midpoint down to a multiple of the step: 64 and 640 with step 16 give 352. If
    // rounding lands on lo or below, lo + step is used, which is still under hi because of the
    // loop's condition, so the range shrinks on every turn.
    int mid = (lo + hi) / 2 / o.search_step * o.search_step;
    if (mid <= lo) mid = lo + o.search_step;
    Result r = RunOnce(o, mid);
    PrintRow(o, r);
    if (r.Holds(o)) {
      best = mid;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  std::printf("\n%s%s, steer %s: largest R held (p99 < %.0f ms, nothing lost): %d; %s %.0f\n\n",
              ModeName(o.mode), o.acks ? " with acks" : "", SteerName(o.steer), o.target_ms, best,
              saturated ? "the relay's core saturates at R =" : "kept up with the largest R tried:",
              saturated ? sat_rooms : static_cast<double>(hi));
  return 0;
}

// Takes single cores and inclusive ranges: "2,5-7" gives 2, 5, 6, 7. A range written backwards
// adds nothing, and a part that does not start with a number makes stoi throw, which main turns
// into exit code 2.
std::vector<int> ParseCpus(const std::string& text) {
  std::vector<int> cpus;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    size_t dash = part.find('-');
    int a = std::stoi(part.substr(0, dash));
    int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
    for (int c = a; c <= b; c++) cpus.push_back(c);
  }
  return cpus;
}

}  // namespace
}  // namespace zp::bench::floor

int main(int argc, char** argv) {
  using namespace zp::bench::floor;
  Options o;
  CLI::App app{
      "bench_net_floor: a one-thread relay with none of the server's code, for R rooms of 24 "
      "clients on loopback (reports to the master and its updates to the room, 5 a second)"};
  std::map<std::string, Mode> modes{{"udp", Mode::Udp},
                                    {"udp-mmsg", Mode::UdpMmsg},
                                    {"udp-conn", Mode::UdpConn},
                                    {"tcp", Mode::Tcp}};
  std::map<std::string, Steer> steers{
      {"none", Steer::None}, {"rps", Steer::Rps}, {"rfs", Steer::Rfs}};
  // This text is parsed on every start and replaces the list in Options, so the default cores have
  // to be changed here to take effect.
  std::string cpus = "9-14";
  bool host_netns = false, no_header = false;
  app.add_option("--mode", o.mode, "udp, udp-mmsg, udp-conn or tcp")
      ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
      ->capture_default_str();
  app.add_flag("--acks", o.acks, "UDP: one ack datagram back for each report or update received");
  app.add_option("--steer", o.steer,
                 "none; rps: lo's receive work on the client cores; rfs: each flow to its reader's "
                 "core")
      ->transform(CLI::CheckedTransformer(steers, CLI::ignore_case));
  app.add_flag("--host-netns", host_netns, "run in this namespace instead of one of its own");
  app.add_option("--cpu", o.relay_cpu, "the relay's core")->capture_default_str();
  app.add_option("--nice", o.relay_nice, "the relay's nice value")->capture_default_str();
  app.add_option("--client-cpus", cpus, "cores of the client threads, one thread each")
      ->capture_default_str();
  app.add_option("--rooms", o.rooms, "run this R only (without: search)");
  app.add_option("--search-lo", o.search_lo, "the search's smallest R")->capture_default_str();
  app.add_option("--search-hi", o.search_hi, "the search's largest R")->capture_default_str();
  app.add_option("--search-step", o.search_step, "the search's resolution in rooms")
      ->capture_default_str();
  app.add_option("--seconds", o.seconds, "measured seconds a run")->capture_default_str();
  app.add_option("--warmup", o.warmup, "unmeasured seconds a run")->capture_default_str();
  app.add_option("--target-ms", o.target_ms, "p99 bound of the search")->capture_default_str();
  // The lower end is the size of the header that starts a message; the upper end stays below
  // kMaxMessage, the size of the relay's receive buffers. The same holds for updates.
  app.add_option("--report-bytes", o.report_bytes, "a report's size")
      ->check(CLI::Range(16, 2000))
      ->capture_default_str();
  app.add_option("--update-bytes", o.update_bytes, "an update's size")
      ->check(CLI::Range(16, 2000))
      ->capture_default_str();
  app.add_flag("--no-header", no_header, "leave out the table's header");
  CLI11_PARSE(app, argc, argv);
  o.own_netns = !host_netns;
  o.header = !no_header;
  try {
    o.client_cpus = ParseCpus(cpus);
  } catch (const std::exception&) {
    std::fprintf(stderr, "bench_net_floor: bad --client-cpus %s\n", cpus.c_str());
    return 2;
  }
  if (o.acks && !IsUdp(o.mode)) {
    std::fprintf(stderr,
                 "bench_net_floor: --acks is for the UDP modes (TCP acknowledges itself)\n");
    return 2;
  }
  // The body runs before this call returns, so capturing the options by reference is enough. Its
  // result becomes the exit code.
  return RunInOwnNetwork(o, [&] { return Run(o); });
}
