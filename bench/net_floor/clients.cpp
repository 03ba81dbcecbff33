// The clients: threads on the client cores, each owning whole rooms. Every client sends on a
// 1 ms wheel of 200 slots (5 a second), at a random slot of its own, and stamps each message
// with CLOCK_MONOTONIC; the receiver's clock read on arrival gives the relay latency.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <thread>

#include "bench/net_floor/floor.h"

namespace zp::bench::floor {

namespace {

// Drives the load for a relay: Start divides the rooms among threads, each thread runs Loop over
// its own sockets, and Finish joins the threads and adds up their totals. The threads follow the
// shared phase_: they connect and say hello in Setup, send on the wheel afterwards, count only
// during Measure and leave at Done. They report back through the atomic ready_ and failed_, while
// totals and error text are plain fields that are read only after a join. Finish and the
// destructor both join, so phase_ must reach Done before either can return.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

// State owned by one thread while it runs. Clients are only ever appended, and both the wheel and
// epoll refer to them by index, so an index stays valid for the whole run.
struct Clients::Thread {
  struct Client {
    int fd = -1;
    uint32_t room = 0;
    uint16_t slot = 0;
    bool welcomed = false;
    std::vector<char> in;  // TCP: bytes of a frame not yet whole
    // Number of valid bytes at the front of `in`; the next read is placed behind them.
    size_t in_len = 0;
    std::string pending;  // TCP: bytes the socket did not take yet
  };
  int cpu = 0;
  int first_room = 0, room_count = 0;
  std::vector<Client> clients;
  std::vector<std::vector<uint32_t>> wheel = std::vector<std::vector<uint32_t>>(200);
  std::thread thread;
  ClientTotals totals;
  std::string error;
};

Clients::Clients(const Options& options, int rooms, sockaddr_in relay)
    : options_(options), rooms_(rooms), relay_(relay) {}

Clients::~Clients() {
  for (Thread* t : threads_) {
    if (t->thread.joinable()) t->thread.join();
    for (auto& c : t->clients) {
      if (c.fd < 0) continue;
      if (options_.mode == Mode::Tcp) {
        linger reset{1, 0};  // a reset: no port of ours waits in TIME_WAIT for the next run
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
      }
      close(c.fd);
    }
    delete t;
  }
}

bool Clients::Start(std::string* error) {
  // At least one thread even when no CPUs are listed, and never more threads than rooms. With no
  // rooms no thread is made, and Start succeeds at once.
  int count = std::max<int>(1, static_cast<int>(options_.client_cpus.size()));
  count = std::min(count, rooms_);
  for (int i = 0; i < count; i++) {
    Thread* t = new Thread;
    t->cpu = options_.client_cpus.empty() ? -1 : options_.client_cpus[static_cast<size_t>(i)];
    // Multiplying before dividing spreads the remainder without gaps or overlaps: 10 rooms on 3
    // threads start at 0, 3 and 6 and take 3, 3 and 4 rooms.
    t->first_room = rooms_ * i / count;
    t->room_count = rooms_ * (i + 1) / count - t->first_room;
    threads_.push_back(t);
  }
  for (Thread* t : threads_) t->thread = std::thread([this, t] { Loop(t); });
  // Wait until every client is connected and welcomed, or one thread gave up.
  uint64_t deadline = NowNs() + 60'000'000'000ull;
  while (ready_.load() < rooms_ * kRoomSize && failed_.load() == 0 && NowNs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ready_.load() == rooms_ * kRoomSize) return true;
  // Stop the threads before looking at their clients.
  phase_.store(Phase::Done);
  for (Thread* t : threads_)
    if (t->thread.joinable()) t->thread.join();
  *error = "only " + std::to_string(ready_.load()) + " of " + std::to_string(rooms_ * kRoomSize) +
           " clients were welcomed";
  for (Thread* t : threads_) {
    if (!t->error.empty()) *error += "; " + t->error;
    // Names at most three unwelcomed clients per thread, to keep the message short.
    int shown = 0;
    for (const auto& c : t->clients)
      if (!c.welcomed && shown++ < 3)
        *error +=
            "; not welcomed: room " + std::to_string(c.room) + " seat " + std::to_string(c.slot);
  }
  return false;
}

ClientTotals Clients::Finish() {
  ClientTotals all;
  for (Thread* t : threads_) {
    if (t->thread.joinable()) t->thread.join();
    all.latency.Merge(t->totals.latency);
    all.arrivals += t->totals.arrivals;
    all.sent += t->totals.sent;
    all.errors += t->totals.errors;
    all.cpu_seconds += t->totals.cpu_seconds;
  }
  return all;
}

void Clients::Loop(Thread* t) {
  if (t->cpu >= 0) PinToCpu(t->cpu);
  const bool tcp = options_.mode == Mode::Tcp;
  const bool conn = options_.mode == Mode::UdpConn;
  int ep = epoll_create1(0);
  // The seed depends only on the first room, so threads differ from each other but the same split
  // gives the same slots and filler in every run.
  std::mt19937 rng(static_cast<uint32_t>(t->first_room * 7919 + 17));
  // Raising failed_ ends the wait in Start, which then stops the other threads and appends this
  // text to its error.
  auto fail = [&](const std::string& what) {
    t->error = what + ": " + std::strerror(errno);
    failed_++;
  };

  // Messages: the header, then filler up to the message's size (TCP: after a 2-byte length).
  const size_t prefix = tcp ? 2 : 0;
  // The size must be at least that of Header, which send_message copies over the filler, and with
  // TCP it must fit in 16 bits. The length does not count its own two bytes.
  auto make = [&](int size) {
    std::vector<char> m(prefix + static_cast<size_t>(size));
    for (size_t i = prefix; i < m.size(); i++) m[i] = static_cast<char>(rng());
    if (tcp) {
      uint16_t len = static_cast<uint16_t>(size);
      std::memcpy(m.data(), &len, 2);
    }
    return m;
  };
  // One buffer per message kind serves all clients of the thread. That works because a send hands
  // the bytes to the kernel or copies them into pending before the next header is written.
  std::vector<char> report = make(options_.report_bytes);
  std::vector<char> update = make(options_.update_bytes);
  std::vector<char> small = make(sizeof(Header));  // hellos and acks

  auto send_message = [&](Thread::Client& c, std::vector<char>& m, Kind kind) {
    Header h{c.room, c.slot, kind, 0, NowNs()};
    std::memcpy(m.data() + prefix, &h, sizeof(h));
    if (!tcp) {
      // Before its welcome a UdpConn socket has no peer, so the relay's address must be given. In
      // plain Udp mode the socket was connected when it was made.
      ssize_t w = conn && !c.welcomed
                      ? sendto(c.fd, m.data(), m.size(), 0,
                               reinterpret_cast<const sockaddr*>(&relay_), sizeof(relay_))
                      : send(c.fd, m.data(), m.size(), 0);
      if (w < 0) t->totals.errors++;
      return;
    }
    // Once bytes are waiting, a new message has to queue behind them; sending it directly would
    // put it in the middle of an unfinished frame and break the stream for the receiver.
    if (!c.pending.empty()) {
      c.pending.append(m.data(), m.size());
    } else {
      ssize_t w = send(c.fd, m.data(), m.size(), MSG_NOSIGNAL);
      if (w < 0) {
        if (errno != EAGAIN) {
          t->totals.errors++;
          return;
        }
        // A full socket buffer counts as zero bytes taken, so the whole message goes to pending.
        // After a partial send only the rest does: if 120 of 300 bytes were taken, 180 wait.
        w = 0;
      }
      if (static_cast<size_t>(w) < m.size())
        c.pending.assign(m.data() + w, m.size() - static_cast<size_t>(w));
    }
    if (!c.pending.empty()) {
      ssize_t w = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
      if (w > 0) c.pending.erase(0, static_cast<size_t>(w));
    }
  };

  // Connect and say hello.
  for (int r = t->first_room; r < t->first_room + t->room_count; r++) {
    for (int s = 0; s < kRoomSize; s++) {
      Thread::Client c;
      c.room = static_cast<uint32_t>(r);
      c.slot = static_cast<uint16_t>(s);
      c.fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
      if (c.fd < 0) return fail("socket");
      // A connected datagram socket accepts packets only from its peer. In UdpConn mode the
      // welcome comes from a different socket of the relay, so connecting here would filter it
      // out.
      if (!conn && connect(c.fd, reinterpret_cast<const sockaddr*>(&relay_), sizeof(relay_)) < 0) {
        close(c.fd);
        return fail("connect");
      }
      if (conn) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(c.fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0) {
          close(c.fd);
          return fail("bind");
        }
      }
      if (tcp) {
        int one = 1;
        // Without this, small messages could be held back to be joined with later ones, and that
        // delay would show up as relay latency.
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // A whole frame with its length has to fit in here, since a frame is handled only once it
        // is complete.
        c.in.resize(4096);
      }
      // Set after connect, so that connecting simply blocks until it is done, while later sends
      // cannot stall the thread's other clients.
      if (fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK) < 0) return fail("fcntl");
      epoll_event ev{};
      ev.events = EPOLLIN;
      // The index this client gets from the push below. A pointer would not do, because the vector
      // moves its elements as it grows.
      ev.data.u32 = static_cast<uint32_t>(t->clients.size());
      epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
      t->clients.push_back(std::move(c));
      // Sent from the stored client, not the local one, so that bytes the socket did not take are
      // kept in the right pending.
      send_message(t->clients.back(), small, Kind::Hello);
      t->wheel[rng() % 200].push_back(static_cast<uint32_t>(t->clients.size() - 1));
    }
  }

  std::vector<epoll_event> events(512);
  alignas(16) char buf[kMaxMessage];
  uint64_t next_tick = 0;
  uint64_t tick = 0;
  uint64_t last_hello = NowNs();
  int welcomed = 0;
  double cpu_start = 0;
  Phase seen = Phase::Setup;

  auto on_message = [&](Thread::Client& c, const char* data, size_t size, Phase phase) {
    if (size < sizeof(Header)) return;
    Header h;
    std::memcpy(&h, data, sizeof(h));
    if (h.kind == Kind::Welcome) {
      // Hellos are repeated, so a client can be welcomed more than once. Counting it twice would
      // let Start believe that everyone is ready too early.
      if (!c.welcomed) {
        c.welcomed = true;
        welcomed++;
        ready_++;
      }
      return;
    }
    if (h.kind != Kind::Report && h.kind != Kind::Update) return;
    if (phase == Phase::Measure) {
      uint64_t now = NowNs();
      // Guards the unsigned subtraction, which would wrap to a huge latency if the stamp were not
      // older than now.
      t->totals.latency.Add(now > h.sent_ns ? now - h.sent_ns : 0);
      t->totals.arrivals++;
    }
    if (options_.acks && !tcp) {
      // Returns the stamp of the message it answers, not the time of the ack.
      Header ack{c.room, c.slot, Kind::Ack, 0, h.sent_ns};
      if (send(c.fd, &ack, sizeof(ack), 0) < 0) t->totals.errors++;
    }
  };

  for (;;) {
    Phase phase = phase_.load();
    if (phase != seen) {
      if (phase == Phase::Measure) cpu_start = ThreadCpuSeconds();
      // Runs before the Done check below, so the CPU time is also recorded when Measure is
      // followed directly by Done.
      if (seen == Phase::Measure) t->totals.cpu_seconds = ThreadCpuSeconds() - cpu_start;
      seen = phase;
    }
    if (phase == Phase::Done) break;
    // The 1 ms timeout keeps the wheel turning when nothing arrives. One read per ready socket is
    // enough: epoll is level-triggered here and reports leftover data again on the next pass.
    int ready = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
    for (int e = 0; e < ready; e++) {
      Thread::Client& c = t->clients[events[e].data.u32];
      if (!tcp) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t got = recvfrom(c.fd, buf, sizeof(buf), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (got <= 0) continue;
        if (conn && !c.welcomed) {
          // The relay answers from the socket it made for this client: talk to that one.
          if (connect(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) < 0) {
            t->totals.errors++;
            continue;
          }
        }
        on_message(c, buf, static_cast<size_t>(got), phase);
        continue;
      }
      ssize_t got = recv(c.fd, c.in.data() + c.in_len, c.in.size() - c.in_len, MSG_DONTWAIT);
      if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          // A closed or broken connection would be reported as ready on every pass, so it is taken
          // out of epoll. The descriptor stays open until the destructor.
          epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
          t->totals.errors++;
        }
        continue;
      }
      c.in_len += static_cast<size_t>(got);
      size_t at = 0;
      // Handles each whole frame and moves the rest to the front. With 250 bytes holding frames of
      // 100, two are handled and 50 bytes wait for the next read.
      while (c.in_len - at >= 2) {
        uint16_t len;
        std::memcpy(&len, c.in.data() + at, 2);
        if (c.in_len - at < 2u + len) break;
        on_message(c, c.in.data() + at + 2, len, phase);
        at += 2u + len;
      }
      std::memmove(c.in.data(), c.in.data() + at, c.in_len - at);
      c.in_len -= at;
    }
    uint64_t now = NowNs();
    if (phase == Phase::Setup) {
      // Datagrams may be lost while thousands of hellos arrive at once: say it again.
      if (!tcp && welcomed < static_cast<int>(t->clients.size()) &&
          now - last_hello > 500'000'000ull) {
        for (auto& c : t->clients)
          if (!c.welcomed) send_message(c, small, Kind::Hello);
        last_hello = now;
      }
      continue;
    }
    // The wheel starts on the first pass after Setup, so the time spent connecting does not build
    // up as ticks to catch up on.
    if (next_tick == 0) next_tick = now;
    // At 5 Hz a step is 1,000,000 ns and the 200 slots take 200 ms. The rate must be above zero.
    const uint64_t step = 1'000'000'000ull / (200ull * static_cast<uint64_t>(options_.hz));
    // Works off every tick that is due. Since next_tick advances by whole steps and not from now,
    // a late pass sends several slots together and the average rate holds.
    while (next_tick <= now) {
      for (uint32_t i : t->wheel[tick % 200]) {
        Thread::Client& c = t->clients[i];
        // The first seat of each room sends the updates and the other seats send reports.
        if (c.slot == 0)
          send_message(c, update, Kind::Update);
        else
          send_message(c, report, Kind::Report);
        if (phase == Phase::Measure) t->totals.sent++;
      }
      tick++;
      next_tick += step;
    }
    // Epoll watches only for input, so nothing signals that a socket can take more; waiting bytes
    // are tried again on each pass.
    if (tcp)
      for (auto& c : t->clients)
        if (!c.pending.empty()) {
          ssize_t w = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
          if (w > 0) c.pending.erase(0, static_cast<size_t>(w));
        }
  }
  close(ep);
}

}  // namespace zp::bench::floor
