// Requests as a hostile client sends them, on raw sockets against the real backend server: every
// part of a request the client controls is bounded, and well-behaved logins carry on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/backend_server.h"

namespace zp::backend {
namespace {

// Talks to a running backend server over raw loopback sockets, so a test chooses every byte of a
// request. Helper functions build the text from the inside out: a login body, then gzip or chunks
// if wanted, then the headers around it. A RawHttp connection sends that and collects the reply. A
// hang-up by the server is noticed only while reading, which sets `closed`, so tests read once
// more before they check it. One test walks a table of requests; the other holds several
// connections open under shortened limits, where the order and timing of the steps matter.
class RawHttp {
 public:
  explicit RawHttp(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawHttp() { ::close(fd_); }
  // send() may take only part of the bytes, hence the loop. The server may hang up while a large
  // request is still being written; MSG_NOSIGNAL turns the signal that would kill the test process
  // into an error, and the rest is dropped so that the answer can still be read.
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  /// Everything until the server closes or `seconds` pass.
  std::string ReadAll(double seconds = 5) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Waits in slices of 10 ms, so the deadline is checked again even when nothing arrives.
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and a negative result an error such as a reset; both count as
      // closed.
      if (n <= 0) {
        closed = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  /// One whole answer (its head and Content-Length bytes), or what came before the server closed.
  std::string ReadAnswer(double seconds = 5) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !closed) {
      size_t head = out.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t at = out.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". An answer without that header counts as having
        // no body.
        size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
        // The 4 is the blank line ending the head: with the head ending at 100 and a length of 20,
        // the answer is whole at 124 bytes.
        if (out.size() >= head + 4 + length) break;
      }
      out += ReadAll(0.01);
    }
    return out;
  }
  /// The status of the first answer in `text` (0 when there is none).
  static int Status(const std::string& text) {
    // The prefix is 9 characters long, and atoi stops at the space after the number: "HTTP/1.1 431
    // ..." gives 431.
    if (text.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::atoi(text.c_str() + 9);
  }
  bool connected = false;
  bool closed = false;

 private:
  int fd_ = -1;
};

std::string Gzip(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `piece` must be above 0 or the loop never advances. Sizes are written in hex, so a piece of 1000
// bytes is announced as "3e8"; the chunk of size 0 ends the body.
std::string Chunked(const std::string& body, size_t piece) {
  std::string out;
  char size[16];
  for (size_t i = 0; i < body.size(); i += piece) {
    std::string part = body.substr(i, piece);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string Login(const std::string& id) {
  return R"({"title_id": "zp-party", "custom_id": ")" + id + R"(", "create_account": true})";
}

// Each header in `headers` brings its own line end; the extra one added here closes the head.
std::string Post(const std::string& headers, const std::string& body) {
  return "POST /v1/login HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
}
std::string WithLength(const std::string& body) {
  return Post("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

TEST(BackendHostile, EveryPartOfARequestIsBounded) {
  Server server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  std::string many_headers;
  for (int i = 0; i < 100; ++i) many_headers += "X-" + std::to_string(i) + ": a\r\n";
  // Spaces after the object leave the JSON valid, so size is the only thing wrong with this body.
  std::string big = Login(std::string(100, 'a')) + std::string(20 * 1024, ' ');
  // 10 MiB of spaces shrink to a tiny part of that, so the limit has to hold for the inflated
  // size.
  std::string zipped_bomb = Gzip(Login("bomb") + std::string(10 << 20, ' '));
  std::string zipped = Gzip(Login("zipped"));
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"a plain login", WithLength(Login("plain")), 200, false},
      {"100 headers", Post(many_headers + "Content-Length: 2\r\n", "{}"), 431, true},
      {"one header of 20 KiB", Post("X-Big: " + std::string(20 * 1024, 'a') + "\r\n", ""), 431,
       true},
      {"two different lengths",
       Post("Content-Length: 2\r\nContent-Length: 40\r\n", std::string(40, ' ')), 400, true},
      {"the same length twice",
       Post("Content-Length: " + std::to_string(Login("twice").size()) +
                "\r\nContent-Length: " + std::to_string(Login("twice").size()) + "\r\n",
            Login("twice")),
       200, false},
      {"a length and chunks",
       Post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", Chunked(Login("both"), 8)), 400,
       true},
      {"chunked", Post("Transfer-Encoding: chunked\r\n", Chunked(Login("chunked"), 7)), 200, false},
      {"chunks past the body limit", Post("Transfer-Encoding: chunked\r\n", Chunked(big, 1000)),
       413, true},
      {"a length past the body limit", WithLength(big), 413, true},
      {"gzip",
       Post("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(zipped.size()) + "\r\n",
            zipped),
       200, false},
      {"gzip inflating past the limit",
       Post("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", Chunked(zipped_bomb, 4096)),
       413, true},
      {"an unknown encoding", Post("Content-Encoding: br\r\nContent-Length: 2\r\n", "{}"), 415,
       true},
      {"a C1 control in the custom id", WithLength(Login("nel\\u0085")), 400, false},
      {"a C1 control in the custom id, raw", WithLength(Login("nel\xc2\x85")), 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttp raw(server.Port());
    ASSERT_TRUE(raw.connected);
    raw.Write(c.request);
    // A request the HTTP layer refuses closes the connection; the others are answered on it.
    std::string answer = raw.ReadAnswer();
    EXPECT_EQ(RawHttp::Status(answer), c.status) << answer.substr(0, 200);
    // ReadAnswer returns as soon as the answer is whole, which can be before the close arrives;
    // reading on picks it up.
    if (c.closes) {
      raw.ReadAll(2);
      EXPECT_TRUE(raw.closed);
    }
  }
  // Refused rows that carry a complete login, such as the one with both a length and chunks, must
  // not have created an account.
  EXPECT_EQ(server.Accounts().CountAccounts(kDefaultTitleId), 4);  // plain, twice, chunked, zipped
}

TEST(BackendHostile, TricklingAndIdleConnectionsAreBoundedInTimeAndNumber) {
  Server server;
  ServerOptions options;
  options.limits.request_timeout_ms = 300;
  options.limits.idle_timeout_ms = 200;
  options.limits.max_connections_per_address = 3;
  std::string error;
  ASSERT_TRUE(server.Start(options, &error)) << error;

  // This connection and the next two take up all 3 places allowed for one address.
  RawHttp trickle(server.Port());
  trickle.Write("POST /v1/login HTTP/1.1\r\nHost: x\r\n");  // and then a byte now and then
  RawHttp idle(server.Port());
  RawHttp kept(server.Port());
  kept.Write(WithLength(Login("kept")));
  // The connection stays open, so this read lasts its full 0.1 s. That is half the 200 ms idle
  // limit, which leaves the first three connections in place when the fourth arrives.
  EXPECT_EQ(RawHttp::Status(kept.ReadAll(0.1)), 200);  // answered, and kept open for the next one
  RawHttp fourth(server.Port());
  fourth.ReadAll(1);
  EXPECT_TRUE(fourth.closed) << "a fourth connection from one address";

  // A byte every 50 ms would keep restarting a 200 ms idle timer, so it is the 300 ms allowed for
  // the whole request that has to end this.
  for (int i = 0; i < 40 && !trickle.closed; ++i) {  // 2 s of a byte every 50 ms
    trickle.Write("X");
    trickle.ReadAll(0.05);
  }
  EXPECT_TRUE(trickle.closed) << "the request's time ran out";
  idle.ReadAll(2);
  EXPECT_TRUE(idle.closed);
  kept.ReadAll(2);
  EXPECT_TRUE(kept.closed) << "idle after its answer";
  // The client sockets are all still open here, so the count can reach 0 only by the server
  // letting go of them itself. It may do so slightly after the close is seen, hence up to 1 s of
  // polling.
  for (int i = 0; i < 100 && server.Connections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.Connections(), 0u);

  // Room again for a login.
  RawHttp later(server.Port());
  later.Write(WithLength(Login("later")));
  EXPECT_EQ(RawHttp::Status(later.ReadAll(0.2)), 200);
}

}  // namespace
}  // namespace zp::backend
