// The server end of the TCP transport: length-prefixed frames over non-blocking sockets on one
// epoll set (level-triggered), keep-alives, and time-outs for silent peers, for peers that stop
// reading and for connections closing behind a write that does not move.
//
// System calls per pass: one epoll_wait; one recv per readable connection, into the
// connection's buffer, whole frames handed over from there (a frame split over two reads waits
// for the second); and one gathered send per connection something was queued for during the
// pass (Flush), however many frames that is. A broadcast's bytes are shared by every recipient's
// queue. A connection whose socket takes less than it is given waits for EPOLLOUT before its
// next write.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "engine/net/transport.h"
#include "server/listeners.h"

namespace zp::server {

namespace {
constexpr size_t kReadChunk = 2048;   ///< what one read takes at most, unless a frame is longer
constexpr size_t kMostGathered = 64;  ///< frames in one gathered write
constexpr size_t kGatherBytes = 256 * 1024;
constexpr int kMostAcceptsPerHandler = 64;
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
/// epoll tags below this are the listening socket (0) and the wake sockets (1 + index);
/// anything else is a connection's address.
constexpr uint64_t kLastTag = 4096;

std::string ErrorText(int e) {
  return std::error_code(e, std::generic_category()).message();
}
}  // namespace

struct TcpListener::Impl {
  struct Conn {
    SessionId id = 0;
    int fd = -1;
    /// One queued frame: its length prefix and its bytes, shared by every recipient of a
    /// broadcast.
    struct Out {
      uint8_t header[net::kTcpHeaderBytes];
      std::shared_ptr<const std::vector<uint8_t>> frame;  ///< null for a keep-alive
      size_t Size() const { return net::kTcpHeaderBytes + (frame ? frame->size() : 0); }
    };
    std::deque<Out> writes;
    size_t front_sent = 0;  ///< bytes of writes.front() the socket took already
    size_t queued_bytes = 0;
    uint32_t armed = 0;       ///< epoll events asked for now
    bool dirty = false;       ///< in Impl::dirty: written at the end of the pass
    bool want_out = false;    ///< the socket was full: written again once it turns writable
    bool held = false;        ///< in Impl::held: whole frames left over from its last turn
    bool closing = false;     ///< close once the queued frames are out
    bool gone = false;        ///< the hub no longer knows it
    bool backed_up = false;   ///< its queue went over the limit: lost at the next sweep
    bool dead = false;        ///< socket closed; freed after the pass
    std::vector<uint8_t> in;  ///< bytes read, not yet handed over; grows to one whole frame
    size_t in_used = 0;
    TimePoint last_received, last_sent;
    TimePoint stuck_since;     ///< when the queue last went from empty to not empty, or moved
    TimePoint close_deadline;  ///< closing: destroyed then whatever is left
  };

  Settings settings;
  const Clock* clock = &SteadyClock::Get();
  int epoll_fd = -1;
  int listen_fd = -1;
  bool listening = false;  ///< the listening socket is in the epoll set's wanted events
  std::chrono::steady_clock::time_point accept_retry{};
  uint64_t next = 1;
  uint64_t accept_failures = 0;
  Hub* hub = nullptr;
  std::unordered_map<SessionId, std::unique_ptr<Conn>> conns;
  /// Connections lately looked up, by the low bits of their id (the connection's number): one
  /// probe in a flat table for nearly every frame sent, where the map's lookup walks from its
  /// bucket through other connections' nodes. A destroyed connection leaves it at once.
  struct Recent {
    SessionId id = 0;
    Conn* conn = nullptr;
  };
  static constexpr size_t kRecentSize = 1 << 14;
  std::vector<Recent> recent = std::vector<Recent>(kRecentSize);
  std::vector<std::unique_ptr<Conn>> dead;  ///< closed during a pass, still pointed at
  std::vector<Conn*> dirty;                 ///< frames queued since the last Flush
  std::vector<Conn*> held;                  ///< frames left to hand over
  std::vector<Conn*> backed_up;
  std::vector<epoll_event> events;
  TimePoint last_sweep{};
  /// Copies of the UDP sockets: a wait ends when one turns readable (one-shot, armed by Poll).
  struct Wake {
    int fd = -1;
    bool added = false;
    bool armed = false;
  };
  std::vector<Wake> wakes;
  bool wake_on = true;

  TimePoint Now() const { return clock->Now(); }

  ~Impl() {
    for (auto& [id, c] : conns) ::close(c->fd);
    for (auto& w : wakes) ::close(w.fd);
    if (listen_fd >= 0) ::close(listen_fd);
    if (epoll_fd >= 0) ::close(epoll_fd);
  }

  // The events a connection wants: reading unless closing or holding frames back, writing
  // while its socket is full.
  void Arm(Conn* c) {
    if (c->dead) return;
    uint32_t want =
        (c->closing || c->held ? 0u : uint32_t{EPOLLIN}) | (c->want_out ? uint32_t{EPOLLOUT} : 0u);
    if (want == c->armed) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.ptr = c;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c->fd, &ev);
    c->armed = want;
  }

  void SetListening(bool on) {
    if (listen_fd < 0 || listening == on) return;
    epoll_event ev{};
    ev.events = on ? uint32_t{EPOLLIN} : 0u;
    ev.data.u64 = 0;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, listen_fd, &ev);
    listening = on;
  }

  void Accept() {
    for (int i = 0; i < kMostAcceptsPerHandler; ++i) {
      sockaddr_storage from{};
      socklen_t from_len = sizeof from;
      int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK) return;
        if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
        // Out of descriptors (or the like): the connection stays in the backlog and the socket
        // stays readable, so accepting again at once would spin. Try again a little later.
        ++accept_failures;
        SetListening(false);
        accept_retry = std::chrono::steady_clock::now() + kAcceptRetry;
        return;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto owned = std::make_unique<Conn>();
      Conn* c = owned.get();
      c->fd = fd;
      c->id = MakeSessionId(next++, net::TransportKind::kTcp);
      c->last_received = c->last_sent = Now();
      c->in.resize(kReadChunk);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = c;
      if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      c->armed = EPOLLIN;
      conns[c->id] = std::move(owned);
      hub->OnConnect(c->id, net::TransportKind::kTcp, AddressText(from));
    }
  }

  static std::string AddressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (a.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
      inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      port = ntohs(v6.sin6_port);
    } else {
      return "?";
    }
    return std::string(text) + ":" + std::to_string(port);
  }

  void Lost(Conn* c, const std::string& why) {
    if (c->gone) return;
    c->gone = true;
    Destroy(c);
    if (hub) hub->OnDisconnect(c->id, why);
  }

  void Destroy(Conn* c) {
    if (c->dead) return;
    c->dead = true;
    ::shutdown(c->fd, SHUT_RDWR);
    ::close(c->fd);  // leaves the epoll set with it
    Recent& r = recent[(c->id >> 1) & (kRecentSize - 1)];
    if (r.id == c->id) r = {};
    auto it = conns.find(c->id);
    if (it != conns.end()) {
      dead.push_back(std::move(it->second));
      conns.erase(it);
    }
  }

  /// The connection of a session, or null.
  Conn* Find(SessionId id) {
    Recent& r = recent[(id >> 1) & (kRecentSize - 1)];
    if (r.id == id && r.conn) return r.conn;
    auto it = conns.find(id);
    if (it == conns.end()) return nullptr;
    r = {id, it->second.get()};
    return r.conn;
  }

  // Frees what was destroyed since (no list points at it once they are pruned).
  void FreeDead() {
    if (dead.empty()) return;
    auto is_dead = [](Conn* c) { return c->dead; };
    std::erase_if(dirty, is_dead);
    std::erase_if(held, is_dead);
    std::erase_if(backed_up, is_dead);
    dead.clear();
  }

  // One read of what the socket has (many small frames at once), then the whole frames in it.
  void Read(Conn* c) {
    if (c->dead || c->closing || c->held) return;
    if (c->in_used == c->in.size())
      c->in.resize(std::min(2 * c->in.size(), net::kTcpHeaderBytes + net::kMaxTransportFrame));
    ssize_t n = ::recv(c->fd, c->in.data() + c->in_used, c->in.size() - c->in_used, 0);
    if (n < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return;
      return Lost(c, ErrorText(e));
    }
    if (n == 0) return Lost(c, "closed by the client");
    c->last_received = Now();
    c->in_used += static_cast<size_t>(n);
    Deliver(c);
  }

  // Hands over whole frames, at most frames_per_handler of them before giving the other
  // connections their turn (the rest waits in `held`, and the socket is not read meanwhile).
  void Deliver(Conn* c) {
    size_t pos = 0;
    int frames = 0;
    const int most = std::max(1, settings.frames_per_handler);
    bool more = false;
    while (c->in_used - pos >= net::kTcpHeaderBytes) {
      uint32_t n = 0;
      for (size_t i = 0; i < net::kTcpHeaderBytes; ++i) n |= uint32_t(c->in[pos + i]) << (8 * i);
      if (n > net::kMaxTransportFrame) {
        hub->OnOversized(c->id, n);  // which closes it
        if (!c->dead && !c->closing) Lost(c, "frame too large");
        return;
      }
      size_t whole = net::kTcpHeaderBytes + n;
      if (c->in_used - pos < whole) {
        // A frame larger than the buffer: grow it as its bytes come (doubling), so that a peer
        // that only announces a large frame holds no more memory than it sent.
        if (c->in.size() < whole && c->in_used == c->in.size())
          c->in.resize(std::min(whole, 2 * c->in.size()));
        break;
      }
      if (frames == most) {
        more = true;
        break;
      }
      pos += whole;
      if (n == 0) continue;  // keep-alive
      ++frames;
      hub->OnFrame(c->id, {c->in.data() + pos - n, n});
      if (c->dead || c->gone || c->closing) return;
    }
    Compact(c, pos);
    if (more != c->held) {
      c->held = more;
      if (more) held.push_back(c);
      Arm(c);
    }
  }

  static void Compact(Conn* c, size_t pos) {
    if (pos == 0) return;
    std::memmove(c->in.data(), c->in.data() + pos, c->in_used - pos);
    c->in_used -= pos;
    // A buffer grown for one large frame shrinks back once it is through.
    if (c->in.size() > kReadChunk && c->in_used == 0) c->in.resize(kReadChunk);
  }

  void Queue(Conn* c, std::shared_ptr<const std::vector<uint8_t>> frame) {
    if (c->backed_up || c->dead) return;
    Conn::Out out;
    out.frame = std::move(frame);
    size_t size = out.Size();
    if (settings.max_queued_bytes && c->queued_bytes + size > settings.max_queued_bytes &&
        !c->closing) {
      // The peer does not read: what it has not taken is dropped now (the hub may be in the
      // middle of a broadcast, so the loss is reported at the next sweep).
      c->backed_up = true;
      backed_up.push_back(c);
      return;
    }
    auto n = static_cast<uint32_t>(size - net::kTcpHeaderBytes);
    for (size_t i = 0; i < net::kTcpHeaderBytes; ++i) out.header[i] = uint8_t(n >> (8 * i));
    TimePoint now = Now();
    if (c->writes.empty()) c->stuck_since = now;
    c->queued_bytes += size;
    c->writes.push_back(std::move(out));
    c->last_sent = now;
    if (!c->dirty) {
      c->dirty = true;
      dirty.push_back(c);
    }
  }

  // Writes the queued frames with gathered sends until the queue is empty or the socket full.
  void Write(Conn* c) {
    while (!c->dead && !c->writes.empty()) {
      iovec iov[2 * kMostGathered];
      size_t count = 0, bytes = 0, frames = 0;
      size_t skip = c->front_sent;
      auto add = [&](const void* data, size_t size) {
        if (skip >= size) {
          skip -= size;
          return;
        }
        iov[count++] = {const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) + skip,
                        size - skip};
        bytes += size - skip;
        skip = 0;
      };
      for (const auto& out : c->writes) {
        if (frames == kMostGathered || (frames > 0 && bytes > kGatherBytes)) break;
        add(out.header, net::kTcpHeaderBytes);
        if (out.frame && !out.frame->empty()) add(out.frame->data(), out.frame->size());
        ++frames;
      }
      msghdr m{};
      m.msg_iov = iov;
      m.msg_iovlen = count;
      ssize_t w = ::sendmsg(c->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0) {
        int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) break;
        if (c->closing) return Destroy(c);
        return Lost(c, ErrorText(e));
      }
      c->stuck_since = Now();
      auto left = static_cast<size_t>(w);
      while (left > 0) {
        size_t rest = c->writes.front().Size() - c->front_sent;
        if (left < rest) {
          c->front_sent += left;
          break;
        }
        left -= rest;
        c->queued_bytes -= c->writes.front().Size();
        c->writes.pop_front();
        c->front_sent = 0;
      }
      if (static_cast<size_t>(w) < bytes) break;  // the socket is full
    }
    if (c->dead) return;
    c->want_out = !c->writes.empty();
    if (!c->want_out && c->closing) return Destroy(c);
    Arm(c);
  }

  void Flush() {
    // Indexed: a loss reported while writing may queue frames for others.
    for (size_t i = 0; i < dirty.size(); ++i) {
      Conn* c = dirty[i];
      c->dirty = false;
      if (!c->dead && !c->want_out) Write(c);
    }
    dirty.clear();
  }

  void Handle(const epoll_event& ev) {
    if (ev.data.u64 == 0) return Accept();
    if (ev.data.u64 < kLastTag) {
      wakes[ev.data.u64 - 1].armed = false;
      return;
    }
    auto* c = static_cast<Conn*>(ev.data.ptr);
    if (c->dead) return;
    if (c->closing && (ev.events & (EPOLLERR | EPOLLHUP))) return Destroy(c);
    if (ev.events & EPOLLOUT) Write(c);
    if (ev.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) Read(c);
  }

  int Wait(int budget, std::chrono::microseconds wait) {
    if (events.size() < static_cast<size_t>(budget)) events.resize(static_cast<size_t>(budget));
    timespec ts{static_cast<time_t>(wait.count() / 1000000),
                static_cast<long>(wait.count() % 1000000 * 1000)};
    int n = epoll_pwait2(epoll_fd, events.data(), budget, &ts, nullptr);
    if (n < 0 && errno == ENOSYS) {
      int ms = static_cast<int>((wait.count() + 999) / 1000);
      n = epoll_wait(epoll_fd, events.data(), budget, ms);
    }
    return std::max(0, n);
  }

  void Sweep() {
    for (Conn* c : std::exchange(backed_up, {})) {
      if (c->dead) continue;
      bool known = !c->gone;
      c->gone = true;
      size_t bytes = c->queued_bytes;
      Destroy(c);
      if (known) hub->OnStalled(c->id, bytes);
    }
    auto now = Now();
    if (now - last_sweep < std::chrono::milliseconds(100)) return;
    last_sweep = now;
    const auto timeout = std::chrono::milliseconds(settings.timeout_ms);
    std::vector<std::pair<Conn*, std::string>> lost;
    std::vector<Conn*> overdue;
    for (auto& [id, owned] : conns) {
      Conn* c = owned.get();
      if (c->closing) {
        if (now >= c->close_deadline) overdue.push_back(c);
      } else if (now - c->last_received > timeout) {
        lost.emplace_back(c, "timed out");
      } else if (!c->writes.empty() && now - c->stuck_since > timeout) {
        // Sending keep-alives is not enough: a peer must also take what it is sent.
        lost.emplace_back(c, "stopped reading");
      } else if (now - c->last_sent > std::chrono::milliseconds(net::kTcpKeepAliveMs)) {
        Queue(c, nullptr);
      }
    }
    for (auto& [c, why] : lost) Lost(c, why);
    for (Conn* c : overdue) Destroy(c);
  }
};

TcpListener::TcpListener() : impl_(std::make_unique<Impl>()) {}
TcpListener::~TcpListener() = default;

bool TcpListener::Open(const std::string& bind, uint16_t port, const Settings& settings,
                       std::string* error) {
  auto& m = *impl_;
  m.settings = settings;
  if (settings.clock) m.clock = settings.clock;
  sockaddr_storage address{};
  socklen_t address_len = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (inet_pton(AF_INET, bind.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    address_len = sizeof v4;
  } else if (inet_pton(AF_INET6, bind.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    address_len = sizeof v6;
  } else {
    *error = "cannot parse the bind address " + bind;
    return false;
  }
  auto fail = [&](const char* what) {
    *error = "cannot listen on TCP " + bind + ":" + std::to_string(port) + ": " + what + ": " +
             ErrorText(errno);
    if (m.listen_fd >= 0) ::close(m.listen_fd);
    m.listen_fd = -1;
    return false;
  };
  if (m.epoll_fd < 0) m.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (m.epoll_fd < 0) return fail("epoll");
  m.listen_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m.listen_fd < 0) return fail("socket");
  int one = 1;
  setsockopt(m.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(m.listen_fd, reinterpret_cast<sockaddr*>(&address), address_len) != 0)
    return fail("bind");
  if (::listen(m.listen_fd, SOMAXCONN) != 0) return fail("listen");
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  if (epoll_ctl(m.epoll_fd, EPOLL_CTL_ADD, m.listen_fd, &ev) != 0) return fail("epoll_ctl");
  m.listening = true;
  return true;
}

int TcpListener::Poll(Hub& hub, int wait_ms) {
  return Poll(hub, std::chrono::microseconds(std::max(0, wait_ms) * 1000));
}

int TcpListener::Poll(Hub& hub, std::chrono::microseconds wait) {
  auto& m = *impl_;
  m.hub = &hub;
  if (m.epoll_fd < 0) return 0;
  m.FreeDead();
  if (!m.listening && m.listen_fd >= 0 && std::chrono::steady_clock::now() >= m.accept_retry)
    m.SetListening(true);
  if (m.wake_on) {
    // Armed only here, once the UDP side has drained: the sockets stay readable until then.
    for (size_t i = 0; i < m.wakes.size(); ++i) {
      auto& w = m.wakes[i];
      if (w.armed) continue;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLONESHOT;
      ev.data.u64 = 1 + i;
      if (epoll_ctl(m.epoll_fd, w.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, w.fd, &ev) == 0)
        w.armed = w.added = true;
    }
  }
  // A peer that keeps its socket full always has more ready: a bounded count of handlers (and
  // of frames in each) keeps one peer from holding the loop.
  const int budget = std::max(1, m.settings.handlers_per_poll);
  int n = 0;
  if (!m.held.empty()) {
    auto turn = std::exchange(m.held, {});
    size_t i = 0;
    for (; i < turn.size() && n < budget; ++i) {
      Impl::Conn* c = turn[i];
      if (c->dead || !c->held) continue;
      c->held = false;
      if (c->closing) continue;
      ++n;
      m.Deliver(c);
      if (!c->dead && !c->held) m.Arm(c);  // read again once its frames are through
    }
    // Those not served this pass go first next time.
    m.held.insert(m.held.begin(), turn.begin() + static_cast<std::ptrdiff_t>(i), turn.end());
    wait = std::chrono::microseconds(0);
  }
  if (n < budget) {
    int ready = m.Wait(budget - n, wait);
    for (int i = 0; i < ready; ++i) m.Handle(m.events[static_cast<size_t>(i)]);
    n += ready;
  }
  m.Sweep();
  m.Flush();
  return n;
}

void TcpListener::Flush() {
  impl_->Flush();
}

size_t TcpListener::Connections() const {
  return impl_->conns.size();
}

uint64_t TcpListener::AcceptFailures() const {
  return impl_->accept_failures;
}

void TcpListener::Send(SessionId id, const std::vector<uint8_t>& frame) {
  Impl::Conn* c = impl_->Find(id);
  if (!c || c->closing) return;
  impl_->Queue(c, std::make_shared<const std::vector<uint8_t>>(frame));
}

void TcpListener::SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
  std::shared_ptr<const std::vector<uint8_t>> shared;
  for (SessionId id : ids) {
    Impl::Conn* c = impl_->Find(id);
    if (!c || c->closing) continue;
    if (!shared) shared = std::make_shared<const std::vector<uint8_t>>(frame);
    impl_->Queue(c, shared);
  }
}

void TcpListener::Close(SessionId id) {
  Impl::Conn* c = impl_->Find(id);
  if (!c) return;
  c->closing = true;
  c->gone = true;
  c->close_deadline = impl_->Now() + std::chrono::milliseconds(impl_->settings.close_grace_ms);
  if (c->writes.empty()) return impl_->Destroy(c);
  impl_->Arm(c);  // no more reading; its last frames go at the next flush
}

void TcpListener::WakeOnReadable(const std::vector<int>& fds) {
  for (int fd : fds) {
    int copy = ::dup(fd);
    if (copy < 0) continue;
    impl_->wakes.push_back({copy, false, false});
  }
}

void TcpListener::SetWake(bool on) {
  impl_->wake_on = on;
}

void TcpListener::Shutdown(bool notify) {
  auto& m = *impl_;
  for (auto& w : m.wakes) ::close(w.fd);
  m.wakes.clear();
  if (m.listen_fd >= 0) ::close(m.listen_fd);
  m.listen_fd = -1;
  if (notify && m.epoll_fd >= 0) {
    // Let the queued goodbyes go out.
    for (int i = 0; i < 50 && !m.conns.empty(); ++i) {
      m.Flush();
      int ready = m.Wait(std::max(1, m.settings.handlers_per_poll), std::chrono::milliseconds(2));
      for (int k = 0; k < ready; ++k) {
        const epoll_event& ev = m.events[static_cast<size_t>(k)];
        if (ev.data.u64 < kLastTag) continue;
        auto* c = static_cast<Impl::Conn*>(ev.data.ptr);
        if (c->dead) continue;
        if (ev.events & (EPOLLERR | EPOLLHUP)) {
          c->gone = true;
          m.Destroy(c);
        } else if (ev.events & EPOLLOUT) {
          m.Write(c);
        }
      }
      m.FreeDead();
    }
  }
  // Without notice the peers still see the sockets close: a TCP peer never needs its time-out
  // when the process that held the socket is gone.
  std::vector<Impl::Conn*> all;
  for (auto& [id, c] : m.conns) all.push_back(c.get());
  for (Impl::Conn* c : all) {
    c->gone = true;
    m.Destroy(c);
  }
  m.FreeDead();
  m.dirty.clear();
  m.held.clear();
}

}  // namespace zp::server
