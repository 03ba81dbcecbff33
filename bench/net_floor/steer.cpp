// A network namespace of the run's own: a fresh loopback with nobody else's ports, sockets or
// packet rules, where lo's receive steering may be changed without touching anyone's. Only the
// socket flow table for flow steering is global (it exists in the first namespace only); the
// process that set it stays outside, waits for the run and puts the old value back however the
// run ends (the run is killed with it if it is killed).
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "bench/net_floor/floor.h"

namespace zp::bench::floor {
namespace {

constexpr const char* kFlowEntries = "/proc/sys/net/core/rps_sock_flow_entries";
constexpr int kFlows = 32768;

pid_t g_run = -1;

void Forward(int sig) {
  if (g_run > 0) kill(g_run, sig);
}

bool ReadInt(const char* path, long* value) {
  std::ifstream f(path);
  return static_cast<bool>(f >> *value);
}

bool WriteText(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// In the new namespace: loopback up, its receive queue steered as asked.
bool SetUpNamespace(const Options& o, std::string* error) {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) < 0) {
    *error = std::string("unshare: ") + std::strerror(errno) + " (needs root)";
    return false;
  }
  // Our own view of /sys, so that /sys/class/net shows this namespace's lo.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
      mount("sysfs", "/sys", "sysfs", 0, nullptr) < 0) {
    *error = std::string("mount sysfs: ") + std::strerror(errno);
    return false;
  }
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
            (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
  if (s >= 0) close(s);
  if (!up) {
    *error = std::string("lo up: ") + std::strerror(errno);
    return false;
  }
  // A connected socket a client on both ends takes two ports a client: widen the range.
  WriteText("/proc/sys/net/ipv4/ip_local_port_range", "10000 65000");
  // Thousands of TCP clients connect at once: an accept queue that holds them all (a full one
  // drops handshakes, whose retries back off for tens of seconds).
  WriteText("/proc/sys/net/core/somaxconn", "65535");
  if (o.steer == Steer::None) return true;
  unsigned long mask = 0;
  for (int cpu : o.client_cpus)
    if (cpu != o.relay_cpu) mask |= 1ul << cpu;
  char hex[32];
  std::snprintf(hex, sizeof(hex), "%lx", mask);
  const std::string queue = "/sys/class/net/lo/queues/rx-0/";
  if (!WriteText(queue + "rps_cpus", hex) ||
      (o.steer == Steer::Rfs && !WriteText(queue + "rps_flow_cnt", std::to_string(kFlows)))) {
    *error = "steering lo: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int RunInOwnNetwork(const Options& o, const std::function<int()>& body) {
  if (!o.own_netns && o.steer == Steer::None) return body();
  if (!o.own_netns) {
    std::fprintf(stderr, "bench_net_floor: steering needs the run's own namespace\n");
    return 2;
  }
  long old_flows = -1;
  if (o.steer == Steer::Rfs) {
    if (!ReadInt(kFlowEntries, &old_flows) || !WriteText(kFlowEntries, std::to_string(kFlows))) {
      std::fprintf(stderr, "bench_net_floor: cannot set %s\n", kFlowEntries);
      return 2;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = Forward;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  pid_t guardian = getpid();
  g_run = fork();
  if (g_run == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guardian) std::_Exit(2);
    std::string error;
    if (!SetUpNamespace(o, &error)) {
      std::fprintf(stderr, "bench_net_floor: %s\n", error.c_str());
      std::_Exit(2);
    }
    std::fflush(stdout);
    std::_Exit(body());
  }
  int status = 0;
  if (g_run > 0)
    while (waitpid(g_run, &status, 0) < 0 && errno == EINTR) {
    }
  if (old_flows >= 0) {
    // Put the old value back unless someone else changed it meanwhile (then it is theirs).
    long now = -1;
    if (ReadInt(kFlowEntries, &now) && now == kFlows) {
      bool back = WriteText(kFlowEntries, std::to_string(old_flows));
      std::fprintf(stderr, "bench_net_floor: %s %s %ld\n", kFlowEntries,
                   back ? "put back to" : "could not be put back to", old_flows);
    } else {
      std::fprintf(stderr,
                   "bench_net_floor: %s is %ld, changed by another process: left as it is\n",
                   kFlowEntries, now);
    }
  }
  if (g_run < 0) return 2;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace zp::bench::floor
