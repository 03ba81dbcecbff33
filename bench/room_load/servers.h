#pragma once
// The servers under load, each in a child process pinned to a core of its own, and the
// redis-server a region on several of them shares.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zp::bench {

struct ServerProcess {
  pid_t pid = -1;
  uint16_t port = 0;      ///< of the transport under test
  uint16_t tcp_port = 0;  ///< of TCP, for the flood
};

/// A region server for `clients` clients (the bench's limits lifted: every bot comes from one
/// loopback address and connects at once), with `directory` as its room directory ("" for its
/// own, in memory), pinned to `cpu`.
ServerProcess SpawnServer(int clients, int cpu, const std::string& directory);
void EndServer(ServerProcess& p);

/// A redis-server of the run's own on a free loopback port (no snapshots, a temporary folder).
struct RedisProcess {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string dir;
};
RedisProcess SpawnRedis();
void EndRedis(RedisProcess& r);

/// Resident and peak memory of a process (kB).
std::pair<long, long> Memory(pid_t pid);
/// CPU seconds a process has used, in user space and in the kernel.
struct CpuTime {
  double user = 0, system = 0;
  double Total() const { return user + system; }
};
CpuTime CpuSeconds(pid_t pid);

}  // namespace zp::bench
