// bench_net_floor: what the kernel alone costs a one-thread relay for the room service's traffic
// on loopback. R rooms of 24 clients; every client but the room's master sends a report to the
// master 5 times a second, the master sends an update to the 23 others 5 times a second, and
// everything passes through the relay, which does nothing but look up where a message goes.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zp::bench::floor {

enum class Mode {
  Udp,      // one recvmsg and one sendmsg per datagram, one unconnected socket
  UdpMmsg,  // recvmmsg and sendmmsg batches, one unconnected socket
  UdpConn,  // one connected socket per client on epoll, one recv/send per datagram
  Tcp,      // epoll level-triggered, one recv per readable socket, one writev per socket a pass
};

const char* ModeName(Mode mode);
bool IsUdp(Mode mode);

enum class Steer {
  None,  // loopback's receive work runs on the sending core (the kernel's default)
  Rps,   // lo's receive queue spread over the client cores, never the relay's
  Rfs,   // as Rps, and each flow steered to the core that reads it
};

const char* SteerName(Steer steer);

struct Options {
  Mode mode = Mode::Udp;
  Steer steer = Steer::None;
  bool acks = false;      // UDP: one ack datagram back for every report or update received
  bool own_netns = true;  // run in a network namespace of our own (no one else's ports or rules)
  int relay_cpu = 8;      // the relay's core
  int relay_nice = -5;    // so another process landing on the core does not queue it
  std::vector<int> client_cpus{9, 10, 11, 12, 13, 14};
  int rooms = 0;       // one run at this R (0: search)
  int search_lo = 64;  // the search's R range and resolution
  int search_hi = 640;
  int search_step = 16;
  double seconds = 8;     // measured
  double warmup = 3;      // unmeasured, after every client has said hello
  double target_ms = 10;  // p99 bound of the search
  int report_bytes = 71;
  int update_bytes = 684;
  int hz = 5;          // reports and updates a second
  bool header = true;  // print the table's header before the first row
};

constexpr int kRoomSize = 24;

// Every message starts with this; the rest of it is filler up to its size.
enum class Kind : uint8_t { Hello = 1, Welcome = 2, Report = 3, Update = 4, Ack = 5 };

struct Header {
  uint32_t room;
  uint16_t slot;  // the sender's seat in its room, 0 for the master
  Kind kind;
  uint8_t pad;
  uint64_t sent_ns;  // CLOCK_MONOTONIC when the origin sent it
};
static_assert(sizeof(Header) == 16);

constexpr int kMaxMessage = 2048;
constexpr uint16_t kPort = 29311;

// Counters the relay process publishes to the bench through a shared mapping.
struct RelayCounters {
  std::atomic<uint64_t> in{0};        // messages received
  std::atomic<uint64_t> out{0};       // messages sent (acks included)
  std::atomic<uint64_t> syscalls{0};  // receive, send and wait calls
  std::atomic<uint64_t> dropped{0};   // sends that failed
  std::atomic<int> ready{0};
};

uint64_t NowNs();
void PinToCpu(int cpu);

// The relay's loop, in its own process; never returns.
[[noreturn]] void RunRelay(const Options& options, int rooms, int listen_fd,
                           RelayCounters* counters);

// Latency histogram in 10 µs buckets up to 2 s.
struct Histogram {
  static constexpr int kBuckets = 200000;
  std::vector<uint64_t> counts = std::vector<uint64_t>(kBuckets, 0);
  uint64_t total = 0;
  void Add(uint64_t ns) {
    uint64_t b = ns / 10000;
    counts[b < kBuckets ? b : kBuckets - 1]++;
    total++;
  }
  void Merge(const Histogram& other) {
    for (int i = 0; i < kBuckets; i++) counts[i] += other.counts[i];
    total += other.total;
  }
  double PercentileMs(double p) const;
};

enum class Phase { Setup, Warmup, Measure, Done };

struct ClientTotals {
  Histogram latency;
  uint64_t arrivals = 0;  // reports and updates received in the measured window
  uint64_t sent = 0;      // reports and updates sent in the measured window
  uint64_t errors = 0;
  double cpu_seconds = 0;  // the client threads' CPU over the measured window
};

// Runs the clients of `rooms` rooms on threads pinned to the client cores; returns when the
// phase is Done. `ready` counts clients whose hello the relay answered.
class Clients {
 public:
  Clients(const Options& options, int rooms, sockaddr_in relay);
  ~Clients();
  bool Start(std::string* error);  // connects every client; false if that failed
  int Ready() const { return ready_.load(); }
  void SetPhase(Phase phase) { phase_.store(phase); }
  ClientTotals Finish();  // after SetPhase(Done)

 private:
  struct Thread;
  void Loop(Thread* thread);
  const Options& options_;
  int rooms_;
  sockaddr_in relay_;
  std::atomic<Phase> phase_{Phase::Setup};
  std::atomic<int> ready_{0};
  std::atomic<int> failed_{0};
  std::vector<Thread*> threads_;
};

// Runs `body` in a network namespace of its own with the steering asked for (or here, when
// neither is asked for) and returns its exit code; puts back whatever global it changed.
int RunInOwnNetwork(const Options& options, const std::function<int()>& body);

}  // namespace zp::bench::floor
