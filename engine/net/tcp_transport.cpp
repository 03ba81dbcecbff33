// The TCP transport: length-prefixed frames over one asio socket, with keep-alives both ways.
#include <asio.hpp>
#include <chrono>
#include <deque>

#include "engine/net/protocol.h"
#include "engine/net/transport.h"

namespace zp::net {
namespace {

using Clock = std::chrono::steady_clock;

// Every asio handler runs inside Poll's run_for, on the thread that calls Poll, so the fields need
// no lock. Handlers only append to events_, and Poll hands them out. closed_ is never cleared, so
// one object serves one connection.
class TcpClientTransport : public ClientTransport {
 public:
  explicit TcpClientTransport(int timeout_ms) : timeout_ms_(timeout_ms), socket_(io_) {}

  // The name is resolved synchronously, and only a failure there returns false. The connect itself
  // is merely started, and its outcome arrives as an event from a later Poll.
  bool Connect(const std::string& host, uint16_t port, std::string* error) override {
    asio::error_code ec;
    asio::ip::tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
      *error = "cannot resolve " + host + ": " + ec.message();
      return false;
    }
    started_ = Clock::now();
    connecting_ = true;
    asio::async_connect(socket_, endpoints, [this](asio::error_code ec, const auto&) {
      connecting_ = false;
      if (ec) return Fail("could not connect: " + ec.message(), false);
      socket_.set_option(asio::ip::tcp::no_delay(true));
      connected_ = true;
      last_received_ = last_sent_ = Clock::now();
      events_.push_back({TransportEvent::Type::kConnected, {}, {}, false});
      ReadHeader();
      Flush();
    });
    return true;
  }

  // A frame passed in before the connect handler has run, or after the end, is dropped rather than
  // kept.
  void Send(std::vector<uint8_t> frame) override {
    if (!connected_) return;
    Queue(frame);
  }

  void Poll(int wait_ms, std::vector<TransportEvent>& out) override {
    if (connected_ || connecting_) {
      // Once a run ends for lack of work the context counts as stopped, and run_for would return
      // at once without this restart.
      io_.restart();
      io_.run_for(std::chrono::milliseconds(wait_ms));
    }
    auto now = Clock::now();
    if (connected_) {
      if (now - last_received_ > std::chrono::milliseconds(timeout_ms_)) {
        Fail("connection lost", true);
      } else if (now - last_sent_ > std::chrono::milliseconds(kTcpKeepAliveMs)) {
        // last_sent_ moves when a frame is queued, so any frame postpones the keep-alive: one
        // queued at 0 ms lets the first Poll past 1000 ms add an empty frame.
        Queue({});
      }
    } else if (connecting_ && now - started_ > std::chrono::milliseconds(timeout_ms_)) {
      Fail("could not connect", true);
    }
    // This runs even when the I/O above was skipped, so the end recorded by Close() still reaches
    // the caller.
    for (auto& e : events_) out.push_back(std::move(e));
    events_.clear();
  }

  void Close() override {
    if (!connected_ && !connecting_) return;
    Fail("closed", false);
  }

  TrafficCounts Traffic() const override { return traffic_; }
  bool Connected() const override { return connected_; }

 private:
  void Fail(const std::string& reason, bool timed_out) {
    // Closing the socket aborts the pending read and write, and their handlers may call Fail
    // again. The first reason wins and a single kDisconnected is reported.
    if (closed_) return;
    closed_ = true;
    connected_ = connecting_ = false;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    events_.push_back({TransportEvent::Type::kDisconnected, {}, reason, timed_out});
  }

  void Queue(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> bytes(kTcpHeaderBytes + frame.size());
    uint32_t n = static_cast<uint32_t>(frame.size());
    // Lowest byte first: a 300-byte frame gets the header 44, 1, 0, 0. An empty frame is four zero
    // bytes, the keep-alive.
    for (size_t i = 0; i < kTcpHeaderBytes; ++i) bytes[i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(frame.begin(), frame.end(), bytes.begin() + kTcpHeaderBytes);
    writes_.push_back(std::move(bytes));
    last_sent_ = Clock::now();
    Flush();
  }

  void Flush() {
    // One write at a time, since overlapping async_write calls could interleave their bytes. The
    // front buffer stays in the deque until its handler pops it, and push_back does not move it
    // meanwhile.
    if (writing_ || writes_.empty() || !connected_) return;
    writing_ = true;
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [this](asio::error_code ec, size_t n) {
                        writing_ = false;
                        if (ec) return Fail("connection lost: " + ec.message(), false);
                        traffic_.bytes_sent += n;
                        ++traffic_.packets_sent;
                        writes_.pop_front();
                        Flush();
                      });
  }

  void ReadHeader() {
    asio::async_read(socket_, asio::buffer(header_), [this](asio::error_code ec, size_t) {
      if (ec)
        return Fail(ec == asio::error::eof ? "closed by the server" : "connection lost", false);
      last_received_ = Clock::now();
      traffic_.bytes_received += kTcpHeaderBytes;
      ++traffic_.packets_received;
      uint32_t n = 0;
      for (size_t i = 0; i < kTcpHeaderBytes; ++i)
        n |= static_cast<uint32_t>(header_[i]) << (8 * i);
      // A keep-alive has no body; its header has already refreshed last_received_.
      if (n == 0) return ReadHeader();
      // The length is checked before body_ is resized to it.
      if (n > kMaxTransportFrame) return Fail("frame from the server too large", false);
      body_.resize(n);
      asio::async_read(socket_, asio::buffer(body_), [this](asio::error_code ec, size_t) {
        if (ec) return Fail("connection lost", false);
        last_received_ = Clock::now();
        traffic_.bytes_received += body_.size();
        // The event gets a copy because body_ is the buffer of the next read.
        events_.push_back({TransportEvent::Type::kFrame, body_, {}, false});
        ReadHeader();
      });
    });
  }

  int timeout_ms_;
  TrafficCounts traffic_;
  // Declared before socket_, which is built on it and must be destroyed first.
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  bool connecting_ = false;
  bool connected_ = false;
  bool closed_ = false;
  bool writing_ = false;
  Clock::time_point started_, last_received_, last_sent_;
  std::deque<std::vector<uint8_t>> writes_;
  uint8_t header_[kTcpHeaderBytes] = {};
  std::vector<uint8_t> body_;
  std::vector<TransportEvent> events_;
};

}  // namespace

std::unique_ptr<ClientTransport> MakeTcpClientTransport(int timeout_ms) {
  return std::make_unique<TcpClientTransport>(timeout_ms);
}

}  // namespace zp::net
