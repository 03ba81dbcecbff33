#include "bench/room_load/steer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace zp::bench {
namespace {

constexpr const char* kSockFlowEntries = "/proc/sys/net/core/rps_sock_flow_entries";
// Entries of the socket flow table and of lo's flow table: a power of two well above the
// 2 x 20,000 TCP sockets of the largest run, so that few flows share an entry.
constexpr int kFlowEntries = 262144;

// What the signal handlers and the exit handler need: no allocation there.
int g_flow_fd = -1;
pid_t g_owner = 0;
char g_old_value[32];
size_t g_old_len = 0;
char g_set_value[32];
volatile sig_atomic_t g_changed = 0;

std::string Errno(const char* what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool WriteFile(const std::string& path, const std::string& value, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno(path.c_str());
    return false;
  }
  bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  if (!ok) *error = Errno(path.c_str());
  close(fd);
  return ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return Trimmed(std::string((std::istreambuf_iterator<char>(in)), {}));
}

// Read back through the descriptor opened in the machine's namespace (this one has no such file).
std::string SockFlowEntriesNow() {
  char buf[32];
  ssize_t n = pread(g_flow_fd, buf, sizeof buf, 0);
  return n > 0 ? Trimmed(std::string(buf, static_cast<size_t>(n))) : "?";
}

void OnSignal(int sig) {
  RestoreSockFlowTable();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The kernel's cpumask text: 32-bit hex groups separated by commas, the highest first.
std::string CpuMask(int cpus, int first_excluded, int excluded) {
  std::vector<uint32_t> words(static_cast<size_t>((cpus + 31) / 32), 0);
  for (int c = 0; c < cpus; ++c)
    if (c < first_excluded || c >= first_excluded + excluded)
      words[static_cast<size_t>(c / 32)] |= 1u << (c % 32);
  std::string s;
  for (size_t i = words.size(); i-- > 0;)
    s += i + 1 == words.size() ? fmt::format("{:x}", words[i]) : fmt::format(",{:08x}", words[i]);
  return s;
}

std::vector<uint64_t> CountersOf(const std::string& path, const std::string& label) {
  std::ifstream in(path);
  std::string line;
  std::vector<uint64_t> v;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first != label) continue;
    std::string f;
    while (fields >> f && !f.empty() && f.find_first_not_of("0123456789") == std::string::npos)
      v.push_back(std::strtoull(f.c_str(), nullptr, 10));
    break;
  }
  return v;
}

// softnet_stat: a line per core, 32-bit hex counters; the first is the packets processed, the
// tenth the steering IPIs received.
void SoftnetCounters(std::vector<uint64_t>* processed, std::vector<uint64_t>* rps) {
  std::ifstream in("/proc/net/softnet_stat");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<uint64_t> v;
    std::string f;
    while (fields >> f) v.push_back(std::strtoull(f.c_str(), nullptr, 16));
    processed->push_back(v.empty() ? 0 : v[0]);
    rps->push_back(v.size() > 9 ? v[9] : 0);
  }
}

}  // namespace

bool PrepareSockFlowTable(std::string* error) {
  g_flow_fd = open(kSockFlowEntries, O_RDWR | O_CLOEXEC);
  if (g_flow_fd < 0) {
    *error = Errno(kSockFlowEntries);
    return false;
  }
  ssize_t n = pread(g_flow_fd, g_old_value, sizeof g_old_value - 1, 0);
  if (n <= 0) {
    *error = Errno(kSockFlowEntries);
    return false;
  }
  g_old_len = static_cast<size_t>(n);
  g_owner = getpid();
  std::atexit(RestoreSockFlowTable);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
    sigaction(sig, &sa, nullptr);
  return true;
}

void RestoreSockFlowTable() {
  // Children (the servers) inherit the handlers; only the bench itself puts the value back.
  if (!g_changed || g_flow_fd < 0 || getpid() != g_owner) return;
  g_changed = 0;
  // Put back only our own value: the setting is the machine's, and whoever changed it since
  // keeps theirs.
  char now[32];
  ssize_t n = pread(g_flow_fd, now, sizeof now, 0);
  size_t ours = std::strlen(g_set_value);
  bool still_ours = n >= static_cast<ssize_t>(ours) && std::memcmp(now, g_set_value, ours) == 0 &&
                    (n == static_cast<ssize_t>(ours) || now[ours] == '\n');
  const char* msg =
      "room_load: rps_sock_flow_entries changed by another process meanwhile: left "
      "as it is\n";
  if (still_ours) {
    msg = pwrite(g_flow_fd, g_old_value, g_old_len, 0) == static_cast<ssize_t>(g_old_len)
              ? "room_load: rps_sock_flow_entries put back\n"
              : "room_load: rps_sock_flow_entries could not be put back\n";
  }
  if (write(STDERR_FILENO, msg, std::strlen(msg)) < 0) {
  }
}

bool EnterOwnNetworkNamespace(std::string* error) {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    *error = Errno("unshare(CLONE_NEWNET | CLONE_NEWNS)");
    return false;
  }
  // What is mounted here stays here: a private mount tree, and the namespace's own sysfs (a
  // sysfs shows the network devices of the namespace that mounted it).
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *error = Errno("making the mount tree private");
    return false;
  }
  if (mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    *error = Errno("mounting sysfs on /sys");
    return false;
  }
  // perf finds its tracepoints (the system call counts) there.
  if (mount("tracefs", "/sys/kernel/tracing", "tracefs", 0, nullptr) != 0)
    fmt::print(stderr, "{} (perf's tracepoints will be missing)\n",
               Errno("mounting tracefs on /sys/kernel/tracing"));
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (!up) *error = Errno("bringing lo up");
  if (s >= 0) close(s);
  return up;
}

bool SteerLoopback(SteerMode mode, int first_excluded, int excluded, std::string* error) {
  const std::string queue = "/sys/class/net/lo/queues/rx-0/";
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  std::string mask =
      mode == SteerMode::kRfs ? CpuMask(cpus, 0, 0) : CpuMask(cpus, first_excluded, excluded);
  if (!WriteFile(queue + "rps_cpus", mask, error)) return false;
  if (mode == SteerMode::kRfs) {
    if (g_flow_fd < 0) {
      *error = "the socket flow table was not prepared";
      return false;
    }
    if (!WriteFile(queue + "rps_flow_cnt", std::to_string(kFlowEntries), error)) return false;
    std::string v = std::to_string(kFlowEntries);
    std::snprintf(g_set_value, sizeof g_set_value, "%s", v.c_str());
    g_changed = 1;  // before the write: a signal in between puts the old value back
    if (pwrite(g_flow_fd, v.data(), v.size(), 0) != static_cast<ssize_t>(v.size())) {
      *error = Errno(kSockFlowEntries);
      g_changed = 0;
      return false;
    }
    fmt::print(
        "steering: RFS on this namespace's lo: rps_cpus={} rps_flow_cnt={}; machine-wide "
        "rps_sock_flow_entries {} -> {} for this run (put back at exit)\n",
        ReadFile(queue + "rps_cpus"), ReadFile(queue + "rps_flow_cnt"),
        Trimmed(std::string(g_old_value, g_old_len)), SockFlowEntriesNow());
  } else {
    fmt::print(
        "steering: plain RPS (not RFS) on this namespace's lo: rps_cpus={} (cores {}-{} left "
        "out), rps_flow_cnt={}: no packet's input runs on the servers' cores, their own "
        "included\n",
        ReadFile(queue + "rps_cpus"), first_excluded, first_excluded + excluded - 1,
        ReadFile(queue + "rps_flow_cnt"));
  }
  std::fflush(stdout);
  return true;
}

CoreCounters ReadCoreCounters() {
  CoreCounters c;
  SoftnetCounters(&c.processed, &c.rps_ipi);
  c.net_rx = CountersOf("/proc/softirqs", "NET_RX:");
  c.call_ipi = CountersOf("/proc/interrupts", "CAL:");
  return c;
}

}  // namespace zp::bench
