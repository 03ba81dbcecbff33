// The server end of the TCP transport: length-prefixed frames over asio sockets, keep-alives,
// and time-outs for silent peers, for peers that stop reading and for connections closing behind
// a write that does not move.
#include <unistd.h>

#include <asio.hpp>
#include <cstring>
#include <deque>
#include <thread>

#include "engine/net/transport.h"
#include "server/listeners.h"

namespace zp::server {

namespace {
constexpr size_t kReadChunk = 2048;   ///< what one read takes at most, unless a frame is longer
constexpr size_t kMostGathered = 64;  ///< frames in one gathered write
constexpr size_t kGatherBytes = 256 * 1024;
}  // namespace

struct TcpListener::Impl {
  struct Conn {
    SessionId id = 0;
    asio::ip::tcp::socket socket;
    /// One queued frame: its length prefix and its bytes, shared by every recipient of a
    /// broadcast.
    struct Out {
      uint8_t header[net::kTcpHeaderBytes];
      std::shared_ptr<const std::vector<uint8_t>> frame;  ///< null for a keep-alive
      size_t Size() const { return net::kTcpHeaderBytes + (frame ? frame->size() : 0); }
    };
    std::deque<Out> writes;
    size_t queued_bytes = 0;
    size_t in_flight = 0;  ///< writes at the front being written now
    std::vector<asio::const_buffer> gather;
    bool writing = false;
    bool closing = false;     ///< close once the queued frames are out
    bool gone = false;        ///< the hub no longer knows it
    bool backed_up = false;   ///< its queue went over the limit: lost at the next sweep
    std::vector<uint8_t> in;  ///< bytes read, not yet handed over; grows to one whole frame
    size_t in_used = 0;
    TimePoint last_received, last_sent;
    TimePoint stuck_since;     ///< when the queue last went from empty to not empty
    TimePoint close_deadline;  ///< closing: destroyed then whatever is left
    explicit Conn(asio::io_context& io) : socket(io) {}
  };

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  Settings settings;
  const Clock* clock = &SteadyClock::Get();
  uint64_t next = 1;
  uint64_t accept_failures = 0;
  Hub* hub = nullptr;
  std::map<SessionId, std::shared_ptr<Conn>> conns;
  std::vector<std::shared_ptr<Conn>> backed_up;
  TimePoint last_sweep{};
  /// Copies of the UDP sockets: a wait ends when one turns readable.
  struct Wake {
    std::unique_ptr<asio::posix::stream_descriptor> fd;
    bool armed = false;
  };
  std::vector<std::unique_ptr<Wake>> wakes;
  bool wake_on = true;

  TimePoint Now() const { return clock->Now(); }

  void Accept() {
    acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors (or the like): the connection stays in the backlog and the socket
        // stays readable, so accepting again at once would spin. Try again a little later.
        ++accept_failures;
        accept_retry.expires_after(std::chrono::milliseconds(50));
        accept_retry.async_wait([this](asio::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      {
        auto c = std::make_shared<Conn>(io);
        c->socket = std::move(socket);
        c->id = MakeSessionId(next++, net::TransportKind::kTcp);
        c->last_received = c->last_sent = Now();
        asio::error_code e;
        c->socket.set_option(asio::ip::tcp::no_delay(true), e);
        auto remote = c->socket.remote_endpoint(e);
        c->in.resize(kReadChunk);
        conns[c->id] = c;
        Read(c);
        hub->OnConnect(
            c->id, net::TransportKind::kTcp,
            e ? "?" : remote.address().to_string() + ":" + std::to_string(remote.port()));
      }
      Accept();
    });
  }

  void Lost(const std::shared_ptr<Conn>& c, const std::string& why) {
    if (c->gone) return;
    c->gone = true;
    Destroy(c);
    hub->OnDisconnect(c->id, why);
  }

  void Destroy(const std::shared_ptr<Conn>& c) {
    asio::error_code e;
    c->socket.shutdown(asio::ip::tcp::socket::shutdown_both, e);
    c->socket.close(e);
    conns.erase(c->id);
  }

  // Reads what the socket has (one call for many small frames) and hands over whole frames, at
  // most frames_per_handler of them before giving the other handlers their turn.
  void Read(std::shared_ptr<Conn> c) {
    auto room = asio::buffer(c->in.data() + c->in_used, c->in.size() - c->in_used);
    c->socket.async_read_some(room, [this, c](asio::error_code ec, size_t n) {
      if (c->gone || c->closing) return;
      if (ec) return Lost(c, ec == asio::error::eof ? "closed by the client" : ec.message());
      c->last_received = Now();
      c->in_used += n;
      Deliver(c);
    });
  }

  void Deliver(const std::shared_ptr<Conn>& c) {
    size_t pos = 0;
    int frames = 0;
    const int most = std::max(1, settings.frames_per_handler);
    while (c->in_used - pos >= net::kTcpHeaderBytes) {
      uint32_t n = 0;
      for (size_t i = 0; i < net::kTcpHeaderBytes; ++i) n |= uint32_t(c->in[pos + i]) << (8 * i);
      if (n > net::kMaxTransportFrame) return hub->OnOversized(c->id, n);
      size_t whole = net::kTcpHeaderBytes + n;
      if (c->in_used - pos < whole) {
        // A frame larger than the buffer: grow it as its bytes come (doubling), so that a peer
        // that only announces a large frame holds no more memory than it sent.
        if (c->in.size() < whole && c->in_used == c->in.size())
          c->in.resize(std::min(whole, 2 * c->in.size()));
        break;
      }
      if (frames == most) {
        // Enough for one turn: the rest waits behind the other handlers.
        Compact(c, pos);
        asio::post(io, [this, c] {
          if (!c->gone && !c->closing) Deliver(c);
        });
        return;
      }
      pos += whole;
      if (n == 0) continue;  // keep-alive
      ++frames;
      hub->OnFrame(c->id, {c->in.data() + pos - n, n});
      if (c->gone || c->closing) return;
    }
    Compact(c, pos);
    Read(c);
  }

  static void Compact(const std::shared_ptr<Conn>& c, size_t pos) {
    if (pos == 0) return;
    std::memmove(c->in.data(), c->in.data() + pos, c->in_used - pos);
    c->in_used -= pos;
    // A buffer grown for one large frame shrinks back once it is through.
    if (c->in.size() > kReadChunk && c->in_used == 0) c->in.resize(kReadChunk);
  }

  void Queue(const std::shared_ptr<Conn>& c, std::shared_ptr<const std::vector<uint8_t>> frame) {
    if (c->backed_up) return;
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
    Write(c);
  }

  // Writes every queued frame (up to a bound) with one gathered write.
  void Write(std::shared_ptr<Conn> c) {
    if (c->writing) return;
    if (c->writes.empty()) {
      if (c->closing) Destroy(c);
      return;
    }
    c->writing = true;
    c->gather.clear();
    size_t bytes = 0;
    c->in_flight = 0;
    for (const auto& out : c->writes) {
      if (c->in_flight == kMostGathered || (c->in_flight > 0 && bytes > kGatherBytes)) break;
      c->gather.emplace_back(out.header, net::kTcpHeaderBytes);
      if (out.frame && !out.frame->empty())
        c->gather.emplace_back(out.frame->data(), out.frame->size());
      bytes += out.Size();
      ++c->in_flight;
    }
    asio::async_write(c->socket, c->gather, [this, c](asio::error_code ec, size_t) {
      c->writing = false;
      if (ec) {
        if (c->closing) return Destroy(c);
        return Lost(c, ec.message());
      }
      for (size_t i = 0; i < c->in_flight; ++i) {
        c->queued_bytes -= c->writes.front().Size();
        c->writes.pop_front();
      }
      c->in_flight = 0;
      c->stuck_since = Now();
      Write(c);
    });
  }

  void Sweep() {
    for (auto& c : std::exchange(backed_up, {})) {
      bool known = !c->gone;
      c->gone = true;
      Destroy(c);
      if (known) hub->OnStalled(c->id, c->queued_bytes);
    }
    auto now = Now();
    if (now - last_sweep < std::chrono::milliseconds(100)) return;
    last_sweep = now;
    const auto timeout = std::chrono::milliseconds(settings.timeout_ms);
    std::vector<std::pair<std::shared_ptr<Conn>, std::string>> lost;
    std::vector<std::shared_ptr<Conn>> overdue;
    for (auto& [id, c] : conns) {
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
    for (auto& c : overdue) Destroy(c);
  }
};

TcpListener::TcpListener() : impl_(std::make_unique<Impl>()) {}
TcpListener::~TcpListener() = default;

bool TcpListener::Open(const std::string& bind, uint16_t port, const Settings& settings,
                       std::string* error) {
  impl_->settings = settings;
  if (settings.clock) impl_->clock = settings.clock;
  asio::error_code ec;
  auto address = asio::ip::make_address(bind, ec);
  if (ec) {
    *error = "cannot parse the bind address " + bind;
    return false;
  }
  asio::ip::tcp::endpoint endpoint(address, port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on TCP " + bind + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  port_ = a.local_endpoint().port();
  impl_->Accept();
  return true;
}

int TcpListener::Poll(Hub& hub, int wait_ms) {
  return Poll(hub, std::chrono::microseconds(std::max(0, wait_ms) * 1000));
}

int TcpListener::Poll(Hub& hub, std::chrono::microseconds wait) {
  impl_->hub = &hub;
  int n = 0;
  if (impl_->wake_on) {
    // Armed only here, once the UDP side has drained: the sockets stay readable until then.
    for (auto& wake : impl_->wakes) {
      if (wake->armed) continue;
      wake->armed = true;
      wake->fd->async_wait(asio::posix::stream_descriptor::wait_read,
                           [w = wake.get()](asio::error_code) { w->armed = false; });
    }
  }
  if (wait.count() > 0) {
    impl_->io.restart();
    n = static_cast<int>(impl_->io.run_one_for(wait));
  }
  // poll() would run handlers as long as any is ready, and a peer that keeps its socket full
  // always has the next one ready: a bounded count keeps one peer from holding the loop.
  impl_->io.restart();
  int budget = std::max(1, impl_->settings.handlers_per_poll);
  while (n < budget && impl_->io.poll_one() > 0) ++n;
  impl_->Sweep();
  return n;
}

size_t TcpListener::Connections() const {
  return impl_->conns.size();
}

uint64_t TcpListener::AcceptFailures() const {
  return impl_->accept_failures;
}

void TcpListener::Send(SessionId id, const std::vector<uint8_t>& frame) {
  auto it = impl_->conns.find(id);
  if (it == impl_->conns.end() || it->second->closing) return;
  impl_->Queue(it->second, std::make_shared<const std::vector<uint8_t>>(frame));
}

void TcpListener::SendMany(const std::vector<SessionId>& ids, const std::vector<uint8_t>& frame) {
  std::shared_ptr<const std::vector<uint8_t>> shared;
  for (SessionId id : ids) {
    auto it = impl_->conns.find(id);
    if (it == impl_->conns.end() || it->second->closing) continue;
    if (!shared) shared = std::make_shared<const std::vector<uint8_t>>(frame);
    impl_->Queue(it->second, shared);
  }
}

void TcpListener::Close(SessionId id) {
  auto it = impl_->conns.find(id);
  if (it == impl_->conns.end()) return;
  auto c = it->second;
  c->closing = true;
  c->gone = true;
  c->close_deadline = impl_->Now() + std::chrono::milliseconds(impl_->settings.close_grace_ms);
  if (!c->writing && c->writes.empty()) impl_->Destroy(c);
}

void TcpListener::WakeOnReadable(const std::vector<int>& fds) {
  for (int fd : fds) {
    int copy = ::dup(fd);
    if (copy < 0) continue;
    auto wake = std::make_unique<Impl::Wake>();
    wake->fd = std::make_unique<asio::posix::stream_descriptor>(impl_->io, copy);
    impl_->wakes.push_back(std::move(wake));
  }
}

void TcpListener::SetWake(bool on) {
  impl_->wake_on = on;
}

void TcpListener::Shutdown(bool notify) {
  asio::error_code e;
  for (auto& wake : impl_->wakes) wake->fd->close(e);
  impl_->acceptor.close(e);
  impl_->accept_retry.cancel();
  if (notify) {
    // Let the queued goodbyes go out.
    for (int i = 0; i < 50 && !impl_->conns.empty(); ++i) {
      impl_->io.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Without notice the peers still see the sockets close: a TCP peer never needs its time-out
  // when the process that held the socket is gone.
  auto conns = impl_->conns;
  for (auto& [id, c] : conns) {
    c->gone = true;
    impl_->Destroy(c);
  }
}

}  // namespace zp::server
