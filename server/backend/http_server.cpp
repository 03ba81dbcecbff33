/*
 * Serves HTTP/1.x with asio on one thread, with limits on sizes, times and connection counts. The
 * acceptor makes a connection object per client, which collects bytes, parses them in stages,
 * calls the handler and writes the answer, then waits for the next request or closes. Connection
 * state, the tables and the acceptor are touched only on that thread once it runs, so they need no
 * locks. Start prepares everything before the thread begins, and Stop posts the shutdown to it and
 * joins.
 */
#include "server/backend/http_server.h"

#include <zlib.h>

#include <algorithm>
#include <asio.hpp>
#include <map>

namespace zp::backend {

std::string HttpRequest::Header(const std::string& name) const {
  // Names are stored in lower case, so the name asked for must be lower case too. The first of
  // several equal headers wins, and a missing one looks like an empty one.
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

namespace {

using Clock = std::chrono::steady_clock;

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
  }
  // A status without an entry still gets a valid status line.
  return "Error";
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 7F can be as plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A refusal raised while reading a request: answered with `status`, then the connection closes.
struct Refusal {
  int status;
  std::string message;
};

// Inflates a gzip body, giving up past `limit` bytes of output.
bool Gunzip(const std::string& in, size_t limit, std::string* out, Refusal* why) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of the zlib
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    *why = {500, "cannot decode"};
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buffer[4096];
  int r = Z_OK;
  // Each round decodes at most 4096 bytes and ends only at the stream's own end mark, so an empty
  // or shortened body is an error. Every exit after a successful init must call inflateEnd to free
  // zlib's state.
  while (r != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) {
      inflateEnd(&z);
      *why = {400, "the gzip body cannot be decoded"};
      return false;
    }
    size_t got = sizeof buffer - z.avail_out;
    // Tested before appending, so the output never exceeds the limit: with 10000, two full buffers
    // make 8192 bytes and a third of 1809 is refused.
    if (out->size() + got > limit) {
      inflateEnd(&z);
      *why = {413, "the decoded body is larger than " + std::to_string(limit) + " bytes"};
      return false;
    }
    out->append(buffer, got);
    if (r == Z_OK && got == 0 && z.avail_in == 0) {
      inflateEnd(&z);
      *why = {400, "the gzip body is cut short"};
      return false;
    }
  }
  inflateEnd(&z);
  return true;
}

}  // namespace

// Holds all that lives on the server's thread. The io context is declared first so that it
// outlives the acceptor, the timers and the tables that are built on it or used with it.
struct HttpServer::Impl {
  struct Conn : std::enable_shared_from_this<Conn> {
    // A connection is owned by its pending asynchronous calls, which capture a shared pointer; the
    // server's table holds only weak ones. When the last pending call is gone, the object is
    // destroyed.
    Impl& server;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string address;
    // May hold more than the current request when a client sends several in a row; the rest stays
    // here for the next one.
    std::string in;  ///< bytes read and not yet consumed
    char chunk[4096];
    bool open = true;

    // The request being read.
    enum class Stage {
      kHead,
      kBody,
      kChunkSize,
      kChunkData,
      kChunkEnd,
      kTrailer
    } stage = Stage::kHead;
    HttpRequest request;
    bool keep_alive = true;
    bool chunked = false;
    bool gzip = false;
    size_t body_left = 0;  ///< kBody / kChunkData: bytes still to come
    size_t trailer_bytes = 0;
    // Still gzip-encoded if the client sent it so, but with the chunk framing already removed.
    std::string body;  ///< as sent
    bool refused = false;
    size_t drained = 0;

    Conn(Impl& s, asio::ip::tcp::socket sock)
        : server(s), socket(std::move(sock)), timer(socket.get_executor()) {}

    void Begin() {
      asio::error_code e;
      auto remote = socket.remote_endpoint(e);
      address = e ? "?" : remote.address().to_string();
      WaitForRequest();
    }

    void WaitForRequest() {
      // Resets what the last request left behind. The input buffer is kept on purpose, as it may
      // already hold the start of the next request.
      request = {};
      body.clear();
      stage = Stage::kHead;
      chunked = gzip = false;
      trailer_bytes = 0;
      Deadline(server.limits.idle_timeout_ms);
      // Bytes that came along with the previous request are parsed first; waiting for a read could
      // stall when the client has sent everything.
      if (!in.empty()) return Consume();
      Read();
    }

    void Deadline(int ms) {
      // Setting a new expiry cancels the earlier wait, whose handler then gets an error and does
      // nothing. So one timer serves the idle, request, write and drain limits in turn.
      timer.expires_after(std::chrono::milliseconds(ms));
      timer.async_wait([self = shared_from_this()](asio::error_code ec) {
        if (!ec) self->Close();
      });
    }

    void Read() {
      socket.async_read_some(asio::buffer(chunk),
                             [self = shared_from_this()](asio::error_code ec, size_t n) {
                               // The connection may have been closed while this read was pending;
                               // Close does nothing the second time.
                               if (ec || !self->open) return self->Close();
                               // Has to be worked out before the append, since afterwards the
                               // buffer is no longer empty.
                               bool first = self->stage == Stage::kHead && self->in.empty();
                               self->in.append(self->chunk, n);
                               // A request's whole time starts with its first byte.
                               if (first) self->Deadline(self->server.limits.request_timeout_ms);
                               self->Consume();
                             });
    }

    // Takes what it can from `in`; reads more, answers, or refuses.
    void Consume() {
      Refusal why{0, {}};
      bool done = false;
      if (!Step(&done, &why)) return Refuse(why);
      // The stage and the unread bytes stay in the object, so the next read carries on where
      // parsing stopped.
      if (!done) return Read();
      if (gzip) {
        std::string decoded;
        // The sent body was limited while it was read; the decoded size is limited separately
        // because a small gzip body can grow a great deal.
        if (!Gunzip(body, server.limits.max_decoded_bytes, &decoded, &why)) return Refuse(why);
        request.body = std::move(decoded);
      } else {
        request.body = std::move(body);
      }
      if (request.body.size() > server.limits.max_decoded_bytes)
        return Refuse({413, "the body is too large"});
      // Runs on the server's only thread, so other connections wait until the handler returns.
      HttpResponse res = server.handler(request);
      Respond(res, keep_alive);
    }

    // Parses as far as the bytes go; false on a refusal, done once the request is complete.
    bool Step(bool* done, Refusal* why) {
      const HttpLimits& l = server.limits;
      // Each round handles one stage and loops while the buffer allows more. Returning true
      // without setting done asks for more bytes.
      for (;;) {
        switch (stage) {
          case Stage::kHead: {
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
              // Without this test a client that never ends its head could grow the buffer without
              // bound.
              if (in.size() > l.max_head_bytes) {
                *why = {431, "the request head is larger than " + std::to_string(l.max_head_bytes) +
                                 " bytes"};
                return false;
              }
              return true;
            }
            // The end may arrive in the same read that passes the limit, so the complete head is
            // measured as well, with its 4 closing bytes.
            if (end + 4 > l.max_head_bytes) {
              *why = {431, "the request head is too large"};
              return false;
            }
            std::string head = in.substr(0, end);
            in.erase(0, end + 4);
            if (!ParseHead(head, why)) return false;
            if (chunked) {
              stage = Stage::kChunkSize;
            } else if (body_left > 0) {
              // A head with neither a length nor chunked encoding has no body, so the request is
              // complete at once.
              stage = Stage::kBody;
            } else {
              *done = true;
              return true;
            }
            if (Lower(request.Header("expect")) == "100-continue") {
              // A client that sent this header may hold its body back until it sees the interim
              // answer. The shared text stays alive in the handler until it is written.
              auto text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
              asio::async_write(socket, asio::buffer(*text),
                                [text, self = shared_from_this()](asio::error_code, size_t) {});
            }
            break;
          }
          case Stage::kBody:
          case Stage::kChunkData: {
            // Takes no more than the body or chunk still needs, so that following bytes remain for
            // the next stage or request.
            size_t take = std::min(body_left, in.size());
            body.append(in, 0, take);
            in.erase(0, take);
            body_left -= take;
            if (body_left > 0) return true;
            if (stage == Stage::kBody) {
              *done = true;
              return true;
            }
            stage = Stage::kChunkEnd;
            break;
          }
          case Stage::kChunkSize: {
            size_t eol = in.find("\r\n");
            if (eol == std::string::npos) {
              // Bounds the buffer while the line end is missing.
              if (in.size() > 64) {
                *why = {400, "a chunk size line is too long"};
                return false;
              }
              return true;
            }
            std::string line = in.substr(0, eol);
            in.erase(0, eol + 2);
            line = line.substr(0, line.find(';'));  // chunk extensions are ignored
            line = Trim(line);
            // At most 8 digits means at most FFFFFFFF, which fits an unsigned long, so stoul
            // cannot throw. For example, "1a;x=y" has lost its extension by now and gives 26.
            if (line.empty() || line.size() > 8 ||
                line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
              *why = {400, "a chunk size is not a hexadecimal number"};
              return false;
            }
            size_t size = std::stoul(line, nullptr, 16);
            // Checks the total before any of the chunk is read: with a limit of 1000 and 900 bytes
            // held, a size of 64 (100 bytes) passes and 65 (101 bytes) is refused.
            if (body.size() + size > l.max_body_bytes) {
              *why = {413,
                      "the body is larger than " + std::to_string(l.max_body_bytes) + " bytes"};
              return false;
            }
            // A chunk of size 0 ends the data; only the trailer follows.
            if (size == 0) {
              stage = Stage::kTrailer;
            } else {
              body_left = size;
              stage = Stage::kChunkData;
            }
            break;
          }
          case Stage::kChunkEnd: {
            // The CRLF after a chunk can be split between two reads, so both bytes are awaited.
            if (in.size() < 2) return true;
            if (in.compare(0, 2, "\r\n") != 0) {
              *why = {400, "a chunk does not end with CRLF"};
              return false;
            }
            in.erase(0, 2);
            stage = Stage::kChunkSize;
            break;
          }
          case Stage::kTrailer: {
            size_t eol = in.find("\r\n");
            if (eol == std::string::npos) {
              if (trailer_bytes + in.size() > l.max_head_bytes) {
                *why = {431, "the trailer is too large"};
                return false;
              }
              return true;
            }
            // Counts the trailer's lines together, so many short lines meet the same limit as one
            // long line. Their content is dropped.
            trailer_bytes += eol + 2;
            if (trailer_bytes > l.max_head_bytes) {
              *why = {431, "the trailer is too large"};
              return false;
            }
            in.erase(0, eol + 2);
            // The blank line closes the trailer and with it the request.
            if (eol == 0) {
              *done = true;
              return true;
            }
            break;
          }
        }
      }
    }

    bool ParseHead(const std::string& head, Refusal* why) {
      const HttpLimits& l = server.limits;
      size_t eol = head.find("\r\n");
      std::string line = head.substr(0, eol);
      // The target is what lies between the first and the last space. With a single space both
      // positions are the same, and the version or the target is missing.
      size_t sp1 = line.find(' ');
      size_t sp2 = line.rfind(' ');
      if (sp1 == std::string::npos || sp2 == sp1) {
        *why = {400, "malformed request line"};
        return false;
      }
      request.method = line.substr(0, sp1);
      request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string version = line.substr(sp2 + 1);
      if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        *why = {505, "only HTTP/1.0 and 1.1 are spoken"};
        return false;
      }
      // HTTP/1.1 keeps the connection by default and HTTP/1.0 closes it; a Connection header
      // further down can change either.
      keep_alive = version == "HTTP/1.1";
      // A head that is only a request line has no CRLF left, and starting at its end skips the
      // header loop.
      size_t pos = eol == std::string::npos ? head.size() : eol + 2;
      while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string h = head.substr(pos, next - pos);
        pos = next + 2;
        size_t colon = h.find(':');
        // A line starting with a space or tab would continue the header before it; such folded
        // headers are refused.
        if (colon == std::string::npos || colon == 0 || h[0] == ' ' || h[0] == '\t') {
          *why = {400, "malformed header line"};
          return false;
        }
        if (request.headers.size() >= l.max_headers) {
          *why = {431, "more than " + std::to_string(l.max_headers) + " headers"};
          return false;
        }
        request.headers.emplace_back(Lower(h.substr(0, colon)), Trim(h.substr(colon + 1)));
      }
      std::string length;
      bool has_length = false, has_encoding = false;
      for (const auto& [name, value] : request.headers) {
        if (name == "content-length") {
          // Repeats with the same text are accepted; differing ones leave the end of the body
          // unclear.
          if (has_length && value != length) {
            *why = {400, "two different Content-Lengths"};
            return false;
          }
          has_length = true;
          length = value;
        } else if (name == "transfer-encoding") {
          has_encoding = true;
          // A second Transfer-Encoding header is refused too, as is a list such as "gzip,
          // chunked".
          if (Lower(value) != "chunked" || chunked) {
            *why = {501, "only the chunked transfer encoding is understood"};
            return false;
          }
          chunked = true;
        } else if (name == "content-encoding") {
          std::string v = Lower(value);
          if (v == "gzip") {
            gzip = true;
          } else if (v != "identity") {
            *why = {415, "only gzip bodies are understood"};
            return false;
          }
        } else if (name == "connection") {
          std::string v = Lower(value);
          if (v == "close") keep_alive = false;
          if (v == "keep-alive") keep_alive = true;
        }
      }
      // The two headers state the body's end in different ways, and believing the wrong one would
      // make body bytes look like a new request.
      if (has_length && has_encoding) {
        *why = {400, "both Content-Length and Transfer-Encoding"};
        return false;
      }
      body_left = 0;
      if (has_length) {
        // Twelve digits fit an unsigned long long, so stoull cannot overflow; signs and spaces are
        // refused because only digits pass.
        if (length.empty() || length.size() > 12 ||
            length.find_first_not_of("0123456789") != std::string::npos) {
          *why = {400, "Content-Length is not a number"};
          return false;
        }
        body_left = std::stoull(length);
        // Refused from the stated length, before any of the body is collected.
        if (body_left > l.max_body_bytes) {
          *why = {413, "the body is larger than " + std::to_string(l.max_body_bytes) + " bytes"};
          return false;
        }
      }
      return true;
    }

    void Refuse(const Refusal& why) {
      HttpResponse res;
      res.status = why.status;
      if (why.status != 413) {
        // The message is put into the JSON without escaping, so refusal messages must contain no
        // quotes, backslashes or client text. A 413 goes out with an empty body.
        res.body = std::string(R"({"error":"bad_request","message":")") + why.message + "\"}";
      }
      refused = true;
      Respond(res, false);
    }

    // After a refusal the client may still be sending: take (and drop) a little of it before
    // closing, so that the kernel does not answer it with a reset that loses the refusal.
    void Drain() {
      asio::error_code e;
      // Ends only the sending side, so the client sees the end of the answer while its own bytes
      // can still be read.
      socket.shutdown(asio::ip::tcp::socket::shutdown_send, e);
      Deadline(1000);
      DrainMore();
    }
    void DrainMore() {
      socket.async_read_some(asio::buffer(chunk),
                             [self = shared_from_this()](asio::error_code ec, size_t n) {
                               self->drained += n;
                               // Dropping ends after 1 MiB (1 << 20), at the client's end of data,
                               // or when the one-second deadline closes the connection.
                               if (ec || self->drained > (1u << 20)) return self->Close();
                               self->DrainMore();
                             });
    }

    void Respond(const HttpResponse& res, bool keep) {
      // Shared because the write finishes after this function returns, and the buffer must live
      // until then.
      auto text = std::make_shared<std::string>();
      *text = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
      if (!res.body.empty()) *text += "Content-Type: " + res.content_type + "\r\n";
      *text += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
      *text += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      *text += res.body;
      // Writing gets the same bound as reading: a client that does not take its answer goes.
      Deadline(server.limits.request_timeout_ms);
      asio::async_write(socket, asio::buffer(*text),
                        [text, keep, self = shared_from_this()](asio::error_code ec, size_t) {
                          if (ec) return self->Close();
                          // Only refusals are drained; another answer that ends the connection was
                          // written after its request had been read in full.
                          if (!keep) return self->refused ? self->Drain() : self->Close();
                          self->WaitForRequest();
                        });
    }

    void Close() {
      // The deadline, a failed read and the shutdown may all arrive here; the mark lets only the
      // first one release the connection's place in the counts.
      if (!open) return;
      open = false;
      asio::error_code e;
      timer.cancel();
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, e);
      socket.close(e);
      server.Forget(this);
    }
  };

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  HttpLimits limits;
  Handler handler;
  // Keyed by address in memory, so that a closing connection can be removed by its own pointer.
  std::map<Conn*, std::weak_ptr<Conn>> conns;
  std::map<std::string, size_t> per_address;
  // Points at the server's counter, which is atomic because other threads may read it.
  std::atomic<size_t>* count = nullptr;
  bool accepting = false;

  void Accept() {
    // Keeps a single accept pending, though several places call this function. The open test makes
    // it harmless during shutdown.
    if (accepting || !acceptor.is_open()) return;
    // Further clients wait in the system's listen queue until Forget calls Accept again.
    if (conns.size() >= limits.max_connections) return;  // resumed when one goes
    accepting = true;
    acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
      accepting = false;
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or the like: try again later instead of at once.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](asio::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      auto c = std::make_shared<Conn>(*this, std::move(socket));
      asio::error_code e;
      auto remote = c->socket.remote_endpoint(e);
      std::string address = e ? "?" : remote.address().to_string();
      // A limit of 0 turns the per-address cap off. A client over the cap is closed without an
      // answer and never enters the tables.
      if (limits.max_connections_per_address &&
          per_address[address] >= limits.max_connections_per_address) {
        c->socket.close(e);
      } else {
        // Counted and registered before Begin, so that Forget finds both entries however early the
        // connection closes.
        ++per_address[address];
        conns[c.get()] = c;
        *count = conns.size();
        c->Begin();
      }
      Accept();
    });
  }

  void Forget(Conn* c) {
    // Leaves the counts alone for a connection that is not registered.
    if (!conns.erase(c)) return;
    auto it = per_address.find(c->address);
    // An address is removed with its last connection, so the map does not grow with every client
    // ever seen.
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
    *count = conns.size();
    // A place is free again, so accepting resumes if the limit had paused it.
    Accept();
  }

  void CloseAll() {
    asio::error_code e;
    // Closed before the connections, so that the Accept call made by each Forget does nothing.
    acceptor.close(e);
    retry.cancel();
    // Close leads to Forget, which erases from the table, so the loop must walk a copy.
    auto copy = conns;
    for (auto& [raw, weak] : copy)
      if (auto c = weak.lock()) c->Close();
  }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start(const std::string& bind, uint16_t port, const HttpLimits& limits,
                       Handler handler, std::string* error) {
  // Allows a restart on the same object by ending the earlier run first.
  Stop();
  impl_ = std::make_unique<Impl>();
  impl_->limits = limits;
  impl_->handler = std::move(handler);
  impl_->count = &connections_;
  asio::error_code ec;
  auto address = asio::ip::make_address(bind, ec);
  if (ec) {
    if (error) *error = "cannot parse the bind address " + bind;
    impl_.reset();
    return false;
  }
  asio::ip::tcp::endpoint endpoint(address, port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // Address reuse for a quick restart, but not SO_REUSEPORT: a second server must not be able
  // to bind the same port and take part of the logins.
  if (!ec) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error)
      *error = "cannot listen on " + bind + ":" + std::to_string(port) + ": " + ec.message();
    impl_.reset();
    return false;
  }
  // Read back from the socket, because port 0 lets the system choose a free one.
  port_ = a.local_endpoint().port();
  // Gives the io context work before the thread starts; run would return at once if nothing were
  // pending.
  impl_->Accept();
  running_ = true;
  thread_ = std::thread([impl = impl_.get()] { impl->io.run(); });
  return true;
}

void HttpServer::Stop() {
  if (!impl_) return;
  // Closing runs on the server's thread, as sockets and tables are not locked. Stop must not be
  // called from a handler, since the thread would then have to join itself.
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->CloseAll();
    impl->io.stop();
  });
  if (thread_.joinable()) thread_.join();
  // Only after the join, as the thread uses the object through a raw pointer. Handlers still
  // queued are destroyed with the io context, releasing the last connections.
  impl_.reset();
  running_ = false;
  connections_ = 0;
  port_ = 0;
}

}  // namespace zp::backend
