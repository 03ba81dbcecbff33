/*
 * Starts and ends the processes a run measures and reads their cost from /proc. SpawnServer forks
 * a child that runs a region server and sends its ports back through a pipe, so the parent returns
 * once the server is up or has failed. SpawnRedis instead polls until the port answers. Whatever
 * was spawned has to be handed to EndServer or EndRedis, and Memory and CpuSeconds are to be
 * called before that, while the process still exists.
 */
#include "bench/room_load/servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/room_load/options.h"
#include "server/region_server.h"

namespace zp::bench {

// A port of 0 in the result means failure. The pid can still be valid then, since a child whose
// server did not start reports zeros and goes on waiting, so EndServer is needed in that case too.
ServerProcess SpawnServer(int clients, int cpu, const std::string& directory) {
  const Options& g = g_options;
  int fds[2];
  if (pipe(fds) != 0) return {};
  // The death signal set in the child follows the thread that forked, not the whole process, so
  // call this from a thread that outlives the servers.
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // not left behind when the bench dies
    close(fds[0]);
    if (g.server_nice != 0 && setpriority(PRIO_PROCESS, 0, g.server_nice) != 0)
      perror("setpriority");
    zp::server::ServerOptions o;
    o.udp_port = 0;
    o.tcp_port = 0;
    // By default only UDP is served, and with --tcp only TCP. --tcp-flood adds TCP to a UDP run,
    // where port is then the UDP one and tcp_port the flood's target.
    o.serve_udp = !g.tcp || g.serve_both;
    o.serve_tcp = g.tcp || g.serve_both || g.tcp_flood;
    // The 16 extra places leave room beyond the bots: 100 rooms of 24 give 2,400 + 16 = 2,416.
    o.max_clients = static_cast<size_t>(clients) + 16;
    o.udp_hosts = static_cast<size_t>(g.udp_hosts);
    if (g.pass_us >= 0) o.udp_pass_us = g.pass_us;
    o.max_rooms_per_region = 100000;
    o.log_level = zp::server::LogLevel::kWarn;
    o.peer_timeout_ms = 30000;
    // Every bot comes from one loopback address and connects at once.
    o.max_sessions_per_address = 0;
    o.max_pending_per_address = 0;
    o.max_rooms_per_address = 0;
    o.max_pending_connects_per_address = 0;
    o.hello_timeout_ms = 30000;
    o.connect_timeout_ms = 30000;
    o.directory = directory;
    std::string error;
    auto server = zp::server::RegionServer::Start(o, &error);
    uint16_t port = server ? (g.tcp ? server->TcpPort() : server->UdpPort()) : 0;
    if (server) server->PinToCpu(cpu);
    uint16_t ports[2] = {port, server ? server->TcpPort() : uint16_t(0)};
    // _exit skips the exit handlers and unflushed output inherited from the bench.
    if (write(fds[1], ports, sizeof ports) != sizeof ports) _exit(1);
    close(fds[1]);
    for (;;) pause();  // until the parent ends it
  }
  // The parent must drop its write end first: if the child dies early, read() then sees end of
  // file instead of blocking forever.
  close(fds[1]);
  ServerProcess p;
  p.pid = pid;
  uint16_t ports[2] = {};
  if (read(fds[0], ports, sizeof ports) == sizeof ports) {
    p.port = ports[0];
    p.tcp_port = ports[1];
  }
  close(fds[0]);
  return p;
}

void EndServer(ServerProcess& p) {
  // Also keeps kill() from ever getting -1, which would signal every process the user may signal.
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  p.pid = -1;
}

namespace {
// Binding to port 0 lets the kernel pick; the acceptor closes on return, so redis-server can bind
// the number.
uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}
}  // namespace

RedisProcess SpawnRedis() {
  RedisProcess r;
  r.port = FreePort();
  char dir[] = "/tmp/zp-bench-redis-XXXXXX";
  // mkdtemp writes the final name into dir. On failure pid stays -1 although port is already set,
  // so judge success by pid.
  if (!mkdtemp(dir)) return r;
  r.dir = dir;
  r.pid = fork();
  if (r.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string p = std::to_string(r.port);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
           "--appendonly", "no", "--dir", dir, static_cast<char*>(nullptr));
    // Reached only when execlp fails, for instance with no redis-server on the PATH.
    _exit(127);
  }
  // Ready when it answers a connection.
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    asio::error_code ec;
    sock.connect({asio::ip::make_address("127.0.0.1"), r.port}, ec);
    if (!ec) break;
    // At most 200 tries 10 ms apart, about 2 s; r is returned either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r;
}

void EndRedis(RedisProcess& r) {
  if (r.pid > 0) {
    kill(r.pid, SIGKILL);
    waitpid(r.pid, nullptr, 0);
  }
  // Removed only after waitpid, when the process can no longer write there.
  if (!r.dir.empty()) std::filesystem::remove_all(r.dir);
  r = {};
}

std::pair<long, long> Memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long rss = 0, hwm = 0;
  while (std::getline(in, line)) {
    // stol skips the padding and stops at the unit: "VmRSS:   2048 kB" gives 2048. A value not
    // found stays 0.
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
  }
  return {rss, hwm};
}

CpuTime CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second field, the program name in parentheses, may itself hold spaces or ")", so counting
  // starts after the last ")". Skipping ") " lands on field 3, which is why i starts there; 14 and
  // 15 are the user and kernel ticks. At 100 ticks a second, 250 ticks are 2.5 s.
  auto close_paren = text.rfind(')');
  std::istringstream fields(text.substr(close_paren + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  auto tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tick, static_cast<double>(stime) / tick};
}

}  // namespace zp::bench
