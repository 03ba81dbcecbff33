// The relay: one thread, one core, as little work per message as the transport allows. It learns
// each client's seat from its hello and afterwards only reads where a message goes from its header.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/net_floor/floor.h"

namespace zp::bench::floor {
namespace {

// The relay is a forked child, so it leaves through _Exit, which skips the exit handlers and stdio
// buffers it inherited from the bench.
[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::_Exit(2);
}

// Reads a header off a message; false if it is too short or names no seat of the run.
bool Parse(const char* data, size_t size, int rooms, Header* header) {
  // The copy is needed because a TCP frame can start at any byte offset, where reading a Header in
  // place could be misaligned. The two range checks are what keep the seat indexes computed from
  // room and slot inside the tables.
  if (size < sizeof(Header)) return false;
  std::memcpy(header, data, sizeof(Header));
  return header->room < static_cast<uint32_t>(rooms) && header->slot < kRoomSize;
}

// Keeps the room, slot and send time of the message it answers, so the sender can match the two.
Header AckFor(const Header& h) {
  Header ack = h;
  ack.kind = Kind::Ack;
  return ack;
}

// Counters kept locally and published after every batch, so the hot path stays plain adds.
struct Counts {
  // Running totals since the relay started. Publish stores them whole instead of adding, which is
  // correct because the relay is the only writer. Relaxed order is enough: each counter is read as
  // a number of its own and guards no other data.
  uint64_t in = 0, out = 0, syscalls = 0, dropped = 0;
  void Publish(RelayCounters* c) const {
    c->in.store(in, std::memory_order_relaxed);
    c->out.store(out, std::memory_order_relaxed);
    c->syscalls.store(syscalls, std::memory_order_relaxed);
    c->dropped.store(dropped, std::memory_order_relaxed);
  }
};

// ---- UDP on one unconnected socket -------------------------------------------------------

struct UdpSeats {
  // Seats lie room after room, 24 to a room, with the master first: room 2, slot 5 is index 53.
  // addr must stay declared before known, because known takes its size from it.
  explicit UdpSeats(int rooms) : addr(static_cast<size_t>(rooms) * kRoomSize), known(addr.size()) {}
  std::vector<sockaddr_in> addr;
  std::vector<uint8_t> known;
  size_t Index(const Header& h) const { return static_cast<size_t>(h.room) * kRoomSize + h.slot; }
};

// One datagram at a time: receive, look up, send, all on the one socket. The socket blocks, so an
// idle relay sleeps in recvmsg. A hello stores the sender's address under its seat; reports and
// updates then go to stored addresses, and seats that have not said hello are skipped.
[[noreturn]] void RunUdpPlain(const Options& o, int rooms, int fd, RelayCounters* counters) {
  UdpSeats seats(rooms);
  Counts n;
  alignas(16) char buf[kMaxMessage];
  sockaddr_in from{};
  iovec iov{buf, sizeof(buf)};
  msghdr msg{};
  for (;;) {
    // The kernel writes the address length and flags back into this struct, so it is set up afresh
    // for each call.
    msg = msghdr{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    iov = {buf, sizeof(buf)};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t got = recvmsg(fd, &msg, 0);
    n.syscalls++;
    if (got < 0) {
      if (errno == EINTR) continue;
      Die("relay recvmsg");
    }
    n.in++;
    Header h;
    if (!Parse(buf, static_cast<size_t>(got), rooms, &h)) continue;
    // Forwards the received bytes from the same buffer, without a copy. The welcome and the ack
    // point this iovec at a small header of their own instead.
    iovec out_iov{buf, static_cast<size_t>(got)};
    msghdr out{};
    out.msg_iov = &out_iov;
    out.msg_iovlen = 1;
    out.msg_namelen = sizeof(sockaddr_in);
    // Only the destination changes between the sends of a broadcast. A failed send counts in
    // dropped and also in out, so out is the number of attempts.
    auto send_to = [&](const sockaddr_in& to) {
      out.msg_name = const_cast<sockaddr_in*>(&to);
      if (sendmsg(fd, &out, 0) < 0) n.dropped++;
      n.syscalls++;
      n.out++;
    };
    switch (h.kind) {
      case Kind::Hello: {
        seats.addr[seats.Index(h)] = from;
        seats.known[seats.Index(h)] = 1;
        Header w = h;
        w.kind = Kind::Welcome;
        out_iov = {&w, sizeof(w)};
        send_to(from);
        break;
      }
      case Kind::Report: {
        // Slot 0 of a room is its master, so the room's first index is the master's.
        size_t master = static_cast<size_t>(h.room) * kRoomSize;
        if (seats.known[master]) send_to(seats.addr[master]);
        break;
      }
      case Kind::Update: {
        size_t base = static_cast<size_t>(h.room) * kRoomSize;
        for (int s = 0; s < kRoomSize; s++)
          if (s != h.slot && seats.known[base + s]) send_to(seats.addr[base + s]);
        break;
      }
      default:
        break;
    }
    if (o.acks && (h.kind == Kind::Report || h.kind == Kind::Update)) {
      Header ack = AckFor(h);
      // The ack comes after the forwarding because it redirects out_iov, which until then still
      // points at the message.
      out_iov = {&ack, sizeof(ack)};
      send_to(from);
    }
    n.Publish(counters);
  }
}

// The same routing as the plain loop, with up to 64 datagrams taken per call and the replies
// queued and sent in batches. Queued entries hold pointers, not copies: into the receive buffers,
// the address tables and the small headers. All of these must stay in place until flush has run.
[[noreturn]] void RunUdpMmsg(const Options& o, int rooms, int fd, RelayCounters* counters) {
  constexpr int kBatch = 64;
  constexpr int kOut = 1024;  // UIO_MAXIOV: the most one sendmmsg takes
  UdpSeats seats(rooms);
  Counts n;
  std::vector<char> bufs(static_cast<size_t>(kBatch) * kMaxMessage);
  std::vector<sockaddr_in> from(kBatch);
  std::vector<iovec> in_iov(kBatch);
  std::vector<mmsghdr> in(kBatch);
  // Outgoing: a broadcast's 23 datagrams share one iovec (the received bytes).
  std::vector<mmsghdr> out(kOut);
  std::vector<iovec> out_iov(kOut);
  std::vector<Header> small(kOut);  // welcomes and acks
  int queued = 0;
  // Sends whatever is queued, however many calls that takes. sendmmsg returns how many went out
  // and reports an error only if the first one failed. With 23 queued and 10 sent, an error on the
  // next call belongs to the 11th; it is counted as dropped and sending goes on from the 12th.
  auto flush = [&] {
    int done = 0;
    while (done < queued) {
      int sent = sendmmsg(fd, out.data() + done, static_cast<unsigned>(queued - done), 0);
      n.syscalls++;
      if (sent < 0) {
        if (errno == EINTR) continue;
        n.dropped++;  // the first one failed: skip it
        done++;
        continue;
      }
      done += sent;
    }
    n.out += static_cast<uint64_t>(queued);
    queued = 0;
  };
  auto queue = [&](const void* data, size_t size, const sockaddr_in& to) {
    // One batch can outgrow the queue: 64 updates make 1,472 datagrams, more than the 1,024 slots,
    // so it may be flushed in the middle of a batch.
    if (queued == kOut) flush();
    out_iov[queued] = {const_cast<void*>(data), size};
    mmsghdr& m = out[queued];
    m = mmsghdr{};
    m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
    m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    m.msg_hdr.msg_iov = &out_iov[queued];
    m.msg_hdr.msg_iovlen = 1;
    queued++;
  };
  auto queue_small = [&](const Header& h, const sockaddr_in& to) {
    // The flush has to happen before the header is stored. At a full queue, small[queued] would
    // lie past the end, and the flush inside queue would then reset the index. Checking here keeps
    // the header's slot and its datagram's slot the same.
    if (queued == kOut) flush();
    small[queued] = h;
    queue(&small[queued], sizeof(Header), to);
  };
  for (;;) {
    for (int i = 0; i < kBatch; i++) {
      in_iov[i] = {bufs.data() + static_cast<size_t>(i) * kMaxMessage, kMaxMessage};
      // Headers are rebuilt for each batch because the kernel overwrites their address lengths,
      // flags and received sizes.
      in[i] = mmsghdr{};
      in[i].msg_hdr.msg_name = &from[i];
      in[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      in[i].msg_hdr.msg_iov = &in_iov[i];
      in[i].msg_hdr.msg_iovlen = 1;
    }
    // Waits for the first datagram and then takes only what is already there. Under light load a
    // batch is a single message and is not held back to fill up.
    int got = recvmmsg(fd, in.data(), kBatch, MSG_WAITFORONE, nullptr);
    n.syscalls++;
    if (got < 0) {
      if (errno == EINTR) continue;
      Die("relay recvmmsg");
    }
    for (int i = 0; i < got; i++) {
      n.in++;
      const char* data = static_cast<const char*>(in_iov[i].iov_base);
      size_t size = in[i].msg_len;
      Header h;
      if (!Parse(data, size, rooms, &h)) continue;
      switch (h.kind) {
        case Kind::Hello: {
          seats.addr[seats.Index(h)] = from[i];
          seats.known[seats.Index(h)] = 1;
          Header w = h;
          w.kind = Kind::Welcome;
          // The header is copied into the small array, so the local w may go out of scope before
          // the flush.
          queue_small(w, from[i]);
          break;
        }
        case Kind::Report: {
          size_t master = static_cast<size_t>(h.room) * kRoomSize;
          if (seats.known[master]) queue(data, size, seats.addr[master]);
          break;
        }
        case Kind::Update: {
          size_t base = static_cast<size_t>(h.room) * kRoomSize;
          for (int s = 0; s < kRoomSize; s++)
            if (s != h.slot && seats.known[base + s]) queue(data, size, seats.addr[base + s]);
          break;
        }
        default:
          break;
      }
      if (o.acks && (h.kind == Kind::Report || h.kind == Kind::Update))
        queue_small(AckFor(h), from[i]);
    }
    // The received buffers are reused by the next recvmmsg: send everything first.
    flush();
    n.Publish(counters);
  }
}

// ---- UDP with a connected socket per client --------------------------------------------------

[[noreturn]] void RunUdpConn(const Options& o, int rooms, int hello_fd, RelayCounters* counters) {
  Counts n;
  size_t seats = static_cast<size_t>(rooms) * kRoomSize;
  std::vector<int> fd_of(seats, -1);
  int ep = epoll_create1(0);
  if (ep < 0) Die("relay epoll_create1");
  epoll_event ev{};
  ev.events = EPOLLIN;
  // Marks the shared port. Real seats are small indexes, so none can equal this value.
  ev.data.u64 = UINT64_MAX;
  epoll_ctl(ep, EPOLL_CTL_ADD, hello_fd, &ev);
  std::vector<epoll_event> events(1024);
  alignas(16) char buf[kMaxMessage];
  auto send_on = [&](int fd, const void* data, size_t size) {
    if (send(fd, data, size, 0) < 0) n.dropped++;
    n.syscalls++;
    n.out++;
  };
  for (;;) {
    int ready = epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
    n.syscalls++;
    if (ready < 0) {
      if (errno == EINTR) continue;
      Die("relay epoll_wait");
    }
    for (int e = 0; e < ready; e++) {
      if (events[e].data.u64 == UINT64_MAX) {
        // A hello on the shared port: give the client a socket of its own, connected to it.
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        // MSG_DONTWAIT keeps the loop from blocking if the datagram is gone by now; that case,
        // like anything but a valid hello, is passed over.
        ssize_t got = recvfrom(hello_fd, buf, sizeof(buf), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        n.syscalls++;
        Header h;
        if (got <= 0 || !Parse(buf, static_cast<size_t>(got), rooms, &h) || h.kind != Kind::Hello)
          continue;
        n.in++;
        size_t seat = static_cast<size_t>(h.room) * kRoomSize + h.slot;
        // A repeated hello, for instance after a lost welcome, finds the seat's socket in place
        // and only gets its welcome again. That socket stays connected to the address of the first
        // hello.
        if (fd_of[seat] < 0) {
          int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
          // The port is left at 0, so the kernel picks one for this client.
          sockaddr_in local{};
          local.sin_family = AF_INET;
          local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0 ||
              connect(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) < 0) {
            if (fd >= 0) close(fd);
            n.dropped++;
            continue;
          }
          fd_of[seat] = fd;
          ev.events = EPOLLIN;
          ev.data.u64 = seat;
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        }
        Header w = h;
        w.kind = Kind::Welcome;
        // The welcome leaves from the client's own socket, so its source address is the one the
        // client should use from now on.
        send_on(fd_of[seat], &w, sizeof(w));
        continue;
      }
      size_t seat = events[e].data.u64;
      ssize_t got = recv(fd_of[seat], buf, sizeof(buf), MSG_DONTWAIT);
      n.syscalls++;
      // On a connected UDP socket, recv can also report an error caused by an earlier send, such
      // as a closed port at the other end. Such an event is passed over and the socket stays in
      // use.
      if (got <= 0) continue;
      n.in++;
      Header h;
      if (!Parse(buf, static_cast<size_t>(got), rooms, &h)) continue;
      // The socket says who sent it; the header's seat is not trusted for that.
      h.room = static_cast<uint32_t>(seat / kRoomSize);
      h.slot = static_cast<uint16_t>(seat % kRoomSize);
      size_t base = static_cast<size_t>(h.room) * kRoomSize;
      // Only a report from a non-master and an update from a master are forwarded. The bytes go
      // out as received; the corrected room and slot in h serve the routing and the ack.
      if (h.kind == Kind::Report && h.slot != 0) {
        if (fd_of[base] >= 0) send_on(fd_of[base], buf, static_cast<size_t>(got));
      } else if (h.kind == Kind::Update && h.slot == 0) {
        for (int s = 1; s < kRoomSize; s++)
          if (fd_of[base + s] >= 0) send_on(fd_of[base + s], buf, static_cast<size_t>(got));
      }
      if (o.acks && (h.kind == Kind::Report || h.kind == Kind::Update)) {
        Header ack = AckFor(h);
        send_on(fd_of[seat], &ack, sizeof(ack));
      }
    }
    n.Publish(counters);
  }
}

// ---- TCP ----------------------------------------------------------------------------------

// Frames on the stream: a 2-byte length, then the message. The relay forwards a frame's bytes
// as they came (prefix included) straight from the sender's buffer.
struct Conn {
  // State of one client connection. Other connections' queued entries point into its input buffer
  // during a pass, so that buffer must neither move nor be freed until the pass has flushed.
  int fd = -1;
  int64_t seat = -1;
  // The largest frame is 2 + 2048 bytes. Whole frames are taken out after each pass, so less than
  // one frame is carried over and there is room to read on.
  std::vector<char> in = std::vector<char>(8192);
  size_t in_len = 0;
  size_t in_used = 0;         // bytes of `in` taken by whole frames this pass
  bool touched = false;       // read this pass: compact `in` after the flush
  std::vector<iovec> queued;  // frames for this connection this pass
  std::string pending;        // bytes the socket did not take yet
  bool want_out = false;
};

// Each pass has three stages: read from the ready sockets and queue frames for their receivers,
// write once per receiver, then compact the input buffers and free closed connections. The order
// is essential, because queued entries point straight into the readers' buffers until the writes
// are done.
[[noreturn]] void RunTcp(const Options&, int rooms, int listen_fd, RelayCounters* counters) {
  Counts n;
  size_t seats = static_cast<size_t>(rooms) * kRoomSize;
  std::vector<Conn*> conn_of_seat(seats, nullptr);
  std::vector<Conn*> conns;  // by descriptor
  std::vector<Conn*> touched, to_flush;
  bool closed = false;  // some connection closed this pass
  int ep = epoll_create1(0);
  if (ep < 0) Die("relay epoll_create1");
  // Accepting until the queue is empty must not block the relay.
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd;
  epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd, &ev);
  std::vector<epoll_event> events(1024);

  // Closes the descriptor at once but leaves the Conn in memory. The lists of this pass may still
  // hold its pointer, and frames it sent may still be queued for others. An fd of -1 tells the
  // rest of the pass to skip it.
  auto close_conn = [&](Conn* c) {
    epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
    close(c->fd);
    // The seat is cleared only if it still belongs to this connection. A later connection may have
    // said hello for the same seat, and closing the older one must not unseat it.
    if (c->seat >= 0 && conn_of_seat[static_cast<size_t>(c->seat)] == c)
      conn_of_seat[static_cast<size_t>(c->seat)] = nullptr;
    c->fd = -1;  // freed at the end of the pass
    closed = true;
  };
  // An empty seat gives a null receiver, which is skipped. A connection joins to_flush with its
  // first frame only, so it is written once a pass.
  auto queue = [&](Conn* to, char* data, size_t size) {
    if (!to || to->fd < 0) return;
    if (to->queued.empty()) to_flush.push_back(to);
    to->queued.push_back({data, size});
  };
  // Write readiness is watched only while bytes are pending. With level-triggered epoll, a socket
  // that has room would otherwise wake the loop all the time. want_out saves the call when nothing
  // changes.
  auto set_out = [&](Conn* c, bool on) {
    if (c->want_out == on) return;
    c->want_out = on;
    epoll_event e{};
    e.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    e.data.fd = c->fd;
    epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &e);
    n.syscalls++;
  };
  // Sends leftover bytes until they are gone or the socket is full, then sets the write watch to
  // match. It may close the connection, so callers check fd afterwards before using it.
  auto write_pending = [&](Conn* c) {
    while (!c->pending.empty()) {
      ssize_t w = send(c->fd, c->pending.data(), c->pending.size(), MSG_NOSIGNAL);
      n.syscalls++;
      if (w < 0) {
        if (errno == EAGAIN) break;
        if (errno == EINTR) continue;
        close_conn(c);
        return;
      }
      c->pending.erase(0, static_cast<size_t>(w));
    }
    set_out(c, !c->pending.empty());
  };

  for (;;) {
    int ready = epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
    n.syscalls++;
    if (ready < 0) {
      if (errno == EINTR) continue;
      Die("relay epoll_wait");
    }
    for (int e = 0; e < ready; e++) {
      int fd = events[e].data.fd;
      if (fd == listen_fd) {
        // At most 64 accepts per event, so a rush of connects does not hold up traffic for long.
        // The listening socket is reported again while more are waiting.
        for (int k = 0; k < 64; k++) {
          int cfd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK);
          n.syscalls++;
          if (cfd < 0) break;
          int one = 1;
          setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
          // The table is indexed by descriptor. The kernel hands out the lowest free number, so it
          // stays about as large as the number of open sockets.
          if (conns.size() <= static_cast<size_t>(cfd)) conns.resize(static_cast<size_t>(cfd) + 1);
          Conn* c = new Conn;
          c->fd = cfd;
          conns[static_cast<size_t>(cfd)] = c;
          epoll_event ce{};
          ce.events = EPOLLIN;
          ce.data.fd = cfd;
          epoll_ctl(ep, EPOLL_CTL_ADD, cfd, &ce);
        }
        continue;
      }
      Conn* c = conns[static_cast<size_t>(fd)];
      // An event can still name a connection that was closed earlier in this pass.
      if (!c || c->fd < 0) continue;
      if (events[e].events & EPOLLOUT) write_pending(c);
      // Hang-ups and errors go through recv as well, which then returns 0 or an error and leads to
      // the close below.
      if (c->fd < 0 || !(events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      if (c->touched) continue;  // already read this pass
      if (c->in_len == c->in.size()) continue;
      ssize_t got = recv(fd, c->in.data() + c->in_len, c->in.size() - c->in_len, 0);
      n.syscalls++;
      if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        close_conn(c);
        continue;
      }
      c->in_len += static_cast<size_t>(got);
      c->touched = true;
      touched.push_back(c);
      size_t at = 0;
      // Takes the whole frames out of the buffer. With 75 bytes in it and a 71-byte report first,
      // at moves to 73; the last 2 bytes are the next frame's length and wait for the rest of it.
      while (c->in_len - at >= 2) {
        uint16_t len;
        std::memcpy(&len, c->in.data() + at, 2);
        // A length out of range means the position in the stream is lost. There is no mark to find
        // the next frame by, so the connection is closed.
        if (len < sizeof(Header) || len > kMaxMessage) {
          close_conn(c);
          break;
        }
        if (c->in_len - at < 2u + len) break;
        char* frame = c->in.data() + at;
        Header h;
        bool ok = Parse(frame + 2, len, rooms, &h);
        // Moves on before the header check, so that a frame with a bad header is skipped and not
        // parsed again forever.
        at += 2u + len;
        if (!ok) continue;
        n.in++;
        size_t base = static_cast<size_t>(h.room) * kRoomSize;
        if (h.kind == Kind::Hello) {
          // The first hello fixes the connection's seat. A later one is answered but does not
          // change it.
          if (c->seat < 0) {
            c->seat = static_cast<int64_t>(base + h.slot);
            conn_of_seat[base + h.slot] = c;
          }
          // The welcome is the hello's own bytes with its kind changed.
          frame[2 + offsetof(Header, kind)] = static_cast<char>(Kind::Welcome);
          queue(c, frame, 2u + len);
          continue;
        }
        // Nothing is forwarded for a connection that has not said hello.
        if (c->seat < 0) continue;
        // The connection says who sent it; the header's seat is not trusted for that.
        size_t slot = static_cast<size_t>(c->seat) % kRoomSize;
        base = static_cast<size_t>(c->seat) - slot;
        if (h.kind == Kind::Report && slot != 0) {
          queue(conn_of_seat[base], frame, 2u + len);
        } else if (h.kind == Kind::Update && slot == 0) {
          for (size_t s = 1; s < kRoomSize; s++) queue(conn_of_seat[base + s], frame, 2u + len);
        }
      }
      // Marks how far the buffer may be compacted after the flush; the bytes beyond are the start
      // of an unfinished frame.
      c->in_used = at;
    }
    // One gathered write per connection with something queued.
    for (Conn* c : to_flush) {
      if (c->fd >= 0) {
        // While older bytes are waiting, new frames must go behind them. Writing them directly
        // would put them into the middle of a frame already partly sent.
        if (!c->pending.empty()) {
          for (const iovec& v : c->queued)
            c->pending.append(static_cast<const char*>(v.iov_base), v.iov_len);
          write_pending(c);
        } else {
          size_t total = 0;
          for (const iovec& v : c->queued) total += v.iov_len;
          size_t done = 0, first = 0;
          while (first < c->queued.size()) {
            msghdr m{};
            m.msg_iov = c->queued.data() + first;
            // 1024 is the most entries one call takes; a longer queue goes round the loop again.
            m.msg_iovlen = std::min<size_t>(c->queued.size() - first, 1024);
            ssize_t w = sendmsg(c->fd, &m, MSG_NOSIGNAL);
            n.syscalls++;
            if (w < 0) {
              if (errno == EINTR) continue;
              if (errno != EAGAIN) close_conn(c);
              break;
            }
            size_t left = static_cast<size_t>(w);
            // Steps over the frames that went out whole. With three frames of 73 bytes and 100
            // written, the first is done and 27 bytes of the second are gone, so its entry shrinks
            // to the last 46. Those and the third frame, 119 bytes, are then copied to pending.
            while (first < c->queued.size() && left >= c->queued[first].iov_len) {
              left -= c->queued[first].iov_len;
              done += c->queued[first].iov_len;
              first++;
            }
            if (left > 0) {
              iovec& v = c->queued[first];
              v.iov_base = static_cast<char*>(v.iov_base) + left;
              v.iov_len -= left;
              done += left;
              break;  // the socket is full
            }
          }
          // The copy is needed because the senders' buffers are compacted at the end of this pass.
          // The write watch then has write_pending send the rest once the socket has room.
          if (c->fd >= 0 && done < total) {
            for (size_t i = first; i < c->queued.size(); i++)
              c->pending.append(static_cast<const char*>(c->queued[i].iov_base),
                                c->queued[i].iov_len);
            set_out(c, true);
          }
        }
        n.out += c->queued.size();
      }
      c->queued.clear();
    }
    to_flush.clear();
    // Frames were sent straight from the readers' buffers: only now may those move.
    for (Conn* c : touched) {
      if (c->fd >= 0) {
        // Moves the unfinished frame to the front. The ranges may overlap, hence memmove.
        std::memmove(c->in.data(), c->in.data() + c->in_used, c->in_len - c->in_used);
        c->in_len -= c->in_used;
      }
      c->in_used = 0;
      c->touched = false;
    }
    touched.clear();
    // Looking through the whole table is only worth it in passes that closed something. By now the
    // touched and to_flush lists are empty, so they no longer point to what is deleted.
    if (closed) {
      for (Conn*& c : conns)
        if (c && c->fd < 0) {
          delete c;
          c = nullptr;
        }
      closed = false;
    }
    n.Publish(counters);
  }
}

}  // namespace

// The cases need no break because the loops they call do not return. The exit at the end catches a
// value outside the enum and keeps the promise of not returning.
[[noreturn]] void RunRelay(const Options& options, int rooms, int listen_fd,
                           RelayCounters* counters) {
  switch (options.mode) {
    case Mode::Udp:
      RunUdpPlain(options, rooms, listen_fd, counters);
    case Mode::UdpMmsg:
      RunUdpMmsg(options, rooms, listen_fd, counters);
    case Mode::UdpConn:
      RunUdpConn(options, rooms, listen_fd, counters);
    case Mode::Tcp:
      RunTcp(options, rooms, listen_fd, counters);
  }
  std::_Exit(2);
}

}  // namespace zp::bench::floor
